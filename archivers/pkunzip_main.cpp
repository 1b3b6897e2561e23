// pkunzip: takes PKUNZIP's DOS command lines (-t test, -v list, extraction) and runs Info-ZIP unzip.
#include <cstdio>

#include "archivers/commands.h"
#include "archivers/dos_files.h"
#include "archivers/startup.h"
#include "archivers/tools.h"

using namespace vpc::arc;

int main(int argc, char** argv) {
  const auto start = start_program("pkunzip", "pkunzip [-options] <archive> [outdir\\] [files...]",
                                   parse_pkunzip(arguments(argc, argv)));
  if (!start) return 10;
  const auto& [cmd, ctx] = *start;
  const auto archive = ctx.resolve(with_default_extension(cmd.archive, ".zip"));
  if (!archive) {
    std::printf("pkunzip: can't find drive of %s\n", cmd.archive.c_str());
    return 10;
  }
  if (cmd.action == 't') return run_named_tool("unzip", {"-t", archive->host}, ctx.cwd);
  if (cmd.action == 'v') return run_named_tool("unzip", {"-v", archive->host}, ctx.cwd);

  // Extraction: never a question (standard input is closed), so existing files stay unless -o.
  std::vector<std::string> args{cmd.overwrite ? "-o" : "-n"};
  if (!cmd.with_dirs) args.push_back("-j");
  args.push_back(archive->host);
  args.insert(args.end(), cmd.names.begin(), cmd.names.end());
  if (cmd.out_dir) {
    const auto out = ctx.resolve(*cmd.out_dir);
    if (!out) {
      std::printf("pkunzip: can't find drive of %s\n", cmd.out_dir->c_str());
      return 10;
    }
    args.insert(args.end(), {"-d", out->host});
  }
  return run_named_tool("unzip", args, ctx.cwd);
}
