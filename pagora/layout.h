// The screen layout: title bar with its shadow, the page of 21 lines with the current-line
// bar, the scroll column, the status and the two legend rows.
#pragma once
#include "pagora/state.h"

namespace pagora {

void draw_title(State& s);        // title bar, shadow and the "Zeilen:" count
void draw_start_screen(State& s); // the page at the start offset, scroll column, legend, mouse
void draw_page(State& s);
// The page after the bar has pushed it down by one line, as draw_page would leave it: the
// page stands on its rows whenever the bar moves, so rows 4-23 move up a row as they stand,
// the line that was current goes back to the page colour and the new line comes in below.
void scroll_page_one_line(State& s);
void draw_status(State& s);
// The line status "Zeile:", the number `line`, "/", the number `count` (each number with a
// blank before and after) and `blanks` blanks, built in `buffer`; the search's progress has 4
// blanks, the status of the command loop 6.
struct StatusBuffer {
  char text[48];
};
std::string_view line_status_text(StatusBuffer& buffer, int line, int count, int blanks);
void draw_legend(State& s);
// One display line on its row (line n stands on row n - top_offset + 2) with `printat`.
void draw_line(State& s, int n, uint8_t attr);
// Rows 24 and 25 while a box waits for any key.
void draw_key_prompt(State& s);

// What a held mouse button asks for: the halves of the scroll column, the legend labels and
// the page area.
enum class MouseTarget {
  none, down, up, unmark_all, mark, row_click, search_again, home, end, page_down, page_up, info, quit, print, search
};
// The target under the pointer at (row, col) for the buttons held: the first of the targets
// in the order the command loop checks them.
MouseTarget mouse_target(bool left, bool right, int row, int col);

}  // namespace pagora
