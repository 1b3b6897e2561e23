// A child program's pseudo-terminal, made once and handed from child to child while nothing
// the previous one did can reach the next.
#include "platform/host/child_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <cstring>

namespace vpc {
namespace {

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

std::optional<ChildTerminal> ChildTerminal::make(int rows, int cols) {
  ChildTerminal t;
  t.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  char name[64] = {};
  // The master's settings calls reach the slave end: what it has now is what it was made with.
  if (!t.master_ || ::grantpt(t.master_.get()) != 0 || ::unlockpt(t.master_.get()) != 0 ||
      ::ptsname_r(t.master_.get(), name, sizeof name) != 0 || ::tcgetattr(t.master_.get(), &t.made_) != 0 ||
      !t.resize(rows, cols))
    return std::nullopt;
  t.slave_path_ = name;
  return t;
}

bool ChildTerminal::resize(int rows, int cols) const {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  return ::ioctl(master_.get(), TIOCSWINSZ, &ws) == 0;
}

bool ChildTerminal::ready_for_next(bool keys_sent) {
  // The master tells of a hang-up exactly while no slave end is open.
  pollfd p{master_.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLHUP)) return false;
  const UniqueFd slave(::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave) return false;  // made exclusive, for one
  int discipline = -1;
  if (::ioctl(slave.get(), TIOCGETD, &discipline) != 0 || discipline != N_TTY) return false;
  termios now{};
  if (::tcgetattr(slave.get(), &now) != 0) return false;
  if (!same_settings(now, made_) && ::tcsetattr(slave.get(), TCSANOW, &made_) != 0) return false;
  // Output the child stopped itself starts again here; output stopped by a stop key, only by
  // leaving flow control and taking it up again.
  if (::tcflow(slave.get(), TCOON) != 0) return false;
  if (keys_sent) {
    if (made_.c_iflag & IXON) {
      termios without_flow_control = made_;
      without_flow_control.c_iflag &= ~static_cast<tcflag_t>(IXON);
      if (::tcsetattr(slave.get(), TCSANOW, &without_flow_control) != 0 ||
          ::tcsetattr(slave.get(), TCSANOW, &made_) != 0)
        return false;
    }
    if (::tcflush(slave.get(), TCIFLUSH) != 0) return false;
  }
  return true;
}

}  // namespace vpc
