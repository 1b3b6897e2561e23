// The viewer's behaviour on the headless virtual PC: loading and the early endings,
// navigation and marks by key and mouse, the search, printing with printer faults and the
// restart, the info box and quitting.
#include <algorithm>
#include <string>

#include "tests/pagora/viewer.h"

using namespace viewer;

namespace {

uint16_t ch(char c) { return key_word_for_char(static_cast<uint8_t>(c)); }

std::string padded(std::string s, size_t n = 78) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

// ---- loading ----

static std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(Loading, LineRulesAndFill) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> rows;  // display lines expected on rows 3, 4, ...
    int count;
  };
  const Case cases[] = {
      {"empty file", "", {padded(" "), padded(" ")}, 21},
      {"tab is one character", "\tabc\r\n", {padded(" \tabc"), padded(" ")}, 21},
      {"lone LF is a character", "a\nb\nc", {padded(" a\nb\nc"), padded(" ")}, 21},
      {"CR alone ends a line", "a\rb\r\n\r\nc", {padded(" a"), padded(" b"), padded(" "), padded(" c")}, 21},
      {"Ctrl-Z ends the text", "one\r\ntwo\x1Athree\r\nfour\r\n", {padded(" one"), padded(" two"), padded(" ")}, 21},
      {"long line cut to 77", std::string(100, 'x') + "\r\nnext", {" " + std::string(77, 'x'), padded(" next")}, 21},
      {"line without CR of 70000", std::string(70000, 'y'), {" " + std::string(77, 'y'), padded(" ")}, 21},
      {"30 lines", numbered(30), {padded(" line 1"), padded(" line 2")}, 30},
      // Lines that end at or across the 64 KiB steps in which the file is read.
      {"CR LF across 64 KiB", std::string(65535, 'a') + "\r\nnext", {" " + std::string(77, 'a'), padded(" next")}, 21},
      {"CR at 64 KiB, no LF", std::string(65535, 'c') + "\rd\r\n", {" " + std::string(77, 'c'), padded(" d")}, 21},
      {"Ctrl-Z at 64 KiB", std::string(65536, 'b') + "\x1A" + "after\r\n", {" " + std::string(77, 'b'), padded(" ")}, 21},
      {"lines of 3, 4, 16, 17 and 32", "abc\r\nabcd\r\n" + std::string(16, 'p') + "\r\n" + std::string(17, 'q') + "\r\n" + std::string(32, 'r'),
       {padded(" abc"), padded(" abcd"), padded(" " + std::string(16, 'p')), padded(" " + std::string(17, 'q')),
        padded(" " + std::string(32, 'r'))}, 21},
      // Line ends near and beyond the first 128 bytes of what is read ahead.
      {"CR at 127, 128 and 129", std::string(127, 'e') + "\r\n" + std::string(128, 'f') + "\r\n" + std::string(129, 'g') + "\r\nh",
       {" " + std::string(77, 'e'), " " + std::string(77, 'f'), " " + std::string(77, 'g'), padded(" h")}, 21},
      {"Ctrl-Z beyond 128, before a CR", std::string(130, 'k') + "\x1A" + "kk\r\nlost\r\n", {" " + std::string(77, 'k'), padded(" ")}, 21},
      {"Ctrl-Z after a CR beyond 128", std::string(140, 'm') + "\r\n\x1A" + "lost\r\n", {" " + std::string(77, 'm'), padded(" ")}, 21},
      {"short lines across 64 KiB", repeated(std::string(15, 'z') + "\r\n", 4000), {padded(" " + std::string(15, 'z'))}, 4000},
  };
  for (const auto& c : cases) {
    Viewer v;
    v.run_file(c.text);
    ASSERT_TRUE(v.script_ended) << c.what;
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(v.cells(3 + static_cast<int>(i), 1, 78), c.rows[i]) << c.what;
    EXPECT_EQ(v.status_text(), status_of(1, c.count)) << c.what;
  }
}

