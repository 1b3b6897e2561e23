// ANSI terminal writer: diffs each frame against the shadow of the terminal and picks the
// shortest cursor moves, colour changes and line erasures that bring the terminal up to date.
#include "platform/host/ansi_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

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

TermCell safe_cell(const TermCell& c) {
  return TermCell{safe_glyph(c.glyph), static_cast<uint8_t>(c.fg & 15),
                  static_cast<uint8_t>(c.bg & 15)};
}

}  // namespace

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

namespace {

// One short sequence (a cursor move, a colour change, a few cells printed again), built on
// the stack: the writer weighs several of them for every cell it paints.
class Piece {
 public:
  std::string_view view() const { return {bytes_, size_}; }
  size_t size() const { return size_; }
  // The longest piece the writer builds fits with room to spare; the bounds are kept anyway.
  void add(char c) {
    if (size_ < kRoom) bytes_[size_++] = c;
  }
  void add(std::string_view text) {
    const size_t n = std::min(text.size(), kRoom - size_);
    std::memcpy(bytes_ + size_, text.data(), n);
    size_ += n;
  }
  void add_number(int n) { size_ = static_cast<size_t>(std::to_chars(bytes_ + size_, bytes_ + kRoom, n).ptr - bytes_); }
  void add_glyph(char32_t c) {
    char bytes[4];
    add(std::string_view(bytes, encode_utf8(c, bytes)));
  }
  // CSI with a count that is left out when it is 1.
  void add_csi_count(int n, char final_byte) {
    add("\x1b[");
    if (n != 1) add_number(n);
    add(final_byte);
  }
  // This piece followed by `tail`.
  Piece then(const Piece& tail) const {
    Piece p = *this;
    p.add(tail.view());
    return p;
  }
  // The shorter of the two; the first when they are alike in length.
  static const Piece& shorter(const Piece& a, const Piece& b) { return b.size() < a.size() ? b : a; }

 private:
  // The longest piece: a carriage return, a vertical move and six cells of four bytes each, or
  // two 24-bit colours.
  static constexpr size_t kRoom = 64;
  char bytes_[kRoom];
  size_t size_ = 0;
};

void append(std::string& out, const Piece& p) { out.append(p.view()); }

// What sets the colours (empty when they stand), as one SGR sequence.
Piece colour_change(Palette palette, int from_fg, int from_bg, int fg, int bg) {
  Piece p;
  if (from_fg == fg && from_bg == bg) return p;
  p.add("\x1b[");
  bool first = true;
  auto add = [&](int base, int colour) {
    if (!first) p.add(';');
    first = false;
    if (palette == Palette::vga) {
      const uint32_t rgb = vga_rgb(static_cast<uint8_t>(colour));
      p.add_number(base);
      p.add(";2;");
      p.add_number(static_cast<int>(rgb >> 16));
      p.add(';');
      p.add_number(static_cast<int>((rgb >> 8) & 0xFF));
      p.add(';');
      p.add_number(static_cast<int>(rgb & 0xFF));
    } else {
      p.add_number(base == 38 ? ansi_foreground(static_cast<uint8_t>(colour)) : ansi_background(static_cast<uint8_t>(colour)));
    }
  };
  if (from_fg != fg) add(38, fg);
  if (from_bg != bg) add(48, bg);
  p.add('m');
  return p;
}

// The shortest way from the cursor at `s` to (row, col): an absolute move, a relative one, or
// a carriage return and a move from the left edge (empty when the cursor stands there).
Piece cursor_move(const AnsiWriterState& s, int row, int col, const TermFrame& f) {
  Piece best;
  if (s.row == row && s.col == col) return best;
  best.add("\x1b[");
  if (row != 0 || col != 0) best.add_number(row + 1);
  if (col != 0) {
    best.add(';');
    best.add_number(col + 1);
  }
  best.add('H');
  if (s.row < 0) return best;

  Piece vertical;
  if (row > s.row) vertical.add_csi_count(row - s.row, 'B');
  if (row < s.row) vertical.add_csi_count(s.row - row, 'A');

  // Rightwards from `from` on the target row: CUF, or printing the cells in between again
  // when they show the current colours (their glyphs are what the frame wants there).
  auto rightwards = [&](int from) {
    Piece cuf;
    if (col == from) return cuf;
    cuf.add_csi_count(col - from, 'C');
    if (col - from > 6 || s.fg < 0) return cuf;
    Piece again;
    for (int x = from; x < col; ++x) {
      const TermCell& raw = f.at(row, x);
      if ((raw.fg & 15) != s.fg || (raw.bg & 15) != s.bg) return cuf;
      again.add_glyph(safe_glyph(raw.glyph));
    }
    return Piece::shorter(cuf, again);
  };

  if (s.col >= 0) {
    Piece horizontal;
    if (col >= s.col) {
      horizontal = rightwards(s.col);
    } else {
      const int n = s.col - col;  // a few backspaces are shorter than CUB
      if (n <= 3) {
        for (int i = 0; i < n; ++i) horizontal.add('\b');
      } else {
        horizontal.add_csi_count(n, 'D');
      }
    }
    best = Piece::shorter(best, vertical.then(horizontal));
  }
  Piece from_left;
  from_left.add('\r');
  best = Piece::shorter(best, from_left.then(vertical).then(rightwards(0)));
  return best;
}

}  // namespace

