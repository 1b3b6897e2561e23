// VGA mode 12h: the 640x480 framebuffer of 16 palette indices, the 16 palette registers, the
// drawing the BIOS and the runtime do in it, and the 80x30 character layer hosts show as text.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

namespace vpc {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// What a text cell of mode 12h looks like, for hosts that show the screen as text.
struct CellView {
  bool has_char = false;  // a character was written into the cell and not cleared since
  uint8_t ch = 0;         // with has_char: the code-page-437 byte
  uint8_t fg = 0;         // with has_char: colour most of the character's set pixels have now
  uint8_t bg = 0;         // with has_char: colour most of the other pixels have
  uint8_t upper = 0;      // colour most pixels of the upper 8 pixel rows have
  uint8_t lower = 0;      // colour most pixels of the lower 8 pixel rows have
  bool operator==(const CellView&) const = default;
};

// The character layer's memory of one cell.
struct TextCell {
  bool present = false;
  uint8_t ch = 0;
  uint8_t colour = 0;
  bool xor_mode = false;
  bool operator==(const TextCell&) const = default;
};

class Vga12 {
 public:
  static constexpr int kWidth = 640, kHeight = 480;
  static constexpr int kCols = 80, kRows = 30, kCellWidth = 8, kCellHeight = 16;
  // The adapter's palette after a mode set: EGA colour values (bits rgbRGB) per register.
  static constexpr std::array<uint8_t, 16> kDefaultPalette = {
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

  Vga12();  // cleared screen, default palette

  // Palette registers 0-15; a register outside that range is ignored (reads give 0).
  void set_palette(int reg, uint8_t ega_value);  // value taken as 6 bits
  void load_default_palette();
  uint8_t palette(int reg) const;
  Rgb palette_rgb(int reg) const;      // the colour the register shows on the screen
  static Rgb ega_rgb(uint8_t value);   // the default colour-table entry of a 6-bit value

  // Drawing. Colours are palette indices (low 4 bits used); pixels off the screen are
  // skipped, reads of them give 0.
  void clear();  // every pixel 0, character layer empty
  void set_pixel(int x, int y, uint8_t colour);
  uint8_t pixel(int x, int y) const;
  void line(int x0, int y0, int x1, int y1, uint8_t colour);       // both end points drawn
  void fill_rect(int x0, int y0, int x1, int y1, uint8_t colour);  // corners in any order
  // One character in text cell (row 0-29, col 0-79; others ignored). Opaque: its pixels in
  // `colour`, the rest of the cell 0. Exclusive-or: its set pixels XORed with the screen, the
  // rest left alone.
  void draw_char(int row, int col, uint8_t ch, uint8_t colour, bool xor_mode);
  // The screen moves up `rows` text rows (all of it from 30 on); the new bottom rows are 0.
  void scroll_up(int rows = 1);

  const std::array<uint8_t, kWidth * kHeight>& pixels() const { return planes_->pixels; }
  // Counts the calls that changed (or may have changed) the screen or the palette.
  uint64_t changes() const { return changes_; }
  const TextCell& text_cell(int row, int col) const;  // an empty cell outside the layer
  CellView describe_cell(int row, int col) const;
  // A stamp of text row `row` (0-29; 0 outside), new whenever a drawing may have changed how the
  // row looks, and unique across framebuffers: whoever kept a row's look knows whether it still
  // holds. A row never drawn keeps stamp 0.
  uint64_t row_stamp(int row) const;

 private:
  // The framebuffer, the character layer and what describe_cell found, in one block from
  // calloc: all zero is a cleared screen with an empty layer, and pages of it that are never
  // drawn (a program in text mode) cost nothing.
  struct Planes {
    std::array<uint8_t, kWidth * kHeight> pixels;
    std::array<TextCell, kCols * kRows> cells;
    std::array<CellView, kCols * kRows> described;
    // The look of an opaque character by character and colour (index ch * 16 + colour), once found.
    std::array<CellView, 256 * 16> opaque_looks;
    std::array<bool, 256 * 16> opaque_known;
  };
  struct FreePlanes {
    void operator()(Planes* p) const;
  };
  std::unique_ptr<Planes, FreePlanes> planes_;
  std::array<uint8_t, 16> palette_ = kDefaultPalette;
  uint64_t changes_ = 0;
  // What describe_cell found, per text cell, until a drawing touches the cell again: a frame
  // of a screen that changed in a few cells looks again only at those.
  void touch_rows(int top_y, int bottom_y);  // pixel rows, clamped to the screen
  void stamp_rows(int first, int last);      // text rows, both included
  void touch_cell(int row, int col);         // a text cell's look to be found again
  CellView look_of_cell(int row, int col) const;
  const CellView& opaque_look(uint8_t ch, uint8_t colour) const;
  // Per text cell: what describe_cell holds for it (found, to be found from the pixels, or
  // to be taken from the look of the opaque character drawn last).
  static constexpr uint8_t kLookStale = 0, kLookFound = 1, kLookOpaque = 2;
  mutable std::array<uint8_t, kCols * kRows> look_state_{};
  std::array<uint64_t, kRows> row_stamps_{};
};

}  // namespace vpc