TEST(Loading, FiveThousandLinesLoadAndOneMoreIsTooLong) {
  {
    Viewer v;
    v.host.key(key::kEnd);
    v.run_file(numbered(5000));
    EXPECT_EQ(v.status_text(), status_of(5000, 5000));
    EXPECT_EQ(v.line_on(23), 5000);
  }
  {
    Viewer v;
    EXPECT_EQ(v.run_file(numbered(5001)), 1);
    EXPECT_EQ(v.row(3), std::string(28, ' ') + padded("Die Datei ist zu lang !", 52));
    for (int r : {1, 2, 4, 5, 6}) EXPECT_EQ(v.row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(v.attr(3, 29), 0x07);
    EXPECT_EQ(v.m->cursor_row(), 6);  // three empty lines after the message
  }
}

TEST(Loading, MarkingALongLineKeepsSeventySixCharacters) {
  Viewer v;
  std::string source;
  for (int i = 0; i < 100; ++i) source += static_cast<char>('A' + i % 26);
  v.host.keys({ch(' '), key::kUp, ch('-')});
  std::vector<std::string> seen;
  v.host.at(0, [&](Machine& m) { seen.push_back(screen_row_text(m, 3).substr(0, 78)); });
  v.run_file(source + "\r\n");
  ASSERT_TRUE(v.script_ended);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], " " + source.substr(0, 77));
  EXPECT_EQ(v.cells(3, 1, 78), " " + source.substr(0, 76) + " ");  // unmarked: a blank in 78
}

TEST(Loading, CommandTail) {
  {
    Viewer v;  // NOTES.TXT x 40 on 50 lines: the offset is limited to 29
    v.file("NOTES.TXT", numbered(50));
    v.run({"NOTES.TXT", "x", "40"});
    EXPECT_EQ(v.line_on(3), 30);
    EXPECT_EQ(v.line_on(23), 50);
    EXPECT_EQ(v.bar_line(), 30);
    EXPECT_EQ(v.status_text(), status_of(30, 50));
  }
  {
    Viewer v;  // two blanks: the number is the third word
    v.file("NOTES.TXT", numbered(50));
    v.run({"NOTES.TXT", "", "5"});
    EXPECT_EQ(v.line_on(3), 6);
  }
  {
    Viewer v;  // a negative offset counts as 0
    v.file("NOTES.TXT", numbered(50));
    v.run({"NOTES.TXT", "x", "-5"});
    EXPECT_EQ(v.line_on(3), 1);
  }
  {
    Viewer v;  // a blank at the end of the tail stays part of the file name
    v.file("notes.txt", "without blank\r\n");
    v.file("notes.txt ", "with blank\r\n");
    v.run({"NOTES.TXT", ""});
    EXPECT_EQ(v.cells(3, 1, 12), " with blank ");
  }
}

TEST(Loading, AFileNamedByAPathLongerThanTheCommandTailOpens) {
  // 300 characters of DOS path: the line reaches the viewer through CMDLINE, and the existence
  // test takes the whole name.
  Viewer v;
  std::string dir = "work";
  while (dir.size() < 280) dir += "/" + std::string(40, 'd');
  v.dir.mkdir(dir);
  v.dir.write(dir + "/notes.txt", numbered(30));
  std::string dos = "C:\\" + dir + "\\NOTES.TXT";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  ASSERT_GE(dos.size(), 300u);
  v.run({dos, "x", "5"});
  ASSERT_TRUE(v.script_ended) << v.dump();
  EXPECT_EQ(v.line_on(3), 6);
  EXPECT_EQ(v.status_text(), status_of(6, 30));
}

TEST(Loading, EarlyEndings) {
  {
    Viewer v;
    EXPECT_EQ(v.run({}), 1);
    EXPECT_EQ(v.cells(4, 23, 30), "This program requires VORELDA.");
  }
  {
    Viewer v;
    EXPECT_EQ(v.run({"MISSING.TXT"}), 1);
    EXPECT_EQ(v.cells(4, 30, 21), "Datei nicht gefunden!");
  }
  {
    // A directory exists for the existence test but cannot be read: a message and status 1,
    // never the restart loop.
    Viewer v;
    v.dir.mkdir("work/SUBDIR");
    EXPECT_EQ(v.run({"SUBDIR"}), 1);
    EXPECT_FALSE(v.script_ended);
    EXPECT_EQ(v.cells(4, 25, 32), "Datei kann nicht gelesen werden!");
  }
}

