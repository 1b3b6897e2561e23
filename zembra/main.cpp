// The zembra program: the archiver front-end on the virtual PC shown in the terminal.
#include "platform/host/launch.h"
#include "zembra/zembra.h"

int main(int argc, char** argv) {
  vpc::MachineConfig cfg;
  return vpc::run_program(argc, argv, cfg, zembra::run);
}
