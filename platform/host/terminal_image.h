// Mode 12h as a true image in the terminal: the sixel and kitty graphics painters, each keeping
// what the terminal shows so that only changed rows are sent again.
#pragma once
#include "platform/host/host_only.h"
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vga12.h"

namespace vpc {

// Where the image goes: over `cols` x `rows` cells from the top-left corner, cells of
// `cell_width` x `cell_height` pixels.
struct ImagePlacement {
  int cols = Vga12::kCols, rows = Vga12::kRows;
  int cell_width = Vga12::kCellWidth, cell_height = Vga12::kCellHeight;
  bool operator==(const ImagePlacement&) const = default;
};

// The framebuffer scaled to `width` x `height` by nearest pixel (the source pixel under each
// target pixel's centre), as palette indices, row-major.
std::vector<uint8_t> scale_nearest(const Vga12& vga, int width, int height);

// One sixel image of columns [x0, x1) and rows [y0, y1) of an indexed picture `width` wide: the
// palette registers used are its colour registers, bits beyond the picture's last row stay
// transparent. With `shown` (the picture the terminal shows, same layout), a band may paint only
// the pixels that differ from it, where that is shorter.
std::string sixel_image(const std::vector<uint8_t>& pixels, int width, int x0, int x1, int y0, int y1,
                        const std::array<Rgb, 16>& palette, const std::vector<uint8_t>* shown = nullptr);

// A block of cells to send again: rows [row0, row1), columns [col0, col1).
struct CellBlock {
  int row0, row1, col0, col1;
  bool operator==(const CellBlock&) const = default;
};
// The blocks that cover every changed cell of a `rows` x `cols` grid: each run of rows with a
// change, over the spans of columns changed in any of its rows (spans closer than four unchanged
// columns are one).
std::vector<CellBlock> changed_blocks(int rows, int cols, const std::function<bool(int row, int col)>& changed);

// Rows [top, bottom] of what the terminal shows move up by `by` rows (a scroll region and a
// scroll); rows bottom - by + 1 to bottom are left to be sent again.
struct RowScroll {
  int top = 0, bottom = 0, by = 0;
  bool operator==(const RowScroll&) const = default;
};
// The scroll of one band of `rows` rows that spares the most rows from being sent, given
// `same(row, shown_row)`: whether a row of the new picture equals a row the terminal shows. A
// changed row found `by` rows lower counts for it, an unchanged row the scroll would uncover
// against it; nothing (by 0) when no scroll spares a row.
RowScroll best_scroll(int rows, const std::function<bool(int row, int shown_row)>& same);
// The same for a turn of all `rows` rows (row r then shows what row r + by showed, the top `by`
// rows reappearing at the bottom): the turn that spares the most rows, 0 for none.
int best_turn(int rows, const std::function<bool(int row, int shown_row)>& same);

class SixelPainter {
 public:
  // The bytes that bring the terminal's picture to `vga`, scaled to the placement's pixels: the
  // blocks of cells that changed, everything after invalidate(), a new placement or palette.
  std::string paint(const Vga12& vga, const ImagePlacement& place);
  void invalidate() { valid_ = false; }

 private:
  std::vector<uint8_t> shown_;
  std::vector<size_t> row_hash_;  // of each cell row of shown_
  std::array<Rgb, 16> palette_{};
  ImagePlacement place_;
  bool valid_ = false;
};

// A PNG file image of framebuffer columns [x0, x1) and rows [y0, y1) (x0 and x1 even), 4-bit
// indexed, zlib-compressed.
std::vector<uint8_t> png_of_rect(const Vga12& vga, int x0, int x1, int y0, int y1);

class KittyPainter {
 public:
  // The bytes that bring the terminal's image to `vga`: the whole image as PNG, placed over the
  // placement's cells (the terminal scales it), the first time, after invalidate(), a new
  // placement or a palette change; later the changed blocks of text cells as PNG updates, and
  // output that scrolls as a turn of the image's text rows shown by two placements.
  std::string paint(const Vga12& vga, const ImagePlacement& place);
  // Deletes the image and its placement.
  static std::string remove();
  void invalidate() { valid_ = false; }

 private:
  // What the terminal shows, by screen rows; made at the first paint, so that a program that
  // never shows mode 12h pays nothing for it.
  std::unique_ptr<std::array<uint8_t, Vga12::kWidth * Vga12::kHeight>> shown_;
  std::array<Rgb, 16> palette_{};
  ImagePlacement place_;
  int turn_ = 0;  // the image's text row shown on the screen's first row
  bool valid_ = false;
};

}  // namespace vpc
