// Golden screens of the viewer: the start-up screen (title bar, shadow, page, scroll column,
// both legend rows with every character and attribute), the search box, the print dialog and
// the info box.
#include <string>

#include "pagora/layout.h"
#include "tests/pagora/viewer.h"
#include "uikit/keyboard.h"

using namespace viewer;

namespace {

// An 80-cell attribute row: `base` everywhere, `high` on the given 1-based column ranges.
std::vector<uint8_t> attr_row(uint8_t base, uint8_t high, std::initializer_list<std::pair<int, int>> ranges) {
  // Both ends of a range are inclusive and 1-based, so {12, 12} raises one cell, stored at index
  // 11. Ranges must stay within 1 to 80, since the index is not checked.
  std::vector<uint8_t> row(80, base);
  for (auto [from, to] : ranges)
    for (int c = from; c <= to; ++c) row[static_cast<size_t>(c - 1)] = high;
  return row;
}

// Compares a full screen row, characters first and then attributes, with 1-based rows and columns.
// `attrs` must hold 80 entries. The length assertion leaves only this helper, so the calling test
// carries on after it fails.
void expect_row(const Viewer& v, int r, const std::string& text, const std::vector<uint8_t>& attrs) {
  ASSERT_EQ(text.size(), 80u);
  EXPECT_EQ(v.row(r), text) << "row " << r << "\n" << v.dump();
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(v.attr(r, c), attrs[static_cast<size_t>(c - 1)]) << "row " << r << " col " << c;
}

// Column positions matter here, because the highlight ranges in expect_legend are counted against
// this text: the leading blank puts \x19 in column 2, and "POS1" falls in columns 33 to 36.
const std::string kLegend24 =
    " \x19=runter  \x18=hoch  Leer=marki.  POS1=Textanf.  ENDE=Textende  ESC=Ende  F1=Info ";
const std::string kLegend25 =
    " F2=such  F5=w-suchen  Bild\x19=S. runter  Bild\x18=Seite hoch  -=entmark. F9=Drucken ";

void expect_legend(const Viewer& v) {
  expect_row(v, 24, kLegend24, attr_row(0x47, 0x4F, {{2, 2}, {12, 12}, {20, 23}, {33, 36}, {48, 51}, {63, 65}, {73, 74}}));
  expect_row(v, 25, kLegend25, attr_row(0x47, 0x4F, {{2, 3}, {11, 12}, {24, 28}, {41, 45}, {59, 59}, {70, 71}}));
}

}  // namespace

