// Mode 12h framebuffer: palette, clipped lines and rectangles, opaque and exclusive-or text,
// scrolling, the character layer and its cell view, the PNG picture, and the font table.
#include "platform/vga12.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <functional>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "platform/font/font8x16.h"
#include "platform/png.h"

namespace vpc {
namespace {

using Point = std::pair<int, int>;

std::set<Point> pixels_of(const Vga12& vga, uint8_t colour) {
  std::set<Point> out;
  for (int y = 0; y < Vga12::kHeight; ++y)
    for (int x = 0; x < Vga12::kWidth; ++x)
      if (vga.pixel(x, y) == colour) out.insert({x, y});
  return out;
}

bool glyph_bit(uint8_t ch, int x, int y) { return font8x16[ch][y] & (0x80 >> x); }

TEST(Vga12Palette, DefaultBlackAndRestore) {
  Vga12 vga;
  for (int reg = 0; reg < 16; ++reg) EXPECT_EQ(vga.palette(reg), Vga12::kDefaultPalette[reg]);
  EXPECT_EQ(vga.palette(6), 0x14);
  EXPECT_EQ(vga.palette(8), 0x38);
  // Registers show the 16 standard PC colours.
  const std::vector<Rgb> standard = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
  for (int reg = 0; reg < 16; ++reg) EXPECT_EQ(vga.palette_rgb(reg), standard[reg]) << reg;

  for (int reg = 1; reg < 16; ++reg) vga.set_palette(reg, 0);  // the black palette
  for (int reg = 0; reg < 16; ++reg) EXPECT_EQ(vga.palette_rgb(reg), (Rgb{0, 0, 0})) << reg;
  vga.set_palette(3, 0xFF);  // only 6 bits are a colour value
  EXPECT_EQ(vga.palette(3), 0x3F);
  vga.set_palette(-1, 5);  // no such registers: nothing happens
  vga.set_palette(16, 5);
  EXPECT_EQ(vga.palette(16), 0);

  vga.load_default_palette();
  for (int reg = 0; reg < 16; ++reg) EXPECT_EQ(vga.palette(reg), Vga12::kDefaultPalette[reg]);
}

TEST(Vga12Drawing, PixelsOffScreenAreSkippedAndReadAsZero) {
  Vga12 vga;
  const std::vector<Point> outside = {{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {INT_MIN, INT_MAX}};
  for (auto [x, y] : outside) {
    vga.set_pixel(x, y, 15);
    EXPECT_EQ(vga.pixel(x, y), 0);
  }
  EXPECT_TRUE(pixels_of(vga, 15).empty());
  vga.set_pixel(639, 479, 0x1C);  // colour taken as its low 4 bits
  EXPECT_EQ(vga.pixel(639, 479), 12);
}

TEST(Vga12Drawing, LineIncludesBothEndPointsInEveryDirection) {
  struct Case {
    Point a, b;
    size_t count;  // pixels drawn
  };
  const std::vector<Case> cases = {
      {{10, 10}, {10, 10}, 1},   {{10, 5}, {20, 5}, 11},  {{20, 5}, {10, 5}, 11},
      {{7, 30}, {7, 3}, 28},     {{0, 0}, {9, 9}, 10},    {{9, 0}, {0, 9}, 10},
      {{100, 50}, {0, 20}, 101}, {{3, 3}, {8, 60}, 58},   {{639, 479}, {0, 0}, 640},
  };
  for (const auto& c : cases) {
    Vga12 vga;
    vga.line(c.a.first, c.a.second, c.b.first, c.b.second, 9);
    const auto drawn = pixels_of(vga, 9);
    EXPECT_EQ(drawn.size(), c.count);
    EXPECT_TRUE(drawn.count(c.a) && drawn.count(c.b));
    // A line is connected: each pixel but the first touches the one before along the major axis.
    const bool x_major = std::abs(c.b.first - c.a.first) >= std::abs(c.b.second - c.a.second);
    std::set<int> majors;
    for (auto [x, y] : drawn) majors.insert(x_major ? x : y);
    EXPECT_EQ(majors.size(), c.count);
  }
}

// The incremental algorithm, one octant at a time, as the reference for the pixels of a line.
std::set<Point> bresenham(int x0, int y0, int x1, int y1) {
  const int adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
  const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
  const bool x_major = adx >= ady;
  const int major = x_major ? adx : ady, minor = x_major ? ady : adx;
  std::set<Point> out;
  int x = x0, y = y0, d = 2 * minor - major;
  for (int k = 0; k <= major; ++k) {
    out.insert({x, y});
    if (d > 0) {
      (x_major ? y : x) += x_major ? sy : sx;
      d -= 2 * major;
    }
    d += 2 * minor;
    (x_major ? x : y) += x_major ? sx : sy;
  }
  return out;
}

TEST(Vga12Drawing, LineFollowsBresenhamInEveryOctant) {
  const std::vector<std::pair<Point, Point>> lines = {
      {{50, 50}, {90, 61}},  {{50, 50}, {61, 90}},  {{50, 50}, {10, 61}}, {{50, 50}, {39, 90}},
      {{50, 50}, {10, 39}},  {{50, 50}, {39, 10}},  {{50, 50}, {90, 39}}, {{50, 50}, {61, 10}},
      {{0, 0}, {2, 1}},      {{2, 1}, {0, 0}},      {{5, 7}, {8, 100}},   {{300, 0}, {0, 479}}};
  for (auto [a, b] : lines) {
    Vga12 vga;
    vga.line(a.first, a.second, b.first, b.second, 11);
    EXPECT_EQ(pixels_of(vga, 11), bresenham(a.first, a.second, b.first, b.second))
        << a.first << "," << a.second << " to " << b.first << "," << b.second;
  }
}

TEST(Vga12Drawing, LineClippedToScreenKeepsItsCourse) {
  Vga12 whole, clipped;
  // The same line once drawn from on-screen points, once from far beyond the screen edge.
  whole.line(0, 0, 200, 100, 5);
  clipped.line(-200, -100, 400, 200, 5);
  EXPECT_EQ(pixels_of(whole, 5), [&] {
    auto all = pixels_of(clipped, 5);
    std::set<Point> part;
    for (auto p : all)
      if (p.first <= 200) part.insert(p);
    return part;
  }());
  // Lines wholly off the screen, or with extreme end points, draw only what is on it.
  Vga12 vga;
  vga.line(-5, -5, -100, 300, 7);
  vga.line(700, 0, 700, 479, 7);
  EXPECT_TRUE(pixels_of(vga, 7).empty());
  vga.line(INT_MIN, 10, INT_MAX, 10, 7);
  EXPECT_EQ(pixels_of(vga, 7).size(), 640u);
  vga.line(320, INT_MIN, 320, INT_MAX, 8);
  EXPECT_EQ(pixels_of(vga, 8).size(), 480u);
  vga.line(640, 0, 640, 46, 1);  // the frame's right edge lies just off the screen
  EXPECT_TRUE(pixels_of(vga, 1).empty());
}

TEST(Vga12Drawing, FilledRectangleInAnyCornerOrderClipped) {
  const std::vector<std::pair<Point, Point>> corners = {
      {{6, 6}, {634, 40}}, {{634, 40}, {6, 6}}, {{6, 40}, {634, 6}}, {{634, 6}, {6, 40}}};
  for (auto [a, b] : corners) {
    Vga12 vga;
    vga.fill_rect(a.first, a.second, b.first, b.second, 3);
    const auto filled = pixels_of(vga, 3);
    EXPECT_EQ(filled.size(), 629u * 35u);
    EXPECT_TRUE(filled.count({6, 6}) && filled.count({634, 40}));
    EXPECT_FALSE(filled.count({5, 6}) || filled.count({635, 40}) || filled.count({6, 41}));
  }
  Vga12 vga;
  vga.fill_rect(0, 0, 640, 46, 4);
  EXPECT_EQ(pixels_of(vga, 4).size(), 640u * 47u);
  vga.fill_rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 2);
  EXPECT_EQ(pixels_of(vga, 2).size(), 640u * 480u);
  vga.fill_rect(-10, -10, -1, 500, 6);  // wholly off the screen
  EXPECT_TRUE(pixels_of(vga, 6).empty());
}

// Whatever draws straight into the framebuffer is counted by it, so hosts repaint without
// being told.
TEST(Vga12Drawing, EveryDrawingCallCountsAsAChange) {
  const std::vector<std::pair<const char*, void (*)(Vga12&)>> calls = {
      {"set_palette", [](Vga12& v) { v.set_palette(3, 0x3F); }},
      {"load_default_palette", [](Vga12& v) { v.load_default_palette(); }},
      {"clear", [](Vga12& v) { v.clear(); }},
      {"set_pixel", [](Vga12& v) { v.set_pixel(1, 1, 4); }},
      {"line", [](Vga12& v) { v.line(0, 0, 9, 9, 2); }},
      {"fill_rect", [](Vga12& v) { v.fill_rect(0, 0, 9, 9, 2); }},
      {"draw_char", [](Vga12& v) { v.draw_char(0, 0, 'A', 7, false); }},
      {"scroll_up", [](Vga12& v) { v.scroll_up(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Vga12 vga;
    const uint64_t before = vga.changes();
    call(vga);
    EXPECT_GT(vga.changes(), before);
  }
  Vga12 vga;
  (void)vga.pixel(1, 1);
  (void)vga.describe_cell(0, 0);
  EXPECT_EQ(vga.changes(), 0u);  // reading is no change
}

TEST(Vga12Text, ExclusiveOrTextOnCyanIsBlackAndOnBlackCyan) {
  Vga12 vga;
  vga.fill_rect(0, 0, 639, 15, 3);  // row 0 cyan, row 1 black
  vga.draw_char(0, 0, 'A', 3, true);
  vga.draw_char(1, 0, 'A', 3, true);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(vga.pixel(x, y), glyph_bit('A', x, y) ? 0 : 3);
      EXPECT_EQ(vga.pixel(x, 16 + y), glyph_bit('A', x, y) ? 3 : 0);
    }
  // The same character XORed again takes its pixels back.
  vga.draw_char(0, 0, 'A', 3, true);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(vga.pixel(x, y), 3);
}

TEST(Vga12Text, OpaqueTextPaintsTheWholeCell) {
  Vga12 vga;
  vga.fill_rect(0, 0, 639, 479, 4);
  vga.draw_char(29, 79, 'Z', 15, false);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(vga.pixel(632 + x, 464 + y), glyph_bit('Z', x, y) ? 15 : 0);
  EXPECT_EQ(vga.pixel(631, 464), 4);  // the neighbours stay
  EXPECT_EQ(vga.pixel(632, 463), 4);
  // Cells outside 30x80 are ignored.
  const auto before = vga.pixels();
  for (auto [row, col] : std::vector<Point>{{-1, 0}, {30, 0}, {0, -1}, {0, 80}, {INT_MAX, 0}})
    vga.draw_char(row, col, 0xDB, 1, false);
  EXPECT_EQ(vga.pixels(), before);
}

TEST(Vga12Text, ScrollMovesPixelsAndLayerUpOneRow) {
  Vga12 vga;
  vga.draw_char(1, 5, 'Q', 14, false);
  vga.draw_char(29, 0, 'W', 2, false);
  vga.set_pixel(3, 3, 9);  // row 0 leaves the screen
  vga.scroll_up();
  EXPECT_EQ(vga.pixel(3, 3), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(vga.pixel(40 + x, y), glyph_bit('Q', x, y) ? 14 : 0);
      EXPECT_EQ(vga.pixel(x, 448 + y), glyph_bit('W', x, y) ? 2 : 0);
      EXPECT_EQ(vga.pixel(x, 464 + y), 0);
    }
  EXPECT_EQ(vga.text_cell(0, 5).ch, 'Q');
  EXPECT_EQ(vga.text_cell(28, 0).ch, 'W');
  EXPECT_FALSE(vga.text_cell(1, 5).present);
  EXPECT_FALSE(vga.text_cell(29, 0).present);
}

TEST(Vga12Layer, RemembersCharactersUntilCoveredClearedOrScrolledAway) {
  Vga12 vga;
  vga.draw_char(1, 2, 'T', 3, true);
  vga.draw_char(1, 3, 'i', 3, true);
  EXPECT_TRUE(vga.text_cell(1, 2).present);
  EXPECT_EQ(vga.text_cell(1, 2).ch, 'T');
  EXPECT_EQ(vga.text_cell(1, 2).colour, 3);
  EXPECT_TRUE(vga.text_cell(1, 2).xor_mode);
  EXPECT_FALSE(vga.text_cell(-1, 0).present);
  EXPECT_FALSE(vga.text_cell(0, 80).present);

  // A rectangle one pixel short of the cell leaves the character; a covering one clears it.
  vga.fill_rect(16, 16, 31, 30, 3);
  EXPECT_TRUE(vga.text_cell(1, 2).present);
  EXPECT_TRUE(vga.text_cell(1, 3).present);
  vga.fill_rect(16, 16, 24, 31, 3);  // the title clearing: one pixel beyond the last cell
  EXPECT_FALSE(vga.text_cell(1, 2).present);
  EXPECT_TRUE(vga.text_cell(1, 3).present);

  vga.clear();
  EXPECT_FALSE(vga.text_cell(1, 3).present);
  EXPECT_TRUE(pixels_of(vga, 0).size() == 640u * 480u);
}

// An opaque character's look is known from the character and colour; it must be the look its
// pixels give (the same pixels drawn by exclusive-or on black), and a later drawing over the
// cell must count again.
TEST(Vga12Layer, AnOpaqueCharactersLookIsTheLookOfItsPixels) {
  for (const uint8_t colour : {0, 1, 7, 12, 15})
    for (int ch = 0; ch < 256; ++ch) {
      Vga12 opaque, by_xor;
      opaque.fill_rect(0, 0, 7, 15, 5);  // painted over by the opaque character
      opaque.draw_char(0, 0, static_cast<uint8_t>(ch), colour, false);
      by_xor.draw_char(0, 0, static_cast<uint8_t>(ch), colour, true);
      ASSERT_EQ(opaque.describe_cell(0, 0), by_xor.describe_cell(0, 0)) << "character " << ch << " colour " << +colour;
    }
  Vga12 vga;
  vga.draw_char(28, 5, 'C', 3, false);
  vga.scroll_up();
  EXPECT_EQ(vga.describe_cell(27, 5), (CellView{true, 'C', 3, 0, 0, 0}));  // moved up with its row
  EXPECT_EQ(vga.describe_cell(28, 5), (CellView{}));
  Vga12 over, over_by_xor;
  over.draw_char(0, 0, 'A', 7, false);
  over_by_xor.draw_char(0, 0, 'A', 7, true);
  for (Vga12* v : {&over, &over_by_xor}) v->fill_rect(0, 8, 7, 15, 4);  // the lower half red
  EXPECT_EQ(over.describe_cell(0, 0).lower, 4);
  EXPECT_EQ(over.describe_cell(0, 0), over_by_xor.describe_cell(0, 0));
  over.draw_char(0, 1, ' ', 2, false);
  over.fill_rect(8, 0, 15, 7, 9);
  EXPECT_EQ(over.describe_cell(0, 1).upper, 9);
}

TEST(Vga12Layer, CellViewGivesTheColoursThePixelsHave) {
  Vga12 vga;
  vga.fill_rect(0, 0, 639, 46, 4);  // a band like the frame: cells of row 2 straddle y = 46
  vga.fill_rect(6, 6, 634, 40, 3);
  vga.draw_char(1, 1, 'M', 3, true);
  vga.draw_char(5, 1, 'M', 3, true);
  vga.draw_char(6, 0, 'x', 14, false);
  vga.draw_char(7, 0, ' ', 3, true);

  EXPECT_EQ(vga.describe_cell(1, 1), (CellView{true, 'M', 0, 3, 3, 3}));   // black on cyan
  EXPECT_EQ(vga.describe_cell(5, 1).fg, 3);                               // cyan on black
  EXPECT_EQ(vga.describe_cell(5, 1).bg, 0);
  EXPECT_EQ(vga.describe_cell(6, 0).fg, 14);
  EXPECT_EQ(vga.describe_cell(6, 0).bg, 0);
  const CellView blank = vga.describe_cell(7, 0);  // a character with no set pixels
  EXPECT_TRUE(blank.has_char);
  EXPECT_EQ(blank.fg, 3);
  EXPECT_EQ(blank.bg, 0);

  // Cells without a character: the colours of their halves.
  const CellView band_edge = vga.describe_cell(2, 10);  // y 32..47: field to 40, red to 46
  EXPECT_FALSE(band_edge.has_char);
  EXPECT_EQ(band_edge.upper, 3);
  EXPECT_EQ(band_edge.lower, 4);
  EXPECT_EQ(vga.describe_cell(0, 0), (CellView{false, 0, 0, 0, 4, 4}));
  EXPECT_EQ(vga.describe_cell(20, 20), (CellView{}));
  EXPECT_EQ(vga.describe_cell(30, 0), (CellView{}));
}

TEST(Vga12Png, PictureHasHeaderPaletteAndAllRows) {
  Vga12 vga;
  vga.fill_rect(0, 0, 639, 46, 4);
  vga.set_palette(4, 0);
  const std::vector<uint8_t> png = encode_png(vga);
  ASSERT_GT(png.size(), 8u + 25 + 60 + 640u * 480 / 2);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  // IHDR: 640 x 480, 4 bits, indexed colour; its CRC as any PNG reader checks it.
  EXPECT_EQ(std::vector<uint8_t>(png.begin() + 8, png.begin() + 33),
            (std::vector<uint8_t>{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 2, 0x80, 0, 0, 1, 0xE0, 4,
                                  3, 0, 0, 0, 0xC7, 0xFF, 0xC1, 0xD7}));
  // PLTE: the colours the registers show now (register 4 blacked out).
  const size_t plte = 33 + 8;
  EXPECT_EQ(png[plte + 3 * 3 + 2], 0xAA);  // register 3 cyan
  EXPECT_EQ(png[plte + 4 * 3], 0);         // register 4 black
  EXPECT_EQ(std::vector<uint8_t>(png.end() - 12, png.end()),
            (std::vector<uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(Font8x16, TableIsPlausible) {
  auto set_pixels = [](uint8_t ch) {
    int n = 0;
    for (int y = 0; y < 16; ++y) n += std::popcount(font8x16[ch][y]);
    return n;
  };
  EXPECT_EQ(set_pixels(0x00), 0);
  EXPECT_EQ(set_pixels(0x20), 0);
  EXPECT_EQ(set_pixels(0xDB), 128);  // full block
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(font8x16[0xDF][y], y < 8 ? 0xFF : 0x00) << y;  // upper half block
    EXPECT_EQ(font8x16[0xDC][y], y < 8 ? 0x00 : 0xFF) << y;  // lower half block
  }
  for (int ch = 0x21; ch < 0x7F; ++ch) EXPECT_GT(set_pixels(ch), 0) << ch;  // every printable shows
  EXPECT_NE(std::vector<uint8_t>(font8x16['A'], font8x16['A'] + 16),
            std::vector<uint8_t>(font8x16['B'], font8x16['B'] + 16));
  // Box-drawing lines reach the cell edges so that frames join up.
  EXPECT_EQ(font8x16[0xC4][8] | font8x16[0xC4][7], 0xFF);  // horizontal line
  EXPECT_TRUE(font8x16[0xB3][0] && font8x16[0xB3][15]);     // vertical line
  // The umlauts the catalogue's texts use are distinct letters.
  EXPECT_NE(std::vector<uint8_t>(font8x16[0x84], font8x16[0x84] + 16),
            std::vector<uint8_t>(font8x16['a'], font8x16['a'] + 16));
}

}  // namespace
}  // namespace vpc

TEST(Vga12Cells, ThinEdgeLinesWinTiesInTheirHalf) {
  vpc::Vga12 v;
  // A raised edge as the run screen's band has it: three white rows on top, three dark grey
  // below, then cyan; at the bottom of the next cell three white, three dark grey, one black.
  v.fill_rect(0, 0, 7, 31, 3);
  v.fill_rect(0, 0, 7, 2, 15);
  v.fill_rect(0, 3, 7, 5, 8);
  v.fill_rect(0, 25, 7, 27, 15);
  v.fill_rect(0, 28, 7, 30, 8);
  v.fill_rect(0, 31, 7, 31, 0);
  EXPECT_EQ(v.describe_cell(0, 0).upper, 15);  // white reaches the top edge
  EXPECT_EQ(v.describe_cell(1, 0).lower, 8);   // dark grey lies nearer the bottom edge
}

// The look of each cell is kept per row between frames; after any drawing it must be what the
// pixels and characters show now, as a screen that was never looked at before finds it.
TEST(Vga12Layer, KeptCellLooksFollowEveryKindOfDrawing) {
  using vpc::Vga12;
  using Step = std::function<void(Vga12&)>;
  const std::vector<Step> steps = {
      [](Vga12& v) { v.fill_rect(0, 0, 639, 479, 1); },
      [](Vga12& v) { v.draw_char(3, 5, 'A', 14, false); },
      [](Vga12& v) { v.draw_char(3, 5, 'B', 7, true); },
      [](Vga12& v) { v.draw_char(3, 5, 'B', 7, true); },   // the same again takes its pixels back
      [](Vga12& v) { v.draw_char(4, 5, 'C', 7, false); },
      [](Vga12& v) { v.draw_char(4, 5, 'C', 7, false); },  // drawn again as it stands
      [](Vga12& v) { v.draw_char(4, 5, 'C', 7, true); },
      [](Vga12& v) { v.set_pixel(44, 50, 4); },
      [](Vga12& v) { v.line(-10, 470, 700, 20, 12); },
      [](Vga12& v) { v.fill_rect(100, 30, 300, 95, 2); },
      [](Vga12& v) { v.scroll_up(); },
      [](Vga12& v) { v.draw_char(29, 79, 'Z', 15, false); },
      [](Vga12& v) { v.scroll_up(); },
      [](Vga12& v) { v.set_pixel(639, 479, 9); },
      [](Vga12& v) { v.clear(); },
      [](Vga12& v) { v.draw_char(0, 0, 'q', 3, false); },
  };
  Vga12 watched;
  for (size_t n = 0; n < steps.size(); ++n) {
    steps[n](watched);
    Vga12 fresh;
    for (size_t i = 0; i <= n; ++i) steps[i](fresh);
    for (int r = 0; r < Vga12::kRows; ++r)
      for (int c = 0; c < Vga12::kCols; ++c)
        ASSERT_EQ(watched.describe_cell(r, c), fresh.describe_cell(r, c)) << "step " << n << " cell " << r << "," << c;
  }
}
