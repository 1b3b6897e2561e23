// Mode 12h in a terminal of fewer than 30 rows: as cells, the frame band and title rows and the
// rows that end at the text cursor's row; as an image, the picture scaled to the rows there are.
#pragma once
#include "platform/host/host_only.h"
#include <vector>

#include "platform/host/ansi_writer.h"
#include "platform/host/terminal_caps.h"
#include "platform/host/terminal_image.h"

namespace vpc {

// The 0-based rows of the 80x30 screen a terminal of `term_rows` rows shows, top to bottom: all
// 30 when it has them; else rows 0 to 2 (the frame band and its title) and below them the rows
// that end at `cursor_row`, so that the newest output of a running program stays in view.
std::vector<int> mode12_rows_shown(int term_rows, int cursor_row);

// The 80x30 cells of mode 12h `screen` in a terminal of `rows` x `cols`: the rows above, with no
// notice of the size; a terminal narrower than 80 columns still gets the notice.
TermFrame fit_mode12_cells(const TermFrame& screen, int cursor_row, int rows, int cols);

// Where the image goes in a terminal of `rows` x `cols` with cells of `cell`: over 80x30 cells,
// or over the rows and columns the terminal has when it has fewer.
ImagePlacement mode12_placement(CellSize cell, int rows, int cols);

}  // namespace vpc