TEST(Screens, StartUp) {
  Viewer v;
  std::string text = numbered(30);
  // The added line makes 31 lines in all, which is the count expected in the title bar.
  text = "a\tb\x01z\r\n" + text;  // control characters show as their glyphs
  std::vector<std::string> at_start(25);
  std::vector<std::vector<uint8_t>> attrs_at_start(25);
  // The hook has to be registered before run_file, as the later repaint of row 1 replaces what it
  // captures. It fills locals by reference, indexed by screen row, so entry 0 stays unused.
  v.host.at(0, [&](vpc::Machine& m) {
    for (int r = 1; r <= 2; ++r) {
      at_start[r] = screen_row_text(m, r);
      for (int c = 1; c <= 80; ++c) attrs_at_start[r].push_back(screen_attr(m, r, c));
    }
  });
  v.run_file(text);
  // True only when the viewer was still waiting for input as the script ran out. A normal return
  // from the viewer would leave it false.
  ASSERT_TRUE(v.script_ended);

  // Before the first pass of the command loop: "Zeilen:" and the count from column 35.
  std::string title = "  PAGORA V. 1.0";
  // Padding to 34 characters makes the next text begin in column 35. Likewise 62 puts
  // "Freeware-Ausgabe" in column 63, and the closing \xDC lands in column 80.
  title.resize(34, ' ');
  title += "Zeilen: 31 ";
  title.resize(62, ' ');
  title += "Freeware-Ausgabe \xDC";
  EXPECT_EQ(at_start[1], title);
  for (int c = 1; c <= 79; ++c) EXPECT_EQ(attrs_at_start[1][c - 1], 0x30) << c;
  EXPECT_EQ(attrs_at_start[1][79], 0x08);
  EXPECT_EQ(at_start[2], " " + std::string(79, '\xDF'));
  EXPECT_EQ(attrs_at_start[2][0], 0x07);
  for (int c = 2; c <= 80; ++c) EXPECT_EQ(attrs_at_start[2][c - 1], 0x08) << c;

  // After it: the status from column 34 covers the count completely.
  title = "  PAGORA V. 1.0";
  title.resize(33, ' ');
  // "Zeilen: 31 " filled columns 35 to 45. The status starts one column earlier and runs through
  // column 53 with its trailing blanks, so nothing of the count may remain.
  title += "Zeile: 1 / 31       ";
  title.resize(62, ' ');
  title += "Freeware-Ausgabe \xDC";
  expect_row(v, 1, title, attr_row(0x30, 0x08, {{80, 80}}));
  expect_row(v, 2, " " + std::string(79, '\xDF'), attr_row(0x08, 0x07, {{1, 1}}));

  // The page: row 3 is the current line; column 79 stays black; the scroll column.
  std::string first = " a\tb\x01z";
  first.resize(78, ' ');
  EXPECT_EQ(v.cells(3, 1, 78), first);
  for (int c = 1; c <= 78; ++c) EXPECT_EQ(v.attr(3, c), 0x74) << c;
  for (int r = 4; r <= 23; ++r) {
    std::string want = " line " + std::to_string(r - 3);
    want.resize(78, ' ');
    EXPECT_EQ(v.cells(r, 1, 78), want) << r;
    for (int c = 1; c <= 78; ++c) ASSERT_EQ(v.attr(r, c), 0x17) << r << "," << c;
  }
  for (int r = 3; r <= 23; ++r) {
    EXPECT_EQ(v.ch(r, 79), ' ') << r;
    EXPECT_EQ(v.attr(r, 79), 0x07) << r;
    // The column splits into rows 3 to 12 for up and 14 to 23 for down, ten each, with row 13 as a
    // blank gap between them.
    const bool up = r <= 12, gap = r == 13;
    EXPECT_EQ(v.ch(r, 80), gap ? ' ' : (up ? 30 : 31)) << r;
    EXPECT_EQ(v.attr(r, 80), gap ? 0x07 : 0x71) << r;
  }
  expect_legend(v);
}

// Each legend label is exactly the mouse target of its command: the columns a left button
// hits are the label's text on the screen, and the scroll column's halves answer both buttons.
TEST(Screens, MouseTargetsAreTheLegendLabels) {
  using T = pagora::MouseTarget;
  Viewer v;
  v.run_file(numbered(30));
  const struct {
    T target;
    int row;
    std::string label;
  } labels[] = {
      {T::down, 24, "\x19=runter"},         {T::up, 24, "\x18=hoch"},
      {T::mark, 24, "Leer=marki."},         {T::home, 24, "POS1=Textanf."},
      {T::end, 24, "ENDE=Textende"},        {T::quit, 24, "ESC=Ende"},
      {T::info, 24, "F1=Info"},             {T::search, 25, "F2=such"},
      {T::search_again, 25, "F5=w-suchen"}, {T::page_down, 25, "Bild\x19=S. runter"},
      {T::page_up, 25, "Bild\x18=Seite hoch"}, {T::unmark_all, 25, "-=entmark"},
      {T::print, 25, "F9=Drucken"},
  };
  // Every column of the row is probed, so a target that is too wide, too narrow or split changes
  // the collected text. For F1=Info the hits must be exactly columns 73 to 79. The unmark label
  // ends before its full stop, so column 68 must not belong to it.
  for (const auto& l : labels) {
    std::string hit;
    for (int col = 1; col <= 80; ++col)
      if (pagora::mouse_target(true, false, l.row, col) == l.target) hit += static_cast<char>(v.ch(l.row, col));
    EXPECT_EQ(hit, l.label) << "row " << l.row;
  }
  for (int row = 3; row <= 23; ++row) {
    const T upper = row <= 12 ? T::up : row >= 14 ? T::down : T::none;
    // The right button reverses the halves: it moves down in the upper one and up in the lower
    // one. Row 13 gives nothing for either button.
    const T lower = row <= 12 ? T::down : row >= 14 ? T::up : T::none;
    EXPECT_EQ(pagora::mouse_target(true, false, row, 80), upper) << row;
    EXPECT_EQ(pagora::mouse_target(false, true, row, 79), lower) << row;
    EXPECT_EQ(pagora::mouse_target(true, true, row, 79), upper) << row;  // the left button is looked at first
    EXPECT_EQ(pagora::mouse_target(true, false, row, 78), T::row_click) << row;
    EXPECT_EQ(pagora::mouse_target(false, true, row, 78), T::none) << row;
  }
}