// ---- navigation and marks ----

TEST(Navigation, Keys) {
  struct Case {
    const char* what;
    int lines;
    std::vector<uint16_t> keys;
    int current, top_line;  // the current line and the line on row 3
  };
  const Case cases[] = {
      {"Up on line 1", 30, {key::kUp}, 1, 1},
      {"Down twice", 30, {key::kDown, key::kDown}, 3, 1},
      {"Down on the last line", 21, {key::kEnd, key::kDown}, 21, 1},
      {"Down below the page scrolls", 30, {key::kEnd, key::kHome, key::kPgDn, key::kDown}, 22, 2},
      {"Up above the page scrolls", 30, {key::kEnd, key::kPgUp, key::kUp}, 9, 9},
      {"PgDn once", 100, {key::kPgDn}, 21, 1},
      {"PgDn twice", 100, {key::kPgDn, key::kPgDn}, 41, 21},
      {"PgUp from the end", 100, {key::kEnd, key::kPgUp}, 80, 80},
      {"End", 100, {key::kEnd}, 100, 80},
      {"Home after End", 100, {key::kEnd, key::kHome}, 1, 1},
      {"other keys only refresh", 100, {ch('W'), ch('M'), key::kF10}, 1, 1},
  };
  for (const auto& c : cases) {
    Viewer v;
    for (uint16_t k : c.keys) v.host.key(k);
    v.run_file(numbered(c.lines));
    EXPECT_EQ(v.bar_line(), c.current) << c.what << "\n" << v.dump();
    EXPECT_EQ(v.line_on(3), c.top_line) << c.what;
    EXPECT_EQ(v.status_text(), status_of(c.current, c.lines)) << c.what;
  }
}

TEST(Navigation, MarksBySpaceAndUnmarkAll) {
  Viewer v;
  v.host.keys({ch(' '), ch(' '), key::kDown, ch(' ')});
  bool marked_before = false;
  v.host.at(900, [&](Machine& m) { marked_before = screen_char(m, 3, 1) == 16 && screen_char(m, 6, 78) == 17; });
  v.host.key_at(1000, ch('-'));
  v.run_file(numbered(30));
  EXPECT_TRUE(marked_before);
  // After "-" no line is marked; the bar stands on line 5.
  for (int r = 3; r <= 23; ++r) EXPECT_FALSE(v.ch(r, 1) == 16 || v.ch(r, 78) == 17) << r;
  EXPECT_EQ(v.bar_line(), 5);
  EXPECT_EQ(v.attr(5, 1), 0x17);
}

TEST(Navigation, SpaceMarksAndMovesDownAndTheLastLineShowsItsMark) {
  Viewer v;
  v.host.keys({ch(' '), ch(' '), key::kDown, ch(' '), key::kEnd, ch(' ')});
  v.run_file(numbered(21));
  EXPECT_TRUE(v.marked_on(3));
  EXPECT_TRUE(v.marked_on(4));
  EXPECT_FALSE(v.marked_on(5));
  EXPECT_TRUE(v.marked_on(6));
  EXPECT_TRUE(v.marked_on(23));
  EXPECT_EQ(v.bar_row(), 23);
  EXPECT_EQ(v.attr(23, 1), 0x74);
}

TEST(Mouse, RowClicksMarkOnTheSecondPress) {
  Viewer v;
  v.click(100, 8, 20);
  v.click(1000, 8, 20);
  std::string after_two;
  v.host.at(1900, [&](Machine& m) { after_two = screen_row_text(m, 8); });
  v.click(2000, 8, 20);
  v.run_file(numbered(30));
  EXPECT_EQ(after_two[0], '\x10');
  EXPECT_EQ(after_two[77], '\x11');
  EXPECT_FALSE(v.marked_on(8));  // the third press unmarks
  EXPECT_EQ(v.bar_line(), 6);
  EXPECT_EQ(v.m->mouse_x(), 19 * 8);  // the pointer stays where it was
}

