// Kit windows on the virtual PC: the drawn box and shadow, exact restore, title positions,
// frame types, the stack limit and the error codes.
#include <gtest/gtest.h>

#include <memory>

#include "platform/host/headless.h"
#include "tests/support/kit_pc.h"
#include "uikit/screen.h"
#include "uikit/windows.h"

using namespace vpc;

namespace {

// Runs each window test on a fresh virtual PC whose screen is filled with a known pattern, so that
// drawing and restoring can be checked cell by cell. A typical test takes a snapshot, opens
// windows, checks the cells, closes the windows in reverse order and compares the screen with the
// snapshot. The pattern's characters run from 33 to 232, so a space found on the screen was put
// there by the window code. Window count and error code live in the kit state and carry over from
// call to call within a test.
struct Pc : testsupport::KitPc {
  Pc() {
    // A screen where every cell differs, so that a restore shows any misplaced cell.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        kit::write_cell(*k, r, c, static_cast<uint16_t>(((r * 7 + c) & 0xFF) << 8 | ((r * 80 + c) % 200 + 33)));
  }
  // Cells are stored row by row from 1-based coordinates, so row r, column c is at index (r - 1) *
  // 80 + c - 1.
  std::vector<uint16_t> snapshot() {
    std::vector<uint16_t> cells;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) cells.push_back(kit::read_cell(*k, r, c));
    return cells;
  }
  uint8_t ch(int r, int c) { return screen_char(*m, r, c); }
  uint8_t at(int r, int c) { return screen_attr(*m, r, c); }
};

}  // namespace

TEST(Windows, SearchBoxCellsShadowAndExactRestore) {
  Pc pc;
  const auto before = pc.snapshot();
  // Row 12, column 25, height 3, width 30: the box ends at row 12 + 3 - 1 = 14 and column 25 + 30
  // - 1 = 54.
  kit::openwindow(*pc.k, 12, 25, 3, 30, 0x70, 1, 2);
  EXPECT_EQ(pc.k->window_count, 1);
  EXPECT_EQ(pc.ch(12, 25), 0xDA);
  EXPECT_EQ(pc.ch(12, 54), 0xBF);
  EXPECT_EQ(pc.ch(14, 25), 0xC0);
  EXPECT_EQ(pc.ch(14, 54), 0xD9);
  for (int c = 26; c <= 53; ++c) {
    EXPECT_EQ(pc.ch(12, c), 0xC4) << c;
    EXPECT_EQ(pc.ch(14, c), 0xC4) << c;
    EXPECT_EQ(pc.ch(13, c), ' ') << c;
    EXPECT_EQ(pc.at(13, c), 0x70) << c;
  }
  EXPECT_EQ(pc.ch(13, 25), 0xB3);
  EXPECT_EQ(pc.ch(13, 54), 0xB3);
  // The shadow recolours only attributes: columns 55-56 of rows 13-15 and row 15, 27-56.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool box = r >= 12 && r <= 14 && c >= 25 && c <= 54;
      // The shadow starts one row down and two columns in, so cells such as (12, 55) and (15, 26)
      // must keep their old value.
      const bool shadow = (r >= 13 && r <= 15 && (c == 55 || c == 56)) || (r == 15 && c >= 27 && c <= 56);
      const uint16_t old = before[(r - 1) * 80 + c - 1];
      if (box) continue;
      if (shadow) {
        EXPECT_EQ(pc.at(r, c), 0x07) << r << "," << c;
        EXPECT_EQ(pc.ch(r, c), old & 0xFF) << r << "," << c;
      } else {
        EXPECT_EQ(kit::read_cell(*pc.k, r, c), old) << r << "," << c;
      }
    }
  }
  kit::closewindow(*pc.k);
  EXPECT_EQ(pc.snapshot(), before);
  EXPECT_EQ(pc.k->window_count, 0);
  EXPECT_EQ(kit::kiterror(*pc.k), 0);
}

