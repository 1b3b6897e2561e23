// A child's pseudo-terminal goes to the next child only when nothing holds its slave end and
// its output flows, and then with its settings as made and no keys left unread.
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

// Reads what the master has, as the host does after a child's end.
void read_to_end(ChildTerminal& t) {
  char buf[64];
  ssize_t n;
  while ((n = ::read(t.master(), buf, sizeof buf)) > 0) t.output_of(std::string_view(buf, static_cast<size_t>(n)));
}

// Reads the master as the host does, until the slave's output is stopped (or started again,
// `stopped` false) as the key or the call asked.
bool becomes(bool stopped, int slave, ChildTerminal& t) {
  for (int i = 0; i < 200; ++i) {
    read_to_end(t);
    const bool took = ::write(slave, "y", 1) == 1;
    if (took != stopped) return true;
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
  EXPECT_FALSE(t->ready_for_next(false)) << "its output not read yet";
  read_to_end(*t);
  EXPECT_TRUE(t->ready_for_next(false));
}

TEST(ChildTerminal, ReadsTheChildsOutputAndNewsOfItsFlow) {
  auto t = ChildTerminal::make(25, 80);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->output_of(std::string_view("\0abc", 4)), "abc");
  EXPECT_EQ(t->output_of(std::string_view("\x04", 1)), "");  // stopped
  EXPECT_EQ(t->output_of(""), "");
}

TEST(ChildTerminal, TheNextChildFindsItAsMade) {
  // What a child may leave: other settings, keys it never read, output it stopped or a stop key
  // stopped (such a terminal is not kept, unless the output was started again).
  enum class Trace { settings, unread_keys, stop_by_call, stop_by_key, stop_and_start };
  for (const Trace trace : {Trace::settings, Trace::unread_keys, Trace::stop_by_call, Trace::stop_by_key,
                            Trace::stop_and_start}) {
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
    if (trace == Trace::unread_keys) {
      ASSERT_EQ(::write(t->master(), "keys\r", 5), 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (trace == Trace::stop_by_call || trace == Trace::stop_and_start) {
      ASSERT_EQ(::tcflow(child, TCOOFF), 0);
      ASSERT_TRUE(becomes(true, child, *t));
    }
    if (trace == Trace::stop_by_key) {
      ASSERT_EQ(::write(t->master(), "\x13", 1), 1);
      ASSERT_TRUE(becomes(true, child, *t));
    }
    if (trace == Trace::stop_and_start) {
      ASSERT_EQ(::tcflow(child, TCOON), 0);
      ASSERT_TRUE(becomes(false, child, *t));
    }
    ::close(child);
    read_to_end(*t);

    const bool stopped = trace == Trace::stop_by_call || trace == Trace::stop_by_key;
    ASSERT_EQ(t->ready_for_next(trace == Trace::unread_keys || trace == Trace::stop_by_key), !stopped);
    if (stopped) continue;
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

TEST(ChildTerminal, AStopKeyOnItsWayNeverStopsTheNextChild) {
  for (int i = 0; i < 50; ++i) {
    auto t = ChildTerminal::make(25, 80);
    ASSERT_TRUE(t);
    int child = open_slave(*t);
    ASSERT_GE(child, 0);
    ::close(child);
    read_to_end(*t);
    ASSERT_EQ(::write(t->master(), "\x13", 1), 1);  // typed as the child ended
    if (!t->ready_for_next(true)) continue;         // it was taken in first, and told of
    child = open_slave(*t);
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a key on its way arrives by now
    EXPECT_TRUE(output_flows(child)) << "round " << i;
    ::close(child);
  }
}

}  // namespace
}  // namespace vpc
