// The terminal host's signal handlers and the plain data they touch: prepared bytes, settings,
// flags and a wake pipe, used only through async-signal-safe calls.
#include "platform/host/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vpc {
namespace {

struct SignalState {
  int out_fd = -1;
  termios cooked{};
  termios raw{};
  char restore[160] = {};
  size_t restore_len = 0;
  char setup[96] = {};
  size_t setup_len = 0;
  char size_back[32] = {};
  size_t size_back_len = 0;
  volatile sig_atomic_t size_asked = 0;  // the host asked for another size since it entered
  volatile sig_atomic_t wanted = 0;  // the host owns the terminal (between setup and the end)
  volatile sig_atomic_t active = 0;  // the terminal is in the host's modes now
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
  int wake_read = -1, wake_write = -1;  // a signal wakes a waiting poll through this pipe
};
SignalState g_signals;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD};

// The handlers found at installation, by signal number.
struct sigaction g_saved[NSIG];
bool g_saved_valid[NSIG] = {};

void wake() {
  if (g_signals.wake_write < 0) return;
  const char b = 1;
  [[maybe_unused]] ssize_t r = ::write(g_signals.wake_write, &b, 1);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Sets `handler` for `sig`; gives whether that worked, with the handler before in `old`.
bool set_handler(int sig, void (*handler)(int), int flags, struct sigaction* old = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  return sigaction(sig, &sa, old) == 0;
}

// Installs `handler` for `sig`, keeping the one in place unless it is already saved.
void install(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (set_handler(sig, handler, flags, &old) && !g_saved_valid[sig]) {
    g_saved[sig] = old;
    g_saved_valid[sig] = true;
  }
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crashes: restore, then die of the signal as usual.
void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  leave_terminal_modes();
  set_handler(sig, SIG_DFL, 0);
  unblock(sig);
  ::raise(sig);
  errno = saved_errno;
}

// SIGTSTP: restore and stop; SIGCONT (below) sets the terminal up again.
void on_stop_signal(int) {
  const int saved_errno = errno;
  leave_terminal_modes();
  set_handler(SIGTSTP, SIG_DFL, 0);
  unblock(SIGTSTP);
  ::raise(SIGTSTP);
  set_handler(SIGTSTP, on_stop_signal, SA_RESTART);
  errno = saved_errno;
}

// SIGCONT: only noted. The modes are entered again where the resume is taken, outside any
// handler: a continue that came while a stop was still giving the terminal back would have its
// modes undone by the rest of the stop, and the program would go on in a cooked terminal.
void on_continue_signal(int) {
  const int saved_errno = errno;
  g_signals.resumed = 1;
  wake();
  errno = saved_errno;
}

void on_resize_signal(int) {
  const int saved_errno = errno;
  g_signals.resized = 1;
  wake();
  errno = saved_errno;
}

void on_child_signal(int) {
  const int saved_errno = errno;
  wake();
  errno = saved_errno;
}

void restore_at_exit() {
  leave_terminal_modes();
  g_signals.wanted = 0;
}

void copy_prepared(char* dst, size_t cap, size_t& len, const std::string& text) {
  len = std::min(text.size(), cap);
  std::memcpy(dst, text.data(), len);
}

}  // namespace

void write_raw(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void install_terminal_signals(const TerminalModes& modes) {
  g_signals.out_fd = modes.out_fd;
  g_signals.cooked = modes.cooked;
  g_signals.raw = modes.raw;
  copy_prepared(g_signals.setup, sizeof g_signals.setup, g_signals.setup_len, modes.setup);
  copy_prepared(g_signals.restore, sizeof g_signals.restore, g_signals.restore_len, modes.restore);
  copy_prepared(g_signals.size_back, sizeof g_signals.size_back, g_signals.size_back_len, modes.size_back);
  if (g_signals.wake_read < 0) {
    int wake_pipe[2];
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_signals.wake_read = wake_pipe[0];
      g_signals.wake_write = wake_pipe[1];
    }
  }
  static bool once = false;
  if (!once) {
    once = true;
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    std::atexit(restore_at_exit);
  }
  for (int sig : kFatalSignals) install(sig, on_fatal_signal, SA_ONSTACK);
  install(SIGTSTP, on_stop_signal, SA_RESTART);
  install(SIGCONT, on_continue_signal, SA_RESTART);
  install(SIGWINCH, on_resize_signal, SA_RESTART);
  install(SIGCHLD, on_child_signal, SA_RESTART | SA_NOCLDSTOP);
}

void catch_child_ends(bool on) {
  if (on)
    set_handler(SIGCHLD, on_child_signal, SA_RESTART | SA_NOCLDSTOP);
  else
    set_handler(SIGCHLD, SIG_DFL, 0);
}

void set_terminal_restore(const std::string& restore) {
  // No handler may read the bytes while they change.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  copy_prepared(g_signals.restore, sizeof g_signals.restore, g_signals.restore_len, restore);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void restore_saved_signals() {
  auto put_back = [](int sig) {
    if (!g_saved_valid[sig]) return;
    sigaction(sig, &g_saved[sig], nullptr);
    g_saved_valid[sig] = false;
  };
  for (int sig : kFatalSignals) put_back(sig);
  for (int sig : kOtherSignals) put_back(sig);
}

void enter_terminal_modes() {
  // Marked first: a signal that arrives while the modes change still finds them to restore.
  g_signals.active = 1;
  ::tcsetattr(g_signals.out_fd, TCSANOW, &g_signals.raw);
  write_raw(g_signals.out_fd, g_signals.setup, g_signals.setup_len);
}

void leave_terminal_modes() {
  if (!g_signals.active) return;
  g_signals.active = 0;
  write_raw(g_signals.out_fd, g_signals.restore, g_signals.restore_len);
  if (g_signals.size_asked) {
    g_signals.size_asked = 0;
    write_raw(g_signals.out_fd, g_signals.size_back, g_signals.size_back_len);
  }
  ::tcsetattr(g_signals.out_fd, TCSADRAIN, &g_signals.cooked);
}

bool terminal_modes_active() { return g_signals.active; }

void note_terminal_size_asked() { g_signals.size_asked = 1; }

void set_terminal_wanted(bool wanted) { g_signals.wanted = wanted ? 1 : 0; }
bool terminal_wanted() { return g_signals.wanted; }

bool take_terminal_resize() {
  if (!g_signals.resized) return false;
  g_signals.resized = 0;
  return true;
}

bool take_terminal_resume() {
  if (!g_signals.resumed) return false;
  g_signals.resumed = 0;
  // Only in the foreground: a background process would be stopped by touching the modes.
  if (g_signals.wanted && !g_signals.active && ::tcgetpgrp(g_signals.out_fd) == ::getpgrp()) enter_terminal_modes();
  return true;
}

int signal_wake_fd() { return g_signals.wake_read; }

void drain_signal_wake() {
  char buf[64];
  while (g_signals.wake_read >= 0 && ::read(g_signals.wake_read, buf, sizeof buf) > 0) {
  }
}

}  // namespace vpc
