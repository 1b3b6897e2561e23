// Saves the framebuffer of ZEMBRA's run screen as a PNG: runs ZEMBRA on a headless machine with
// the process's environment and working directory, and when it starts its first archiver
// command (the frame and title are drawn by then) writes the picture and lets the command run;
// with --after, writes it when that command has ended (its output on the screen).
#include <unistd.h>

#include <iostream>
#include <memory>

#include "platform/host/headless.h"
#include "platform/png.h"
#include "zembra/zembra.h"

extern char** environ;

namespace {

struct CapturingHost : vpc::HeadlessHost {
  std::string path;
  bool saved = false, after = false;
  int run_child(vpc::Machine& m, const vpc::ChildRun& run) override {
    const bool first = !saved && m.graphics_mode();
    if (first && !after) saved = vpc::save_png(m.vga(), path);
    const int status = HeadlessHost::run_child(m, run);
    if (first && after) saved = vpc::save_png(m.vga(), path);
    return status;
  }
};

}  // namespace

int main(int argc, char** argv) {
  CapturingHost host;
  if (argc > 1 && std::string(argv[1]) == "--after") {
    host.after = true;
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::cerr << "usage: zembra_run_screen [--after] OUT.png PROGRAM_PATH ARGS...\n";
    return 2;
  }
  host.path = argv[1];
  vpc::MachineConfig cfg;
  for (char** e = environ; *e; ++e) cfg.dos.host_env.emplace_back(*e);
  cfg.dos.program_host_path = argv[2];
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) cfg.dos.host_cwd = cwd;
  for (int i = 3; i < argc; ++i) cfg.dos.args.emplace_back(argv[i]);
  auto m = std::make_unique<vpc::Machine>(host, cfg);
  try {
    zembra::run(*m);
  } catch (const vpc::ScriptEnded&) {
  }
  if (!host.saved) std::cerr << "zembra_run_screen: no archiver command ran in mode 12h\n";
  return host.saved ? 0 : 1;
}
