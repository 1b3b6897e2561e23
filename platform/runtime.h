// The language runtime the programs are written in terms of: screen mode and width, colour,
// clear screen, locate, print, the printed number form, key reading, sleep and free memory.
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/runtime_error.h"

namespace vpc {

class Runtime {
 public:
  explicit Runtime(Machine& m) : m_(m) {}
  Machine& machine() { return m_; }

  // SCREEN: 0 = 80-column colour text (mode 03h), 12 = 640x480 graphics (mode 12h).
  // Text colour afterwards: 7 on 0 in text mode, 15 in mode 12h.
  void screen(int mode);
  void width(int columns);           // text mode columns (80); rows unchanged
  void color(int fg, int bg);        // text mode: attribute bg * 16 + fg; mode 12h: fg colour
  void color_attr(uint8_t attr) { color(attr & 0x0F, attr >> 4); }
  uint8_t attr() const { return static_cast<uint8_t>((bg_ << 4) | (fg_ & 0x0F)); }
  void cls();                        // clears in the current colours, cursor home
  void locate(int row, int col);     // 1-based
  void show_cursor(bool on);
  int csrlin() const;                // 1-based cursor row
  int pos() const;                   // 1-based cursor column

  // PRINT: writes at the cursor in the current colours and moves on; a line end moves to
  // column 1 of the next row, scrolling at the bottom.
  void print(const std::string& text);
  void print_line(const std::string& text = {});

  // The printed number form: a blank (a minus sign when negative), the digits, a blank.
  static std::string number(long long n);
  // The same for a real, in its shortest form with at most 15 significant digits.
  static std::string number(double x);

  // INKEY$: empty, one character, or character 0 followed by the scan code.
  std::string inkey();
  // INPUT$(1): waits for one key and gives its character; an extended key gives character 0
  // and is taken whole, so its scan code never comes back as a key of its own.
  std::string input_char();

  // PALETTE: one register (mode 12h), or the adapter's default palette in one step.
  void palette(int reg, int colour);
  void palette_default();

  void sleep(double seconds) { m_.pause(seconds); }
  uint32_t fre() const { return m_.free_memory(); }
  // COMMAND$: the program's command line after its name (longer than the PSP's tail through CMDLINE).
  std::string command_tail() const { return m_.dos().command_line(); }

 private:
  void put_char(uint8_t ch);
  void new_line();

  Machine& m_;
  int fg_ = 7, bg_ = 0;
  // A character written into the last column moves the cursor on only when the next one comes.
  bool wrap_pending_ = false;
  int wrap_row_ = -1;
};

}  // namespace vpc
