// A strict model of a terminal with autowrap off that understands exactly the sequences the
// ANSI writer may send, and fails on anything else (or on printing after the last column).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/ansi_writer.h"

namespace vpc::test {

struct TermModel {
  struct Cell {
    char32_t glyph = U'?';
    int fg = -2, bg = -2;  // -2: never painted; -1: the terminal's default colour
  };
  int rows, cols;
  std::vector<Cell> cells;
  int row = 0, col = 0;
  bool col_known = true;  // false after printing in the last column
  int fg = -1, bg = -1;
  bool cursor_shown = true;
  std::string error;  // the first thing the writer should not have sent

  TermModel(int r, int c) : rows(r), cols(c), cells(static_cast<size_t>(r) * c) {}
  Cell& at(int r, int c) { return cells[static_cast<size_t>(r) * cols + c]; }

  void fail(const std::string& why) {
    if (error.empty()) error = why;
  }

  // ANSI colour index of each PC colour, as the terminal reference table gives it.
  static constexpr int ansi_of_pc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

  static int colour_from_sgr(int code, int base_dark, int base_bright) {
    int a = code >= base_bright ? code - base_bright + 8 : code - base_dark;
    for (int pc = 0; pc < 16; ++pc)
      if (ansi_of_pc[pc] == a) return pc;
    return -3;
  }

  static int colour_from_rgb(int r, int g, int b) {
    for (int pc = 0; pc < 16; ++pc)
      if (vga_rgb(static_cast<uint8_t>(pc)) == static_cast<uint32_t>(r << 16 | g << 8 | b)) return pc;
    return -3;
  }

  void sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i] < 0 ? 0 : p[i];
      if (v == 0) {
        fg = bg = -1;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        fg = colour_from_sgr(v, 30, 90);
      } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
        bg = colour_from_sgr(v, 40, 100);
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        int c = colour_from_rgb(p[i + 2], p[i + 3], p[i + 4]);
        if (c < 0) fail("24-bit colour outside the VGA palette");
        (v == 38 ? fg : bg) = c;
        i += 4;
      } else {
        fail("SGR " + std::to_string(v));
      }
    }
  }

  void csi(std::string_view params, char final_byte) {
    bool priv = !params.empty() && params[0] == '?';
    if (priv) params.remove_prefix(1);
    std::vector<int> p(1, -1);
    for (char ch : params) {
      if (ch == ';') p.push_back(-1);
      else if (ch >= '0' && ch <= '9') p.back() = (p.back() < 0 ? 0 : p.back()) * 10 + (ch - '0');
      else fail("parameter byte " + std::string(1, ch));
    }
    int n = p[0] < 1 ? 1 : p[0];
    if (priv) {
      if (p[0] == 25 && (final_byte == 'h' || final_byte == 'l')) cursor_shown = final_byte == 'h';
      else fail("private mode " + std::to_string(p[0]));
      return;
    }
    switch (final_byte) {
      case 'H':
        row = n - 1;
        col = (p.size() > 1 && p[1] >= 1 ? p[1] : 1) - 1;
        col_known = true;
        if (row >= rows || col >= cols) fail("CUP outside the screen");
        break;
      case 'A': row -= n; if (row < 0) fail("CUU above the screen"); break;
      case 'B': row += n; if (row >= rows) fail("CUD below the screen"); break;
      case 'C':
        if (!col_known) fail("CUF after the last column");
        col += n;
        if (col >= cols) fail("CUF past the last column");
        break;
      case 'D':
        if (!col_known) fail("CUB after the last column");
        col -= n;
        if (col < 0) fail("CUB past the first column");
        break;
      case 'K':
        if (p[0] > 0) fail("EL other than to the end");
        if (!col_known) fail("EL at an unknown column");
        for (int c = col; c < cols; ++c) at(row, c) = Cell{U' ', fg, bg};
        break;
      case 'J':
        if (p[0] != 2) fail("ED other than the whole screen");
        for (auto& c : cells) c = Cell{U' ', fg, bg};
        break;
      case 'm': sgr(p); break;
      default: fail(std::string("CSI final ") + final_byte);
    }
  }

  void print(char32_t g) {
    if (!col_known) fail("printing after the last column");
    if (row < 0 || row >= rows || col < 0 || col >= cols) {
      fail("printing outside the screen");
      return;
    }
    at(row, col) = Cell{g, fg, bg};
    if (col + 1 < cols) ++col;
    else col_known = false;
  }

  void apply(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && error.empty()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
          fail("ESC without [");
          return;
        }
        size_t j = i + 2;
        while (j < bytes.size() && (static_cast<unsigned char>(bytes[j]) < 0x40 ||
                                    static_cast<unsigned char>(bytes[j]) > 0x7E))
          ++j;
        if (j >= bytes.size()) {
          fail("unterminated CSI");
          return;
        }
        csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (b == '\r') {
        col = 0;
        col_known = true;
        ++i;
      } else if (b == '\b') {
        if (!col_known || col == 0) fail("BS at the margin");
        --col;
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        fail("control byte " + std::to_string(b));
        return;
      } else {
        auto d = decode_utf8(bytes.substr(i));
        if (!d) {
          fail("bad UTF-8");
          return;
        }
        if (d->first >= 0x80 && d->first <= 0x9F) fail("C1 control");
        print(d->first);
        i += d->second;
      }
    }
  }

  // Empty when the terminal shows `f` exactly (glyphs as the writer sends them).
  std::string differs_from(const TermFrame& f) {
    if (!error.empty()) return error;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const TermCell& want = f.at(r, c);
        const Cell& got = at(r, c);
        if (got.glyph != safe_glyph(want.glyph) || got.fg != (want.fg & 15) ||
            got.bg != (want.bg & 15))
          return "cell " + std::to_string(r) + "," + std::to_string(c) + " differs";
      }
    if (f.cursor_visible != cursor_shown) return "cursor visibility differs";
    if (f.cursor_visible && (!col_known || row != f.cursor_row || col != f.cursor_col))
      return "cursor position differs";
    return {};
  }
};

}  // namespace vpc::test
