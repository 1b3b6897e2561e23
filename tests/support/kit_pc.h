// A machine on a headless host without a mouse, with the kit started on it: where kit tests
// begin.
#pragma once
#include <memory>

#include "platform/host/headless.h"
#include "platform/machine.h"
#include "uikit/kit.h"
#include "uikit/screen.h"

namespace testsupport {

struct KitPc {
  vpc::HeadlessHost host;
  std::unique_ptr<vpc::Machine> m;
  std::unique_ptr<kit::Kit> k;
  KitPc() {
    vpc::MachineConfig cfg;
    cfg.mouse_installed = false;
    m = std::make_unique<vpc::Machine>(host, cfg);
    k = std::make_unique<kit::Kit>(*m, kit::KitOptions{});
    kit::kitinit(*k);
  }
};

}  // namespace testsupport
