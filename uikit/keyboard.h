// Keyboard and mouse input: the last key taken, emptying and stuffing the BIOS ring, the key
// wait with the program's idle routine, and the kit's mouse-support switch.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "uikit/kit.h"

namespace kit {

// Key code of a key word: the character code when it is 1 to 127, else the scan code.
int key_code(uint16_t key_word);
int lastkey(Kit& k);
void clearkeys(Kit& k);
uint16_t keywait(Kit& k);
void stuffkeys(Kit& k, std::initializer_list<uint16_t> keys);  // at most 15 are kept
// Puts keys in front of those still waiting (at most 15 in all), so that keys typed ahead
// survive; the line editor's first-key rule uses it.
void stuffkeys_ahead(Kit& k, std::initializer_list<uint16_t> keys);
int mouseready(Kit& k);
void mouseoff(Kit& k);
// The reset the kit makes at start-up when built with mouse support.
void mousereset(Kit& k);

}  // namespace kit