TEST(Screens, SearchBox) {
  Viewer v;
  // Each key word carries the scan code in its high byte and the character in its low byte, so 'a'
  // is sent as 0x1E61.
  v.host.keys({key::kF2, 'a' | 0x1E00, 'b' | 0x3000});
  v.run_file(numbered(30));
  ASSERT_TRUE(v.script_ended);  // waiting in the field
  expect_row(v, 24, std::string(80, ' '), std::vector<uint8_t>(80, 0x00));
  expect_row(v, 25, std::string(33, ' ') + "ESC=Abbrechen" + std::string(34, ' '), std::vector<uint8_t>(80, 0x47));
  std::string top = "\xDA\xC4Textmuster:";
  top.resize(29, '\xC4');
  top += '\xBF';
  EXPECT_EQ(v.cells(12, 25, 30), top);
  // The literal is split after \xB3 because a hex escape would otherwise swallow the following
  // "ab" as further digits. Two typed characters and 26 blanks fill the 28 cells between the
  // borders.
  EXPECT_EQ(v.cells(13, 25, 30), "\xB3" "ab" + std::string(26, ' ') + "\xB3");
  std::string bottom = "\xC0" + std::string(14, '\xC4') + "ESC=Abbrechen\xC4\xD9";
  EXPECT_EQ(v.cells(14, 25, 30), bottom);
  for (int r = 12; r <= 14; ++r)
    for (int c = 25; c <= 54; ++c) EXPECT_EQ(v.attr(r, c), 0x70) << r << "," << c;
  // The shadow: the page's characters stay, in 0x07.
  for (int r = 13; r <= 15; ++r) {
    // The box covers rows 12 to 14 and columns 25 to 54. Its shadow is shifted one row down and
    // two columns right, hence columns 55 and 56 from row 13 on.
    EXPECT_EQ(v.attr(r, 55), 0x07);
    EXPECT_EQ(v.attr(r, 56), 0x07);
  }
  for (int c = 27; c <= 56; ++c) EXPECT_EQ(v.attr(15, c), 0x07) << c;
  // These two cells lie just outside the shadow, left of its bottom row and above its right edge,
  // and must keep the page's attribute.
  EXPECT_EQ(v.attr(15, 26), 0x17);
  EXPECT_EQ(v.attr(12, 55), 0x17);
  // The cursor position is zero-based, unlike the cell readers. "ab" occupies columns 26 and 27 of
  // row 13, so the cursor in column 28 reads as row 12, column 27.
  EXPECT_EQ(v.m->cursor_row(), 12);  // the cursor after "ab"
  EXPECT_EQ(v.m->cursor_col(), 27);
}

