// zip2exe: turns A.zip into the self-extracting program A.exe in the given folder, from
// Info-ZIP's unzipsfx stub, the archive, zip -A to fix its offsets, and the run bit.
#include <cstdio>

#include "archivers/commands.h"
#include "archivers/dos_files.h"
#include "archivers/startup.h"
#include "archivers/tools.h"

using namespace vpc::arc;

// Both DOS names are resolved to host paths, the archive and the stub are read whole into memory,
// and only then is the joined file written and handed to zip, whose status becomes the program's
// own.
int main(int argc, char** argv) {
  const auto start = start_program("zip2exe", "", parse_zip2exe(arguments(argc, argv)));
  if (!start) return 2;
  const auto& [cmd, ctx] = *start;
  const std::string source_word = with_default_extension(cmd.archive, ".zip");
  // Only the name part is kept, so without an output folder the program lands in the current
  // folder, not beside the archive.
  const std::string exe_name = with_extension(split_dos_word(source_word).name, ".exe");
  std::string target_word = exe_name;
  if (cmd.out_dir) {
    const std::string& dir = *cmd.out_dir;
    // "C:" gets no backslash: "C:A.exe" means that drive's current folder, "C:\A.exe" its root.
    const bool ends_open = dir.back() == '\\' || dir.back() == '/' || (dir.size() == 2 && dir[1] == ':');
    target_word = dir + (ends_open ? "" : "\\") + exe_name;
  }
  const auto source = ctx.resolve(source_word);
  const auto target = ctx.resolve(target_word);
  const std::string stub_path = find_tool("unzipsfx");
  std::string archive, stub;
  if (!source || !read_file(source->host, archive)) {
    std::printf("zip2exe: can't open %s\n", source_word.c_str());
    return 2;
  }
  if (stub_path.empty() || !read_file(stub_path, stub)) {
    std::printf("zip2exe: unzipsfx is not installed\n");
    return 127;
  }
  // The stub goes first because the system runs a file from its start, while a ZIP's directory is
  // found from its end.
  if (!target || !write_file(target->host, stub + archive, true)) {
    std::printf("zip2exe: can't create %s\n", target_word.c_str());
    return 2;
  }
  const int status = run_named_tool("zip", {"-A", target->host}, ctx.cwd);
  if (status == 0) std::printf("%s created\n", target_word.c_str());
  return status;
}
