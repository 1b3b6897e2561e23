// The search: the pattern prompt, the case-folded scan from the current line down with its
// progress on the title bar, Esc, the tone and the end box.
#pragma once
#include <string>
#include <string_view>

#include "pagora/state.h"

namespace pagora {

// A copy with A-Z and the code page 437 capitals with an accent folded to their small letters.
std::string fold(std::string_view text);
void search_prompt(State& s);
void search_run(State& s);

}  // namespace pagora
