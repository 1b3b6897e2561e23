// The kit's screen output with markup, keyboard ring operations, mouse switch and system
// services, on the virtual PC.
#include <gtest/gtest.h>

#include "platform/host/headless.h"
#include "platform/keys.h"
#include "platform/runtime.h"
#include "tests/support/temp_dir.h"
#include "uikit/keyboard.h"
#include "uikit/screen.h"
#include "uikit/system.h"

using namespace vpc;

namespace {

struct KitPc {
  HeadlessHost host;
  testsupport::TempDir dir;
  std::unique_ptr<Machine> m;
  std::unique_ptr<kit::Kit> k;
  explicit KitPc(MachineConfig cfg = {}, kit::KitOptions opts = {}) {
    cfg.dos.host_env = {"VPC_DRIVE_C=" + dir.str(), "VPC_DRIVE_B=" + dir.mkdir("floppy")};
    cfg.dos.host_cwd = dir.mkdir("work");
    if (cfg.dos.program_host_path.empty()) cfg.dos.program_host_path = dir.str() + "/TOOLS/PACK/PROG.EXE";
    m = std::make_unique<Machine>(host, cfg);
    k = std::make_unique<kit::Kit>(*m, opts);
    kit::kitinit(*k);
  }
  uint8_t ch(int r, int c) { return screen_char(*m, r, c); }
  uint8_t at(int r, int c) { return screen_attr(*m, r, c); }
};

}  // namespace

TEST(Printline, MarkupPairsAndRowFill) {
  KitPc pc;
  kit::printline(*pc.k, 25, "^F1^=Info", 0x70, 0x74);
  EXPECT_EQ(screen_row_text(*pc.m, 25).substr(0, 8), "F1=Info ");
  EXPECT_EQ(pc.at(25, 1), 0x74);
  EXPECT_EQ(pc.at(25, 2), 0x74);
  for (int c = 3; c <= 7; ++c) EXPECT_EQ(pc.at(25, c), 0x70);
  for (int c = 8; c <= 80; ++c) EXPECT_EQ(pc.ch(25, c), ' ') << c;
  EXPECT_EQ(pc.at(25, 80), 0x70);
}

TEST(Printline, OddMarkupEmptyTextAndRememberedPair) {
  KitPc pc;
  kit::printline(*pc.k, 3, "a^bc", 0, 0);  // the initial pair 0x70/0x74
  EXPECT_EQ(pc.at(3, 1), 0x70);
  EXPECT_EQ(pc.at(3, 2), 0x74);
  EXPECT_EQ(pc.at(3, 3), 0x74);
  EXPECT_EQ(pc.at(3, 4), 0x70);  // the fill is always the normal attribute
  kit::printline(*pc.k, 4, "x", 0x47, 0x4F);
  kit::printline(*pc.k, 5, "^^y", 0, 0);  // remembered 0x47/0x4F; two ^ change nothing
  EXPECT_EQ(pc.ch(5, 1), 'y');
  EXPECT_EQ(pc.at(5, 1), 0x47);
  kit::printat(*pc.k, 6, 1, "long text", 0x1E);
  kit::printline(*pc.k, 6, "", 0x07, 0x0F);
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(pc.ch(6, c), ' ');
  EXPECT_EQ(pc.at(6, 40), 0x07);
}

TEST(Printat, WritesOnlyItsCellsAndLeavesTheCursor) {
  KitPc pc;
  kit::move_cursor(*pc.k, 10, 20);
  kit::printat(*pc.k, 2, 79, "abc", 0x2E);  // runs on into the next row, unclipped
  EXPECT_EQ(pc.ch(2, 79), 'a');
  EXPECT_EQ(pc.ch(2, 80), 'b');
  EXPECT_EQ(pc.ch(3, 1), 'c');
  EXPECT_EQ(pc.ch(3, 2), ' ');
  EXPECT_EQ(pc.at(3, 2), 0x07);
  EXPECT_EQ(kit::cursor_row(*pc.k), 10);
  EXPECT_EQ(kit::cursor_col(*pc.k), 20);
  kit::printat(*pc.k, 25, 80, std::string(40000, 'z'), 0x70);  // far past the end: dropped safely
}

