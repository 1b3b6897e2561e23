// The language runtime's statements over the virtual PC: screen modes, colours, PRINT with its
// cursor rules, the printed number form, INKEY$, INPUT$(1), PALETTE.
#include "platform/runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace vpc {

void Runtime::screen(int mode) {
  const uint8_t want = mode == 12 ? 0x12 : 0x03;
  if (m_.video_mode() != want) {
    Regs r;
    r.ax = want;
    m_.int10(r);
  }
  if (mode == 12) {
    fg_ = 15, bg_ = 0;
  } else {
    fg_ = 7, bg_ = 0;
  }
  m_.set_teletype_colour(static_cast<uint8_t>(fg_));
  wrap_pending_ = false;
}

void Runtime::width(int columns) {
  if (!m_.graphics_mode() && m_.text_columns() != columns && columns == 80) {
    Regs r;
    r.ax = 0x03;
    m_.int10(r);
  }
}

void Runtime::color(int fg, int bg) {
  fg_ = fg & 0x1F;
  bg_ = bg & 0x0F;
  if (m_.graphics_mode()) m_.set_teletype_colour(static_cast<uint8_t>(fg_ & 0x0F));
}

void Runtime::cls() {
  if (m_.graphics_mode()) {
    m_.vga().clear();
  } else {
    m_.scroll_up(0, m_.text_rows() - 1, 0, attr());
  }
  m_.set_cursor(0, 0);
  wrap_pending_ = false;
}

void Runtime::locate(int row, int col) {
  m_.set_cursor(row - 1, col - 1);
  wrap_pending_ = false;
}

void Runtime::show_cursor(bool on) {
  Regs r;
  r.ax = 0x0100;
  r.cx = on ? (m_.video_mode() == 7 ? 0x0B0C : 0x0607) : 0x2000;
  m_.int10(r);
}

int Runtime::csrlin() const { return m_.cursor_row() + 1; }
int Runtime::pos() const { return m_.cursor_col() + 1; }

void Runtime::new_line() {
  wrap_pending_ = false;
  int row = m_.cursor_row() + 1;
  const int rows = m_.graphics_mode() ? Vga12::kRows : m_.text_rows();
  if (row >= rows) {
    if (m_.graphics_mode()) {
      m_.vga().scroll_up();
    } else {
      m_.scroll_up(0, rows - 1, 1, attr());
    }
    row = rows - 1;
  }
  m_.set_cursor(row, 0);
}

namespace {
// Where the text-mode cell at (row, col) of the shown page lies in its segment.
uint32_t text_cell_offset(const Machine& m, int row, int col) {
  return m.peekw(bda::kSegment, bda::kRegenStart) + static_cast<uint32_t>((row * m.text_columns() + col) * 2);
}
}  // namespace

void Runtime::put_char(uint8_t ch) {
  if (wrap_pending_ && m_.cursor_row() == wrap_row_ && m_.cursor_col() == m_.text_columns() - 1) new_line();
  wrap_pending_ = false;
  const int row = m_.cursor_row();
  const int col = m_.cursor_col();
  if (m_.graphics_mode()) {
    m_.vga().draw_char(row, col, ch, static_cast<uint8_t>(fg_ & 0x0F), false);
  } else {
    m_.pokew(m_.text_segment(), text_cell_offset(m_, row, col), static_cast<uint16_t>((attr() << 8) | ch));
  }
  if (col + 1 >= m_.text_columns()) {
    wrap_pending_ = true;
    wrap_row_ = row;
  } else {
    m_.set_cursor(row, col + 1);
  }
}

void Runtime::print(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    // In a text mode the characters that stop short of the row's last column go into video
    // memory in one run, the cursor after them, as each would have left it one by one.
    const int cols = m_.text_columns();
    if (!wrap_pending_ && !m_.graphics_mode() && cols <= 256) {
      const int row = m_.cursor_row();
      const int col = m_.cursor_col();
      const size_t n = col < cols - 1 ? std::min(text.size() - i, static_cast<size_t>(cols - 1 - col)) : 0;
      if (n > 0) {
        m_.write_cells(m_.text_segment(), text_cell_offset(m_, row, col), std::string_view(text).substr(i, n), attr());
        m_.set_cursor(row, col + static_cast<int>(n));
        i += n;
        continue;
      }
    }
    put_char(static_cast<uint8_t>(text[i++]));
  }
}

void Runtime::print_line(const std::string& text) {
  print(text);
  new_line();
}

std::string Runtime::number(long long n) {
  // The magnitude as unsigned, so that even the smallest value has one.
  const unsigned long long magnitude = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  return (n < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
}

std::string Runtime::number(double x) {
  if (std::isnan(x) || std::isinf(x)) return " 0 ";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", std::fabs(x));
  std::string digits = buf;
  if (digits.size() > 1 && digits[0] == '0' && digits[1] == '.') digits.erase(0, 1);
  return (x < 0 ? "-" : " ") + digits + " ";
}

std::string Runtime::inkey() {
  Regs r;
  r.ax = 0x0100;
  m_.int16(r);
  if (m_.zero_flag) return {};
  r.ax = 0x0000;
  m_.int16(r);
  const uint8_t ch = r.al();
  const uint8_t scan = r.ah();
  if (ch == 0 || (ch == 0xE0 && scan != 0)) return std::string(1, '\0') + static_cast<char>(scan);
  return std::string(1, static_cast<char>(ch));
}

std::string Runtime::input_char() {
  Regs r;
  r.ax = 0x0000;
  m_.int16(r);
  const uint8_t ch = r.al();
  if (ch == 0xE0 && r.ah() != 0) return std::string(1, '\0');
  return std::string(1, static_cast<char>(ch));
}

void Runtime::palette(int reg, int colour) {
  Regs r;
  r.ax = 0x1000;
  r.bx = static_cast<uint16_t>(((colour & 0x3F) << 8) | (reg & 0xFF));
  m_.int10(r);
}

void Runtime::palette_default() {
  Regs r;
  r.ax = 0x1002;
  m_.int10(r);
}

}  // namespace vpc
