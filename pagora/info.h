// The info box: the help text, the program name and version and the owner lines.
#pragma once
#include "pagora/state.h"

namespace pagora {

void info_screen(State& s);

}  // namespace pagora