TEST(Mouse, RowFiveDownTwiceRowFive) {
  Viewer v;
  v.click(100, 5, 10);
  v.host.key_at(1000, key::kDown);
  v.host.key_at(1500, key::kDown);
  v.click(2000, 5, 10);
  v.run_file(numbered(30));
  EXPECT_EQ(v.bar_line(), 3);
  EXPECT_TRUE(v.marked_on(5));
}

TEST(Mouse, TargetsOnTheLegendAndTheScrollColumn) {
  struct Case {
    const char* what;
    int row, col;
    uint16_t buttons;
    int current;
  };
  // From line 50 of 100 (start offset 49).
  const Case cases[] = {
      {"down label", 24, 5, 1, 51},          {"up label", 24, 14, 1, 49},
      {"upper scroll, left", 5, 80, 1, 49},  {"lower scroll, left", 20, 79, 1, 51},
      {"upper scroll, right", 5, 79, 2, 51}, {"lower scroll, right", 20, 80, 2, 49},
      {"gap of the scroll column", 13, 80, 1, 50},
      {"home label", 24, 40, 1, 1},          {"end label", 24, 55, 1, 100},
      {"page down label", 25, 30, 1, 70},    {"page up label", 25, 50, 1, 30},
      {"mark label", 24, 25, 1, 51},         {"right button on a label", 24, 40, 2, 50},
  };
  for (const auto& c : cases) {
    Viewer v;
    v.click(100, c.row, c.col, c.buttons);
    v.run_file(numbered(100), {"x", "49"});
    EXPECT_EQ(v.status_text(), status_of(c.current, 100)) << c.what << "\n" << v.dump();
    if (std::string(c.what) == "mark label") {
      EXPECT_TRUE(v.marked_on(v.bar_row() - 1)) << c.what;
    }
  }
}

TEST(Mouse, HeldButtonRepeatsOnTheVirtualClock) {
  Viewer v;
  v.host.mouse_cell_at(1000, 1, 20, 80);  // the lower half of the scroll column, held 1 s
  v.host.mouse_cell_at(2000, 0, 20, 80);
  v.run_file(numbered(100));
  const int moved = v.bar_line() - 1;
  EXPECT_GE(moved, 11) << v.dump();
  EXPECT_LE(moved, 13);
}

TEST(Mouse, NoDriverLeavesEveryTargetInert) {
  Viewer v(false);
  v.click(100, 24, 55);  // would be the ENDE label
  v.click(300, 8, 10);
  v.click(600, 8, 10);
  v.host.key_at(1000, key::kDown);
  v.run_file(numbered(100));
  EXPECT_EQ(v.bar_line(), 2);
  EXPECT_FALSE(v.marked_on(8));
}

TEST(Quit, EscAndTheEndLabelClearTheScreen) {
  for (bool by_mouse : {false, true}) {
    Viewer v;
    if (by_mouse) {
      v.click(100, 24, 66);
    } else {
      v.host.key(key::kEsc);
    }
    EXPECT_EQ(v.run_file(numbered(30)), 0);
    EXPECT_FALSE(v.script_ended);
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(v.row(r), std::string(80, ' ')) << r;
      EXPECT_EQ(v.attr(r, 40), 0x07) << r;
    }
    EXPECT_FALSE(v.m->mouse_pointer_shown());
  }
}

TEST(Commands, FreeMemoryFigure) {
  Viewer v;
  v.host.keys({key::kDown, ch('m')});
  v.run_file(numbered(30));
  const std::string figure = Runtime::number(static_cast<long long>(v.m->free_memory()));
  EXPECT_EQ(v.cells(2, 1, static_cast<int>(figure.size())), figure);
  EXPECT_EQ(v.attr(2, 2), 0x30);
}

// ---- search ----

namespace {

std::string search_text() {
  std::string t;
  const char* lines[] = {"alpha", "beta", "\x8Erger im Haus", "gamma foo", "delta", "kein \x8E", "\x8ERGER", "Stra\xE1" "e",
                         "foo again"};
  for (const char* l : lines) t += std::string(l) + "\r\n";
  return t;
}

void type(Viewer& v, const std::string& text) {
  for (char c : text) v.host.key(ch(c));
}

}  // namespace

