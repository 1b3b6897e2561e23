// The image painters and the fit of mode 12h into 24-row terminals: what is sent again after a
// change, the sampling of the scaled picture, the rows kept as cells.
#include <gtest/gtest.h>

#include <regex>

#include "platform/host/mode12_fit.h"
#include "platform/host/terminal_frame.h"
#include "platform/host/terminal_image.h"

namespace vpc {
namespace {

// Every "CSI row;col H" in a stream, in order: where the painter put an image.
std::vector<std::pair<int, int>> image_places(const std::string& s) {
  std::vector<std::pair<int, int>> places;
  const std::regex pos("\x1b\\[(\\d+);(\\d+)H");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), pos); it != std::sregex_iterator(); ++it)
    places.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  return places;
}
using Places = std::vector<std::pair<int, int>>;

TEST(SixelPainter, SendsOnlyTheChangedBlocksOfCellsAndEverythingOnAPaletteChange) {
  Vga12 vga;
  vga.fill_rect(0, 0, 639, 46, 4);
  for (int r = 3; r < 30; ++r)
    for (int c = 0; c < 80; ++c) vga.draw_char(r, c, static_cast<uint8_t>('!' + (r * 80 + c) % 90), 7, false);
  SixelPainter painter;
  const ImagePlacement place{80, 30, 7, 14};
  const std::string first = painter.paint(vga, place);
  EXPECT_EQ(image_places(first), (Places{{1, 1}}));
  EXPECT_NE(first.find("\"1;1;560;420"), std::string::npos);
  EXPECT_EQ(painter.paint(vga, place), "");

  // Each 8x16 cell scales onto one 7x14 cell; rows 21 and 22 make one run, its columns 6 and 30
  // a block each; heights are whole bands of six pixel rows (14 -> 18, 28 -> 30).
  vga.draw_char(10, 5, 'A', 15, false);
  vga.draw_char(20, 5, 'B', 15, false);
  vga.draw_char(21, 29, 'C', 15, false);
  const std::string update = painter.paint(vga, place);
  EXPECT_EQ(image_places(update), (Places{{11, 6}, {21, 6}, {21, 30}}));
  EXPECT_NE(update.find("\"1;1;7;18"), std::string::npos);
  EXPECT_NE(update.find("\"1;1;7;30"), std::string::npos);
  EXPECT_LT(update.size(), first.size() / 8);

  vga.set_palette(4, 0);
  EXPECT_EQ(image_places(painter.paint(vga, place)), (Places{{1, 1}}));
  painter.invalidate();
  EXPECT_EQ(image_places(painter.paint(vga, place)), (Places{{1, 1}}));
  EXPECT_EQ(image_places(painter.paint(vga, ImagePlacement{80, 24, 7, 14})), (Places{{1, 1}}));
}

