// Key words of the PC keyboard: the scan code of each typed character's key (US layout), as
// the BIOS stores them in the keyboard ring.
#pragma once
#include <cstdint>

namespace vpc {

// The key word (scan << 8 | character) a typed character gives; characters without a key of
// their own (code page 437 letters beyond ASCII) have scan code 0.
uint16_t key_word_for_char(uint8_t ch);

namespace key {
constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kBackspace = 0x0E08, kTab = 0x0F09,
                   kSpace = 0x3920, kHome = 0x4700, kUp = 0x4800, kPgUp = 0x4900,
                   kLeft = 0x4B00, kRight = 0x4D00, kEnd = 0x4F00, kDown = 0x5000,
                   kPgDn = 0x5100, kIns = 0x5200, kDel = 0x5300, kCtrlLeft = 0x7300,
                   kCtrlRight = 0x7400, kCtrlR = 0x1312, kCtrlY = 0x1519, kF1 = 0x3B00,
                   kF2 = 0x3C00, kF5 = 0x3F00, kF9 = 0x4300, kF10 = 0x4400;
}  // namespace key

}  // namespace vpc