TEST(Screens, PrintDialog) {
  Viewer v;
  v.host.keys({key::kF9});
  v.run_file(numbered(30));
  ASSERT_TRUE(v.script_ended);  // polling in the dialog
  expect_row(v, 24, std::string(80, ' '), std::vector<uint8_t>(80, 0x00));
  expect_row(v, 25, "  ESC=Abbrechen             M=Nur markierter Text            K=Kompletter Text  ",
             attr_row(0x47, 0x4F, {{3, 5}, {29, 29}, {62, 62}}));
  EXPECT_EQ(v.cells(10, 15, 50), "\xDA" + std::string(48, '\xC4') + "\xBF");
  EXPECT_EQ(v.cells(11, 15, 50), "\xB3" + std::string(9, ' ') + "Soll Text ausgedruckt werden ?" + std::string(9, ' ') + "\xB3");
  EXPECT_EQ(v.cells(12, 15, 50), "\xB3" + std::string(48, ' ') + "\xB3");
  EXPECT_EQ(v.cells(13, 15, 50),
            "\xB3  Abbrechen \xDC    Nur mark. Text \xDC    Komplett \xDC \xB3");
  // Each bar is as wide as its button but begins one column further right: the first button spans
  // columns 17 to 27, its bar columns 18 to 28.
  EXPECT_EQ(v.cells(14, 15, 50),
            "\xB3  " + std::string(11, '\xDF') + "    " + std::string(16, '\xDF') + "    " + std::string(10, '\xDF') + " \xB3");
  EXPECT_EQ(v.cells(15, 15, 50), "\xC0" + std::string(48, '\xC4') + "\xD9");
  // The ranges are the three button faces, including the blank on either side of each caption. The
  // loop then overrides single cells: the shadow edge right of each face, and the hot letters.
  const auto row13 = attr_row(0x70, 0x2E, {{17, 27}, {32, 47}, {52, 61}});
  for (int c = 15; c <= 64; ++c) {
    uint8_t want = row13[static_cast<size_t>(c - 1)];
    if (c == 28 || c == 48 || c == 62) want = 0x78;
    if (c == 18 || c == 37 || c == 53) want = 0x20;  // the hot letters A, m, K
    EXPECT_EQ(v.attr(13, c), want) << c;
  }
  // The shadow attribute runs unbroken from column 17 to 62, including the blank gaps between the
  // bars.
  for (int c = 17; c <= 62; ++c) EXPECT_EQ(v.attr(14, c), 0x78) << c;
  EXPECT_EQ(v.attr(14, 16), 0x70);
  // The script holds a key and no mouse event, so this position does not come from scripted
  // movement.
  EXPECT_EQ(v.m->mouse_x(), 326);
  EXPECT_EQ(v.m->mouse_y(), 110);
  EXPECT_TRUE(v.m->mouse_pointer_shown());
}

TEST(Screens, InfoBox) {
  Viewer v;
  v.host.keys({key::kF1});
  v.run_file(numbered(30));
  ASSERT_TRUE(v.script_ended);  // waiting for a key
  expect_row(v, 25, std::string(35, ' ') + "-  Taste  -" + std::string(34, ' '), std::vector<uint8_t>(80, 0x47));
  // Each string must be exactly 61 characters to fit between the borders of the 63-column box.
  // "\x81" stands apart from "ber" because b and e are hex digits and would extend the escape.
  const char* help[6] = {
      "Alle Befehle k\x94nnen  \x81" "ber die Maus durch anklicken am unteren",
      "oder rechten Bildschirmrand angew\x84hlt werden.Beim Suchen (F2)",
      "oder Weitersuchen (F5)  wird immer ab der aktuellen Zeile mit",
      "der Suche begonnen.  Soll der ganze Text abgesucht werden, so",
      "springen Sie mit der  POS1-Taste erst an den  Textanfang. Auf",
      "Klein-  oder  Gro\xE1schrift  braucht nicht  geachtet zu werden.",
  };
  EXPECT_EQ(v.cells(6, 9, 63), "\xDA" + std::string(61, '\xC4') + "\xBF");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v.cells(7 + i, 9, 63), "\xB3" + std::string(help[i]) + "\xB3") << i;
  EXPECT_EQ(v.cells(13, 10, 61), std::string(61, ' '));
  // Rows 14 to 17 are compared from column 27 for the length of each text only. Their remaining
  // cells are covered by the attribute check alone.
  EXPECT_EQ(v.cells(14, 27, 18), "     PAGORA V. 1.0");
  EXPECT_EQ(v.cells(15, 27, 13), "Freie Ausgabe");
  EXPECT_EQ(v.cells(16, 27, 30), "Weitergabe und Nutzung erlaubt");
  EXPECT_EQ(v.cells(17, 27, 25), "Alle Angaben ohne Gewaehr");
  EXPECT_EQ(v.cells(18, 9, 63), "\xC0" + std::string(48, '\xC4') + "Taste=weiter\xC4\xD9");
  for (int r = 6; r <= 18; ++r)
    for (int c = 9; c <= 71; ++c) ASSERT_EQ(v.attr(r, c), 0x70) << r << "," << c;
  // The shadow's right edge starts one row below the top of the box and ends one row below its
  // bottom, so rows 7 to 19 against the box's 6 to 18.
  for (int r = 7; r <= 19; ++r) EXPECT_EQ(v.attr(r, 72), 0x07) << r;
}