// A terminal's picture as the sixel stream paints it: cursor positions, scroll regions with
// scrolls (uncovered rows get a colour no picture has, so that a row left unpainted shows),
// and sixel images whose 0 bits keep what is under them.
struct SixelScreen {
  int width, height, cell_h;
  std::vector<uint8_t> px;
  SixelScreen(const ImagePlacement& p)
      : width(p.cols * p.cell_width), height(p.rows * p.cell_height), cell_h(p.cell_height),
        px(static_cast<size_t>(width) * height, 0xEE) {}
  void feed(const std::string& s, const ImagePlacement& p) {
    int row = 0, col = 0, top = 0, bottom = p.rows - 1;
    std::smatch m;
    for (size_t i = 0; i < s.size();) {
      const std::string rest = s.substr(i, 64);
      if (std::regex_search(rest, m, std::regex("^\x1b\\[(\\d+);(\\d+)H"))) {
        row = std::stoi(m[1]) - 1, col = std::stoi(m[2]) - 1;
      } else if (std::regex_search(rest, m, std::regex("^\x1b\\[(\\d+);(\\d+)r"))) {
        top = std::stoi(m[1]) - 1, bottom = std::stoi(m[2]) - 1;
      } else if (std::regex_search(rest, m, std::regex("^\x1b\\[r"))) {
        top = 0, bottom = p.rows - 1;
      } else if (std::regex_search(rest, m, std::regex("^\x1b\\[(\\d+)S"))) {
        const int by = std::stoi(m[1]);
        for (int y = top * cell_h; y < (bottom + 1) * cell_h; ++y)
          for (int x = 0; x < width; ++x) {
            const int from = y + by * cell_h;
            px[y * width + x] = from < (bottom + 1) * cell_h ? px[from * width + x] : 0xEE;
          }
      } else if (rest.rfind("\x1bP", 0) == 0) {
        const size_t end = s.find("\x1b\\", i);
        sixel(s.substr(i, end - i), col * p.cell_width, row * cell_h);
        i = end + 2;
        continue;
      } else {
        ADD_FAILURE() << "unexpected bytes at " << i;
        return;
      }
      i += m.length(0);
    }
  }
  void sixel(const std::string& img, int x0, int y0) {
    size_t i = img.find('q') + 1;
    int colour = 0, x = x0, y = y0;
    auto number = [&] {
      int n = 0;
      while (i < img.size() && isdigit(static_cast<unsigned char>(img[i]))) n = n * 10 + (img[i++] - '0');
      return n;
    };
    while (i < img.size()) {
      const char c = img[i++];
      if (c == '"') {
        for (int k = 0; k < 4; ++k, ++i) number();
        --i;
      } else if (c == '#') {
        colour = number();
        if (i < img.size() && img[i] == ';') {  // a colour definition: skip it
          for (int k = 0; k < 4; ++k, ++i) number();
          --i;
        }
      } else if (c == '$') {
        x = x0;
      } else if (c == '-') {
        x = x0, y += 6;
      } else if (c == '!' || (c >= '?' && c <= '~')) {
        const int n = c == '!' ? number() : 1;
        const int bits = (c == '!' ? img[i++] : c) - 63;
        for (int k = 0; k < n; ++k, ++x)
          for (int b = 0; b < 6; ++b)
            if (bits & (1 << b) && y + b < height) px[(y + b) * width + x] = static_cast<uint8_t>(colour);
      }
    }
  }
};

TEST(SixelPainter, ScrolledOutputKeepsThePictureExactAndCostsLessThanRepainting) {
  const ImagePlacement place{80, 30, 10, 20};
  Vga12 vga;
  vga.fill_rect(0, 0, 639, 46, 3);
  SixelPainter painter;
  SixelScreen screen(place);
  uint32_t seed = 7;
  auto line = [&] {  // a line of text of its own, as an archiver prints file names
    vga.scroll_up();
    for (int c = 0; c < 40; ++c) {
      seed = seed * 1103515245u + 12345u;
      vga.draw_char(29, c, static_cast<uint8_t>('A' + (seed >> 27) % 26), 7, false);
    }
  };
  for (int i = 0; i < 30; ++i) line();
  screen.feed(painter.paint(vga, place), place);
  size_t scrolled = 0, whole = 0;
  for (int frame = 0; frame < 12; ++frame) {
    for (int i = 0; i < 1 + frame % 5; ++i) line();
    const std::string update = painter.paint(vga, place);
    screen.feed(update, place);
    ASSERT_EQ(screen.px, scale_nearest(vga, 800, 600)) << "frame " << frame;
    EXPECT_NE(update.find("\x1b[1;30r"), std::string::npos) << "frame " << frame;
    SixelPainter fresh;
    scrolled += update.size();
    whole += fresh.paint(vga, place).size();
  }
  EXPECT_LT(scrolled * 3, whole);

  // Lines much alike, many at once: after the scroll fifteen rows would go out whole, in place
  // only a few cells of each row change, so they are sent in place.
  SixelPainter alike;
  SixelScreen screen2(place);
  Vga12 v2;
  auto print = [&](int n) {
    v2.scroll_up();
    const std::string text = "Adding   C:\\DATA\\FILE" + std::to_string(100 + n) + ".TXT   " + std::to_string(n % 10) + "%";
    for (size_t c = 0; c < text.size(); ++c) v2.draw_char(29, static_cast<int>(c), static_cast<uint8_t>(text[c]), 7, false);
  };
  for (int n = 0; n < 30; ++n) print(n);
  screen2.feed(alike.paint(v2, place), place);
  for (int n = 30; n < 45; ++n) print(n);
  const std::string in_place = alike.paint(v2, place);
  screen2.feed(in_place, place);
  EXPECT_EQ(screen2.px, scale_nearest(v2, 800, 600));
  EXPECT_EQ(in_place.find("r\x1b["), std::string::npos);
}

