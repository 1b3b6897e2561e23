// Terminal frames from machine state: text pages and the mode 12h character layer as cells,
// fitted into the terminal's size; driver units of mouse events; the last words of a program.
#include "platform/host/terminal_frame.h"

#include <algorithm>

#include "platform/cp437.h"

namespace vpc {
namespace {

constexpr char32_t kUpperHalf = U'\u2580';

int clamp_dimension(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

// The byte of a text-mode cell (0-based) on the active page.
uint8_t text_byte(const Machine& m, int row, int col, int cols, int plane) {
  const uint32_t base = m.peekw(bda::kSegment, bda::kRegenStart);
  return m.peek(m.text_segment(), base + static_cast<uint32_t>((row * cols + col) * 2 + plane));
}

}  // namespace

uint8_t nearest_pc_colour(Rgb rgb) {
  uint8_t best = 0;
  long best_distance = -1;
  for (int pc = 0; pc < 16; ++pc) {
    const uint32_t v = vga_rgb(static_cast<uint8_t>(pc));
    const long dr = static_cast<long>(rgb.r) - static_cast<long>(v >> 16);
    const long dg = static_cast<long>(rgb.g) - static_cast<long>((v >> 8) & 0xFF);
    const long db = static_cast<long>(rgb.b) - static_cast<long>(v & 0xFF);
    const long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = static_cast<uint8_t>(pc);
    }
  }
  return best;
}

std::array<uint8_t, 16> register_colours(const Vga12& vga) {
  std::array<uint8_t, 16> out{};
  for (int reg = 0; reg < 16; ++reg) out[reg] = nearest_pc_colour(vga.palette_rgb(reg));
  return out;
}

int needed_rows(const Machine& m) {
  return m.graphics_mode() ? Vga12::kRows : clamp_dimension(m.text_rows(), 1, 60);
}

int needed_cols(const Machine& m) {
  return m.graphics_mode() ? Vga12::kCols : clamp_dimension(m.text_columns(), 1, 160);
}

namespace {

// Row `r` of mode 12h's character layer as cells of `f`, in the PC colours of `colour`.
void mode12_row(const Vga12& vga, const std::array<uint8_t, 16>& colour, TermFrame& f, int r) {
  for (int c = 0; c < f.cols; ++c) {
    const CellView v = vga.describe_cell(r, c);
    TermCell& cell = f.at(r, c);
    if (v.has_char) {
      cell = {cp437_glyph(v.ch), colour[v.fg & 15], colour[v.bg & 15]};
    } else {
      const uint8_t upper = colour[v.upper & 15], lower = colour[v.lower & 15];
      // One colour: a blank in it; two: the upper half block over the lower colour.
      cell = upper == lower ? TermCell{U' ', 7, upper} : TermCell{kUpperHalf, upper, lower};
    }
  }
}

}  // namespace

const TermFrame& Mode12Cells::frame(const Vga12& vga) {
  // The registers' PC colours are found again only when a register changed.
  std::array<uint8_t, 16> palette;
  for (int reg = 0; reg < 16; ++reg) palette[reg] = vga.palette(reg);
  const auto colour = !valid_ || palette != palette_ ? register_colours(vga) : colours_;
  palette_ = palette;
  const bool all = !valid_ || colour != colours_;
  for (int r = 0; r < Vga12::kRows; ++r) {
    const uint64_t stamp = vga.row_stamp(r);
    if (!all && stamp == stamps_[r]) continue;
    mode12_row(vga, colour, frame_, r);
    stamps_[r] = stamp;
  }
  colours_ = colour;
  valid_ = true;
  frame_.cursor_visible = false;  // the graphics modes show no hardware cursor
  return frame_;
}

TermFrame frame_from_machine(const Machine& m) {
  const auto colour = register_colours(m.vga());
  TermFrame f(needed_rows(m), needed_cols(m));
  if (m.graphics_mode()) {
    for (int r = 0; r < f.rows; ++r) mode12_row(m.vga(), colour, f, r);
    f.cursor_visible = false;  // the graphics modes show no hardware cursor
    return f;
  }
  const bool blink = m.blink_enabled();
  for (int r = 0; r < f.rows; ++r) {
    for (int c = 0; c < f.cols; ++c) {
      const uint8_t ch = text_byte(m, r, c, f.cols, 0);
      const uint8_t attr = text_byte(m, r, c, f.cols, 1);
      // With blinking on, bit 7 makes the character blink (not shown); off, it brightens the
      // background.
      const uint8_t bg = blink ? (attr >> 4) & 7 : attr >> 4;
      f.at(r, c) = {cp437_glyph(ch), colour[attr & 15], colour[bg]};
    }
  }
  f.cursor_row = m.cursor_row();
  f.cursor_col = m.cursor_col();
  f.cursor_visible = m.cursor_visible() && f.cursor_row >= 0 && f.cursor_row < f.rows &&
                     f.cursor_col >= 0 && f.cursor_col < f.cols;
  return f;
}

std::string size_notice(int need_rows, int need_cols, int rows, int cols) {
  // Within 40 columns, the size needed first, so that even a narrower terminal shows it.
  return std::to_string(need_cols) + "x" + std::to_string(need_rows) + " needed, terminal is " + std::to_string(cols) +
         "x" + std::to_string(rows);
}

TermFrame fit_frame(TermFrame screen, int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows >= screen.rows && cols >= screen.cols) return screen;
  const int shown_cols = std::min(cols, screen.cols);
  // The notice goes below the screen when the terminal has a row to spare, else into its last row.
  TermFrame f(std::min(rows, screen.rows + 1), shown_cols);
  const int notice_row = f.rows - 1;
  for (int r = 0; r < notice_row; ++r)
    for (int c = 0; c < shown_cols; ++c) f.at(r, c) = screen.at(r, c);
  const std::string text = size_notice(screen.rows, screen.cols, rows, cols);
  for (int c = 0; c < shown_cols; ++c)
    f.at(notice_row, c) = {c < static_cast<int>(text.size()) ? static_cast<char32_t>(text[c]) : U' ', 0, 7};
  f.cursor_row = screen.cursor_row;
  f.cursor_col = screen.cursor_col;
  f.cursor_visible = screen.cursor_visible && screen.cursor_row < notice_row && screen.cursor_col < shown_cols;
  return f;
}

MouseReport mouse_report_for(const MouseEvent& event, bool graphics_mode) {
  MouseReport r;
  r.buttons = event.buttons;
  r.x = (std::max(event.column, 1) - 1) * Vga12::kCellWidth;
  r.y = (std::max(event.row, 1) - 1) * (graphics_mode ? Vga12::kCellHeight : 8);
  return r;
}

std::string last_words(const Machine& m) {
  std::vector<std::string> lines;
  const int rows = needed_rows(m), cols = needed_cols(m);
  for (int r = 0; r < rows; ++r) {
    std::string bytes;
    for (int c = 0; c < cols; ++c) {
      if (m.graphics_mode()) {
        const TextCell& cell = m.vga().text_cell(r, c);
        bytes += cell.present ? static_cast<char>(cell.ch) : ' ';
      } else {
        bytes += static_cast<char>(text_byte(m, r, c, cols, 0));
      }
    }
    std::string line;
    for (char b : bytes) append_utf8(line, safe_glyph(cp437_glyph(static_cast<uint8_t>(b))));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  size_t first = 0, last = lines.size();
  while (first < last && lines[first].empty()) ++first;
  while (last > first && lines[last - 1].empty()) --last;
  std::string out;
  for (size_t i = first; i < last; ++i) out += lines[i] + "\r\n";
  return out;
}

}  // namespace vpc