TEST(Search, FindsWithFoldingAndContinuesWithF5) {
  Viewer v;
  v.host.key(key::kF2);
  type(v, "\x84rger");
  v.host.keys({key::kEnter});
  int first_find = 0;
  v.host.at(900, [&](Machine& m) { first_find = screen_attr(m, 5, 2) == 0x74 ? 3 : 0; });
  v.host.key_at(1000, key::kF5);
  v.run_file(search_text());
  EXPECT_EQ(first_find, 3);  // line 3 on row 5
  EXPECT_EQ(v.status_text(), status_of(7, 21));
  EXPECT_EQ(v.host.tones.size(), 2u);
  EXPECT_EQ(v.host.tones[0], (std::pair<unsigned, unsigned>(200, 55)));
  EXPECT_EQ(v.attr(9, 2), 0x74);  // line 7 on row 9
  EXPECT_EQ(v.cells(9, 2, 5), "\x8ERGER");
}

// Keys typed ahead of a search are read (and dropped) by its Esc test, so the keys after a
// search arrive later on the virtual clock.
TEST(Search, CurrentLineMatchesAtOnceAndF5SkipsIt) {
  Viewer v;
  v.host.key(key::kF2);
  type(v, "FOO");
  v.host.key(key::kEnter);
  v.host.key_at(1000, key::kF2);  // the unchanged pattern: found at once on line 4
  v.host.key_at(1100, key::kEnter);
  v.run_file(search_text());
  EXPECT_EQ(v.status_text(), status_of(4, 21));
  EXPECT_EQ(v.host.tones.size(), 2u);

  Viewer w;
  w.host.key(key::kF2);
  type(w, "foo");
  w.host.key(key::kEnter);
  w.host.key_at(1000, ch('w'));
  w.run_file(search_text());
  EXPECT_EQ(w.status_text(), status_of(9, 21));
  EXPECT_EQ(w.host.tones.size(), 2u);

  Viewer last;  // on the last line F5 examines the last line again and finds it
  last.host.keys({key::kF2, ch('x'), key::kEnter});
  last.host.key_at(1000, key::kEnd);
  last.host.key_at(1500, key::kF5);
  std::string text = "x\r\n";
  for (int i = 2; i <= 20; ++i) text += "\r\n";
  last.run_file(text + "x at the end\r\n");
  EXPECT_EQ(last.status_text(), status_of(21, 21));
  EXPECT_EQ(last.host.tones.size(), 2u);
  EXPECT_EQ(last.cells(24, 2, 8), "\x19=runter");  // no end box
}

TEST(Search, PatternKeptAfterAFindIsTheFieldsStart) {
  Viewer v;
  v.host.key(ch('s'));
  type(v, "delta");
  v.host.key(key::kEnter);
  v.host.key_at(1000, key::kF2);
  v.run_file(search_text());
  ASSERT_TRUE(v.script_ended);  // waiting in the field
  EXPECT_EQ(v.cells(13, 26, 28), padded("delta", 28));
}

TEST(Search, HostTextsWithUmlautsAreFoundWhenReadAsDosTexts) {
  // A UTF-8 file with LF line ends: VPC_TEXT=host gives its lines and code-page-437 letters.
  Viewer v;
  v.cfg.dos.host_env.push_back("VPC_TEXT=host");
  v.host.key(key::kF2);
  type(v, "m\x81ller");
  v.host.key(key::kEnter);
  v.run_file("Herr Schmidt\nFrau Gro\xC3\x9F\n\nHerr M\xC3\xBCller\n");
  EXPECT_EQ(v.cells(3, 2, 12), "Herr Schmidt");
  EXPECT_EQ(v.cells(4, 2, 9), "Frau Gro\xE1");
  EXPECT_EQ(v.status_text(), status_of(4, 21));
  EXPECT_EQ(v.attr(6, 2), 0x74);
  EXPECT_EQ(v.cells(6, 2, 11), "Herr M\x81ller");
}

