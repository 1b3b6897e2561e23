// Placeholder until the terminal host lands: runs the program headless and shows its last screen.
#include <iostream>

#include "platform/host/headless.h"
#include "platform/host/launch.h"

namespace vpc {

int run_in_terminal(MachineConfig config, const std::function<int(Machine&)>& program) {
  HeadlessHost host;
  auto m = std::make_unique<Machine>(host, std::move(config));
  int status = 0;
  try {
    status = program(*m);
  } catch (const ScriptEnded&) {
  }
  std::cout << screen_dump(*m);
  return status;
}

}  // namespace vpc
