// Mode 12h fitted into small terminals: the rows shown as cells, and the image's placement.
#include "platform/host/mode12_fit.h"

#include <algorithm>

#include "platform/host/terminal_frame.h"

namespace vpc {
namespace {

constexpr int kBandRows = 3;  // the frame band with its title: rows 1 to 3 of the screen

}  // namespace

std::vector<int> mode12_rows_shown(int term_rows, int cursor_row) {
  const int rows = std::clamp(term_rows, 1, Vga12::kRows);
  std::vector<int> shown;
  if (rows == Vga12::kRows || rows <= kBandRows) {
    for (int r = 0; r < rows; ++r) shown.push_back(r);
    return shown;
  }
  for (int r = 0; r < kBandRows; ++r) shown.push_back(r);
  const int below = rows - kBandRows;
  const int first = std::clamp(cursor_row - below + 1, kBandRows, Vga12::kRows - below);
  for (int r = first; r < first + below; ++r) shown.push_back(r);
  return shown;
}

TermFrame fit_mode12_cells(const TermFrame& screen, int cursor_row, int rows, int cols) {
  if (rows >= screen.rows && cols >= screen.cols) {  // all of it fits: the screen as it is
    TermFrame f = screen;
    f.cursor_visible = false;  // mode 12h shows no text cursor
    return f;
  }
  const std::vector<int> shown = mode12_rows_shown(std::min(rows, screen.rows), cursor_row);
  TermFrame f(static_cast<int>(shown.size()), screen.cols);
  for (int r = 0; r < f.rows; ++r)
    for (int c = 0; c < f.cols; ++c) f.at(r, c) = screen.at(shown[r], c);
  f.cursor_visible = false;  // mode 12h shows no text cursor
  return cols < f.cols ? fit_frame(f, rows, cols) : f;
}

ImagePlacement mode12_placement(CellSize cell, int rows, int cols) {
  ImagePlacement p;
  p.rows = std::clamp(rows, 1, Vga12::kRows);
  p.cols = std::clamp(cols, 1, Vga12::kCols);
  if (cell.known()) {
    p.cell_width = cell.width;
    p.cell_height = cell.height;
  }
  return p;
}

}  // namespace vpc
