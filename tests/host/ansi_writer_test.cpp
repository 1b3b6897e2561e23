// ANSI writer: colour mapping, changed cells only, short moves, erase to end of line, the full
// repaint, control glyphs, and random frames checked against a model terminal.
#include "platform/host/ansi_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/host/term_model.h"

namespace vpc {
namespace {

using test::TermModel;

TermFrame text_frame(int rows, int cols, uint8_t fg = 7, uint8_t bg = 1) {
  TermFrame f(rows, cols);
  for (auto& c : f.cells) c = TermCell{U' ', fg, bg};
  return f;
}

void put_text(TermFrame& f, int row, int col, std::u32string_view text, uint8_t fg, uint8_t bg) {
  for (char32_t g : text) f.at(row, col++) = TermCell{g, fg, bg};
}

// Renders `f` and checks that the model terminal then shows it.
std::string render_checked(AnsiWriter& w, TermModel& term, const TermFrame& f) {
  std::string out = w.render(f);
  term.apply(out);
  EXPECT_EQ(term.differs_from(f), "");
  return out;
}

TEST(AnsiWriter, PcColoursMapToAnsiWithBitsZeroAndTwoSwapped) {
  // PC colour: foreground, background, VGA colour.
  const int table[16][3] = {
      {30, 40, 0x000000}, {34, 44, 0x0000AA}, {32, 42, 0x00AA00}, {36, 46, 0x00AAAA},
      {31, 41, 0xAA0000}, {35, 45, 0xAA00AA}, {33, 43, 0xAA5500}, {37, 47, 0xAAAAAA},
      {90, 100, 0x555555}, {94, 104, 0x5555FF}, {92, 102, 0x55FF55}, {96, 106, 0x55FFFF},
      {91, 101, 0xFF5555}, {95, 105, 0xFF55FF}, {93, 103, 0xFFFF55}, {97, 107, 0xFFFFFF},
  };
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(ansi_foreground(static_cast<uint8_t>(pc)), table[pc][0]) << pc;
    EXPECT_EQ(ansi_background(static_cast<uint8_t>(pc)), table[pc][1]) << pc;
    EXPECT_EQ(vga_rgb(static_cast<uint8_t>(pc)), static_cast<uint32_t>(table[pc][2])) << pc;
  }
}

TEST(AnsiWriter, FirstFrameClearsAndPaintsInTheCommonestColours) {
  AnsiWriter w;
  TermModel term(25, 80);
  TermFrame f = text_frame(25, 80, 7, 1);
  put_text(f, 0, 0, U"Datei", 0, 3);
  std::string out = render_checked(w, term, f);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[37;44m\x1b[H\x1b[2J", 0), 0u) << testing::PrintToString(out);
  EXPECT_LT(out.size(), 60u);  // only the text is painted after the clear
  EXPECT_EQ(out.find("\x1b[1m"), std::string::npos);
  EXPECT_EQ(w.render(f), "");  // nothing changed, nothing sent
}

TEST(AnsiWriter, OnlyChangedCellsAreSentWithShortMoves) {
  AnsiWriter w;
  TermModel term(25, 80);
  TermFrame f = text_frame(25, 80);
  put_text(f, 4, 0, U"abcdefghij", 7, 1);
  render_checked(w, term, f);

  struct Case {
    int row, col;
    char32_t glyph;
    uint8_t fg, bg;
    std::string bytes;
  } cases[] = {
      {9, 30, U'x', 7, 1, "\x1b[10;31Hx"},      // far away: absolute move
      {9, 36, U'y', 7, 1, "\x1b[5Cy"},          // the cursor stands at 31: five to the right
      {9, 38, U'z', 7, 1, " z"},                // one unchanged blank in between: print it
      {9, 38, U'z', 14, 1, "\b\x1b[93mz"},      // only the foreground changes
      {10, 0, U'\u2591', 14, 1, "\r\x1b[B\xe2\x96\x91"},  // start of the next row; UTF-8 glyph
      {0, 0, U'q', 14, 4, "\x1b[H\x1b[41mq"},   // only the background changes
  };
  for (const auto& c : cases) {
    f.at(c.row, c.col) = TermCell{c.glyph, c.fg, c.bg};
    EXPECT_EQ(render_checked(w, term, f), c.bytes) << c.row << "," << c.col;
  }
  // Two changed cells side by side: one move, then both glyphs.
  put_text(f, 20, 10, U"OK", 14, 4);
  EXPECT_EQ(render_checked(w, term, f), "\x1b[21;11HOK");
}

TEST(AnsiWriter, TrailingBlanksAreErasedToTheEndOfTheLine) {
  AnsiWriter w;
  TermModel term(25, 80);
  TermFrame f = text_frame(25, 80);
  put_text(f, 3, 2, U"a line of text that will go away", 7, 1);
  put_text(f, 5, 2, U"x", 7, 1);
  render_checked(w, term, f);
  TermFrame g = text_frame(25, 80);
  put_text(g, 5, 2, U"x", 7, 1);
  EXPECT_EQ(render_checked(w, term, g), "\x1b[4H\x1b[K");

  // Blanks of another background: the erase paints in the current colours, so they are set
  // first (and only where that is still shorter than writing the blanks).
  for (int c = 40; c < 80; ++c) g.at(5, c) = TermCell{U' ', 7, 4};
  std::string out = render_checked(w, term, g);
  EXPECT_NE(out.find("\x1b[41m\x1b[K"), std::string::npos) << testing::PrintToString(out);
  // A single changed blank at the end of a row is just written.
  g.at(5, 79) = TermCell{U' ', 7, 2};
  EXPECT_EQ(render_checked(w, term, g).find("\x1b[K"), std::string::npos);
}

TEST(AnsiWriter, ControlGlyphsAreSentAsBlanks) {
  AnsiWriter w;
  TermModel term(3, 10);
  TermFrame f = text_frame(3, 10);
  const char32_t bad[] = {0x00, 0x07, 0x0A, 0x0D, 0x1B, 0x7F, 0x85, 0x9B, 0xD800, 0x110000, 0x202E};
  for (size_t i = 0; i < std::size(bad); ++i) f.at(1 + i / 10, i % 10) = TermCell{bad[i], 15, 4};
  std::string out = render_checked(w, term, f);  // the model fails on any raw control byte
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(safe_glyph(U'\u2302'), U'\u2302');
  EXPECT_EQ(safe_glyph(U'\u00A0'), U'\u00A0');
}

TEST(AnsiWriter, LastColumnNeverLeadsToAPrintAfterIt) {
  AnsiWriter w;
  TermModel term(25, 80);
  TermFrame f = text_frame(25, 80);
  render_checked(w, term, f);
  // Bottom-right cell, then the cell at the start of the same row and one in the column left
  // of it: the model fails on any print or relative move while the column is unknown.
  f.at(24, 79) = TermCell{U'#', 15, 1};
  render_checked(w, term, f);
  f.at(24, 78) = TermCell{U'!', 15, 1};
  f.at(24, 0) = TermCell{U'<', 15, 1};
  render_checked(w, term, f);
  // The last cell once more, with the cursor shown on it.
  f.at(24, 79) = TermCell{U'$', 15, 1};
  f.cursor_visible = true;
  f.cursor_row = 24;
  f.cursor_col = 79;
  render_checked(w, term, f);
}

TEST(AnsiWriter, RepaintAndResizeStartAfresh) {
  AnsiWriter w;
  TermFrame f = text_frame(25, 80);
  put_text(f, 1, 1, U"Hallo", 14, 1);
  w.render(f);
  // The terminal was scribbled over (a resume after a stop): a repaint restores every cell.
  TermModel term(25, 80);
  term.apply("\x1b[31;42m\x1b[H\x1b[2Jgarbage");
  term.apply(w.repaint(f));
  EXPECT_EQ(term.differs_from(f), "");
  // After invalidate() the next render is a full repaint as well.
  w.invalidate();
  TermModel fresh(25, 80);
  fresh.apply(w.render(f));
  EXPECT_EQ(fresh.differs_from(f), "");
  // A frame of another size is painted whole.
  TermFrame small = text_frame(10, 40, 0, 7);
  TermModel small_term(10, 40);
  std::string out = w.render(small);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  small_term.apply(out);
  EXPECT_EQ(small_term.differs_from(small), "");
}

TEST(AnsiWriter, VgaPaletteSendsExactColours) {
  AnsiWriter w(Palette::vga);
  TermModel term(2, 4);
  TermFrame f = text_frame(2, 4, 6, 0);
  f.at(1, 1) = TermCell{U'x', 12, 9};
  std::string out = render_checked(w, term, f);
  EXPECT_NE(out.find("38;2;170;85;0"), std::string::npos) << testing::PrintToString(out);
  EXPECT_NE(out.find("38;2;255;85;85;48;2;85;85;255m"), std::string::npos);
}

TEST(AnsiWriter, ModeStrings) {
  EXPECT_EQ(term::resize_request(25, 80), "\x1b[8;25;80t");
  EXPECT_STREQ(term::mouse_on, "\x1b[?1000h\x1b[?1002h\x1b[?1006h");
  EXPECT_NE(std::string(term::mouse_off).find("\x1b[?1003l"), std::string::npos);
}

// Hiding and showing the pointer around each command switches only all-motion reporting: button
// tracking is never turned off and on under a held button.
TEST(AnsiWriter, MouseModeChangesSendOnlyTheDifference) {
  const std::string off = term::mouse_off, on = term::mouse_on;
  const std::string motion_on = term::mouse_all_motion_on, motion_off = term::mouse_all_motion_off;
  const struct {
    int from, to;
    std::string bytes;
  } cases[] = {
      {-1, 0, off},           {-1, 1, off + on},       {-1, 2, off + on + motion_on},
      {0, 1, off + on},       {0, 2, off + on + motion_on},
      {1, 2, motion_on},      {2, 1, motion_off},
      {1, 0, off},            {2, 0, off},
      {0, 0, ""},             {1, 1, ""},              {2, 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(term::mouse_mode_change(c.from, c.to), c.bytes) << c.from << " -> " << c.to;
}

// Random frames, each a small change of the last or a fresh one: the model terminal must show
// every frame exactly after its bytes, whatever mix of moves, colours and erases was chosen.
TEST(AnsiWriter, RandomFramesShowExactlyOnTheModelTerminal) {
  std::mt19937 rng(4711);
  const char32_t glyphs[] = {U' ', U' ', U' ', U'a', U'Z', U'\u2591', U'\u2588', U'\u00e4',
                             U'\u263a', 0x1B, 0x9B, U'\u2302'};
  for (int palette = 0; palette < 2; ++palette) {
    AnsiWriter w(palette ? Palette::vga : Palette::ansi16);
    const int rows = 12, cols = 30;
    TermModel term(rows, cols);
    TermFrame f = text_frame(rows, cols);
    for (int round = 0; round < 400; ++round) {
      int changes = std::uniform_int_distribution<int>(0, round % 17 == 0 ? 400 : 12)(rng);
      uint8_t fg = rng() % 16, bg = rng() % 4;
      for (int i = 0; i < changes; ++i) {
        int r = rng() % rows, c = rng() % cols;
        int run = std::uniform_int_distribution<int>(1, 8)(rng);
        char32_t g = glyphs[rng() % std::size(glyphs)];
        if (rng() % 3 == 0) fg = rng() % 16;
        if (rng() % 5 == 0) bg = rng() % 16;
        for (int k = 0; k < run && c + k < cols; ++k) f.at(r, c + k) = TermCell{g, fg, bg};
      }
      f.cursor_visible = rng() % 2;
      f.cursor_row = rng() % rows;
      f.cursor_col = rng() % cols;
      std::string out = w.render(f);
      term.apply(out);
      ASSERT_EQ(term.differs_from(f), "") << "round " << round << " palette " << palette;
    }
  }
}

}  // namespace
}  // namespace vpc
