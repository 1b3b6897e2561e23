// Frames of the terminal host built from machine state: text attributes and pages, the glyph of
// every byte, mode 12h cells (band, half blocks, an exclusive-or title, palette registers), the
// fit into a small terminal, mouse units and the program's last words.
#include "platform/host/terminal_frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/headless.h"
#include "tests/support/headless_screen.h"

namespace vpc {
namespace {

struct Fixture : testsupport::HeadlessScreen {
  Fixture() : HeadlessScreen(0x03) {}
  void blink(bool on) { video(0x1003, on ? 1 : 0); }
  void put(int row0, int col0, uint8_t ch, uint8_t attr, uint32_t page_offset = 0) {
    const uint32_t off = page_offset + static_cast<uint32_t>((row0 * 80 + col0) * 2);
    m->poke(kColourTextSegment, off, ch);
    m->poke(kColourTextSegment, off + 1, attr);
  }
};

TEST(TerminalFrame, TextAttributesGiveForegroundAndBrightBackgroundWhileBlinkingIsOff) {
  struct Case {
    uint8_t attr;
    bool blink;
    uint8_t fg, bg;
  };
  const Case cases[] = {
      {0x47, false, 7, 4},  {0x4F, false, 15, 4}, {0x70, false, 0, 7},  {0x74, false, 4, 7},
      {0x07, false, 7, 0},  {0x9E, false, 14, 9}, {0xF0, false, 0, 15}, {0x9E, true, 14, 1},
      {0xF0, true, 0, 7},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.blink(c.blink);
    f.put(4, 10, 'A', c.attr);
    const TermFrame frame = frame_from_machine(*f.m);
    ASSERT_EQ(frame.rows, 25);
    ASSERT_EQ(frame.cols, 80);
    const TermCell cell = frame.at(4, 10);
    EXPECT_EQ(cell.glyph, U'A');
    EXPECT_EQ(cell.fg, c.fg) << std::hex << int(c.attr) << " blink " << c.blink;
    EXPECT_EQ(cell.bg, c.bg) << std::hex << int(c.attr) << " blink " << c.blink;
  }
}

// Strips the escape sequences the writer sends (CSI ... final byte) and its cursor moves by CR
// and BS; what stays is the text of the cells.
std::string text_of(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      continue;
    }
    if (out[i] == '\r' || out[i] == '\b') continue;
    text += out[i];
  }
  return text;
}

TEST(TerminalFrame, EveryByteShowsAsItsGlyphAndNoControlByteIsSent) {
  Fixture f;
  f.blink(false);
  for (int b = 0; b < 256; ++b) f.put(b / 64, b % 64, static_cast<uint8_t>(b), 0x1F);
  const TermFrame frame = frame_from_machine(*f.m);
  for (int b = 0; b < 256; ++b) {
    const char32_t g = frame.at(b / 64, b % 64).glyph;
    EXPECT_EQ(g, cp437_glyph(static_cast<uint8_t>(b))) << b;
    EXPECT_GE(g, U' ') << b;
    EXPECT_FALSE(g >= 0x7F && g <= 0x9F) << b;
  }
  EXPECT_EQ(frame.at(0, 0x00).glyph, U' ');
  EXPECT_EQ(frame.at(0, 0x10).glyph, U'\u25BA');
  EXPECT_EQ(frame.at(0, 0x11).glyph, U'\u25C4');
  EXPECT_EQ(frame.at(1, 0x3F).glyph, U'\u2302');  // 0x7F
  EXPECT_EQ(frame.at(3, 0x3F).glyph, U'\u00A0');  // 0xFF

  AnsiWriter writer;
  const std::string text = text_of(writer.render(frame));
  for (unsigned char c : text) EXPECT_FALSE(c < 0x20 || c == 0x7F) << int(c);
  for (int b = 1; b < 256; ++b) {
    if (b == 0x20) continue;
    EXPECT_NE(text.find(cp437_glyph_utf8(static_cast<uint8_t>(b))), std::string::npos) << b;
  }
}

