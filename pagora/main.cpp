// The viewer's program: runs PAGORA on a virtual PC shown in the terminal.
#include "pagora/loader.h"
#include "platform/host/launch.h"

int main(int argc, char** argv) {
  vpc::MachineConfig cfg;
  return vpc::run_program(argc, argv, cfg, pagora::run);
}
