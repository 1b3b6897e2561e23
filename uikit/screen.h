// Screen output: kit start-up, direct writes into video memory with the highlight markup, and
// the cursor operations.
#pragma once
#include <cstdint>
#include <string_view>

#include "uikit/kit.h"

namespace kit {

// The video state, read afresh from the BIOS data area on every call.
struct VideoState {
  uint16_t segment;      // 0xB000 in mode 7, else 0xB800
  int columns;           // BIOS screen width
  uint16_t page_offset;  // BIOS regen start
  uint8_t active_page;
};
VideoState video_state(Kit& k);
// Byte offset of cell (row, col), both 1-based, in the video segment.
uint32_t cell_offset(const VideoState& v, int row, int col);

void kitinit(Kit& k);
void printat(Kit& k, int row, int col, std::string_view text, uint8_t attr);
void printline(Kit& k, int row, std::string_view text, uint8_t normal, uint8_t high);

// Cell access for the other kit parts.
uint16_t read_cell(Kit& k, int row, int col);               // character low, attribute high
void write_cell(Kit& k, int row, int col, uint16_t cell);
void write_attr(Kit& k, int row, int col, uint8_t attr);    // the character stays
// `width` cells of row `from_row` from column `col` on, copied as they stand onto `to_row`.
void copy_row(Kit& k, int from_row, int to_row, int col, int width);
// `rows` rows from `from_row` on, `width` cells of each from column `col`, copied as they stand
// onto the rows from `to_row` on, in one move (the two blocks may overlap).
void copy_rows(Kit& k, int from_row, int to_row, int rows, int col, int width);

// Cursor of the active page, 1-based.
int cursor_row(Kit& k);
int cursor_col(Kit& k);
void move_cursor(Kit& k, int row, int col);

}  // namespace kit