// Paints the safe cell `c` at (row, col).
void AnsiWriter::put_cell(std::string& out, State& s, const TermFrame& f, int row, int col, const TermCell& c) {
  // Most cells follow the one before in its colours: nothing to move, nothing to change.
  if (s.row != row || s.col != col) {
    append(out, cursor_move(s, row, col, f));
    s.row = row;
    s.col = col;
  }
  if (s.fg != c.fg || s.bg != c.bg) {
    append(out, colour_change(palette_, s.fg, s.bg, c.fg, c.bg));
    s.fg = c.fg;
    s.bg = c.bg;
  }
  append_utf8(out, c.glyph);
  // In the last column the cursor stays put or waits to wrap, depending on the terminal:
  // its column counts as unknown, so nothing is printed there before an absolute move.
  s.col = col + 1 < f.cols ? col + 1 : -1;
}

void AnsiWriter::paint_row(std::string& out, State& s, const TermFrame& f, int row) {
  const int cols = f.cols;
  TermCell* shadow_row = &shadow_[static_cast<size_t>(row) * cols];
  // The shadow holds safe cells, so a row equal to it as it stands is unchanged (most rows of
  // most frames), found without looking at each glyph.
  if (std::equal(shadow_row, shadow_row + cols, &f.at(row, 0))) return;
  safe_row_.resize(static_cast<size_t>(cols));
  const TermCell* cells = &f.at(row, 0);
  for (int c = 0; c < cols; ++c) safe_row_[c] = safe_cell(cells[c]);
  changed_.clear();
  for (int c = 0; c < cols; ++c)
    if (safe_row_[c] != shadow_row[c]) changed_.push_back(c);
  if (changed_.empty()) return;

  // Trailing blanks of one colour pair: cells before them on their own, then one erase to
  // the end of the line, which paints blanks in the current colours.
  int tail = cols;
  const TermCell last = safe_row_[cols - 1];
  if (last.glyph == U' ') {
    while (tail > 0 && safe_row_[tail - 1] == last) --tail;
  }

  // Every cell on its own. The cells before the blanks are painted alike either way: the
  // erase starts from that part of the plain painting.
  State plain_state = s;
  plain_.clear();
  size_t i = 0;
  for (; i < changed_.size() && changed_[i] < tail; ++i) put_cell(plain_, plain_state, f, row, changed_[i], safe_row_[changed_[i]]);
  const size_t before_tail = i;
  State erase_state = plain_state;
  if (before_tail < changed_.size()) erase_.assign(plain_);
  for (; i < changed_.size(); ++i) put_cell(plain_, plain_state, f, row, changed_[i], safe_row_[changed_[i]]);

  bool erase_ok = false;
  if (tail < cols && changed_.back() >= tail) {
    erase_ok = true;
    const int first_changed = changed_[before_tail];
    Piece best;
    int best_col = -1;
    for (int start = tail; start <= first_changed; ++start) {
      const Piece move = cursor_move(erase_state, row, start, f);
      if (best_col < 0 || move.size() < best.size()) {
        best = move;
        best_col = start;
      }
    }
    append(erase_, best);
    append(erase_, colour_change(palette_, erase_state.fg, erase_state.bg, last.fg, last.bg));
    erase_ += "\x1b[K";
    erase_state.row = row;
    erase_state.col = best_col;
    erase_state.fg = last.fg;
    erase_state.bg = last.bg;
  }

  std::copy(safe_row_.begin(), safe_row_.end(), shadow_row);
  if (erase_ok && erase_.size() < plain_.size()) {
    s = erase_state;
    out += erase_;
    return;
  }
  s = plain_state;
  out += plain_;
}

std::string AnsiWriter::render(const TermFrame& frame) {
  std::string out;
  render_into(out, frame);
  return out;
}

void AnsiWriter::render_into(std::string& out, const TermFrame& frame) {
  if (!shadow_valid_ || frame.rows != rows_ || frame.cols != cols_) {
    repaint_into(out, frame);
    return;
  }
  if (!frame.cursor_visible && cursor_shown_ != 0) {
    out += term::cursor_hide;
    cursor_shown_ = 0;
  }
  for (int r = 0; r < frame.rows; ++r) paint_row(out, state_, frame, r);
  if (frame.cursor_visible && frame.rows > 0 && frame.cols > 0) {
    const int r = std::clamp(frame.cursor_row, 0, frame.rows - 1);
    const int c = std::clamp(frame.cursor_col, 0, frame.cols - 1);
    append(out, cursor_move(state_, r, c, frame));
    state_.row = r;
    state_.col = c;
    if (cursor_shown_ != 1) {
      out += term::cursor_show;
      cursor_shown_ = 1;
    }
  }
}

std::string AnsiWriter::repaint(const TermFrame& frame) {
  std::string out;
  repaint_into(out, frame);
  return out;
}

void AnsiWriter::repaint_into(std::string& out, const TermFrame& frame) {
  // Clear in the colours most blank cells have, so that they need no painting: the first
  // pair to reach the highest count.
  int blanks[16][16] = {};
  int fill_fg = 7, fill_bg = 0;
  int most = 0;
  for (const TermCell& raw : frame.cells) {
    if (safe_glyph(raw.glyph) != U' ') continue;
    const int n = ++blanks[raw.fg & 15][raw.bg & 15];
    if (n > most) {
      most = n;
      fill_fg = raw.fg & 15;
      fill_bg = raw.bg & 15;
    }
  }
  rows_ = frame.rows;
  cols_ = frame.cols;
  shadow_.assign(frame.cells.size(), TermCell{U' ', static_cast<uint8_t>(fill_fg), static_cast<uint8_t>(fill_bg)});
  shadow_valid_ = true;
  cursor_shown_ = -1;
  out += term::sgr_reset;
  append(out, colour_change(palette_, -1, -1, fill_fg, fill_bg));
  out += "\x1b[H\x1b[2J";
  state_ = State{0, 0, fill_fg, fill_bg};
  render_into(out, frame);
}

}  // namespace vpc
