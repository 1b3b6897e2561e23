// The terminal host's mode 12h view: the image painted whole on entering and after a resize or
// resume, nothing when nothing changed, taken away on leaving; a sixel image keeps a small
// terminal's last row free; the cells of a 24-row terminal.
#include "platform/host/terminal_pixels.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/headless_screen.h"

namespace vpc {
namespace {

struct Fixture : testsupport::HeadlessScreen {
  Fixture() : HeadlessScreen(0x12) {}
  void mode(uint8_t n) { video(n); }
};

TEST(PixelView, WholeOnEnteringNothingUnchangedRemovedOnLeavingWholeAgainAfterInvalidate) {
  for (const GraphicsKind kind : {GraphicsKind::sixel, GraphicsKind::kitty}) {
    Fixture f;
    f.m->vga().fill_rect(0, 0, 639, 46, 4);
    PixelView view(kind, {10, 20});
    ASSERT_TRUE(view.wanted(*f.m));
    const std::string first = view.paint(*f.m, 31, 80);
    EXPECT_EQ(first.rfind("\x1b[?25l\x1b[0;40m\x1b[2J", 0), 0u) << "cursor hidden, terminal cleared";
    EXPECT_NE(first.find(kind == GraphicsKind::sixel ? "\"1;1;800;600" : "a=T,"), std::string::npos);
    EXPECT_EQ(view.paint(*f.m, 31, 80), "");
    const std::string removed = view.remove();
    EXPECT_EQ(removed, (kind == GraphicsKind::kitty ? KittyPainter::remove() : "") + "\x1b[0m\x1b[2J");
    EXPECT_EQ(view.remove(), "");
    EXPECT_EQ(view.paint(*f.m, 31, 80).rfind("\x1b[?25l\x1b[0;40m\x1b[2J", 0), 0u);
    view.invalidate();
    EXPECT_NE(view.paint(*f.m, 31, 80).find("\x1b[2J"), std::string::npos);
    f.mode(3);
    EXPECT_FALSE(view.wanted(*f.m));
  }
  Fixture f;
  EXPECT_FALSE(PixelView(GraphicsKind::cells, {10, 20}).wanted(*f.m));
}

TEST(PixelView, ImageFittedToSmallTerminals) {
  struct Case {
    GraphicsKind kind;
    int rows;
    const char* placed;
  };
  // Sixel: 10x20 cells, the last row free up to 30 rows; kitty covers the rows there are.
  const Case cases[] = {{GraphicsKind::sixel, 24, "\"1;1;800;460"}, {GraphicsKind::sixel, 30, "\"1;1;800;580"},
                        {GraphicsKind::sixel, 40, "\"1;1;800;600"}, {GraphicsKind::kitty, 24, "c=80,r=24"},
                        {GraphicsKind::kitty, 30, "c=80,r=30"}};
  for (const auto& c : cases) {
    Fixture f;
    PixelView view(c.kind, {10, 20});
    EXPECT_NE(view.paint(*f.m, c.rows, 80).find(c.placed), std::string::npos) << c.rows << " " << c.placed;
  }
}

TEST(PixelView, CellsOfA24RowTerminalFollowTheCursorInMode12hOnly) {
  Fixture f;
  for (int i = 0; i < 28; ++i) f.m->teletype("line " + std::to_string(i) + "\r\n");
  const TermFrame cells = cells_for_terminal(*f.m, 24, 80);
  ASSERT_EQ(cells.rows, 24);
  EXPECT_EQ(cells.at(23, 0).glyph, U' ');  // the cursor's row, after the last line
  EXPECT_EQ(cells.at(22, 5).glyph, U'2');  // "line 27"
  EXPECT_EQ(cells.at(22, 6).glyph, U'7');
  f.mode(3);
  const TermFrame text = cells_for_terminal(*f.m, 24, 80);
  EXPECT_EQ(text.rows, 24);
  EXPECT_EQ(text.at(23, 0).glyph, U'8');  // the size notice of a text mode screen: "80x25 needed..."
}

TEST(PixelView, MouseLandsOnTheScreenCellShownUnderThePointer) {
  struct Case {
    GraphicsKind kind;
    int rows, cols, row, col;  // terminal size, pointer cell (1-based)
    int screen_row, screen_col;  // the screen cell reported (0-based)
  };
  // The cursor ends on screen row 28: 24 cell rows show rows 0-2 and 8-28.
  const Case cases[] = {
      {GraphicsKind::cells, 30, 80, 12, 7, 11, 6},  {GraphicsKind::cells, 24, 80, 2, 1, 1, 0},
      {GraphicsKind::cells, 24, 80, 4, 1, 8, 0},    {GraphicsKind::cells, 24, 80, 24, 80, 28, 79},
      {GraphicsKind::kitty, 30, 80, 30, 80, 29, 79}, {GraphicsKind::kitty, 24, 80, 1, 1, 0, 0},
      {GraphicsKind::kitty, 24, 80, 24, 80, 29, 79}, {GraphicsKind::kitty, 24, 80, 12, 40, 14, 39},
      {GraphicsKind::kitty, 24, 40, 12, 40, 14, 79}, {GraphicsKind::sixel, 24, 80, 23, 1, 29, 0},
      {GraphicsKind::sixel, 40, 80, 35, 1, 29, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    for (int i = 0; i < 28; ++i) f.m->teletype("line\r\n");
    const PixelView view(c.kind, {10, 20});
    MouseEvent e;
    e.row = c.row;
    e.column = c.col;
    e.buttons = 1;
    const MouseReport r = view.mouse_report_for(*f.m, e, c.rows, c.cols);
    EXPECT_EQ(r.y, c.screen_row * 16) << static_cast<int>(c.kind) << " " << c.rows << " row " << c.row;
    EXPECT_EQ(r.x, c.screen_col * 8) << static_cast<int>(c.kind) << " " << c.rows << " col " << c.col;
    EXPECT_EQ(r.buttons, 1);
  }
}

}  // namespace
}  // namespace vpc