TEST(Windows, ShadowKindOneOnTheLeftAndNestedRestore) {
  Pc pc;
  const auto before = pc.snapshot();
  kit::openwindow(*pc.k, 5, 10, 4, 12, 0x1F, 2, 1);
  EXPECT_EQ(pc.ch(5, 10), 0xC9);
  EXPECT_EQ(pc.ch(8, 21), 0xBC);
  for (int r = 6; r <= 9; ++r) {
    EXPECT_EQ(pc.at(r, 8), 0x07);
    EXPECT_EQ(pc.at(r, 9), 0x07);
  }
  for (int c = 8; c <= 19; ++c) EXPECT_EQ(pc.at(9, c), 0x07) << c;
  // The bottom shadow stops two columns short of the right edge at 21. The pattern's attribute
  // here is 9 * 7 + 20 = 83, so 0x07 could only come from a shadow that is too long.
  EXPECT_NE(pc.at(9, 20), 0x07);
  const auto middle = pc.snapshot();
  // This box covers rows 7-11 and columns 15-34, overlapping the first window's frame and shadow.
  // Closing it must bring back those drawn cells, not the original pattern.
  kit::openwindow(*pc.k, 7, 15, 5, 20, 0x4E, 5, 2);
  kit::closewindow(*pc.k);
  EXPECT_EQ(pc.snapshot(), middle);
  kit::closewindow(*pc.k);
  EXPECT_EQ(pc.snapshot(), before);
}

