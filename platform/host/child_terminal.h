// A child program's pseudo-terminal: made for the first child, kept for the next one once
// nothing holds its slave end, its output flows and its settings and keys are as they were made.
#pragma once
#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vpc {

class ChildTerminal {
 public:
  // A new pseudo-terminal of `rows` x `cols`; nothing when the system gives none.
  static std::optional<ChildTerminal> make(int rows, int cols);

  int master() const { return master_.get(); }
  // The slave end's name: the child opens it after its new session starts, so that it becomes
  // the child's own terminal and the master hangs up once every process is done with it.
  const std::string& slave_path() const { return slave_path_; }
  bool resize(int rows, int cols) const;

  // What one read of the master gave: the child's output in it. The master reads in packets,
  // whose first byte is either 0 before output or news of the output's flow (stopped by the
  // child or by a stop key, started again), noted here.
  std::string_view output_of(std::string_view packet);

  // After a child's end (its output read): true when the terminal can serve the next child as
  // if it were new. That needs every slave end closed (a process the child left behind with it
  // open would otherwise read and write the next child's screen) and its output not stopped;
  // the settings are then put back as made and keys the child never read (`keys_sent`: keys
  // went to it) dropped.
  bool ready_for_next(bool keys_sent);

 private:
  ChildTerminal() = default;
  UniqueFd master_;
  std::string slave_path_;
  termios made_{};
  bool output_stopped_ = false;
};

}  // namespace vpc