TEST(TerminalFrame, ShowsTheActivePageAndFollowsItsCursor) {
  Fixture f;
  f.put(0, 0, 'p', 0x07);           // page 0
  f.put(2, 3, 'Q', 0x1E, 0x1000);   // page 1
  f.video(0x0501);                  // select page 1
  f.video(0x0200, 0x0100, 0, 0x0205);  // cursor of page 1 to row 2, column 5
  TermFrame frame = frame_from_machine(*f.m);
  EXPECT_EQ(frame.at(2, 3).glyph, U'Q');
  EXPECT_EQ(frame.at(0, 0).glyph, U' ');
  EXPECT_TRUE(frame.cursor_visible);
  EXPECT_EQ(frame.cursor_row, 2);
  EXPECT_EQ(frame.cursor_col, 5);
  f.video(0x0100, 0, 0x2000);  // cursor shape with the hide bit
  EXPECT_FALSE(frame_from_machine(*f.m).cursor_visible);
}

TEST(TerminalFrame, Mode12hCellsShowTheBandAsBlocksAndAnExclusiveOrTitleInItsPixelColours) {
  Fixture f;
  f.video(0x0012);
  Vga12& vga = f.m->vga();
  vga.fill_rect(0, 0, 639, 47, 1);   // a blue band over text rows 0-2
  vga.fill_rect(0, 48, 639, 55, 4);  // red over the upper half of row 3
  vga.fill_rect(0, 72, 639, 79, 2);  // green over the lower half of row 4
  f.m->write_string(0, 0x80 | 0x0E, 1, 10, "TITEL");

  TermFrame frame = frame_from_machine(*f.m);
  ASSERT_EQ(frame.rows, 30);
  ASSERT_EQ(frame.cols, 80);
  EXPECT_FALSE(frame.cursor_visible);
  EXPECT_EQ(frame.at(0, 0), (TermCell{U' ', 7, 1}));            // the band: a blank in blue
  EXPECT_EQ(frame.at(3, 5), (TermCell{U'\u2580', 4, 0}));       // upper half red
  EXPECT_EQ(frame.at(4, 5), (TermCell{U'\u2580', 0, 2}));       // lower half green
  EXPECT_EQ(frame.at(10, 5), (TermCell{U' ', 7, 0}));           // black screen
  for (int i = 0; i < 5; ++i)  // 0x0E XOR blue 1 gives white 15 on the band
    EXPECT_EQ(frame.at(1, 10 + i), (TermCell{static_cast<char32_t>("TITEL"[i]), 15, 1})) << i;

  // Palette registers decide the colours: the band black while register 1 is black.
  f.video(0x1000, 0x0001);  // register 1 := 0
  frame = frame_from_machine(*f.m);
  EXPECT_EQ(frame.at(0, 0).bg, 0);
  EXPECT_EQ(frame.at(1, 10).bg, 0);
  f.video(0x1000, 0x3901);  // register 1 := 0x39, the light blue of the default palette
  EXPECT_EQ(frame_from_machine(*f.m).at(0, 0).bg, 9);
}

TEST(TerminalFrame, KeptMode12hCellsFollowEveryDrawingAndPaletteChange) {
  using Step = std::function<void(Vga12&)>;
  const std::vector<Step> steps = {
      [](Vga12& v) { v.fill_rect(0, 0, 639, 47, 3); },
      [](Vga12& v) { v.draw_char(1, 10, 'A', 0, true); },
      [](Vga12& v) { v.draw_char(1, 10, 'A', 0, true); },  // the same again: nothing changes
      [](Vga12& v) { v.draw_char(5, 0, 'x', 7, false); },
      [](Vga12& v) { v.set_palette(3, 0x3F); },
      [](Vga12& v) { v.set_pixel(100, 200, 12); },
      [](Vga12& v) { v.line(0, 479, 639, 0, 14); },
      [](Vga12& v) { v.scroll_up(); },
      [](Vga12& v) { v.load_default_palette(); },
      [](Vga12& v) { v.clear(); },
      [](Vga12& v) { v.draw_char(29, 79, 'z', 15, false); },
  };
  Mode12Cells kept;
  for (size_t n = 0; n < steps.size(); ++n) {
    // A new machine each time: what was kept from another framebuffer never passes for it.
    testsupport::HeadlessScreen other(0x12);
    for (size_t i = 0; i <= n; ++i) steps[i](other.m->vga());
    EXPECT_EQ(kept.frame(other.m->vga()).cells, frame_from_machine(*other.m).cells) << "after step " << n << " on a new screen";
  }
  testsupport::HeadlessScreen f(0x12);
  for (size_t n = 0; n < steps.size(); ++n) {
    (void)kept.frame(f.m->vga());  // looked at before each step, as frames are
    steps[n](f.m->vga());
    EXPECT_EQ(kept.frame(f.m->vga()).cells, frame_from_machine(*f.m).cells) << "after step " << n;
  }
}