TEST(BestScroll, TheBandAndStepThatSpareTheMostRows) {
  // Each case: the shown rows and the new rows as letters (equal letters, equal rows), and the
  // scroll expected.
  struct Case {
    std::string shown, now;
    RowScroll want;
  };
  const Case cases[] = {
      {"abcdef", "abcdef", {0, 0, 0}},   // nothing changed
      {"abcdef", "cdefgh", {0, 5, 2}},   // all moved up two
      {"xabcde", "xbcdef", {1, 5, 1}},   // the first row stays, the band below moves
      {"abcdef", "bcdefa", {0, 5, 1}},   // the row uncovered changed too
      {"abcdef", "bxxxxx", {0, 1, 1}},   // one row moved, the one uncovered changed anyway
      {"abcdef", "bbcdef", {0, 0, 0}},   // one row moved, one unchanged row uncovered: no gain
      {"aaaaaa", "aaaaab", {0, 0, 0}},   // alike rows: sent in place
      {"abcdef", "uvwxyz", {0, 0, 0}},   // nothing to move
  };
  for (const Case& c : cases) {
    const auto same = [&](int r, int s) { return c.now[r] == c.shown[s]; };
    EXPECT_EQ(best_scroll(static_cast<int>(c.now.size()), same), c.want) << c.shown << " -> " << c.now;
  }
  EXPECT_EQ(best_turn(6, [](int r, int s) { return "cdefab"[r] == "abcdef"[s]; }), 2);
  EXPECT_EQ(best_turn(6, [](int r, int s) { return "cdefxy"[r] == "abcdef"[s]; }), 2);
  EXPECT_EQ(best_turn(6, [](int r, int s) { return "abcdef"[r] == "abcdef"[s]; }), 0);
  EXPECT_EQ(best_turn(6, [](int r, int s) { return "abcdxy"[r] == "abcdef"[s]; }), 0);
}

TEST(SixelImage, BandsColoursAndTheLastPartialBand) {
  // 5 rows x 4 columns: colour 1 everywhere but one pixel of colour 2 at (x 2, row 4).
  std::vector<uint8_t> px(20, 1);
  px[4 * 4 + 2] = 2;
  std::array<Rgb, 16> pal{};
  pal[1] = {255, 0, 0};
  pal[2] = {0, 170, 0};
  const std::string s = sixel_image(px, 4, 0, 4, 0, 5, pal);
  // Raster 4x5, two colour registers, colour 1 fills the five rows (bits 0-4: 63 + 31 = '^'),
  // colour 2 paints bit 4 of column 2 (63 + 16 = 'O') after two empty sixels.
  EXPECT_EQ(s, "\x1bP0;1;0q\"1;1;4;5#1;2;100;0;0#2;2;0;67;0#1!4^$#2??O\x1b\\");
}

TEST(ChangedBlocks, RunsOfRowsOverTheSpansOfTheirChangedColumns) {
  // Rows 1-2 are one run over the columns changed in either: 1-3 a span, then five unchanged,
  // then 9, 12 and 16 one span (two and three unchanged between). Row 4: four unchanged split.
  const std::vector<std::string> grid = {
      ".................",
      ".x.......x..x....",
      "...x............x",
      ".................",
      "x....x...x.......",
  };
  const auto blocks = changed_blocks(5, 17, [&](int r, int c) { return grid[r][c] == 'x'; });
  EXPECT_EQ(blocks, (std::vector<CellBlock>{{1, 3, 1, 4}, {1, 3, 9, 17}, {4, 5, 0, 1}, {4, 5, 5, 10}}));
  EXPECT_TRUE(changed_blocks(3, 3, [](int, int) { return false; }).empty());
  EXPECT_EQ(changed_blocks(2, 3, [](int, int) { return true; }), (std::vector<CellBlock>{{0, 2, 0, 3}}));
}

