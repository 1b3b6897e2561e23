// ANSI terminal writer: diffs each frame against the shadow of the terminal and picks the
// shortest cursor moves, colour changes and line erasures that bring the terminal up to date.
#include "platform/host/ansi_writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "platform/cp437.h"

namespace vpc {
namespace {

constexpr std::array<uint32_t, 16> vga_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colour numbers put blue in bit 0 and red in bit 2; ANSI numbers the other way round.
int ansi_index(uint8_t pc) {
  pc &= 15;
  return (pc & 0b1010) | ((pc & 1) << 2) | ((pc >> 2) & 1);
}

std::string csi_count(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final_byte;
  return s;
}

const std::string& shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

TermCell safe_cell(const TermCell& c) {
  return TermCell{safe_glyph(c.glyph), static_cast<uint8_t>(c.fg & 15),
                  static_cast<uint8_t>(c.bg & 15)};
}

}  // namespace

char32_t safe_glyph(char32_t g) {
  if (g < 0x20 || (g >= 0x7F && g <= 0x9F)) return U' ';           // C0, DEL, C1
  if ((g >= 0xD800 && g <= 0xDFFF) || g > 0x10FFFF) return U' ';    // not a character
  if ((g >= 0x0300 && g <= 0x036F) || (g >= 0x200B && g <= 0x200F) ||
      (g >= 0x2028 && g <= 0x202E) || (g >= 0x2060 && g <= 0x206F) || g == 0xFEFF ||
      (g >= 0xFFF9 && g <= 0xFFFB))
    return U' ';  // combining, zero-width, line-separator and direction marks take no cell
  return g;
}

int ansi_foreground(uint8_t pc) {
  int a = ansi_index(pc);
  return a < 8 ? 30 + a : 90 + (a - 8);
}

int ansi_background(uint8_t pc) {
  int a = ansi_index(pc);
  return a < 8 ? 40 + a : 100 + (a - 8);
}

uint32_t vga_rgb(uint8_t pc) { return vga_palette[pc & 15]; }

std::string term::mouse_mode_change(int from, int to) {
  if (from == to) return {};
  if (from >= 1 && to >= 1) return to == 2 ? mouse_all_motion_on : mouse_all_motion_off;
  std::string out = mouse_off;
  if (to >= 1) out += mouse_on;
  if (to == 2) out += mouse_all_motion_on;
  return out;
}

std::string term::resize_request(int rows, int cols) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
}

std::string AnsiWriter::colours(const State& s, int fg, int bg) const {
  if (s.fg == fg && s.bg == bg) return {};
  std::string params;
  auto add = [&](int base, int colour) {
    if (!params.empty()) params += ';';
    if (palette_ == Palette::vga) {
      uint32_t rgb = vga_rgb(static_cast<uint8_t>(colour));
      params += std::to_string(base) + ";2;" + std::to_string(rgb >> 16) + ";" +
                std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
    } else {
      params += std::to_string(base == 38 ? ansi_foreground(static_cast<uint8_t>(colour))
                                          : ansi_background(static_cast<uint8_t>(colour)));
    }
  };
  if (s.fg != fg) add(38, fg);
  if (s.bg != bg) add(48, bg);
  return "\x1b[" + params + "m";
}

std::string AnsiWriter::move_to(const State& s, int row, int col, const TermFrame& f) const {
  if (s.row == row && s.col == col) return {};
  std::string best = "\x1b[";
  if (row != 0 || col != 0) best += std::to_string(row + 1);
  if (col != 0) {
    best += ';';
    best += std::to_string(col + 1);
  }
  best += 'H';
  if (s.row < 0) return best;

  std::string vertical;
  if (row > s.row) vertical = csi_count(row - s.row, 'B');
  if (row < s.row) vertical = csi_count(s.row - row, 'A');

  // Rightwards from `from` on the target row: CUF, or printing the cells in between again
  // when they show the current colours (their glyphs are what the frame wants there).
  auto rightwards = [&](int from) {
    if (col == from) return std::string();
    std::string cuf = csi_count(col - from, 'C');
    if (col - from > 6 || s.fg < 0) return cuf;
    std::string again;
    for (int x = from; x < col; ++x) {
      TermCell c = safe_cell(f.at(row, x));
      if (c.fg != s.fg || c.bg != s.bg) return cuf;
      append_utf8(again, c.glyph);
    }
    return shorter(cuf, again);
  };

  if (s.col >= 0) {
    std::string horizontal;
    if (col >= s.col) {
      horizontal = rightwards(s.col);
    } else {
      int n = s.col - col;  // a few backspaces are shorter than CUB
      horizontal = n <= 3 ? std::string(n, '\b') : csi_count(n, 'D');
    }
    best = shorter(best, vertical + horizontal);
  }
  best = shorter(best, "\r" + vertical + rightwards(0));
  return best;
}