TEST(TerminalFrame, NearestPcColourOfPaletteValues) {
  for (int pc = 0; pc < 16; ++pc)
    EXPECT_EQ(nearest_pc_colour(Vga12::ega_rgb(Vga12::kDefaultPalette[pc])), pc) << pc;
  EXPECT_EQ(nearest_pc_colour({0x55, 0x00, 0x00}), 0);  // dark red is nearest to black
  EXPECT_EQ(nearest_pc_colour({0xAA, 0xAA, 0x00}), 6);  // the unbrowned yellow is brown
}

TEST(TerminalFrame, ASmallTerminalShowsWhatFitsWithANoticeOfTheSizeNeeded) {
  TermFrame screen(25, 80);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) screen.at(r, c) = {static_cast<char32_t>('A' + r), 7, 1};
  screen.cursor_row = 24;
  screen.cursor_col = 79;
  screen.cursor_visible = true;

  EXPECT_EQ(fit_frame(screen, 25, 80).cells, screen.cells);
  EXPECT_EQ(fit_frame(screen, 40, 132).cells, screen.cells);  // bigger: drawn at the top-left

  struct Case {
    int rows, cols, frame_rows, frame_cols;
  };
  for (const Case& c : {Case{20, 70, 20, 70}, Case{24, 100, 24, 80}, Case{40, 60, 26, 60}, Case{1, 10, 1, 10}}) {
    const TermFrame f = fit_frame(screen, c.rows, c.cols);
    ASSERT_EQ(f.rows, c.frame_rows) << c.rows << "x" << c.cols;
    ASSERT_EQ(f.cols, c.frame_cols);
    for (int r = 0; r + 1 < f.rows; ++r) EXPECT_EQ(f.at(r, 0).glyph, static_cast<char32_t>('A' + r));
    const std::string notice = size_notice(25, 80, c.rows, c.cols);
    std::string shown;
    for (int col = 0; col < f.cols; ++col) shown += static_cast<char>(f.at(f.rows - 1, col).glyph);
    EXPECT_EQ(shown.substr(0, std::min<size_t>(notice.size(), f.cols)), notice.substr(0, f.cols));
    EXPECT_FALSE(f.cursor_visible);  // the cursor lies outside what is shown
  }
  EXPECT_NE(size_notice(30, 80, 20, 70).find("80x30"), std::string::npos);
}

TEST(TerminalFrame, MouseCellsBecomeDriverUnits) {
  struct Case {
    int column, row;
    bool graphics;
    int x, y;
  };
  for (const Case& c : {Case{1, 1, false, 0, 0}, Case{80, 25, false, 632, 192}, Case{11, 4, false, 80, 24},
                        Case{1, 1, true, 0, 0}, Case{80, 30, true, 632, 464}, Case{11, 4, true, 80, 48}}) {
    MouseEvent e;
    e.column = c.column;
    e.row = c.row;
    e.buttons = mouse_left | mouse_right;
    const MouseReport r = mouse_report_for(e, c.graphics);
    EXPECT_EQ(r.x, c.x) << c.column << "," << c.row << " graphics " << c.graphics;
    EXPECT_EQ(r.y, c.y) << c.column << "," << c.row << " graphics " << c.graphics;
    EXPECT_EQ(r.buttons, 3);
  }
}

TEST(TerminalFrame, LastWordsAreTheScreensTextFromItsFirstToItsLastNonBlankRow) {
  Fixture f;
  EXPECT_EQ(last_words(*f.m), "");
  const std::string a = "This program requires VORELDA.";
  const std::string b = "Datei nicht gefunden! \x84\x10";
  for (size_t i = 0; i < a.size(); ++i) f.put(2, static_cast<int>(i), static_cast<uint8_t>(a[i]), 0x07);
  for (size_t i = 0; i < b.size(); ++i) f.put(4, static_cast<int>(i) + 2, static_cast<uint8_t>(b[i]), 0x4F);
  f.put(4, 40, 0x1B, 0x07);  // ESC shows as its glyph
  EXPECT_EQ(last_words(*f.m), a + "\r\n\r\n  Datei nicht gefunden! \u00e4\u25BA" + std::string(14, ' ') + "\u2190\r\n");
}

}  // namespace
}  // namespace vpc
