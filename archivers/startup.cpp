// The start-up reports of the archiver programs, each prefixed with the program's name.
#include "archivers/startup.h"

#include <cstdio>

namespace vpc::arc {

void report_command_error(std::string_view program, const std::string& error, std::string_view usage) {
  std::printf("%.*s: %s\n", static_cast<int>(program.size()), program.data(), error.c_str());
  if (!usage.empty()) std::printf("Usage: %.*s\n", static_cast<int>(usage.size()), usage.data());
}

std::optional<DosContext> current_context(std::string_view program) {
  std::optional<DosContext> ctx = DosContext::from_process();
  if (!ctx) std::printf("%.*s: the current folder lies on no drive\n", static_cast<int>(program.size()), program.data());
  return ctx;
}

}  // namespace vpc::arc