void AnsiWriter::put_cell(std::string& out, State& s, const TermFrame& f, int row, int col) {
  TermCell c = safe_cell(f.at(row, col));
  out += move_to(s, row, col, f);
  s.row = row;
  s.col = col;
  out += colours(s, c.fg, c.bg);
  s.fg = c.fg;
  s.bg = c.bg;
  append_utf8(out, c.glyph);
  // In the last column the cursor stays put or waits to wrap, depending on the terminal:
  // its column counts as unknown, so nothing is printed there before an absolute move.
  s.col = col + 1 < f.cols ? col + 1 : -1;
}

std::string AnsiWriter::paint_row(State& s, const TermFrame& f, int row) {
  const int cols = f.cols;
  TermCell* shadow_row = &shadow_[static_cast<size_t>(row) * cols];
  // The shadow holds safe cells, so a row equal to it as it stands is unchanged (most rows of
  // most frames), found without looking at each glyph.
  if (std::equal(shadow_row, shadow_row + cols, &f.at(row, 0))) return {};
  std::vector<int> changed;
  for (int c = 0; c < cols; ++c)
    if (safe_cell(f.at(row, c)) != shadow_row[c]) changed.push_back(c);
  if (changed.empty()) return {};

  // Every cell on its own.
  State plain_state = s;
  std::string plain;
  for (int c : changed) put_cell(plain, plain_state, f, row, c);

  // Trailing blanks of one colour pair: cells before them on their own, then one erase to
  // the end of the line, which paints blanks in the current colours.
  int tail = cols;
  TermCell last = safe_cell(f.at(row, cols - 1));
  if (last.glyph == U' ') {
    while (tail > 0 && safe_cell(f.at(row, tail - 1)) == last) --tail;
  }
  std::string erase;
  State erase_state = s;
  bool erase_ok = false;
  if (tail < cols && changed.back() >= tail) {
    erase_ok = true;
    size_t i = 0;
    for (; i < changed.size() && changed[i] < tail; ++i) put_cell(erase, erase_state, f, row, changed[i]);
    int first_changed = changed[i];
    std::string best;
    int best_col = -1;
    for (int start = tail; start <= first_changed; ++start) {
      std::string step = move_to(erase_state, row, start, f) + colours(erase_state, last.fg, last.bg) + "\x1b[K";
      if (best_col < 0 || step.size() < best.size()) {
        best = step;
        best_col = start;
      }
    }
    erase += best;
    erase_state.row = row;
    erase_state.col = best_col;
    erase_state.fg = last.fg;
    erase_state.bg = last.bg;
  }

  for (int c = 0; c < cols; ++c) shadow_row[c] = safe_cell(f.at(row, c));
  if (erase_ok && erase.size() < plain.size()) {
    s = erase_state;
    return erase;
  }
  s = plain_state;
  return plain;
}

std::string AnsiWriter::render(const TermFrame& frame) {
  if (!shadow_valid_ || frame.rows != rows_ || frame.cols != cols_) return repaint(frame);
  std::string out;
  if (!frame.cursor_visible && cursor_shown_ != 0) {
    out += term::cursor_hide;
    cursor_shown_ = 0;
  }
  for (int r = 0; r < frame.rows; ++r) out += paint_row(state_, frame, r);
  if (frame.cursor_visible && frame.rows > 0 && frame.cols > 0) {
    int r = std::clamp(frame.cursor_row, 0, frame.rows - 1);
    int c = std::clamp(frame.cursor_col, 0, frame.cols - 1);
    out += move_to(state_, r, c, frame);
    state_.row = r;
    state_.col = c;
    if (cursor_shown_ != 1) {
      out += term::cursor_show;
      cursor_shown_ = 1;
    }
  }
  return out;
}

std::string AnsiWriter::repaint(const TermFrame& frame) {
  // Clear in the colours most blank cells have, so that they need no painting.
  std::map<std::pair<int, int>, int> blanks;
  std::pair<int, int> fill{7, 0};
  int most = 0;
  for (const TermCell& raw : frame.cells) {
    TermCell c = safe_cell(raw);
    if (c.glyph != U' ') continue;
    int n = ++blanks[{c.fg, c.bg}];
    if (n > most) {
      most = n;
      fill = {c.fg, c.bg};
    }
  }
  rows_ = frame.rows;
  cols_ = frame.cols;
  shadow_.assign(frame.cells.size(),
                 TermCell{U' ', static_cast<uint8_t>(fill.first), static_cast<uint8_t>(fill.second)});
  shadow_valid_ = true;
  state_ = State{};
  cursor_shown_ = -1;
  std::string out = term::sgr_reset;
  out += colours(state_, fill.first, fill.second);
  out += "\x1b[H\x1b[2J";
  state_ = State{0, 0, fill.first, fill.second};
  return out + render(frame);
}

}  // namespace vpc
