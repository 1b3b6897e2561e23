// main() support: the machine is configured from the process (arguments, environment, working
// directory, real program path) and run under the host that VPC_HOST names.
#include "platform/host/launch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/host/child.h"
#include "platform/host/headless.h"
#include "platform/host/process.h"

namespace vpc {

// The terminal host's entry (platform/host/terminal.cpp).
int run_in_terminal(MachineConfig config, const std::function<int(Machine&)>& program);

namespace {

// VPC_HOST=dump: no terminal and no keyboard; the program runs until it ends, hands back or
// waits for input, and the text screen it shows then is written to standard output. Children
// run for real, and the hand-back really replaces the process.
class DumpHost : public HeadlessHost {
 public:
  // VPC_SCREENSHOT=<file.png> also saves the last screen as a picture.
  static void show(Machine& m) {
    // Through stdio, not iostreams: their start-up costs every program start.
    const std::string text = screen_dump(m);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (const char* png = std::getenv("VPC_SCREENSHOT"); png && *png) save_screen_png(m, png);
  }
  void replace_process(Machine& m, const ChildRun& run) override {
    show(m);
    exec_in_place(run);
  }
};

int run_dump(MachineConfig config, const std::function<int(Machine&)>& program) {
  DumpHost host;
  auto m = std::make_unique<Machine>(host, std::move(config));
  int status = 0;
  try {
    status = program(*m);
  } catch (const ScriptEnded&) {
  }
  DumpHost::show(*m);
  return status;
}

}  // namespace

int run_program(int argc, char** argv, MachineConfig config, const std::function<int(Machine&)>& program) {
  for (int i = 1; i < argc; ++i) config.dos.args.emplace_back(argv[i]);
  // The machine gets the process's state from here, as values.
  if (config.dos.host_env.empty()) config.dos.host_env = process_environment();
  if (config.dos.program_host_path.empty()) config.dos.program_host_path = process_executable_path();
  if (config.dos.host_cwd.empty()) config.dos.host_cwd = process_working_directory();
  // A line that not even the environment block can hold is never handed over cut: the program
  // does not start, and the screen says why.
  auto started = [&program](Machine& m) {
    if (m.dos().command_line_complete()) return program(m);
    m.teletype("Command line too long for the DOS environment; the program was not started.\r\n");
    return 1;
  };
  const char* host = std::getenv("VPC_HOST");
  if (host && std::strcmp(host, "dump") == 0) return run_dump(std::move(config), started);
  return run_in_terminal(std::move(config), started);
}

}  // namespace vpc
