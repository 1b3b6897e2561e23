// What every archiver program does first: its command line checked, with the usage shown when
// it makes no sense, and the DOS view of the folder it was started in worked out.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "archivers/dos_files.h"

namespace vpc::arc {

// "PROGRAM: ERROR", then "Usage: USAGE" when a usage line is given.
void report_command_error(std::string_view program, const std::string& error, std::string_view usage);

// The DOS view of the current folder; says "PROGRAM: the current folder lies on no drive" when
// the drive map holds no drive for it.
std::optional<DosContext> current_context(std::string_view program);

template <class Command>
struct Start {
  Command cmd;
  DosContext ctx;
};

// The parsed command line with the DOS view, or nothing once a bad command line or a folder on
// no drive has been reported; the program then ends with its own error status.
template <class Command>
std::optional<Start<Command>> start_program(std::string_view program, std::string_view usage, Command cmd) {
  if (!cmd.error.empty()) {
    report_command_error(program, cmd.error, usage);
    return std::nullopt;
  }
  std::optional<DosContext> ctx = current_context(program);
  if (!ctx) return std::nullopt;
  return Start<Command>{std::move(cmd), std::move(*ctx)};
}

}  // namespace vpc::arc
