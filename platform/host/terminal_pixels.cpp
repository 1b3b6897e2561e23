// The terminal host's mode 12h image: which painter, where it goes, and its removal; and the
// cells a terminal of some size shows.
#include "platform/host/terminal_pixels.h"

#include "platform/host/mode12_fit.h"
#include "platform/host/terminal_frame.h"

namespace vpc {

TermFrame cells_for_terminal(const Machine& m, int rows, int cols) {
  if (m.graphics_mode()) return fit_mode12_cells(frame_from_machine(m), m.cursor_row(), rows, cols);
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
  if (kind_ == GraphicsKind::kitty) {
    out += kitty_.paint(m.vga(), mode12_placement(cell_, rows, cols));
  } else {
    // A sixel image that reaches the terminal's last row scrolls the whole screen when it ends,
    // so a terminal of 30 rows or fewer keeps its last row free.
    const int image_rows = rows > Vga12::kRows ? rows : rows - 1;
    out += sixel_.paint(m.vga(), mode12_placement(cell_, std::max(image_rows, 1), cols));
  }
  shown_ = true;
  return out;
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
