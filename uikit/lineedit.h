// The masked line editor: one input field edited under a mask, ended by a key that `lastkey`
// then reports.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "uikit/kit.h"

namespace kit {

void lineedit(Kit& k, int row, int col, std::string_view mask, std::string& text, uint8_t attr);

// One group of the field while it is edited: its text (the group's length), the mask letter,
// the cursor offset in it and the insert mode.
struct GroupEdit {
  std::string text;
  char letter = 'x';
  int offset = 0;
  bool insert = true;
  uint16_t ended = 0;   // after a step: the key word that ends the group, or 0
  bool retype = false;  // after a step: the first typed key; Ctrl+Y and it go into the buffer
};
// What one key does to the group, nothing else: `first_typed_key` tells that the first-key
// rule applies to this key.
GroupEdit edit_step(GroupEdit group, uint16_t key, bool first_typed_key);

}  // namespace kit
