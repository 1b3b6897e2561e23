// The terminal host's signal handling: each fatal signal restores the terminal and still ends
// the process by that signal; a stop restores it and a continue is noted; a resize is noted
// and wakes a wait; the handlers found before are put back.
#include "platform/host/terminal_signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

namespace vpc {
namespace {

constexpr char kSetup[] = "[setup]";
constexpr char kRestore[] = "[restore]";

// In a child: the handlers installed for the terminal `fd` (found `cooked`), and the host's
// modes entered.
void take_terminal(int fd, const termios& cooked) {
  TerminalModes modes;
  modes.out_fd = fd;
  modes.cooked = cooked;
  modes.raw = cooked;
  cfmakeraw(&modes.raw);
  modes.setup = kSetup;
  modes.restore = kRestore;
  install_terminal_signals(modes);
  set_terminal_wanted(true);
  enter_terminal_modes();
}

// A child process whose terminal is the slave side of a fresh pseudo-terminal, with the
// handlers installed and the host's modes entered before `body` runs.
struct TerminalChild {
  int master = -1, slave = -1;
  termios cooked{};
  pid_t pid = -1;

  explicit TerminalChild(const std::function<void()>& body) {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    ::tcgetattr(slave, &cooked);
    pid = ::fork();
    if (pid != 0) return;
    ::setpgid(0, 0);  // its own group, so that a stop signal stops it
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    take_terminal(slave, cooked);
    body();
    ::_exit(0);
  }
  ~TerminalChild() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(master);
    ::close(slave);
  }

  // What the child wrote to its terminal, read until `text` arrived (or thirty seconds passed: a loaded machine is slow).
  std::string read_until(const std::string& text) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // The child's end (or stop) as waitpid reports it.
  int wait(int options = 0) {
    int status = 0;
    if (::waitpid(pid, &status, options) == pid && !WIFSTOPPED(status)) pid = -1;
    return status;
  }

  bool terminal_cooked() const {
    termios now{};
    ::tcgetattr(slave, &now);
    return now.c_lflag == cooked.c_lflag && now.c_iflag == cooked.c_iflag && now.c_oflag == cooked.c_oflag;
  }
};

TEST(TerminalSignals, EachFatalSignalRestoresTheTerminalAndEndsTheProcessByIt) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(sig));
    TerminalChild child([sig] {
      ::raise(sig);
      ::_exit(99);  // the signal did not end the process
    });
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(child.read_until(kRestore), std::string(kSetup) + kRestore);
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(child.terminal_cooked());
  }
}

TEST(TerminalSignals, StopRestoresTheTerminalAndTheContinueIsNoted) {
  TerminalChild child([] {
    // Thirty seconds of running time: on a loaded machine the stop may come late.
    for (int i = 0; i < 30000; ++i) {
      if (take_terminal_resume()) ::_exit(0);
      ::usleep(1000);
    }
    ::_exit(4);  // the continue was not noted
  });
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(child.read_until(kSetup), kSetup);
  ::kill(child.pid, SIGTSTP);
  const int stopped = child.wait(WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  EXPECT_EQ(child.read_until(kRestore), kRestore);
  EXPECT_TRUE(child.terminal_cooked());
  ::kill(child.pid, SIGCONT);
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalSignals, ResizeIsNotedAndWakesAWait) {
  TerminalChild child([] {
    pollfd p{signal_wake_fd(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 30000)) < 0 && errno == EINTR) {
    }
    if (ready != 1) ::_exit(2);  // the signal did not wake the wait
    drain_signal_wake();
    ::_exit(take_terminal_resize() ? 0 : 3);
  });
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(child.read_until(kSetup), kSetup);
  ::kill(child.pid, SIGWINCH);
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A continue that comes while the stop is still giving the terminal back: the stop's handler is
// held in its write by a full terminal, and the process group is orphaned (as under a terminal
// emulator or a harness without job control), so the stop itself is dropped. The modes the
// program is left in are the host's, as the continue was last.
TEST(TerminalSignals, AContinueDuringTheStopLeavesTheHostsModes) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios cooked{};
  ::tcgetattr(slave, &cooked);
  const std::string slave_path = ::ttyname(slave);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // a session of its own: its group has no parent in it, it is orphaned
    const int tty = ::open(slave_path.c_str(), O_RDWR);  // its controlling terminal
    if (tty < 0 || ::tcgetpgrp(tty) != ::getpgrp()) ::_exit(2);
    take_terminal(tty, cooked);
    // The terminal is filled until it takes nothing more, so that the next write waits for the
    // reader. The kernel moves what was written on to the reader's side a little later, which
    // makes room again: filled until a pause leaves none.
    const int flags = ::fcntl(tty, F_GETFL);
    ::fcntl(tty, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    for (bool took = true; took;) {
      took = false;
      while (::write(tty, block.data(), block.size()) > 0) took = true;
      while (::write(tty, "x", 1) > 0) took = true;
      ::usleep(50000);
    }
    ::fcntl(tty, F_SETFL, flags);
    [[maybe_unused]] const ssize_t w = ::write(ready[1], "r", 1);
    for (int i = 0; i < 30000 && !take_terminal_resume(); ++i) ::usleep(1000);
    termios now{};
    ::tcgetattr(tty, &now);
    ::_exit((now.c_lflag & (ICANON | ECHO)) == 0 && terminal_modes_active() ? 0 : 5);
  }
  ASSERT_GT(pid, 0);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ::kill(pid, SIGTSTP);
  ::usleep(100000);  // the stop's handler waits in its write now
  ::kill(pid, SIGCONT);
  ::usleep(100000);
  int status = 0;
  pid_t ended = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    char buf[4096];
    if (::poll(&p, 1, 10) == 1 && ::read(master, buf, sizeof buf) < 0) break;
  }
  if (ended != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(master);
  ::close(slave);
  ASSERT_EQ(ended, pid) << "the program neither ended nor noted the continue";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no terminal of its own, 5: not in the host's modes after the continue";
}

void marker(int) {}

TEST(TerminalSignals, HandlersFoundBeforeArePutBack) {
  ::signal(SIGINT, marker);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGWINCH, SIG_DFL);
  TerminalModes modes;  // no terminal: only the handlers matter here
  install_terminal_signals(modes);
  install_terminal_signals(modes);  // a second installation keeps the handlers first found
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, marker);
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
  restore_saved_signals();
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, marker);
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGWINCH, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace vpc
