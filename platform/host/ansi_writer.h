// ANSI terminal writer: keeps a shadow copy of what the terminal shows and turns each new
// frame into the shortest byte string it finds (changed cells only), plus the mode strings.
#pragma once
#include "platform/host/host_only.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

struct TermCell {
  char32_t glyph = U' ';
  uint8_t fg = 7;  // PC colour 0..15
  uint8_t bg = 0;  // PC colour 0..15
  bool operator==(const TermCell&) const = default;
};

// What the terminal should show: rows x cols cells, row-major, and the cursor (0-based).
struct TermFrame {
  int rows = 0;
  int cols = 0;
  std::vector<TermCell> cells;
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = false;

  TermFrame() = default;
  TermFrame(int r, int c) : rows(r), cols(c), cells(static_cast<size_t>(r) * c) {}
  TermCell& at(int r, int c) { return cells[static_cast<size_t>(r) * cols + c]; }
  const TermCell& at(int r, int c) const { return cells[static_cast<size_t>(r) * cols + c]; }
};

enum class Palette {
  ansi16,  // the 16 ANSI colours: 30-37 / 90-97 and 40-47 / 100-107
  vga,     // exact VGA colours as 24-bit SGR
};

// Where the writer believes the terminal's cursor and colours stand; -1 = not known.
struct AnsiWriterState {
  int row = -1, col = -1;
  int fg = -1, bg = -1;
};

// The writer assumes it is the only one writing to the terminal and that the terminal runs
// with autowrap off; it still never prints after the last column, so a terminal with autowrap
// on does not scroll either. The frame is drawn at the terminal's top-left corner.
class AnsiWriter {
 public:
  explicit AnsiWriter(Palette palette = Palette::ansi16) : palette_(palette) {}

  // The bytes that change the terminal from what it shows now to `frame`; afterwards the
  // shadow holds `frame`. A frame of a new size, or the first one, is a full repaint.
  std::string render(const TermFrame& frame);
  // Clears the terminal and paints every cell of `frame` (after a resize or a resume).
  std::string repaint(const TermFrame& frame);
  // Forgets what the terminal shows: the next render() is a full repaint.
  void invalidate() { shadow_valid_ = false; }

  Palette palette() const { return palette_; }

 private:
  using State = AnsiWriterState;
  void render_into(std::string& out, const TermFrame& frame);
  void repaint_into(std::string& out, const TermFrame& frame);
  void paint_row(std::string& out, State& s, const TermFrame& f, int row);
  void put_cell(std::string& out, State& s, const TermFrame& f, int row, int col, const TermCell& c);

  Palette palette_;
  bool shadow_valid_ = false;
  std::vector<TermCell> shadow_;
  int rows_ = 0, cols_ = 0;
  State state_;
  int cursor_shown_ = -1;  // -1 not known, 0 hidden, 1 shown
  // Kept between rows so that painting a row allocates nothing once they have grown.
  std::vector<int> changed_;
  std::vector<TermCell> safe_row_;  // the row being painted, as safe cells
  std::string plain_, erase_;
};

// The glyph the writer sends for a cell: control characters (C0, DEL, C1), surrogates and
// values beyond Unicode become a blank, so no cell can carry a control byte to the terminal.
// Combining, zero-width, line-separator and direction marks take no cell and become a blank too.
inline char32_t safe_glyph(char32_t g) {
  if (g >= 0x20 && g < 0x7F) return g;                              // printable ASCII, most cells
  if (g < 0x20 || (g >= 0x7F && g <= 0x9F)) return U' ';           // C0, DEL, C1
  if ((g >= 0xD800 && g <= 0xDFFF) || g > 0x10FFFF) return U' ';    // not a character
  if ((g >= 0x0300 && g <= 0x036F) || (g >= 0x200B && g <= 0x200F) || (g >= 0x2028 && g <= 0x202E) ||
      (g >= 0x2060 && g <= 0x206F) || g == 0xFEFF || (g >= 0xFFF9 && g <= 0xFFFB))
    return U' ';
  return g;
}

// SGR parameters of a PC colour in the 16-colour palette (bits 0 and 2 swapped).
int ansi_foreground(uint8_t pc_colour);  // 30..37, 90..97
int ansi_background(uint8_t pc_colour);  // 40..47, 100..107
// The VGA colour of a PC colour as 0xRRGGBB.
uint32_t vga_rgb(uint8_t pc_colour);

// Mode strings for setting the terminal up and restoring it.
namespace term {
inline constexpr const char* alt_screen_on = "\x1b[?1049h";
inline constexpr const char* alt_screen_off = "\x1b[?1049l";
inline constexpr const char* autowrap_off = "\x1b[?7l";
inline constexpr const char* autowrap_on = "\x1b[?7h";
inline constexpr const char* cursor_show = "\x1b[?25h";
inline constexpr const char* cursor_hide = "\x1b[?25l";
inline constexpr const char* sgr_reset = "\x1b[0m";
// Press/release and motion while a button is held (1000, 1002) in the SGR form (1006).
inline constexpr const char* mouse_on = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
// All motion (1003), while the pointer is shown.
inline constexpr const char* mouse_all_motion_on = "\x1b[?1003h";
inline constexpr const char* mouse_all_motion_off = "\x1b[?1003l";
// Every mouse mode off, 1003 included.
inline constexpr const char* mouse_off = "\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1006l";
// What moves the terminal from mouse reporting `from` to `to` (0 none, 1 buttons and drags,
// 2 all motion as well; -1: not known): between 1 and 2 only all-motion is switched, so
// button tracking stays on while the pointer is hidden and shown around each command.
std::string mouse_mode_change(int from, int to);
// Asks the terminal to resize its text area (CSI 8 ; rows ; cols t).
std::string resize_request(int rows, int cols);
}  // namespace term

}  // namespace vpc
