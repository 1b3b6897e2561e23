// The command loop with every key and mouse target, the movement and marking operations, and
// the viewer's own mouse layer over the mouse driver.
#pragma once
#include "pagora/state.h"

namespace pagora {

// One poll of the mouse: the buttons and the pointer as a text cell.
struct MousePoll {
  bool left = false, right = false;
  int x = 0, y = 0;    // driver units
  int row = 0, col = 0;  // 1-based cell: y / 8 + 1, x / 8 + 1
};

void mouse_init(State& s);
void mouse_show(State& s);
void mouse_hide(State& s);
MousePoll mouse_status(State& s);
void mouse_set_pos(State& s, int x, int y);

void step_down(State& s);
void step_up(State& s);
void page_down(State& s);
void page_up(State& s);
void go_home(State& s);
void go_end(State& s);
void toggle_mark(State& s, int n);
bool is_marked(const State& s, int n);
void unmark_all(State& s);
void row_click(State& s, const MousePoll& poll);

// Runs until Esc or the ESC=Ende label; ends with the screen cleared.
void command_loop(State& s);

}  // namespace pagora
