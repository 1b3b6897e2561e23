// The masked line editor: one input field edited under a mask, ended by a key that `lastkey`
// then reports.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "uikit/kit.h"

namespace kit {

void lineedit(Kit& k, int row, int col, std::string_view mask, std::string& text, uint8_t attr);

}  // namespace kit
