// The command loop: each pass polls the mouse and the keyboard and carries out its commands in
// a fixed order; the movement and marking operations; the mouse layer over the driver.
#include "pagora/commands.h"

#include <string>

#include "pagora/info.h"
#include "pagora/layout.h"
#include "pagora/print.h"
#include "pagora/search.h"
#include "uikit/keyboard.h"
#include "uikit/screen.h"

namespace pagora {

namespace {

constexpr uint8_t kNormal = 0x17, kCurrent = 0x74;

// Command codes: the scan codes of the extended keys, which mouse targets also set.
constexpr int kF1 = 59, kF2 = 60, kF5 = 63, kF9 = 67, kHome = 71, kUp = 72, kPgUp = 73,
              kEnd = 79, kDown = 80, kPgDn = 81;

// Writes one line on its row as plain text in the current colours.
void print_line_at(State& s, int n) {
  s.rt.locate(n - s.top_offset + 2, 1);
  s.rt.print(std::string(s.line_store[n]));
}

void redraw_after_move(State& s, int old_line) {
  draw_line(s, old_line, kNormal);
  draw_line(s, s.current_line, kCurrent);
}

void quit(State& s) {
  mouse_hide(s);
  kit::mouseoff(s.kit);
  s.rt.color_attr(0x07);
  s.rt.cls();
}

}  // namespace

// ---- mouse layer ----

void mouse_init(State& s) {
  vpc::Regs r;
  r.ax = 0;
  s.m.int33(r);
  s.mouse_present = r.ax == 0xFFFF;
  s.mouse_button_count = r.bx;
  s.pointer_shown = false;
}

void mouse_show(State& s) {
  if (!s.mouse_present || s.pointer_shown) return;
  vpc::Regs r;
  r.ax = 1;
  s.m.int33(r);
  s.pointer_shown = true;
}

void mouse_hide(State& s) {
  if (!s.mouse_present || !s.pointer_shown) return;
  vpc::Regs r;
  r.ax = 2;
  s.m.int33(r);
  s.pointer_shown = false;
}

MousePoll mouse_status(State& s) {
  MousePoll p;
  if (!s.mouse_present) return p;
  vpc::Regs r;
  r.ax = 3;
  s.m.int33(r);
  p.left = (r.bx & 1) != 0;
  p.right = (r.bx & 2) != 0;
  p.x = r.cx;
  p.y = r.dx;
  p.col = p.x / 8 + 1;
  p.row = p.y / 8 + 1;
  return p;
}

void mouse_set_pos(State& s, int x, int y) {
  if (!s.mouse_present) return;
  vpc::Regs r;
  r.ax = 4;
  r.cx = static_cast<uint16_t>(x);
  r.dx = static_cast<uint16_t>(y);
  s.m.int33(r);
}

// ---- movement and marks ----

void step_down(State& s) {
  const int old_line = s.current_line;
  if (s.current_line < s.line_count) ++s.current_line;
  if (s.current_line > s.top_offset + kPageLines) {
    s.top_offset = s.current_line - kPageLines;  // one line further: the bar stood on row 23
    scroll_page_one_line(s);
  } else {
    redraw_after_move(s, old_line);
  }
}

void step_up(State& s) {
  if (s.current_line > 1) --s.current_line;
  if (s.current_line <= s.top_offset) {
    s.top_offset = s.current_line - 1;
    draw_page(s);
  } else {
    if (s.current_line + 1 <= s.top_offset + kPageLines) draw_line(s, s.current_line + 1, kNormal);
    draw_line(s, s.current_line, kCurrent);
  }
}

void page_down(State& s) {
  for (int i = 0; i < 20; ++i) step_down(s);
}

void page_up(State& s) {
  for (int i = 0; i < 20; ++i) step_up(s);
}

void go_home(State& s) {
  s.current_line = 1;
  s.top_offset = 0;
  draw_page(s);
}

void go_end(State& s) {
  s.current_line = s.line_count;
  s.top_offset = s.line_count - kPageLines;
  draw_page(s);
}

bool is_marked(const State& s, int n) { return s.line_store.marked(n); }

// A mark is the pair of end slots of the display line; the 76 characters between stay.
void toggle_mark(State& s, int n) { s.line_store.toggle_mark(n); }

void unmark_all(State& s) {
  for (int n = 1; n <= s.line_count; ++n) {
    if (is_marked(s, n)) toggle_mark(s, n);
  }
  s.rt.color_attr(kNormal);
  for (int n = s.top_offset + 1; n <= s.top_offset + kPageLines; ++n) print_line_at(s, n);
  s.rt.color_attr(kCurrent);
  print_line_at(s, s.current_line);
  s.rt.color_attr(kNormal);
  kit::clearkeys(s.kit);
  s.rt.sleep(0.5);
}

void row_click(State& s, const MousePoll& poll) {
  mouse_hide(s);
  s.rt.color_attr(kNormal);
  print_line_at(s, s.current_line);
  const int r = poll.row - 2;
  s.current_line = s.top_offset + r;
  if (r == s.last_click_row) toggle_mark(s, s.current_line);
  s.rt.color_attr(kCurrent);
  print_line_at(s, s.current_line);
  s.rt.color_attr(kNormal);
  mouse_set_pos(s, poll.x, poll.y);
  mouse_show(s);
  s.last_click_row = r;
  s.rt.sleep(0.3);
}

// ---- the command loop ----

namespace {

// The jumps of the command loop, in its order: a target sets the command code, the code runs
// the jump, then a pause and the keyboard buffer emptied.
struct Jump {
  MouseTarget target;
  int code;
  void (*go)(State&);
  double pause;
};
constexpr Jump kJumps[] = {
    {MouseTarget::home, kHome, go_home, 0.3},
    {MouseTarget::end, kEnd, go_end, 0.3},
    {MouseTarget::page_down, kPgDn, page_down, 0.2},
    {MouseTarget::page_up, kPgUp, page_up, 0.2},
};

const Jump* jump_for(MouseTarget target, int& code) {
  for (const Jump& j : kJumps) {
    if (target == j.target) code = j.code;
    if (code == j.code) return &j;
  }
  return nullptr;
}

}  // namespace

void command_loop(State& s) {
  for (;;) {
    std::string key;
    int code = 0;
    const MousePoll p = mouse_status(s);
    const MouseTarget target = mouse_target(p.left, p.right, p.row, p.col);

    // Arrow targets go straight to the Down or Up command without reading the keyboard.
    int direct = 0;
    if (target == MouseTarget::down) {
      direct = kDown;
    } else if (target == MouseTarget::up) {
      direct = kUp;
    }

    if (direct == 0) {
      key = s.rt.inkey();
      if (!key.empty()) {
        code = 0;
        if (key[0] == '\0' && key.size() > 1) code = static_cast<uint8_t>(key[1]);
      }
      if (key == " ") {
        toggle_mark(s, s.current_line);
        direct = kDown;
      }
    }

    if (direct == 0) {
      if (target == MouseTarget::unmark_all || key == "-") {
        unmark_all(s);
        continue;
      }
      if (target == MouseTarget::mark) {
        toggle_mark(s, s.current_line);
        direct = kDown;
      }
    }

    if (direct == 0) {
      if (target == MouseTarget::row_click) row_click(s, p);
      const bool f5_target = target == MouseTarget::search_again;
      if (s.search_pattern.empty() && (code == kF5 || f5_target || key == "w")) {
        search_prompt(s);
        continue;
      }
      if (f5_target || code == kF5 || key == "w") {
        code = kDown;
        step_down(s);
        search_run(s);
        continue;
      }
      if (const Jump* jump = jump_for(target, code)) {
        jump->go(s);
        s.rt.sleep(jump->pause);
        kit::clearkeys(s.kit);
        continue;
      }
      if (target == MouseTarget::info || code == kF1) {
        info_screen(s);
        continue;
      }
      if (target == MouseTarget::quit || key == "\x1B") {
        quit(s);
        return;
      }
      if (target == MouseTarget::print || code == kF9) {
        print_dialog(s);
        continue;
      }
      if (target == MouseTarget::search || code == kF2 || key == "s" || key == "S") {
        search_prompt(s);
        continue;
      }
      if (key == "m") s.rt.print_line(vpc::Runtime::number(static_cast<long long>(s.rt.fre())));
      if (code == kDown) direct = kDown;
      if (code == kUp) direct = kUp;
    }

    if (direct == kDown) {
      mouse_hide(s);
      s.rt.sleep(0.08);
      step_down(s);
      kit::clearkeys(s.kit);
      mouse_show(s);
    } else if (direct == kUp) {
      s.rt.sleep(0.08);
      mouse_hide(s);
      step_up(s);
      mouse_show(s);
      kit::clearkeys(s.kit);
    }
    draw_status(s);
  }
}

}  // namespace pagora
