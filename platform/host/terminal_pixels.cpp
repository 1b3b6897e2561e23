// The terminal host's mode 12h image: which painter, where it goes, and its removal; and the
// cells a terminal of some size shows.
#include "platform/host/terminal_pixels.h"

#include <algorithm>
#include <vector>

#include "platform/host/mode12_fit.h"
#include "platform/host/terminal_frame.h"

namespace vpc {

TermFrame cells_for_terminal(const Machine& m, int rows, int cols, Mode12Cells* kept) {
  if (m.graphics_mode())
    return fit_mode12_cells(kept ? kept->frame(m.vga()) : frame_from_machine(m), m.cursor_row(), rows, cols);
  return fit_frame(frame_from_machine(m), rows, cols);
}

void PixelView::set_cell_size(CellSize cell) {
  if (cell.known()) cell_ = cell;
}

std::string PixelView::paint(const Machine& m, int rows, int cols) {
  std::string out;
  if (!shown_) {
    // Black cells under and beside the image, the cursor hidden: the image is all there is.
    out += term::cursor_hide;
    out += "\x1b[0;40m\x1b[2J";
  }
  if (kind_ == GraphicsKind::kitty)
    out += kitty_.paint(m.vga(), placement(rows, cols));
  else
    out += sixel_.paint(m.vga(), placement(rows, cols));
  shown_ = true;
  return out;
}

ImagePlacement PixelView::placement(int rows, int cols) const {
  if (kind_ == GraphicsKind::kitty) return mode12_placement(cell_, rows, cols);
  // A sixel image that reaches the terminal's last row scrolls the whole screen when it ends,
  // so a terminal of 30 rows or fewer keeps its last row free.
  const int image_rows = rows > Vga12::kRows ? rows : rows - 1;
  return mode12_placement(cell_, std::max(image_rows, 1), cols);
}

MouseReport PixelView::mouse_report_for(const Machine& m, const MouseEvent& event, int rows, int cols) const {
  const int row = std::max(event.row, 1) - 1, col = std::max(event.column, 1) - 1;
  int screen_row = row, screen_col = col;
  if (kind_ == GraphicsKind::cells) {
    const std::vector<int> shown = mode12_rows_shown(rows, m.cursor_row());
    screen_row = shown[static_cast<size_t>(std::min(row, static_cast<int>(shown.size()) - 1))];
  } else {
    // The screen cell under the centre of the terminal cell, through the image's scaling.
    const ImagePlacement p = placement(rows, cols);
    screen_row = (2 * row + 1) * Vga12::kRows / (2 * p.rows);
    screen_col = (2 * col + 1) * Vga12::kCols / (2 * p.cols);
  }
  MouseReport r;
  r.buttons = event.buttons;
  r.x = std::min(screen_col, Vga12::kCols - 1) * Vga12::kCellWidth;
  r.y = std::min(screen_row, Vga12::kRows - 1) * Vga12::kCellHeight;
  return r;
}

std::string PixelView::remove() {
  if (!shown_) return {};
  invalidate();
  return (kind_ == GraphicsKind::kitty ? KittyPainter::remove() : std::string()) + "\x1b[0m\x1b[2J";
}

void PixelView::invalidate() {
  shown_ = false;
  sixel_.invalidate();
  kitty_.invalidate();
}

}  // namespace vpc