TEST(ScaleNearest, TakesTheSourcePixelUnderEachTargetCentre) {
  Vga12 vga;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) vga.set_pixel(x, y, static_cast<uint8_t>(x % 16));
  const auto half = scale_nearest(vga, 320, 240);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(half[x], (2 * x + 1) % 16) << x;
  const auto wide = scale_nearest(vga, 1280, 960);
  for (int x = 0; x < 1280; ++x) ASSERT_EQ(wide[x], (x / 2) % 16) << x;
  // 480 = 640 * 3 / 4: target x takes source (2x+1)*640/960.
  const auto small = scale_nearest(vga, 480, 360);
  for (int x = 0; x < 480; ++x) ASSERT_EQ(small[x], ((2 * x + 1) * 640 / 960) % 16) << x;
}

TEST(KittyPainter, WholeImageOnceThenChangedBlocksAsFrameUpdates) {
  Vga12 vga;
  KittyPainter painter;
  const std::string first = painter.paint(vga, ImagePlacement{});
  EXPECT_NE(first.find("a=T,f=100,i=1201,p=1,c=80,r=30,C=1,q=2,m=0;"), std::string::npos);
  EXPECT_EQ(painter.paint(vga, ImagePlacement{}), "");
  vga.draw_char(5, 0, 'x', 7, false);
  vga.draw_char(6, 0, 'y', 7, false);
  vga.draw_char(9, 10, 'z', 7, false);
  const std::string update = painter.paint(vga, ImagePlacement{});
  EXPECT_EQ(update.find("a=T"), std::string::npos);
  EXPECT_NE(update.find("a=f,i=1201,r=1,x=0,y=80,X=1,f=100,q=2"), std::string::npos);
  EXPECT_NE(update.find("a=f,i=1201,r=1,x=80,y=144,X=1,f=100,q=2"), std::string::npos);
  EXPECT_NE(painter.paint(vga, ImagePlacement{80, 24, 8, 16}).find("c=80,r=24"), std::string::npos);
  EXPECT_EQ(KittyPainter::remove(), "\x1b_Ga=d,d=I,i=1201,q=2\x1b\\");
}

TEST(KittyPainter, ScrolledOutputTurnsTheImageRowsUnderTwoPlacements) {
  Vga12 vga;
  uint32_t seed = 5;
  auto line = [&] {
    vga.scroll_up();
    for (int c = 0; c < 40; ++c) {
      seed = seed * 1103515245u + 12345u;
      vga.draw_char(29, c, static_cast<uint8_t>('A' + (seed >> 27) % 26), 7, false);
    }
  };
  for (int i = 0; i < 30; ++i) line();
  KittyPainter painter;
  painter.paint(vga, ImagePlacement{});
  for (int i = 0; i < 3; ++i) line();
  // Screen rows 27-29 are new: they go into image rows 0-2, which the lower placement shows
  // below image rows 3-29.
  const std::string turned = painter.paint(vga, ImagePlacement{});
  EXPECT_NE(turned.find("a=f,i=1201,r=1,x=0,y=0,X=1"), std::string::npos);
  EXPECT_EQ(turned.find("a=f,i=1201,r=1,x=0,y=432"), std::string::npos);
  EXPECT_NE(turned.find("\x1b[1;1H\x1b_Ga=p,i=1201,p=1,x=0,y=48,w=640,h=432,c=80,r=27,C=1,q=2\x1b\\"), std::string::npos);
  EXPECT_NE(turned.find("\x1b[28;1H\x1b_Ga=p,i=1201,p=2,x=0,y=0,w=640,h=48,c=80,r=3,C=1,q=2\x1b\\"), std::string::npos);
  // A change in screen row 0 is image row 3; a change over rows 26-28 wraps into two updates.
  vga.draw_char(0, 0, '#', 15, false);
  const std::string top = painter.paint(vga, ImagePlacement{});
  EXPECT_NE(top.find("a=f,i=1201,r=1,x=0,y=48,X=1"), std::string::npos);
  EXPECT_EQ(top.find("a=p"), std::string::npos);
  for (int r = 26; r <= 28; ++r) vga.draw_char(r, 60, '#', 15, false);
  const std::string wrap = painter.paint(vga, ImagePlacement{});
  EXPECT_NE(wrap.find("a=f,i=1201,r=1,x=480,y=464,X=1"), std::string::npos);
  EXPECT_NE(wrap.find("a=f,i=1201,r=1,x=480,y=0,X=1"), std::string::npos);
  // A whole image again starts unturned, without the lower placement.
  painter.invalidate();
  const std::string whole = painter.paint(vga, ImagePlacement{});
  EXPECT_EQ(whole.find("a=d,d=i,i=1201,p=2,q=2"), 0u + std::string("\x1b_G").size());
  // Fewer rows than the screen's: the image is scaled, text rows are no whole cells, no turn.
  KittyPainter small;
  small.paint(vga, ImagePlacement{80, 24, 8, 16});
  line();
  EXPECT_EQ(small.paint(vga, ImagePlacement{80, 24, 8, 16}).find("a=p"), std::string::npos);
}

