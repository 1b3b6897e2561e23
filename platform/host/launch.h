// Starting a program on the virtual PC from main(): builds the machine from the process's
// arguments and environment, picks the host (the real terminal) and runs the program.
#pragma once
#include "platform/host/host_only.h"

#include <functional>

#include "platform/machine.h"

namespace vpc {

// Runs `program` on a fresh machine shown in the terminal; returns the exit status.
int run_program(int argc, char** argv, MachineConfig config, const std::function<int(Machine&)>& program);

}  // namespace vpc
