// A child program's pseudo-terminal, made once and handed from child to child while nothing
// the previous one did can reach the next.
#include "platform/host/child_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>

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
  // In packet mode its reads also tell when the slave end's output stops and starts.
  int packets = 1;
  if (!t.master_ || ::grantpt(t.master_.get()) != 0 || ::unlockpt(t.master_.get()) != 0 ||
      ::ptsname_r(t.master_.get(), name, sizeof name) != 0 || ::tcgetattr(t.master_.get(), &t.made_) != 0 ||
      ::ioctl(t.master_.get(), TIOCPKT, &packets) != 0 || !t.resize(rows, cols))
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

std::string_view ChildTerminal::output_of(std::string_view packet) {
  if (packet.empty()) return {};
  const auto status = static_cast<uint8_t>(packet[0]);
  if (status == TIOCPKT_DATA) return packet.substr(1);
  if (status & TIOCPKT_STOP) output_stopped_ = true;
  if (status & TIOCPKT_START) output_stopped_ = false;
  return {};
}

bool ChildTerminal::ready_for_next(bool keys_sent) {
  // Keys the slave end has not taken in yet go (a stop key among them would stop the next
  // child's output); one being taken in is taken in first, so that its news is below.
  if (keys_sent && ::tcflush(master_.get(), TCOFLUSH) != 0) return false;
  // Exactly a hang-up: no slave end is open, and no news of the flow is left unread (the
  // child's output was read to its end).
  pollfd p{master_.get(), POLLIN | POLLPRI, 0};
  if (::poll(&p, 1, 0) != 1 || p.revents != POLLHUP || output_stopped_) return false;
  // Setting the settings with a flush also drops what the slave end took in and never read.
  if (keys_sent) return ::tcsetattr(master_.get(), TCSAFLUSH, &made_) == 0;
  termios now{};
  if (::tcgetattr(master_.get(), &now) != 0) return false;
  return same_settings(now, made_) || ::tcsetattr(master_.get(), TCSANOW, &made_) == 0;
}

}  // namespace vpc