TEST(Printat, ModeSevenGoesToTheMonochromeSegment) {
  MachineConfig cfg;
  cfg.adapter = Adapter::MDA;
  KitPc pc(cfg);
  kit::printat(*pc.k, 1, 1, "M", 0x07);
  EXPECT_EQ(pc.m->peek(kMonoTextSegment, 0), 'M');
  EXPECT_NE(pc.m->peek(kColourTextSegment, 0), 'M');
}

// Rows copied as a block: the cells left and right of the columns stay, and a block moved
// onto itself by one row (either way) ends as if each row had been read before any write.
TEST(Printat, CopyRowsMovesABlockOfCells) {
  struct Case {
    int from_row, to_row, rows, col, width;
  };
  const Case cases[] = {{4, 3, 20, 1, 78}, {3, 4, 20, 1, 78}, {10, 2, 3, 20, 40}, {2, 2, 5, 1, 80}};
  for (const Case& c : cases) {
    KitPc pc;
    for (int row = 1; row <= 25; ++row) kit::printat(*pc.k, row, 1, std::string(80, static_cast<char>('A' + row)), static_cast<uint8_t>(row));
    kit::copy_rows(*pc.k, c.from_row, c.to_row, c.rows, c.col, c.width);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        int source = row;
        if (row >= c.to_row && row < c.to_row + c.rows && col >= c.col && col < c.col + c.width)
          source = row - c.to_row + c.from_row;
        ASSERT_EQ(pc.ch(row, col), 'A' + source) << c.from_row << "->" << c.to_row << " at " << row << "," << col;
        ASSERT_EQ(pc.at(row, col), source);
      }
    }
  }
}

TEST(KitInit, BlinkOffAndTheFrontEndsBiosValues) {
  KitPc plain;
  EXPECT_FALSE(plain.m->blink_enabled());
  EXPECT_EQ(kit::mouseready(*plain.k), -1);
  EXPECT_FALSE(plain.m->mouse_pointer_shown());  // the reset leaves the pointer hidden
  vpc::Regs r;
  r.ax = 4;  // the pointer range is the whole screen
  r.cx = 639;
  r.dx = 199;
  plain.m->int33(r);
  for (int i = 0; i < 2; ++i) {  // the program shows its pointer (the reset and the kit's hide
    r.ax = 1;                     // left the driver's counter at -2)
    plain.m->int33(r);
  }
  ASSERT_TRUE(plain.m->mouse_pointer_shown());
  kit::mouseoff(*plain.k);
  EXPECT_EQ(kit::mouseready(*plain.k), 0);
  EXPECT_TRUE(plain.m->mouse_pointer_shown());  // mouseoff leaves the driver alone
  EXPECT_EQ(plain.m->mouse_x(), 639);
  EXPECT_EQ(plain.m->mouse_y(), 199);
  kit::KitOptions front;
  front.mouse_support = false;
  front.front_end_bios = true;
  KitPc pc({}, front);
  EXPECT_EQ(kit::mouseready(*pc.k), 0);
  EXPECT_EQ(pc.m->peek(bda::kSegment, bda::kShiftFlags) & 0x80, 0x80);
  EXPECT_EQ(pc.m->peekw(bda::kSegment, bda::kRegenStart), 0);
}

TEST(Keys, LastkeyClearkeysAndStuffing) {
  KitPc pc;
  Runtime rt(*pc.m);
  // lastkey names the key a reader took last, whoever read it.
  struct Taken {
    uint16_t word;
    int code;
  } taken[] = {{key::kEsc, 27}, {key::kEnter, 13}, {key::kUp, 72}, {0x48E0, 72},
               {0x2884, 0x28}};  // ä: above 127, so its scan code
  for (const auto& t : taken) {
    pc.m->push_key(t.word);
    pc.m->push_key(0x1E61);  // a key still waiting does not count
    rt.inkey();
    EXPECT_EQ(kit::lastkey(*pc.k), t.code) << std::hex << t.word;
    kit::clearkeys(*pc.k);
  }
  // lastkey with the head at the start of the ring looks at the ring's last word.
  kit::stuffkeys(*pc.k, {});
  pc.m->pokew(bda::kSegment, bda::kKbdBuffer + 30, key::kEnter);
  EXPECT_EQ(kit::lastkey(*pc.k), 13);
  // clearkeys drops typed-ahead keys.
  pc.m->push_key(0x1E61);
  pc.m->push_key(0x3062);
  pc.m->push_key(0x2E63);
  kit::clearkeys(*pc.k);
  EXPECT_FALSE(pc.m->key_waiting());
  // stuffing replaces what waits.
  pc.m->push_key(0x1E61);
  pc.m->push_key(0x3062);
  kit::stuffkeys(*pc.k, {key::kEnd});
  EXPECT_EQ(kit::keywait(*pc.k), key::kEnd);
  EXPECT_FALSE(pc.m->key_waiting());
}

