// The 8x16 shapes of the 256 code-page-437 characters that mode 12h draws text with,
// generated at build time from a freely licensed console font (see docs/font.md).
#pragma once
#include <cstdint>

namespace vpc {

// font8x16[byte][row]: row 0 is the top; bit 7 of a row is the leftmost pixel.
extern const uint8_t font8x16[256][16];

}  // namespace vpc