// Where a pattern is found in a line's display form (a blank, 77 characters, blanks to 78):
// the letters fold both ways, the first one too, a start that fails is followed by the next
// one, characters cut from the display line are not searched.
TEST(Search, MatchesInTheDisplayLine) {
  struct Case {
    const char* line;
    const char* pattern;
    bool found;
  };
  const std::string long_line = std::string(70, '-') + "abcdefgXYZ";  // cut after "abcdefg"
  const Case cases[] = {
      {"\x8Erger", "\x84RGER", true},    // A umlaut first, in both cases
      {"\x84rger", "\x8ErGeR", true},
      {"\x92tna", "\x91tna", false},     // AE is not folded
      {"\x91tna", "\x91TNA", true},
      {"aaab", "aab", true},             // the first start fails, the next one holds
      {"abab abac", "abac", true},
      {"xyz", "xyzz", false},
      {long_line.c_str(), "efg", true},  // the last characters of the display line
      {long_line.c_str(), "gX", false},  // beyond it
      {"end", "end   ", true},           // trailing blanks of the display line
      {"a", " a", true},                 // the display line's leading blank
  };
  for (const Case& c : cases) {
    Viewer v;
    v.host.key(key::kF2);
    type(v, c.pattern);
    v.host.key(key::kEnter);
    v.run_file(std::string(c.line) + "\r\n");
    EXPECT_EQ(v.host.tones.size(), c.found ? 1u : 0u) << c.line << " / " << c.pattern;
  }
}

TEST(Search, StrasseDoesNotFindTheSharpS) {
  Viewer v;
  v.host.key(key::kF2);
  type(v, "strasse");
  v.host.key(key::kEnter);
  v.run_file(search_text());
  ASSERT_TRUE(v.script_ended);  // the end box waits for a key
  EXPECT_EQ(v.cells(13, 33, 13), "SUCHE BEENDET");
  EXPECT_EQ(v.cells(14, 25, 29), "\xC0" + std::string(21, '\xC4') + "Taste\xC4\xD9");
  EXPECT_EQ(v.cells(25, 36, 11), "-  Taste  -");
  EXPECT_EQ(v.status_text().substr(0, 15), "Zeile: 21 / 21 ");
  EXPECT_TRUE(v.host.tones.empty());
}

TEST(Search, F5WithoutPatternOpensThePromptAndEscClearsIt) {
  Viewer v;
  v.host.key(key::kF2);
  type(v, "beta");
  v.host.key(key::kEnter);
  v.host.key_at(1000, key::kF2);
  v.host.key_at(1100, key::kEsc);
  v.host.key_at(1200, key::kF5);
  v.run_file(search_text());
  ASSERT_TRUE(v.script_ended);  // F5 opened the prompt again: the pattern was cleared
  EXPECT_EQ(v.cells(12, 27, 11), "Textmuster:");
  EXPECT_EQ(v.cells(13, 26, 28), std::string(28, ' '));
  EXPECT_EQ(v.host.tones.size(), 1u);
  EXPECT_EQ(v.status_text(), status_of(2, 21));
}

TEST(Search, EscInThePromptRestoresTheScreen) {
  Viewer v;
  std::vector<std::string> before;
  v.host.at(500, [&](Machine& m) {
    for (int r = 1; r <= 25; ++r) before.push_back(screen_row_text(m, r));
  });
  v.host.key_at(1000, key::kF2);
  v.host.key_at(1100, key::kEsc);
  v.run_file(numbered(30));
  ASSERT_EQ(before.size(), 25u);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(v.row(r), before[r - 1]) << r;
  EXPECT_EQ(v.bar_line(), 1);
}

TEST(Search, EscWhileSearchingStopsOnTheLineExamined) {
  Viewer v;
  v.host.keys({key::kDown, key::kDown, key::kF2});
  type(v, "nowhere");
  v.host.keys({key::kEnter, key::kEsc});
  v.run_file(numbered(5000));
  EXPECT_EQ(v.status_text(), status_of(3, 5000));
  EXPECT_TRUE(v.host.tones.empty());
  EXPECT_EQ(v.bar_line(), 3);
}

