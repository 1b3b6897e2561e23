// What the terminal host shows, built from machine state: the frame of the virtual screen, its
// fit into a terminal of some size, mouse reports in driver units and the program's last words.
#pragma once
#include "platform/host/host_only.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/host/ansi_writer.h"
#include "platform/host/key_decoder.h"
#include "platform/machine.h"

namespace vpc {

// The PC colour (0..15) closest to an RGB value; ties go to the lower number.
uint8_t nearest_pc_colour(Rgb rgb);
// The PC colour each palette register shows now.
std::array<uint8_t, 16> register_colours(const Vga12& vga);

// The virtual screen as terminal cells: in text modes the active page of video memory (glyph of
// each byte, attribute colours through the palette registers, bit 7 a bright background while
// blinking is off), in mode 12h the 80x30 character layer as characters or half blocks.
TermFrame frame_from_machine(const Machine& m);

// Mode 12h's character layer as cells, kept between frames: a row is looked at again only when
// the framebuffer's stamp of it or the palette's colours changed.
class Mode12Cells {
 public:
  const TermFrame& frame(const Vga12& vga);

 private:
  TermFrame frame_{Vga12::kRows, Vga12::kCols};
  std::array<uint64_t, Vga12::kRows> stamps_{};
  std::array<uint8_t, 16> colours_{};
  std::array<uint8_t, 16> palette_{};  // the registers' values colours_ was found from
  bool valid_ = false;
};

// The rows and columns the virtual screen needs in the current mode.
int needed_rows(const Machine& m);
int needed_cols(const Machine& m);

// `screen` as a terminal of `rows` x `cols` shows it: drawn from the top-left corner; when the
// terminal is smaller, what fits, with the last terminal row holding a notice of the size
// needed. The cursor is hidden when it falls outside what is shown.
TermFrame fit_frame(TermFrame screen, int rows, int cols);
std::string size_notice(int need_rows, int need_cols, int rows, int cols);

// A mouse event from the terminal as a report of the mouse driver: text modes count 8 units a
// cell both ways, mode 12h counts pixels (8 x 16 a cell).
MouseReport mouse_report_for(const MouseEvent& event, bool graphics_mode);

// The text the screen shows as plain UTF-8 lines, from its first to its last non-blank row,
// trailing blanks cut; written to the main screen after the program ends.
std::string last_words(const Machine& m);

}  // namespace vpc
