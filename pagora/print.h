// Printing: the dialog with its three buttons, and the complete or marked text sent byte by
// byte to the first parallel printer through the BIOS.
#pragma once
#include <string>

#include "pagora/state.h"

namespace pagora {

// The line as the printer receives it: a marked line with blanks in columns 1 and 78.
std::string printed_line(std::string_view display_line);
void print_dialog(State& s);

}  // namespace pagora