TEST(Search, NoMatchThroughFiveThousandLines) {
  Viewer v;
  v.host.key(key::kF2);
  type(v, "nowhere");
  v.host.key(key::kEnter);
  v.run_file(numbered(5000));
  ASSERT_TRUE(v.script_ended);
  EXPECT_EQ(v.cells(13, 33, 13), "SUCHE BEENDET");
  EXPECT_EQ(v.cells(1, 34, 22), "Zeile: 5000 / 5000    ");
  // The bar stands on line 5000 under the box once it closes.
  EXPECT_EQ(v.line_on(23), 5000);
  EXPECT_EQ(v.attr(23, 1), 0x74);
}

TEST(Search, EmptyPatternFindsTheCurrentLine) {
  Viewer v;
  v.host.keys({key::kDown, key::kF2, key::kEnter});
  v.run_file(numbered(30));
  EXPECT_EQ(v.status_text(), status_of(2, 30));
  EXPECT_EQ(v.host.tones.size(), 1u);
}

// ---- printing ----

namespace {

std::string printed_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

TEST(Printing, CompleteAndMarkedText) {
  const std::string long_line = std::string(76, 'a') + "Zb";
  const std::string text = "first\r\n" + long_line + "\r\nthird\r\n";
  std::vector<std::string> complete = {padded(" first"), padded(" " + std::string(76, 'a') + " "), padded(" third")};
  for (int i = 4; i <= 21; ++i) complete.push_back(padded(" "));
  {
    Viewer v;  // line 2 marked: its ► and ◄ are not printed; it stays marked
    v.host.keys({key::kDown, ch(' '), key::kF9, ch('k')});
    v.run_file(text);
    EXPECT_EQ(v.host.printed, printed_of(complete));
    EXPECT_TRUE(v.marked_on(4));
    EXPECT_EQ(v.row(25).substr(1, 7), "F2=such");  // the legend is back
  }
  {
    Viewer v;  // an unmarked line keeps its 77th character in column 78
    v.host.keys({key::kF9, ch('K')});
    v.run_file(text);
    complete[1] = " " + long_line.substr(0, 77);
    EXPECT_EQ(v.host.printed, printed_of(complete));
  }
  {
    Viewer v;  // marked text: only lines 1 and 3
    v.host.keys({ch(' '), key::kDown, ch(' '), key::kF9, ch('M')});
    v.run_file(text);
    EXPECT_EQ(v.host.printed, printed_of({padded(" first"), padded(" third")}));
  }
  {
    Viewer v;  // no marks: nothing
    v.host.keys({key::kF9, ch('m')});
    v.run_file(text);
    EXPECT_EQ(v.host.printed, "");
    EXPECT_EQ(v.row(24).substr(1, 8), "\x19=runter");
  }
}

TEST(Printing, DialogKeysAndButtons) {
  {
    Viewer v;  // other keys leave the dialog open
    v.host.keys({key::kF9, ch('x'), ch('W'), key::kEnter, key::kF1});
    v.run_file(numbered(21));
    ASSERT_TRUE(v.script_ended);
    EXPECT_EQ(v.cells(11, 25, 30), "Soll Text ausgedruckt werden ?");
    EXPECT_EQ(v.host.printed, "");
  }
  for (uint16_t cancel : {key::kEsc, ch('a'), ch('A')}) {
    Viewer v;
    std::vector<std::string> before;
    v.host.at(100, [&](Machine& m) {
      for (int r = 1; r <= 25; ++r) before.push_back(screen_row_text(m, r));
    });
    v.host.key_at(200, key::kF9);
    v.host.key_at(300, cancel);
    v.run_file(numbered(21));
    EXPECT_EQ(v.host.printed, "");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(v.row(r), before[r - 1]) << r;
  }
  {
    Viewer v;  // the Komplett button by mouse
    v.host.key(key::kF9);
    v.click(500, 13, 55);
    v.run_file(numbered(21));
    EXPECT_EQ(v.host.printed.size(), 21u * 80u);
  }
  {
    Viewer v;  // the F9 label, then the Abbrechen button
    v.click(100, 25, 75);
    v.click(1000, 13, 20);
    v.run_file(numbered(21));
    EXPECT_EQ(v.host.printed, "");
    EXPECT_EQ(v.cells(25, 2, 7), "F2=such");
  }
}

TEST(Printing, PrinterFaultRestartsWithMarksLostAndTheViewAtTheStartOffset) {
  struct Case {
    uint8_t status;
    bool connected;
  };
  for (const Case c : {Case{printer_status::kIoError, true}, Case{printer_status::kPaperOut, true},
                       Case{printer_status::kTimeOut, true}, Case{0, false}}) {
    Viewer v;
    v.host.printer_connected = c.connected;
    if (c.connected) v.host.printer_fault_at(100, c.status);
    v.host.keys({ch(' '), ch(' '), key::kDown, key::kF9, ch('k')});
    v.run_file(numbered(50), {"x", "10"});
    ASSERT_TRUE(v.script_ended);
    EXPECT_EQ(v.host.printed.size(), c.connected ? 99u : 0u);
    EXPECT_EQ(v.line_on(3), 11);
    EXPECT_EQ(v.bar_line(), 11);
    for (int r = 3; r <= 23; ++r) EXPECT_FALSE(v.marked_on(r)) << r;
    EXPECT_EQ(v.status_text(), status_of(11, 50));
    EXPECT_EQ(v.cells(24, 2, 8), "\x19=runter");
  }
}

// The restart rebuilds the text and the view, but the search pattern and the row of the last
// click stay: the first press after it on that row marks at once, and F5 searches without asking.
TEST(Printing, RestartKeepsThePatternAndTheLastClickedRow) {
  Viewer v;
  v.host.printer_fault_at(1, printer_status::kIoError);
  v.click(100, 5, 10);
  v.host.key_at(1000, key::kF2);
  for (char c : std::string("line 7")) v.host.key_at(1010, ch(c));
  v.host.key_at(1020, key::kEnter);
  v.host.key_at(3000, key::kF9);
  v.host.key_at(3100, ch('k'));
  std::string view_after_restart;
  v.host.at(4500, [&](Machine& m) { view_after_restart = screen_row_text(m, 1).substr(33, 26); });
  v.click(5000, 5, 10);
  v.host.key_at(6000, key::kF5);
  v.run_file(numbered(30));
  EXPECT_EQ(view_after_restart, status_of(1, 30));
  EXPECT_TRUE(v.marked_on(5)) << v.dump();
  EXPECT_EQ(v.status_text(), status_of(7, 30));
  EXPECT_EQ(v.host.tones.size(), 2u);
}

TEST(Printing, AfterARestartDialogsStillRestoreTheScreen) {
  Viewer v;
  v.host.printer_fault_at(1, printer_status::kIoError);
  v.host.key_at(100, key::kF9);
  v.host.key_at(200, ch('k'));
  std::vector<std::string> before;
  v.host.at(2000, [&](Machine& m) {
    for (int r = 1; r <= 25; ++r) before.push_back(screen_row_text(m, r));
  });
  v.host.key_at(2100, key::kF1);
  v.host.key_at(2200, ch('q'));
  v.run_file(numbered(30));
  ASSERT_EQ(before.size(), 25u);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(v.row(r), before[r - 1]) << r;
}

// ---- info box ----

TEST(Info, MouseDoesNotCloseItAndTheViewComesBack) {
  Viewer v;
  std::vector<std::string> before;
  std::vector<std::string> during;
  v.host.keys({key::kDown, ch(' ')});
  v.host.at(500, [&](Machine& m) {
    for (int r = 1; r <= 25; ++r) before.push_back(screen_row_text(m, r));
  });
  v.host.key_at(600, key::kF1);
  // Presses on cells that are no target (the driver keeps them for the next poll).
  v.click(700, 2, 40);
  v.click(800, 13, 79);
  v.host.at(900, [&](Machine& m) { during.push_back(screen_row_text(m, 7)); });
  v.host.key_at(1000, ch('x'));
  v.run_file(numbered(30));
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].substr(9, 12), "Alle Befehle");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(v.row(r), before[r - 1]) << r;
  EXPECT_EQ(v.bar_line(), 3);
  EXPECT_TRUE(v.marked_on(4));
}
