// The screens of the archiving run (missing-archive, not-created, progress lines, the error
// report in graphics mode) and the frame and titles in the mode-12h framebuffer.
#include <gtest/gtest.h>

#include <set>

#include "rig.h"
#include "zembra/frame.h"
#include "zembra/run.h"

namespace zembra_test {
namespace {

// Checks what the program leaves on the screen, down to text cells and single pixels. The run
// tests set parameter items on a Rig and drive it to a key wait or to its end; the progress-line
// and Drawing tests build a State on the rig's machine and call the drawing functions directly.
// Accessors differ in their origin: graphics_row, screen_row_text and screen_attr count from 1,
// while text_cell, pixel and cursor_row count from 0.
TEST(Screens, MissingArchiveUpperCasesTheName) {
  struct Case {
    int archiver;
    int column;
  };
  for (const Case& c : std::vector<Case>{{1, 6}, {2, 6}, {3, 5}}) {
    SCOPED_TRACE(c.archiver);
    Rig r;
    r.cfg.dos.args = {"data\u00e4\u00f6\u00fc\u00e9\u00f1\u00e5\u00e7x", "C:\\ARC\\"};
    Items items = base_items();
    items[78] = "3";
    items[90] = std::to_string(c.archiver);
    r.params(items);
    r.run_until_key_wait();
    ASSERT_TRUE(r.machine().graphics_mode());
    // The expected bytes are code page 437 capitals; ñ becomes 0xA5 here, although the line
    // editor's letter set leaves it alone.
    const std::string name = "DATA\x8E\x99\x9A\x90\xA5\x8F\x80X";
    const std::string text = "The archive " + name + " does not exist !";
    EXPECT_EQ(r.graphics_row(10).substr(c.column - 1, text.size() + 1), text + " ");
    EXPECT_EQ(r.graphics_row(21).substr(31, 24), "Press a key to go on ...");
    EXPECT_EQ(r.machine().vga().text_cell(9, c.column - 1).colour, 15);
    EXPECT_EQ(r.graphics_row(2), std::string(80, ' '));  // no frame, no title
    EXPECT_EQ(r.machine().vga().pixel(20, 20), 0);
    EXPECT_EQ(r.machine().vga().palette(7), vpc::Vga12::kDefaultPalette[7]);
  }
}

TEST(Screens, NotCreatedInTextMode) {
  Rig r;
  r.env_extra = {"FAKE_FAIL=arj"};
  r.params(base_items());
  r.run_until_key_wait();
  ASSERT_FALSE(r.machine().graphics_mode());
  EXPECT_EQ(vpc::screen_row_text(r.machine(), 5).substr(18, 34), "The archive has not been created !");
  EXPECT_EQ(vpc::screen_row_text(r.machine(), 21).substr(31, 24), "Press a key to go on ...");
  EXPECT_EQ(vpc::screen_attr(r.machine(), 5, 19), 0x07);
  EXPECT_EQ(vpc::screen_row_text(r.machine(), 1), std::string(80, ' '));
}

TEST(Screens, ProgressLinesFileThreeOfTwelve) {
  Rig r;
  zembra::State st(r.machine());
  st.rt.screen(12);
  st.msg[64] = "Adding";
  st.msg[66] = "Updating";
  st.list_count = 12;
  st.file_list.assign(12, "");
  st.file_list[2] = "C.TXT";
  // File numbers count from 1, so 3 selects file_list[2]; 64 is the index of the message that
  // opens the line.
  zembra::progress_lines(st, 3, 64);
  EXPECT_EQ(r.graphics_row(6).substr(0, 26), "Adding  3 / 12       " + std::string(5, ' '));
  EXPECT_EQ(r.graphics_row(6).substr(0, 21), "Adding  3 / 12       ");
  EXPECT_EQ(r.machine().vga().text_cell(5, 20).present, true);   // the tail's blanks are written
  // Unwritten cells read as blanks in graphics_row too, so only the present flag shows that the
  // line ends at cell 20.
  EXPECT_EQ(r.machine().vga().text_cell(5, 21).present, false);
  EXPECT_EQ(r.machine().vga().text_cell(6, 15).present, true);   // C.TXT and 11 blanks
  EXPECT_EQ(r.machine().vga().text_cell(6, 16).present, false);
  EXPECT_EQ(r.machine().vga().text_cell(5, 0).colour, 7);
  EXPECT_EQ(r.machine().cursor_row(), 7);  // row 8, where the archiver's output starts
  // The line keeps its 21 cells whatever the word: Adding is followed by seven closing blanks,
  // Updating by five, so a shorter text covers a longer one.
  zembra::progress_lines(st, 3, 66);
  EXPECT_EQ(r.graphics_row(6).substr(0, 21), "Updating  3 / 12     ");
  EXPECT_EQ(r.machine().vga().text_cell(5, 20).present, true);
}

// The rows as they stand during the finish's pause, after the last file of the list.
TEST(Screens, ArjProgressLinesForUpdate) {
  struct Case {
    const char* operation;
    std::string row6, row7, row8;
  };
  for (const Case& c : std::vector<Case>{
           {"1", "Adding file  2 / 2       ", "B.TXT           ", ""},
           {"2", "Updating file  2 / 2     ", "                ", "B.TXT           "},
       }) {
    SCOPED_TRACE(c.operation);
    Rig r;
    Items items = base_items();
    items[78] = c.operation;
    items[76] = "1";
    r.params(items);
    r.list({"A.TXT", "B.TXT"});
    std::string row6, row7, row8;
    // The virtual clock reaches 100 ms inside the 0.3 second pause, so the rows are copied then
    // and compared after the run.
    r.host.at(100, [&](vpc::Machine& m) {
      row6 = vpc::screen_row_text(m, 6);
      row7 = vpc::screen_row_text(m, 7);
      row8 = vpc::screen_row_text(m, 8);
    });
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(row6.substr(0, c.row6.size()), c.row6);
    EXPECT_EQ(row7.substr(0, c.row7.size()), c.row7);
    // An empty expectation compares zero characters, which leaves row 8 unchecked for operation 1.
    EXPECT_EQ(row8.substr(0, c.row8.size()), c.row8);
  }
}

TEST(ErrorReport, WrittenIntoTheGraphicsScreen) {
  Rig r;
  Items items = base_items();
  items[90] = "1";
  items[2] = "1";
  r.params(items);
  r.env_extra = {"FAKE_FAIL=lha"};  // no plain archive to delete after the conversion
  r.run_until_key_wait();
  ASSERT_TRUE(r.machine().graphics_mode());
  // The cursor stands on the line below the report, so its row counted from 0 equals the 1-based
  // row of the second line: 7 means rows 6 and 7.
  const int row = r.machine().cursor_row();  // 1-based row of the report's second line
  EXPECT_EQ(r.graphics_row(row - 1).substr(0, 29), "ZEMBRA.EXE:  Error code:  53 ");
  EXPECT_EQ(r.graphics_row(row).substr(0, 15), " File not found");
  EXPECT_EQ(r.machine().vga().text_cell(row - 2, 0).colour, 7);
  EXPECT_GT(row, 4);  // below the output of the conversion
  Rig s;
  s.params(items);
  s.env_extra = {"FAKE_FAIL=lha"};
  s.host.key(0x1C0D);
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.host.commands.back(), "VORELDA DATA");
  EXPECT_FALSE(s.machine().graphics_mode());
}

// Prepares mode 12h and the frame state without running the program. The State is declared after
// the rig and so destroyed before the machine it was built on.
struct Drawing : ::testing::Test {
  Rig r;
  std::unique_ptr<zembra::State> st;
  void SetUp() override {
    st = std::make_unique<zembra::State>(r.machine());
    st->rt.screen(12);
    zembra::frame_init(*st);
  }
  uint8_t px(int x, int y) { return r.machine().vga().pixel(x, y); }
};

TEST_F(Drawing, FrameBands) {
  zembra::draw_frame(*st);
  struct Pixel {
    int x, y;
    uint8_t colour;
    const char* where;
  };
  // Bands are three pixels wide: at the left and top the outer one takes 0 to 2 and the inner one
  // 3 to 5; at the bottom they take rows 44 to 46 and 41 to 43. The corner entries fix the drawing
  // order, since the band painted last keeps the shared pixels.
  const std::vector<Pixel> pixels = {
      {0, 0, 15, "outer top covers the left line's end"},
      {0, 20, 7, "outer left"},   {2, 20, 7, "outer left, third step"},
      {20, 0, 15, "outer top"},   {20, 2, 15, "outer top, third step"},
      {639, 20, 7, "outer right (x = 640 is off the screen)"}, {638, 20, 7, "outer right"},
      {20, 46, 8, "outer bottom"}, {20, 44, 8, "outer bottom, third step"}, {0, 46, 8, "bottom left corner"},
      {3, 20, 8, "inner left"},   {5, 20, 8, "inner left, third step"},
      {20, 3, 8, "inner top"},    {20, 5, 8, "inner top"},
      {637, 20, 15, "inner right"}, {635, 20, 15, "inner right"},
      {20, 43, 15, "inner bottom"}, {20, 41, 15, "inner bottom"},
      {3, 43, 8, "inner left covers the bottom's end"},
      {6, 6, 3, "field"}, {634, 40, 3, "field"}, {320, 20, 3, "field"},
      {5, 41, 8, "inner step under the field's corner"},
      {20, 47, 0, "nothing below the band"}, {639, 47, 0, "nothing below the band"},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(px(p.x, p.y), p.colour) << p.where << " at " << p.x << "," << p.y;
  for (int x = 0; x < 640; ++x) ASSERT_EQ(px(x, 47), 0) << x;
  // A second drawing must change no pixel, so the frame has to paint its colours, not XOR them as
  // a title does.
  const auto first = r.machine().vga().pixels();
  zembra::draw_frame(*st);
  EXPECT_TRUE(first == r.machine().vga().pixels());
}

// Colours found in a pixel rectangle.
std::set<uint8_t> colours(vpc::Vga12& v, int x0, int y0, int x1, int y1) {
  std::set<uint8_t> c;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) c.insert(v.pixel(x, y));
  return c;
}

TEST_F(Drawing, TitleXorsOverTheClearedCells) {
  vpc::Vga12& v = r.machine().vga();
  zembra::draw_frame(*st);
  zembra::draw_title(*st, 12, 2, 3, "ABCDEFGH");
  // Column 12, row 2 starts at x = 11 * 8 = 88, y = 1 * 16 = 16, and eight characters reach x =
  // 151. Glyph pixels turn 3 XOR 3 into 0.
  EXPECT_EQ(colours(v, 88, 16, 151, 31), (std::set<uint8_t>{0, 3}));  // black on cyan
  EXPECT_EQ(v.text_cell(1, 11).ch, 'A');
  EXPECT_EQ(r.machine().cursor_row(), 0);  // the cursor does not move
  // A shorter title clears only its own cells and one pixel column beyond them.
  auto before = v.pixels();
  zembra::draw_title(*st, 12, 2, 3, "XY");
  // Two characters cover x = 88 to 103, and column 104 is the extra one.
  for (int y = 16; y < 32; ++y) {
    EXPECT_EQ(v.pixel(104, y), 3);
    for (int x = 105; x < 152; ++x) ASSERT_EQ(v.pixel(x, y), before[y * 640 + x]) << x << "," << y;
  }
  EXPECT_EQ(v.text_cell(1, 11).ch, 'X');
  EXPECT_EQ(v.text_cell(1, 15).ch, 'E');
  // On black the title comes out cyan.
  zembra::draw_title(*st, 1, 10, 3, "Z");
  EXPECT_EQ(colours(v, 0, 144, 7, 159), (std::set<uint8_t>{0, 3}));
}

TEST_F(Drawing, EmptyTitleFillsOnePixelColumn) {
  vpc::Vga12& v = r.machine().vga();
  // The pixel at the title's top left corner, here x = 80, y = 160, supplies the fill colour. With
  // no characters, only the extra pixel column is filled.
  v.set_pixel(80, 160, 5);
  zembra::draw_title(*st, 11, 11, 3, "");
  for (int y = 160; y < 176; ++y) EXPECT_EQ(v.pixel(80, y), 5) << y;
  EXPECT_EQ(v.pixel(81, 161), 0);
  EXPECT_EQ(v.pixel(80, 176), 0);
}

}  // namespace
}  // namespace zembra_test