TEST(Windows, FrameTypes) {
  struct Case {
    int type;
    uint8_t tl, tr, l, r, bl, br, top, bottom;
  };
  // Out-of-range types take the nearest end: -3 looks like 0, and 40 looks like 9.
  const Case cases[] = {
      {-3, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, {0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
      {1, 0xDA, 0xBF, 0xB3, 0xB3, 0xC0, 0xD9, 0xC4, 0xC4},  {2, 0xC9, 0xBB, 0xBA, 0xBA, 0xC8, 0xBC, 0xCD, 0xCD},
      {3, 0xD6, 0xB7, 0xBA, 0xBA, 0xD3, 0xBD, 0xC4, 0xC4},  {4, 0xD5, 0xB8, 0xB3, 0xB3, 0xD4, 0xBE, 0xCD, 0xCD},
      {5, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDC},  {6, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
      {7, 0x5F, 0x5F, 0x20, 0x20, 0x5F, 0x5F, 0x5F, 0x5F},  {8, 0xD6, 0xBF, 0xBA, 0xB3, 0xC8, 0xBE, 0xC4, 0xCD},
      {9, 0xDA, 0xB7, 0xB3, 0xBA, 0xD4, 0xBC, 0xC4, 0xCD},  {40, 0xDA, 0xB7, 0xB3, 0xBA, 0xD4, 0xBC, 0xC4, 0xCD},
  };
  for (const auto& c : cases) {
    Pc pc;
    kit::openwindow(*pc.k, 3, 3, 4, 6, 0x70, c.type, 0);
    const uint8_t got[8] = {pc.ch(3, 3), pc.ch(3, 8), pc.ch(4, 3), pc.ch(4, 8),
                            pc.ch(6, 3), pc.ch(6, 8), pc.ch(3, 5), pc.ch(6, 5)};
    const uint8_t want[8] = {c.tl, c.tr, c.l, c.r, c.bl, c.br, c.top, c.bottom};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "type " << c.type << " slot " << i;
    EXPECT_EQ(pc.ch(5, 5), ' ');
  }
}

TEST(Windows, TitlePositions) {
  Pc pc;
  kit::openwindow(*pc.k, 12, 25, 3, 30, 0x70, 1, 2);
  kit::wintitle(*pc.k, 1, "Textmuster:", 0x70);
  // The string index is 0-based, so 26 means column 27, two cells right of the box's left edge.
  EXPECT_EQ(screen_row_text(*pc.m, 12).substr(26, 11), "Textmuster:");
  EXPECT_EQ(pc.ch(12, 26), 0xC4);
  EXPECT_EQ(pc.ch(12, 38), 0xC4);
  kit::wintitle(*pc.k, 6, "ESC=Abbrechen", 0x70);
  EXPECT_EQ(screen_row_text(*pc.m, 14).substr(39, 13), "ESC=Abbrechen");
  EXPECT_EQ(pc.ch(14, 53), 0xC4);
  // Centred at 25 + 15 - 5 = 35, this title overwrites the end of the first one, which is why each
  // title is checked before the next is written.
  kit::wintitle(*pc.k, 2, "0123456789", 0x1E);
  EXPECT_EQ(screen_row_text(*pc.m, 12).substr(34, 10), "0123456789");
  EXPECT_EQ(pc.at(12, 35), 0x1E);
  kit::wintitle(*pc.k, 3, "abc", 0x70);  // 25 + 30 - 2 - 3 = 50: ends two cells before the right edge
  EXPECT_EQ(screen_row_text(*pc.m, 12).substr(49, 3), "abc");
  kit::wintitle(*pc.k, 4, "de", 0x70);
  EXPECT_EQ(screen_row_text(*pc.m, 14).substr(26, 2), "de");
  kit::wintitle(*pc.k, 5, "fgh", 0x70);  // 25 + 15 - 1 = 39
  EXPECT_EQ(screen_row_text(*pc.m, 14).substr(38, 3), "fgh");
  EXPECT_EQ(kit::kiterror(*pc.k), 0);
}

TEST(Windows, StackLimitAndErrorsLeaveScreenAlone) {
  Pc pc;
  const auto before = pc.snapshot();
  kit::wintitle(*pc.k, 1, "x", 0x70);
  EXPECT_EQ(kit::kiterror(*pc.k), 1);
  EXPECT_EQ(pc.snapshot(), before);
  // With no window open this fails too, and its code replaces the earlier 1.
  kit::closewindow(*pc.k);
  EXPECT_EQ(kit::kiterror(*pc.k), 3);

  std::vector<std::vector<uint16_t>> under;
  for (int i = 0; i < 50; ++i) {
    under.push_back(pc.snapshot());
    // The attribute runs from 0x10 to 0x41 and is never 0, which would suppress drawing.
    // Neighbouring windows overlap, so each close depends on what the one below had drawn.
    kit::openwindow(*pc.k, 1 + i % 20, 1 + i, 5, 10, 0x10 + i, i % 10, i % 3);
  }
  EXPECT_EQ(pc.k->window_count, 50);
  const auto top = pc.snapshot();
  kit::openwindow(*pc.k, 2, 2, 5, 5, 0x70, 1, 2);  // the 51st
  EXPECT_EQ(kit::kiterror(*pc.k), 2);
  EXPECT_EQ(pc.k->window_count, 50);
  EXPECT_EQ(pc.snapshot(), top);
  // Last opened, first closed: under[49] is the screen just before the 50th window.
  for (int i = 49; i >= 0; --i) {
    kit::closewindow(*pc.k);
    EXPECT_EQ(pc.snapshot(), under[i]) << "window " << i;
  }
  EXPECT_EQ(kit::kiterror(*pc.k), 2);  // never cleared by the operations
}

TEST(Windows, AttributeZeroSavesWithoutDrawing) {
  Pc pc;
  const auto before = pc.snapshot();
  kit::openwindow(*pc.k, 4, 4, 6, 20, 0, 1, 2);
  EXPECT_EQ(pc.k->window_count, 1);
  EXPECT_EQ(pc.snapshot(), before);
  // The text lies inside the saved area, so closing removes it although the window itself drew
  // nothing.
  kit::printat(*pc.k, 5, 5, "scribble", 0x4E);
  kit::closewindow(*pc.k);
  EXPECT_EQ(pc.snapshot(), before);
}

TEST(Windows, EdgesOfTheScreenAreNotOverrun) {
  Pc pc;
  const auto before = pc.snapshot();
  // Shadow kind 1 at column 1 and a box reaching past the bottom right corner: nothing wraps
  // onto another row, and closing restores every cell.
  kit::openwindow(*pc.k, 3, 1, 4, 10, 0x70, 1, 1);
  // In screen memory, column 0 of row 4 is column 80 of row 3, and column -1 of row 5 is column 79
  // of row 4. An unclipped left shadow would land on these two cells.
  EXPECT_EQ(kit::read_cell(*pc.k, 3, 80), before[2 * 80 + 79]);
  EXPECT_EQ(kit::read_cell(*pc.k, 4, 79), before[3 * 80 + 78]);
  kit::openwindow(*pc.k, 23, 75, 5, 10, 0x70, 2, 2);
  EXPECT_EQ(pc.ch(23, 75), 0xC9);
  // Column 81 of row 23 would be this cell, so it shows whether the box's right part wrapped.
  EXPECT_EQ(kit::read_cell(*pc.k, 24, 1), before[23 * 80]);
  kit::wintitle(*pc.k, 6, "a long title", 0x70);  // bottom row lies below the screen
  kit::closewindow(*pc.k);
  kit::closewindow(*pc.k);
  EXPECT_EQ(pc.snapshot(), before);
}