TEST(Keys, KeywaitRunsTheIdleRoutineUntilAKeyComes) {
  KitPc pc;
  int idles = 0;
  pc.k->idle = [&] { ++idles; };
  pc.host.key_at(50, key::kF2);
  EXPECT_EQ(kit::keywait(*pc.k), key::kF2);
  EXPECT_GT(idles, 0);
}

TEST(System, AdapterCodes) {
  struct Case {
    Adapter adapter;
    uint8_t display;
    int equipment_bits;
    int code;
  } cases[] = {
      {Adapter::VGA, 0x08, -1, 4}, {Adapter::VGA, 0xFF, -1, 0}, {Adapter::EGA, 0x08, -1, 3},
      {Adapter::CGA, 0x08, 2, 2},  {Adapter::CGA, 0x08, 1, 2},  {Adapter::MDA, 0x08, 3, 1},
      {Adapter::CGA, 0x08, 0, 0},
  };
  for (const auto& c : cases) {
    MachineConfig cfg;
    cfg.adapter = c.adapter;
    cfg.vga_display_code = c.display;
    cfg.equipment_video_bits = c.equipment_bits;
    KitPc pc(cfg);
    EXPECT_EQ(kit::adaptertype(*pc.k), c.code);
    EXPECT_EQ(kit::isvga(*pc.k), c.code == 4 ? -1 : 0);
  }
}

TEST(System, ProgdirNestedAndMissing) {
  KitPc nested;
  EXPECT_EQ(kit::progdir(*nested.k), "C:\\TOOLS\\PACK\\");
  MachineConfig none;
  none.dos.omit_program_path = true;
  KitPc without(none);
  EXPECT_EQ(kit::progdir(*without.k), "");
}

TEST(System, ProgdirOfTheRootIsThreeCharacters) {
  HeadlessHost host;
  testsupport::TempDir dir;
  MachineConfig cfg;
  cfg.dos.host_env = {"VPC_DRIVE_C=" + dir.str()};
  cfg.dos.host_cwd = dir.str();
  cfg.dos.program_host_path = dir.str() + "/PROG.EXE";
  Machine m(host, cfg);
  kit::Kit k(m, {});
  EXPECT_EQ(kit::progdir(k), "C:\\");
}

TEST(System, DrivesAndFindfirst) {
  KitPc pc;
  EXPECT_EQ(kit::getdrive(*pc.k), "C:");
  kit::setdrive(*pc.k, "1");
  kit::setdrive(*pc.k, "");
  EXPECT_EQ(kit::getdrive(*pc.k), "C:");
  kit::setdrive(*pc.k, "b:\\x");
  EXPECT_EQ(kit::getdrive(*pc.k), "B:");
  kit::setdrive(*pc.k, kit::getdrive(*pc.k));
  EXPECT_EQ(kit::getdrive(*pc.k), "B:");
  kit::setdrive(*pc.k, "C:");
  pc.dir.mkdir("work/DATA");
  EXPECT_EQ(kit::findfirst(*pc.k, "\\*.TXT"), 0);
  EXPECT_EQ(pc.k->search_error, -1);
  EXPECT_EQ(kit::findfirst(*pc.k, "data"), -1);  // a directory matches too
  EXPECT_EQ(pc.k->search_error, 0);
  pc.dir.write("work/DATA/a.txt");
  EXPECT_EQ(kit::findfirst(*pc.k, "C:\\WORK\\DATA\\*.TXT"), -1);
}

TEST(System, ViewerKitUsesAtMost129CharactersOfASpecification) {
  kit::KitOptions opts;
  opts.search_spec_limit = 129;
  KitPc pc({}, opts);
  const std::string name(129, 'n');
  pc.dir.write("work/" + name);
  EXPECT_EQ(kit::findfirst(*pc.k, name + "tail"), -1);  // cut to 129 characters: found
}
