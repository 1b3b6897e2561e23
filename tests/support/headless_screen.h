// A machine on a headless host with a plain environment, in a video mode, for tests of what the
// hosts show of its screen.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/host/headless.h"
#include "platform/machine.h"

namespace testsupport {

struct HeadlessScreen {
  vpc::HeadlessHost host;
  std::unique_ptr<vpc::Machine> m;
  explicit HeadlessScreen(uint8_t mode) {
    vpc::MachineConfig cfg;
    cfg.dos.host_env = {"PATH=/usr/bin:/bin"};
    cfg.dos.host_cwd = "/";
    m = std::make_unique<vpc::Machine>(host, cfg);
    video(mode);
  }
  // The video BIOS (interrupt 10h) with these registers.
  void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    vpc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m->int10(r);
  }
};

}  // namespace testsupport