TEST(KittyPainter, LargeImagesComeInChunksOfAtMost4096) {
  Vga12 vga;
  uint32_t seed = 1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      seed = seed * 1103515245u + 12345u;
      vga.set_pixel(x, y, static_cast<uint8_t>(seed >> 28));
    }
  KittyPainter painter;
  const std::string s = painter.paint(vga, ImagePlacement{});
  size_t commands = 0, at = 0;
  while ((at = s.find("\x1b_G", at)) != std::string::npos) {
    const size_t end = s.find("\x1b\\", at);
    const size_t semi = s.find(';', at);
    ASSERT_LE(end - semi - 1, 4096u);
    EXPECT_EQ(s.compare(semi - 3, 3, end + 2 == s.size() ? "m=0" : "m=1"), 0);
    ++commands;
    at = end;
  }
  EXPECT_GT(commands, 2u);
}

TEST(Mode12Fit, RowsShownKeepTheBandAndEndAtTheCursor) {
  struct Case {
    int term_rows, cursor_row, first_below;
  };
  // With 24 rows: rows 0-2, then 21 rows ending at the cursor, never above row 3 or past 29.
  const Case cases[] = {{24, 4, 3}, {24, 23, 3}, {24, 24, 4}, {24, 29, 9}, {24, 40, 9},
                        {25, 29, 8}, {25, 10, 3}, {4, 29, 29}, {4, 0, 3}};
  for (const auto& c : cases) {
    const auto shown = mode12_rows_shown(c.term_rows, c.cursor_row);
    ASSERT_EQ(static_cast<int>(shown.size()), c.term_rows);
    EXPECT_EQ((std::vector<int>{shown[0], shown[1], shown[2]}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(shown[3], c.first_below) << c.term_rows << " " << c.cursor_row;
    for (size_t i = 4; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1);
  }
  EXPECT_EQ(mode12_rows_shown(30, 29).back(), 29);
  EXPECT_EQ(mode12_rows_shown(50, 3).size(), 30u);
  EXPECT_EQ(mode12_rows_shown(2, 29), (std::vector<int>{0, 1}));
}

TEST(Mode12Fit, CellsAt80x24CarryNoNoticeAndNarrowTerminalsStillDo) {
  TermFrame screen(30, 80);
  for (int r = 0; r < 30; ++r) screen.at(r, 0).glyph = static_cast<char32_t>(U'A' + r % 26);
  const TermFrame f = fit_mode12_cells(screen, 29, 24, 80);
  ASSERT_EQ(f.rows, 24);
  ASSERT_EQ(f.cols, 80);
  EXPECT_EQ(f.at(2, 0).glyph, U'C');
  EXPECT_EQ(f.at(3, 0).glyph, U'J');   // row 9
  EXPECT_EQ(f.at(23, 0).glyph, U'D');  // row 29
  EXPECT_EQ(f.at(23, 1).glyph, U' ');
  const TermFrame narrow = fit_mode12_cells(screen, 29, 24, 60);
  EXPECT_EQ(narrow.cols, 60);
  // The notice of the columns needed (the 24 rows are enough), in the last row.
  const std::string notice = size_notice(24, 80, 24, 60);
  for (size_t c = 0; c < notice.size(); ++c) EXPECT_EQ(narrow.at(23, static_cast<int>(c)).glyph, U'\0' + notice[c]);
}

TEST(Mode12Fit, ImageCoversTheRowsAndColumnsThereAre) {
  EXPECT_EQ(mode12_placement({9, 18}, 24, 80), (ImagePlacement{80, 24, 9, 18}));
  EXPECT_EQ(mode12_placement({9, 18}, 50, 200), (ImagePlacement{80, 30, 9, 18}));
  EXPECT_EQ(mode12_placement({}, 30, 80), (ImagePlacement{80, 30, 8, 16}));
}

}  // namespace
}  // namespace vpc
