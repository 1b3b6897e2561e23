// The start-up of the archiver programs: the DOS view of the process's folder, and the reports,
// each prefixed with the program's name.
#include "archivers/startup.h"

#include <cstdio>

#include "platform/host/process.h"

namespace vpc::arc {

void report_command_error(std::string_view program, const std::string& error, std::string_view usage) {
  std::printf("%.*s: %s\n", static_cast<int>(program.size()), program.data(), error.c_str());
  if (!usage.empty()) std::printf("Usage: %.*s\n", static_cast<int>(usage.size()), usage.data());
}

std::optional<DosContext> current_context(std::string_view program) {
  // Drive map from VPC_DRIVE_<letter>, current drive and directory from the working directory.
  std::optional<DosContext> ctx =
      DosContext::at(DriveMap::from_environment(process_environment()), process_working_directory());
  if (!ctx) std::fprintf(stderr, "%.*s: the current folder lies on no drive\n", static_cast<int>(program.size()), program.data());
  return ctx;
}

}  // namespace vpc::arc
