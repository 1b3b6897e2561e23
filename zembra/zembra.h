// The archiver front-end as one program on the virtual PC.
#pragma once

#include "platform/machine.h"

namespace zembra {

// Runs the whole program on the machine; returns its exit status.
int run(vpc::Machine& m);

}  // namespace zembra
