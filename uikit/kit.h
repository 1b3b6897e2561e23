// The kit's own state: one struct per program holds everything the kit keeps between calls
// (markup pair, window table, mouse switch, first-key rule, adapter code, search flag).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/machine.h"

namespace kit {

// How the kit is built into a program.
struct KitOptions {
  bool mouse_support = true;       // the viewer's copy resets the mouse; the front-end's does not
  bool front_end_bios = false;     // the front-end's copy also sets regen start 0 and Insert on
  size_t search_spec_limit = 0;    // characters of a find-first file name used (0 = all)
};

// One entry of the window table.
struct WindowSlot {
  uint8_t top = 0, left = 0, height = 0, width = 0, attr = 0, shadow = 0;
  std::string save;  // the covered rectangle, row by row, (character, attribute) per cell
  bool has_buffer = false;
};

constexpr int kMaxWindows = 50;

struct Kit {
  Kit(vpc::Machine& machine, KitOptions opts) : m(machine), options(opts) {}
  vpc::Machine& m;
  KitOptions options;

  // Program callbacks: the idle routine while the kit waits for a key, and the cursor routine
  // (1 when an editor starts taking input, 0 when it stops).
  std::function<void()> idle;
  std::function<void(int)> cursor;

  uint16_t markup_pair = 0x7470;  // low byte normal, high byte highlight
  int error = 0;                  // the kit error code of the window operations
  bool mouse_on = false;          // mouse support switch
  bool first_key_rule = true;
  int first_key_counter = 0;
  int adapter = 0;                // remembered adapter code (0 = ask again)
  int search_error = 0;           // -1 after a find-first that found nothing, 0 after a hit

  std::array<WindowSlot, kMaxWindows> windows{};
  int window_count = 0;
};

}  // namespace kit
