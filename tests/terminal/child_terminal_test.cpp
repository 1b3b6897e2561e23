// A child's pseudo-terminal goes to the next child only when nothing holds its slave end, and
// then with its settings as made, no keys left unread and its output flowing.
#include "platform/host/child_terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace vpc {
namespace {

int open_slave(const ChildTerminal& t) { return ::open(t.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); }

// Whether the slave end can write now: a stopped output takes nothing.
bool output_flows(int slave) {
  for (int i = 0; i < 100; ++i) {
    if (::write(slave, "x", 1) == 1) return true;
    if (errno != EAGAIN) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Waits until the slave's output is stopped, as the key or the call asked.
bool becomes_stopped(int slave, int master) {
  char buf[64];
  for (int i = 0; i < 200; ++i) {
    while (::read(master, buf, sizeof buf) > 0) {
    }
    if (::write(slave, "y", 1) < 0 && errno == EAGAIN) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ChildTerminal, IsKeptOnlyOnceEverySlaveEndIsClosed) {
  auto t = ChildTerminal::make(30, 80);
  ASSERT_TRUE(t);
  winsize ws{};
  ASSERT_EQ(::ioctl(t->master(), TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_row, 30);
  EXPECT_EQ(ws.ws_col, 80);
  const int child = open_slave(*t);
  ASSERT_GE(child, 0);
  const int left_behind = ::dup(child);  // a process the child started keeps it open, and writes
  ::close(child);
  EXPECT_FALSE(t->ready_for_next(false));
  ASSERT_EQ(::write(left_behind, "late", 4), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(t->ready_for_next(false));
  ::close(left_behind);
  EXPECT_TRUE(t->ready_for_next(false));
}

TEST(ChildTerminal, TheNextChildFindsItAsMade) {
  // What a child may leave: other settings, output it stopped or a stop key stopped, keys it
  // never read.
  enum class Trace { settings, stop_by_call, stop_by_key, unread_keys };
  for (const Trace trace : {Trace::settings, Trace::stop_by_call, Trace::stop_by_key, Trace::unread_keys}) {
    SCOPED_TRACE(static_cast<int>(trace));
    auto t = ChildTerminal::make(25, 80);
    ASSERT_TRUE(t);
    int child = open_slave(*t);
    ASSERT_GE(child, 0);
    termios made{};
    ASSERT_EQ(::tcgetattr(child, &made), 0);
    if (trace == Trace::settings) {
      termios raw = made;
      ::cfmakeraw(&raw);
      ASSERT_EQ(::tcsetattr(child, TCSANOW, &raw), 0);
    }
    if (trace == Trace::stop_by_call) {
      ASSERT_EQ(::tcflow(child, TCOOFF), 0);
      ASSERT_TRUE(becomes_stopped(child, t->master()));
    }
    if (trace == Trace::stop_by_key) {
      ASSERT_EQ(::write(t->master(), "\x13", 1), 1);
      ASSERT_TRUE(becomes_stopped(child, t->master()));
    }
    if (trace == Trace::unread_keys) {
      ASSERT_EQ(::write(t->master(), "keys\r", 5), 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(child);

    ASSERT_TRUE(t->ready_for_next(trace == Trace::stop_by_key || trace == Trace::unread_keys));
    child = open_slave(*t);
    ASSERT_GE(child, 0);
    termios now{};
    ASSERT_EQ(::tcgetattr(child, &now), 0);
    EXPECT_EQ(now.c_lflag, made.c_lflag);
    EXPECT_EQ(now.c_iflag, made.c_iflag);
    EXPECT_EQ(now.c_oflag, made.c_oflag);
    char buf[16];
    EXPECT_EQ(::read(child, buf, sizeof buf), -1) << "keys of the previous child were left";
    EXPECT_TRUE(output_flows(child));
    ::close(child);
  }
}

}  // namespace
}  // namespace vpc
