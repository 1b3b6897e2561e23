// The virtual PC's own risks: memory bounds, keyboard ring, mouse reports, video BIOS answers,
// teletype, runtime statements, clock, and the DOS environment, PSP and file services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <limits>
#include <set>

#include "platform/command.h"
#include "platform/host/child.h"
#include "platform/host/headless.h"
#include "platform/host/process.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "tests/support/temp_dir.h"

using namespace vpc;

namespace {

struct Pc {
  HeadlessHost host;
  testsupport::TempDir dir;
  std::unique_ptr<Machine> m;
  explicit Pc(MachineConfig cfg = {}, std::vector<std::string> extra_env = {}) {
    cfg.dos.host_env = {"VPC_DRIVE_C=" + dir.str(), "PATH=" + dir.str() + "/bin:/usr/bin:/nowhere-else"};
    for (auto& e : extra_env) cfg.dos.host_env.push_back(e);
    dir.mkdir("work");
    if (cfg.dos.host_cwd.empty()) cfg.dos.host_cwd = dir.str() + "/work";
    if (cfg.dos.program_host_path.empty()) cfg.dos.program_host_path = dir.str() + "/TOOLS/PACK/PROG.EXE";
    m = std::make_unique<Machine>(host, cfg);
  }
  // The environment block's bytes up to and including the program path's zero.
  std::string env_bytes() {
    std::string out;
    for (uint32_t i = 0; i < 4096; ++i) out += static_cast<char>(m->peek(Dos::kEnvSegment, i));
    return out;
  }
};

}  // namespace

TEST(Memory, VideoWritesPastTheSegmentAndIntoRomAreDropped) {
  Pc pc;
  auto& m = *pc.m;
  m.poke(kColourTextSegment, 0x7FFF, 0x41);
  EXPECT_EQ(m.peek(kColourTextSegment, 0x7FFF), 0x41);
  m.poke(kColourTextSegment, 0x8000, 0x42);  // would be 0xC0000: dropped
  EXPECT_EQ(m.peek(kColourTextSegment, 0x8000), 0xFF);
  m.poke(kMonoTextSegment, 0x8000, 0x43);  // would alias the colour segment: dropped
  EXPECT_EQ(m.peek(kColourTextSegment, 0), 0x20);
  m.pokew(0xFFFF, 0xFFFF, 0x1234);  // past the first megabyte
  EXPECT_EQ(m.peek(0xFFFF, 0xFFFF), 0xFF);
  m.poke(kColourTextSegment, 0xFFFFFFFF, 1);  // huge offsets never wrap into RAM
}

TEST(Keyboard, RingKeepsFifteenKeysAndDropsTheRest) {
  Pc pc;
  auto& m = *pc.m;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(m.push_key(static_cast<uint16_t>(0x1E61 + i)));
  EXPECT_FALSE(m.push_key(0x2C7A));
  for (int round = 0; round < 2; ++round) {  // and the ring wraps around correctly
    for (int i = 0; i < 15; ++i) {
      Regs r;
      r.ax = 0;
      m.int16(r);
      EXPECT_EQ(r.ax, round == 0 ? 0x1E61 + i : 0x3000 + i);
    }
    for (int i = 0; round == 0 && i < 15; ++i) m.push_key(static_cast<uint16_t>(0x3000 + i));
  }
  Regs r;
  r.ax = 0x0100;
  m.int16(r);
  EXPECT_TRUE(m.zero_flag);
}

TEST(Keyboard, BlockingReadWithNothingScriptedEndsTheScript) {
  Pc pc;
  Runtime rt(*pc.m);
  EXPECT_THROW(rt.input_char(), ScriptEnded);
}

TEST(Mouse, PressAndReleaseArrivingTogetherAreBothSeen) {
  Pc pc;
  auto& m = *pc.m;
  Regs r;
  r.ax = 0;
  m.int33(r);
  ASSERT_EQ(r.ax, 0xFFFF);
  m.queue_mouse({0, 100, 40});
  m.queue_mouse({1, 104, 40});  // press
  m.queue_mouse({1, 108, 40});  // motion while held
  m.queue_mouse({0, 108, 40});  // release
  r = {};
  r.ax = 3;
  m.int33(r);
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(r.cx, 104);
  r.ax = 3;
  m.int33(r);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(r.cx, 108);
}

TEST(Mouse, AbsentDriverAnswersNothing) {
  MachineConfig cfg;
  cfg.mouse_installed = false;
  Pc pc(cfg);
  Regs r;
  r.ax = 0;
  pc.m->int33(r);
  EXPECT_EQ(r.ax, 0);
}

TEST(Mouse, PointerCounterAndSetPosition) {
  Pc pc;
  auto& m = *pc.m;
  auto call = [&](uint16_t fn, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = fn;
    r.cx = cx;
    r.dx = dx;
    m.int33(r);
    return r;
  };
  call(0);
  EXPECT_FALSE(m.mouse_pointer_shown());  // hidden after the reset
  call(2);
  call(1);
  EXPECT_FALSE(m.mouse_pointer_shown());  // two hides need two shows
  call(1);
  EXPECT_TRUE(m.mouse_pointer_shown());
  call(1);
  call(2);
  EXPECT_FALSE(m.mouse_pointer_shown());  // shows never count past zero: one hide hides
  call(4, 5000, 40);  // set position: kept inside the range
  Regs r = call(3);
  EXPECT_EQ(r.cx, 639);
  EXPECT_EQ(r.dx, 40);
}

TEST(VideoBios, AdapterAnswers) {
  struct Case {
    Adapter adapter;
    uint8_t display;
    uint8_t al_1a, bl_1a, bl_12;
    uint16_t equipment_video;
  } cases[] = {
      {Adapter::VGA, 0x08, 0x1A, 0x08, 0x03, 0x20},
      {Adapter::VGA, 0xFF, 0x1A, 0xFF, 0x03, 0x20},
      {Adapter::EGA, 0x08, 0x00, 0x00, 0x03, 0x20},
      {Adapter::CGA, 0x08, 0x00, 0x00, 0x10, 0x20},
      {Adapter::MDA, 0x08, 0x00, 0x00, 0x10, 0x30},
  };
  for (const auto& c : cases) {
    MachineConfig cfg;
    cfg.adapter = c.adapter;
    cfg.vga_display_code = c.display;
    Pc pc(cfg);
    Regs r;
    r.ax = 0x1A00;
    pc.m->int10(r);
    EXPECT_EQ(r.al(), c.al_1a);
    EXPECT_EQ(r.bl(), c.bl_1a);
    r = {};
    r.ax = 0x1200;
    r.bx = 0x10;
    pc.m->int10(r);
    EXPECT_EQ(r.bl(), c.bl_12);
    EXPECT_EQ(pc.m->int11() & 0x30, c.equipment_video);
  }
}

TEST(VideoBios, TeletypeScrollsAndHandlesControlBytes) {
  Pc pc;
  auto& m = *pc.m;
  m.set_cursor(24, 0);
  m.teletype("ab\tc\rX\r\nnext\x08!");
  EXPECT_EQ(screen_row_text(m, 24).substr(0, 10), "Xb      c ");  // the first line scrolled up
  EXPECT_EQ(screen_row_text(m, 25).substr(0, 5), "nex! ");
  EXPECT_EQ(m.cursor_row(), 24);
  EXPECT_EQ(m.cursor_col(), 4);
}

TEST(VideoBios, ModeSevenUsesTheMonochromeSegment) {
  MachineConfig cfg;
  cfg.adapter = Adapter::MDA;
  Pc pc(cfg);
  EXPECT_EQ(pc.m->video_mode(), 7);
  Runtime rt(*pc.m);
  rt.print("M");
  EXPECT_EQ(pc.m->peek(kMonoTextSegment, 0), 'M');
}

TEST(RuntimeStatements, NumberForms) {
  EXPECT_EQ(Runtime::number(7LL), " 7 ");
  EXPECT_EQ(Runtime::number(-1LL), "-1 ");
  EXPECT_EQ(Runtime::number(0LL), " 0 ");
  EXPECT_EQ(Runtime::number(9.0), " 9 ");
  EXPECT_EQ(Runtime::number(-1.0), "-1 ");
  EXPECT_EQ(Runtime::number(0.5), " .5 ");
  EXPECT_EQ(Runtime::number(99998.0), " 99998 ");
  EXPECT_EQ(Runtime::number(std::numeric_limits<long long>::min()), "-9223372036854775808 ");
}

TEST(RuntimeStatements, PrintWritesGlyphsInTheColourAndScrollsAtTheBottom) {
  Pc pc;
  Runtime rt(*pc.m);
  rt.color(0, 3);
  rt.cls();
  EXPECT_EQ(screen_attr(*pc.m, 25, 80), 0x30);
  rt.locate(1, 79);
  rt.print(std::string("\t\x1B" "Z"));  // control bytes are glyphs, not actions
  EXPECT_EQ(screen_char(*pc.m, 1, 79), 0x09);
  EXPECT_EQ(screen_char(*pc.m, 1, 80), 0x1B);
  EXPECT_EQ(screen_char(*pc.m, 2, 1), 'Z');
  rt.locate(25, 1);
  rt.print_line("bottom");
  EXPECT_EQ(screen_row_text(*pc.m, 24).substr(0, 6), "bottom");
  EXPECT_EQ(rt.csrlin(), 25);
  rt.locate(3, 1);
  rt.print(std::string(80, 'x'));  // a full row, then the line end: one row down, not two
  rt.print_line();
  EXPECT_EQ(rt.csrlin(), 4);
}

// Mode 12h: PRINT and the BIOS teletype (a child's output) draw opaque cells in colour 15 after the
// mode switch, on 30 rows of 80, and scroll the pixels up at row 30, not row 25.
TEST(RuntimeStatements, PrintAndTeletypeInModeTwelveUseColourFifteenOnThirtyRows) {
  Pc pc;
  Runtime rt(*pc.m);
  rt.color(4, 0);  // a text-mode colour the switch must replace
  rt.screen(12);
  ASSERT_TRUE(pc.m->graphics_mode());
  Vga12& vga = pc.m->vga();
  auto colours_in_cell = [&](int row0, int col0) {
    std::set<uint8_t> c;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) c.insert(vga.pixel(col0 * 8 + x, row0 * 16 + y));
    return c;
  };
  rt.locate(26, 1);
  rt.print_line("P");  // row 26 exists in this mode: no scroll
  EXPECT_EQ(vga.text_cell(25, 0).ch, 'P');
  EXPECT_EQ(vga.text_cell(25, 0).colour, 15);
  EXPECT_FALSE(vga.text_cell(25, 0).xor_mode);
  EXPECT_EQ(colours_in_cell(25, 0), (std::set<uint8_t>{0, 15}));
  EXPECT_EQ(rt.csrlin(), 27);

  rt.locate(30, 1);
  rt.print_line("Q");  // the line end on row 30 scrolls everything up one row
  EXPECT_EQ(vga.text_cell(24, 0).ch, 'P');
  EXPECT_EQ(vga.text_cell(28, 0).ch, 'Q');
  EXPECT_EQ(colours_in_cell(24, 0), (std::set<uint8_t>{0, 15}));
  EXPECT_EQ(colours_in_cell(29, 0), (std::set<uint8_t>{0}));
  EXPECT_EQ(rt.csrlin(), 30);

  pc.m->teletype("tt\r\n");  // on the last row: written there in colour 15, then scrolled
  EXPECT_EQ(vga.text_cell(28, 1).ch, 't');
  EXPECT_EQ(vga.text_cell(28, 1).colour, 15);
  EXPECT_EQ(vga.text_cell(27, 0).ch, 'Q');
  EXPECT_EQ(pc.m->cursor_row(), 29);
  EXPECT_EQ(pc.m->cursor_col(), 0);
}

TEST(RuntimeStatements, InkeyGivesExtendedKeysAsZeroAndScan) {
  Pc pc;
  Runtime rt(*pc.m);
  EXPECT_EQ(rt.inkey(), "");
  pc.m->push_key(key::kF1);
  pc.m->push_key(0x48E0);  // Up on the separate cursor block
  pc.m->push_key(0x1E61);
  EXPECT_EQ(rt.inkey(), std::string("\0;", 2));
  EXPECT_EQ(rt.inkey(), std::string("\0H", 2));
  EXPECT_EQ(rt.inkey(), "a");
  pc.m->push_key(key::kDel);  // INPUT$(1) takes the whole key: no phantom 'S' follows
  EXPECT_EQ(rt.input_char(), std::string(1, '\0'));
  EXPECT_EQ(rt.inkey(), "");
}

TEST(Clock, PausesAndTimerTicksRunOnTheVirtualClock) {
  Pc pc;
  auto& m = *pc.m;
  m.start_timer(1000000);
  m.pause(2.5);
  EXPECT_EQ(pc.host.now_ms(), 2500u);
  EXPECT_EQ(m.timer_ticks(), 2);
  EXPECT_EQ(m.timer_ticks(), 0);
  m.stop_timer();
  m.pause(5);
  EXPECT_EQ(m.timer_ticks(), 0);
}

// A host whose frames take time, as a terminal's writes do; waits only pass its clock.
struct SlowFramesHost : Host {
  uint64_t clock_us = 1000000, frame_us = 0;
  int frames = 0;
  uint64_t now_us() override { return clock_us; }
  void service(Machine&, uint64_t until_us) override { clock_us = std::max(clock_us, until_us); }
  void present(Machine&) override {
    ++frames;
    clock_us += frame_us;
  }
  uint8_t printer_write(int, uint8_t) override { return 0; }
  uint8_t printer_status(int) override { return 0; }
  void tone(unsigned, unsigned) override {}
  int run_child(Machine&, const ChildRun&) override { return -1; }
  void replace_process(Machine&, const ChildRun&) override {}
};

TEST(Clock, APauseLastsItsTimeFromTheStatementWithItsFrameInside) {
  testsupport::TempDir dir;
  MachineConfig cfg;
  cfg.dos.host_env = {"VPC_DRIVE_C=" + dir.str()};
  cfg.dos.host_cwd = dir.str();
  SlowFramesHost host;
  Machine m(host, cfg);
  struct Case {
    uint64_t frame_us;
    double seconds;
    uint64_t lasts_us;
  };
  for (const Case c : {Case{0, 0.3, 300000}, Case{2000, 0.3, 300000}, Case{2000, 0.08, 80000},
                       Case{500000, 0.3, 500000}, Case{2000, 0, 2000}}) {
    host.frame_us = c.frame_us;
    const uint64_t start = host.now_us();
    const int frames = host.frames;
    m.pause(c.seconds);
    EXPECT_EQ(host.now_us() - start, c.lasts_us) << c.frame_us << " us a frame, " << c.seconds << " s";
    EXPECT_EQ(host.frames, frames + 1);  // what was drawn before the pause is shown once
  }
}

TEST(Clock, IdlePollsWaitUntilTheTimerTickOrTheNextInputAndNeverRightAfterAChange) {
  Pc pc;
  auto& m = *pc.m;
  Runtime rt(m);
  constexpr uint64_t kPeriod = 1010000;
  m.start_timer(kPeriod);
  pc.host.key_at(3500, 0x1E61);
  uint64_t ticks = 0;
  int polls = 0;
  std::string got;
  for (; polls < 10000 && got.empty(); ++polls) {
    got = rt.inkey();
    if (const int n = m.timer_ticks()) {
      ticks += static_cast<uint64_t>(n);
      EXPECT_EQ(n, 1);
      EXPECT_EQ(pc.host.now_us(), ticks * kPeriod);  // the wait ended at the tick
    }
  }
  EXPECT_EQ(got, "a");
  EXPECT_EQ(pc.host.now_us(), 3500000u);  // and at the key, the moment it came
  EXPECT_EQ(ticks, 3u);
  EXPECT_LE(polls, 4 * 3);  // a few polls per tick, not a poll every few milliseconds

  // Without a timer a quiet program sleeps until input; the polls right after a screen change
  // take no time, so what it draws next is shown at once.
  m.stop_timer();
  pc.host.key_at(9000, 0x1E61);
  rt.print("x");
  const uint64_t drawn = pc.host.now_us();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rt.inkey(), "") << i;
  EXPECT_EQ(pc.host.now_us(), drawn);
  EXPECT_EQ(rt.inkey(), "a");
  EXPECT_EQ(pc.host.now_us(), 9000000u);

  // A press that ends a waiting mouse poll is input: the key poll of the same pass does not
  // wait, so the program acts on the press at once.
  pc.host.mouse_at(12000, 1, 80, 80);
  pc.host.key_at(20000, 0x1E61);
  Regs r;
  r.ax = 0;
  m.int33(r);
  for (int i = 0; i < 4; ++i) {
    r.ax = 3;
    m.int33(r);
  }
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(pc.host.now_us(), 12000000u);
  EXPECT_EQ(rt.inkey(), "");
  EXPECT_EQ(pc.host.now_us(), 12000000u);
}

TEST(DosEnvironment, BlockLayoutWithProgramPath) {
  Pc pc({}, {"LANG=C.UTF-8"});
  const std::string env = pc.env_bytes();
  const std::string expected_start = "COMSPEC=C:\\COMMAND.COM";
  EXPECT_EQ(env.substr(0, expected_start.size()), expected_start);
  const auto end = env.find(std::string("\0\0", 2));
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(env[end + 2], 1);  // the count word
  EXPECT_EQ(env[end + 3], 0);
  EXPECT_EQ(std::string(env.c_str() + end + 4), "C:\\TOOLS\\PACK\\PROG.EXE");
  EXPECT_EQ(pc.m->dos().getenv("lang").value_or(""), "C.UTF-8");
  // Host directories outside every drive cannot be named in DOS: they leave the DOS PATH.
  EXPECT_EQ(pc.m->dos().getenv("PATH").value_or(""), "C:\\bin");
  EXPECT_EQ(pc.m->peekw(Dos::kPspSegment, 0x2C), Dos::kEnvSegment);
}

TEST(DosEnvironment, WithoutProgramPathOrComspec) {
  MachineConfig cfg;
  cfg.dos.omit_program_path = true;
  Pc pc(cfg, {"COMSPEC="});
  const std::string env = pc.env_bytes();
  const auto end = env.find(std::string("\0\0", 2));
  EXPECT_EQ(env[end + 2], 0);
  EXPECT_FALSE(pc.m->dos().getenv("COMSPEC"));
}

TEST(DosEnvironment, ProgramPathIsTheRealPathOfTheRunningExecutable) {
  HeadlessHost host;
  MachineConfig cfg;
  cfg.dos.host_cwd = "/";
  cfg.dos.program_host_path = process_executable_path();  // as the launcher hands it over
  auto m = std::make_unique<Machine>(host, cfg);  // C: is / (and a deep build folder a drive of its own)
  const std::string dos = m->dos().program_dos_path();
  ASSERT_FALSE(dos.empty());
  EXPECT_EQ(m->dos().resolve(dos).host, std::filesystem::canonical("/proc/self/exe").string());
}

// A program folder with a long DOS path or a blank gets the highest free drive letter, as SUBST
// did; the current drive and directory stay, and children see the drive in their settings.
TEST(DosEnvironment, LongProgramFolderGetsADriveOfItsOwn) {
  struct Case {
    std::string folder;       // below C:
    std::vector<std::string> env;
    std::string program_dos;  // the program's DOS path
  };
  const std::string forty = "C:\\" + std::string(36, 'f') + "\\";  // exactly 40 characters
  ASSERT_EQ(forty.size(), 40u);
  for (const Case& c : std::vector<Case>{
           {"TOOLS/PACK", {}, "C:\\TOOLS\\PACK\\PROG.EXE"},
           {std::string(36, 'f'), {}, forty + "PROG.EXE"},
           {std::string(37, 'f'), {}, "Z:\\PROG.EXE"},
           {"deep/" + std::string(40, 'd'), {}, "Z:\\PROG.EXE"},
           {"my tools", {}, "Z:\\PROG.EXE"},
           {"my tools", {"VPC_DRIVE_Z=/tmp", "VPC_DRIVE_Y=/tmp"}, "X:\\PROG.EXE"},
       }) {
    SCOPED_TRACE(c.folder);
    testsupport::TempDir dir;  // drive C:
    const std::string folder = dir.mkdir(c.folder);
    dir.mkdir("work");
    HeadlessHost host;
    MachineConfig cfg;
    cfg.dos.host_env = {"VPC_DRIVE_C=" + dir.str()};
    cfg.dos.host_env.insert(cfg.dos.host_env.end(), c.env.begin(), c.env.end());
    cfg.dos.host_cwd = dir.str() + "/work";
    cfg.dos.program_host_path = folder + "/PROG.EXE";
    Machine m(host, cfg);
    Dos& dos = m.dos();
    EXPECT_EQ(dos.program_dos_path(), c.program_dos);
    EXPECT_EQ(dos.current_dir_text(), "C:\\work");
    if (c.program_dos[0] == 'C') continue;
    EXPECT_EQ(dos.drive_map().root[c.program_dos[0] - 'A'], folder);
    const std::string child = dir.write("bin/x", "#!/bin/sh\n");
    ::chmod(child.c_str(), 0755);
    exec_comspec(m, "/C C:\\BIN\\X");
    ASSERT_EQ(host.children.size(), 1u);
    const auto& env = host.children[0].env;
    EXPECT_NE(std::find(env.begin(), env.end(), std::string("VPC_DRIVE_") + c.program_dos[0] + "=" + folder),
              env.end());
  }
}

TEST(DosEnvironment, GivenNothingTheMachineReadsNothingOfTheProcess) {
  HeadlessHost host;
  auto m = std::make_unique<Machine>(host, MachineConfig{});
  EXPECT_EQ(m->dos().program_dos_path(), "");
  EXPECT_EQ(m->dos().current_dir_text(), "C:\\");
  ASSERT_EQ(m->dos().environment().size(), 1u);  // COMSPEC alone, not the process's PATH
  EXPECT_TRUE(m->dos().getenv("COMSPEC"));
  EXPECT_FALSE(m->dos().getenv("PATH"));
}

TEST(DosPsp, CommandTailJoinsArgumentsInCodePage437) {
  MachineConfig cfg;
  cfg.dos.args = {"BACKUP", "daten \xC3\xA4"};
  Pc pc(cfg);
  EXPECT_EQ(pc.m->dos().command_tail(), " BACKUP daten \x84");
  EXPECT_EQ(pc.m->peek(Dos::kPspSegment, 0x80), 15);
  EXPECT_EQ(pc.m->peek(Dos::kPspSegment, 0x81 + 15), 0x0D);
  // An argument with a character outside the code page passes as its bytes; the others still
  // convert.
  MachineConfig foreign;
  foreign.dos.args = {"\xE2\x82\xAC\xC3\xA4", "\xC3\xA4"};
  Pc other(foreign);
  EXPECT_EQ(other.m->dos().command_tail(), " \xE2\x82\xAC\xC3\xA4 \x84");
}

TEST(DosPsp, ALineLongerThanTheTailTravelsInCmdline) {
  MachineConfig cfg;
  const std::string name = "C:\\" + std::string(200, 'd') + "\\NOTES.TXT";
  cfg.dos.args = {name, "x", "3"};
  Pc pc(cfg, {"CMDLINE=stale"});
  const std::string tail = " " + name + " x 3";
  EXPECT_EQ(pc.m->peek(Dos::kPspSegment, 0x80), 127);
  EXPECT_EQ(pc.m->dos().command_tail(), tail.substr(0, 126));
  EXPECT_EQ(pc.m->peek(Dos::kPspSegment, 0x81 + 126), 0x0D);
  EXPECT_EQ(pc.m->dos().getenv("CMDLINE"), "PROG.EXE" + tail);
  EXPECT_EQ(pc.m->dos().command_line(), tail);
  EXPECT_TRUE(pc.m->dos().command_line_complete());
  Runtime rt(*pc.m);
  EXPECT_EQ(rt.command_tail(), tail);

  // A line that fits the tail leaves CMDLINE out, a stale one of the host's included.
  MachineConfig short_line;
  short_line.dos.args = {"NOTES.TXT"};
  Pc other(short_line, {"CMDLINE=stale"});
  EXPECT_FALSE(other.m->dos().getenv("CMDLINE"));
  EXPECT_EQ(other.m->dos().command_line(), " NOTES.TXT");

  // Longer than the environment block: the program cannot be given its line.
  MachineConfig huge;
  huge.dos.args = {std::string(Dos::kEnvSize, 'a')};
  Pc too_long(huge);
  EXPECT_FALSE(too_long.m->dos().command_line_complete());
}

TEST(DosFiles, FindDeleteOpenAndDirectories) {
  Pc pc;
  auto& dos = pc.m->dos();
  pc.dir.write("work/Notes.TXT", "hello\x1Aignored");
  pc.dir.mkdir("work/Sub");
  pc.dir.write("work/.hidden");
  EXPECT_EQ(dos.current_dir_text(), "C:\\work");
  auto hit = dos.find_first("notes.txt", 0x37);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "Notes.TXT");
  EXPECT_TRUE(dos.find_first("SUB", 0x37));
  EXPECT_FALSE(dos.find_first("SUB", 0x00));  // directories only when asked for
  EXPECT_FALSE(dos.find_first("*.DOC", 0x37));
  EXPECT_TRUE(dos.find_first("C:\\WORK\\*.*", 0x37));
  EXPECT_FALSE(dos.find_first(".hidden", 0x00));
  EXPECT_EQ(dos.open_read("NOTES.TXT")->read_all(), "hello");
  try {
    dos.open_read("SUB");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kAccessDenied);
  }
  try {
    dos.remove("missing.txt");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kFileNotFound);
  }
  try {
    dos.open_read("C:\\NOPE\\X.TXT");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kPathNotFound);
  }
  dos.remove("notes.txt");
  EXPECT_FALSE(dos.find_first("NOTES.TXT", 0x37));
  dos.change_dir("sub");
  EXPECT_EQ(dos.current_dir_text(), "C:\\work\\Sub");  // as the disk spells it
  EXPECT_EQ(dos.host_cwd(), pc.dir.str() + "/work/Sub");
  EXPECT_THROW(dos.change_dir("\\none"), RuntimeError);
  try {
    dos.open_read("Q:\\X");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kDeviceUnavailable);
  }
}

TEST(DosFiles, UmlautNamesRoundTripByTheirDosNames) {
  Pc pc;
  auto& dos = pc.m->dos();
  pc.dir.write("work/\xC3\xA4rger.txt");  // ärger.txt, created on the host in UTF-8
  auto hit = dos.find_first("*.TXT", 0x37);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "\x84rger.txt");
  EXPECT_TRUE(dos.find_first("\x8ERGER.TXT", 0x37));  // ÄRGER.TXT finds it, ignoring case
  dos.remove(hit->name);
  EXPECT_FALSE(std::filesystem::exists(pc.dir.path() / "work/\xC3\xA4rger.txt"));
  pc.dir.write("work/\xE2\x82\xAC.txt");  // € has no code-page-437 form: its bytes pass
  hit = dos.find_first("*.txt", 0x37);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "\xE2\x82\xAC.txt");
  dos.remove(hit->name);
  EXPECT_FALSE(std::filesystem::exists(pc.dir.path() / "work/\xE2\x82\xAC.txt"));
  pc.dir.write("work/caf\xE9.txt");  // a host name that is not UTF-8: its bytes pass too
  hit = dos.find_first("CAF*.TXT", 0x37);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "caf\xE9.txt");
  EXPECT_TRUE(dos.find_first("CAF\xE9.TXT", 0x37));
  dos.remove(hit->name);
  EXPECT_FALSE(std::filesystem::exists(pc.dir.path() / "work/caf\xE9.txt"));
}

TEST(DosFiles, CurrentDirectoryWithUmlautsCrossesInBothDirections) {
  Pc pc;
  auto& dos = pc.m->dos();
  pc.dir.mkdir("work/B\xC3\xBC" "cher");  // Bücher, created on the host in UTF-8
  dos.change_dir("B\x9A" "CHER");          // BÜCHER by its DOS name
  EXPECT_EQ(dos.current_dir_text(), "C:\\work\\B\x81" "cher");
  EXPECT_EQ(dos.host_cwd(), pc.dir.str() + "/work/B\xC3\xBC" "cher");
  pc.dir.write("work/B\xC3\xBC" "cher/x.txt");
  EXPECT_TRUE(dos.find_first("X.TXT", 0x37));  // relative names resolve inside it
}

TEST(Mouse, ClicksMadeLongBeforeTheProgramLooksAreNotReplayed) {
  Pc pc;
  auto& m = *pc.m;
  Regs r;
  r.ax = 0;
  m.int33(r);
  m.queue_mouse({1, 8, 8});  // a click while the program waited for a key
  m.queue_mouse({0, 8, 8});
  m.pause(3);
  r = {};
  r.ax = 3;
  m.int33(r);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(r.cx, 8);
}

TEST(ScreenPicture, TextScreenIsSavedAsPng) {
  Pc pc;
  Runtime rt(*pc.m);
  rt.color(15, 1);
  rt.print("picture");
  const std::string file = pc.dir.str() + "/screen.png";
  ASSERT_TRUE(save_screen_png(*pc.m, file));
  std::ifstream in(file, std::ios::binary);
  std::string head(24, '\0');
  in.read(head.data(), 24);
  EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The header's size: the screen's 640x400 pixels, not the 480 rows of the graphics mode.
  EXPECT_EQ(head.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\x90", 8));
  EXPECT_FALSE(save_screen_png(*pc.m, pc.dir.str() + "/no/such/dir/x.png"));
}

TEST(DosFiles, OnlyPlainFilesAreReadSoNoPipeOrDeviceCanHangAReader) {
  Pc pc;
  const std::string fifo = pc.dir.str() + "/work/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* name : {"pipe", "C:\\dev\\zero"}) {
    std::filesystem::create_directories(pc.dir.path() / "dev");
    if (std::string(name).find("zero") != std::string::npos)
      std::filesystem::create_symlink("/dev/zero", pc.dir.path() / "dev" / "zero");
    try {
      pc.m->dos().open_read(name);
      FAIL() << name;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), err::kAccessDenied) << name;
    }
  }
}

TEST(Mouse, ClicksOnABoxThatWaitsForAKeyAreNotReplayedAfterIt) {
  Pc pc;
  auto& m = *pc.m;
  Regs r;
  r.ax = 0;
  m.int33(r);
  m.queue_mouse({1, 16, 80});  // a click on the box while it waits for a key
  m.queue_mouse({0, 16, 80});
  ASSERT_TRUE(m.push_key(0x1071));
  r = {};
  m.int16(r);  // the box takes its key and closes
  EXPECT_EQ(r.ax, 0x1071);
  m.queue_mouse({1, 24, 88});  // a click after the key is the program's next command
  m.queue_mouse({0, 24, 88});
  r = {};
  r.ax = 3;
  m.int33(r);
  EXPECT_EQ(r.bx, 1);  // the old click is merged away; the new press is seen
  EXPECT_EQ(r.cx, 24);
  r.ax = 3;
  m.int33(r);
  EXPECT_EQ(r.bx, 0);
}

// A redirection step that cannot be set up stops the start: the child never runs with a
// descriptor it was not meant to have.
TEST(ChildStart, AFailedRedirectionStepStartsNothing) {
  ChildRun run;
  run.program = "/bin/true";
  run.argv = {"true"};
  run.stdout_fd = 1 << 20;  // no such descriptor
  errno = 0;
  EXPECT_EQ(start_child(run, -1), -1);
  EXPECT_EQ(errno, EBADF);
  run.stdout_fd = -1;
  const int pid = start_child(run, -1);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_child(pid), 0);
}

// Exit statuses as the hosts give them: the code, or 128 + the signal of a killed child.
TEST(ChildStart, ExitStatusOfAWaitStatus) {
  for (const auto& [program, expected] : std::vector<std::pair<std::string, int>>{
           {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}, {"kill -KILL $$", 128 + SIGKILL}}) {
    ChildRun run;
    run.program = "/bin/sh";
    run.argv = {"sh", "-c", program};
    const int pid = start_child(run, -1);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_child(pid), expected) << program;
  }
}

TEST(HandBack, TheReplacingProgramGetsItsRedirections) {
  testsupport::TempDir dir;
  const std::string in = dir.write("in.txt", "from the file\n");
  const std::string out = dir.str() + "/out.txt";
  ChildRun run;
  run.program = "/bin/cat";
  run.argv = {"cat"};
  run.cwd = dir.str();
  run.stdin_path = in;
  run.stdout_path = out;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    exec_in_place(run);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream got(out);
  std::string line;
  std::getline(got, line);
  EXPECT_EQ(line, "from the file");
}

TEST(Memory, WriteCellsIsAPokewOfEachCell) {
  struct Case {
    uint16_t seg;
    uint32_t off;
  };
  const Case cases[] = {
      {kColourTextSegment, 0},                   // the top of the screen
      {kColourTextSegment, 160 * 3 + 10},        // inside a row
      {kColourTextSegment, kVideoSegmentSize - 3},  // across the end of the segment: the tail is dropped
      {kMonoTextSegment, 40},
      {0x9FFF, 0x0C},                            // from conventional memory into video memory
      {0xBFFF, 0x0C},                            // into the ROM area, which takes nothing
      {kColourTextSegment, 0xFFFFFFF0u},         // an offset that wraps
  };
  const std::string text = std::string("Zeile\x10\x11 ") + '\0' + "end";
  for (const Case& c : cases) {
    Pc by_cell, at_once;
    for (size_t i = 0; i < text.size(); ++i)
      by_cell.m->pokew(c.seg, c.off + static_cast<uint32_t>(2 * i), static_cast<uint16_t>(0x7400 | static_cast<uint8_t>(text[i])));
    at_once.m->write_cells(c.seg, c.off, text, 0x74);
    for (uint32_t a = 0x9F000; a < 0xC1000; ++a)
      ASSERT_EQ(at_once.m->peek(0, a), by_cell.m->peek(0, a)) << c.seg << ":" << c.off << " at " << a;
    EXPECT_EQ(at_once.m->video_changes() != 0, by_cell.m->video_changes() != 0);
  }
}

TEST(Memory, CopyCellsIsAPokewOfEachCellsWordAsItStood) {
  struct Case {
    uint16_t seg;
    uint32_t from, to;
    size_t cells;
  };
  const Case cases[] = {
      {kColourTextSegment, 160 * 4, 160 * 3, 78},             // a row up, as the viewer's page moves
      {kColourTextSegment, 160 * 3, 160 * 4, 200},            // overlapping downwards
      {kColourTextSegment, kVideoSegmentSize - 100, 0, 80},   // a source past the segment's end
      {kColourTextSegment, 0, kVideoSegmentSize - 10, 20},    // a target past it: the tail is dropped
  };
  for (const Case& c : cases) {
    Pc by_cell, at_once;
    for (Pc* pc : {&by_cell, &at_once})
      for (uint32_t off = 0; off < kVideoSegmentSize; off += 2)
        pc->m->pokew(c.seg, off, static_cast<uint16_t>(off * 7 + 1));
    std::vector<uint16_t> words;
    for (size_t i = 0; i < c.cells; ++i) words.push_back(by_cell.m->peekw(c.seg, c.from + static_cast<uint32_t>(2 * i)));
    for (size_t i = 0; i < c.cells; ++i) by_cell.m->pokew(c.seg, c.to + static_cast<uint32_t>(2 * i), words[i]);
    at_once.m->copy_cells(c.seg, c.from, c.to, c.cells);
    for (uint32_t off = 0; off < kVideoSegmentSize; ++off)
      ASSERT_EQ(at_once.m->peek(c.seg, off), by_cell.m->peek(c.seg, off)) << c.from << "->" << c.to << " at " << off;
  }
}

// A block of row runs moves as copy_cells of each run in the order that reads every run
// before it is overwritten; a block that stands as it was already is no change.
TEST(Memory, CopyCellRowsIsACopyCellsOfEachRunInOrder) {
  struct Case {
    uint16_t seg;
    uint32_t from, to, stride;
    int rows;
    size_t cells;
  };
  const Case cases[] = {
      {kColourTextSegment, 160 * 3, 160 * 2, 160, 20, 78},    // the viewer's page one row up
      {kColourTextSegment, 160 * 2, 160 * 3, 160, 20, 78},    // one row down: taken from the last run
      {kColourTextSegment, 160 * 2, 160 * 2 + 4, 160, 5, 30}, // within each row, to the right
      {kMonoTextSegment, 160, 0, 160, 24, 80},
      {kColourTextSegment, 160 * 5, 160, 160, 10, 60},      // four rows up at once
      {kColourTextSegment, 160, 160 * 2, 160, 23, 10},      // a narrow column of many rows down
      {kColourTextSegment, kVideoSegmentSize - 480, 0, 160, 4, 80},  // runs past the segment's end
      {kColourTextSegment, 0, kVideoSegmentSize - 320, 160, 4, 80},  // targets past it: dropped
  };
  for (const Case& c : cases) {
    Pc by_run, at_once;
    for (Pc* pc : {&by_run, &at_once})
      for (uint32_t off = 0; off < kVideoSegmentSize; off += 2)
        pc->m->pokew(c.seg, off, static_cast<uint16_t>(off * 7 + 1));
    const bool upwards = c.to <= c.from;
    for (int k = 0; k < c.rows; ++k) {
      const uint32_t i = static_cast<uint32_t>(upwards ? k : c.rows - 1 - k);
      by_run.m->copy_cells(c.seg, c.from + i * c.stride, c.to + i * c.stride, c.cells);
    }
    const uint64_t changes = at_once.m->video_changes();
    at_once.m->copy_cell_rows(c.seg, c.from, c.to, c.stride, c.rows, c.cells);
    EXPECT_GT(at_once.m->video_changes(), changes) << c.from << "->" << c.to;
    for (uint32_t off = 0; off < kVideoSegmentSize; ++off)
      ASSERT_EQ(at_once.m->peek(c.seg, off), by_run.m->peek(c.seg, off)) << c.from << "->" << c.to << " at " << off;
  }
  Pc same;
  same.m->write_cells(kColourTextSegment, 0, std::string(80 * 6, 'x'), 0x17);
  const uint64_t changes = same.m->video_changes();
  same.m->copy_cell_rows(kColourTextSegment, 160, 0, 160, 5, 80);
  EXPECT_EQ(same.m->video_changes(), changes);
}

// BIOS scroll in text mode: rows of the window move up, the freed rows get blanks in the
// attribute, rows and columns outside the window stay; on any page.
TEST(Video, ScrollUpInTextModeMovesTheWindowsRows) {
  struct Case {
    int page, top, bottom, lines;
  };
  const Case cases[] = {
      {0, 2, 22, 1},   // the viewer's page
      {0, 0, 24, 0},   // 0 clears the window
      {0, 5, 9, 3},
      {0, 3, 6, 9},    // more lines than the window has: cleared
      {7, 0, 24, 2},   // the last page, up to the segment's end
  };
  for (const Case& c : cases) {
    Pc pc;
    Regs r;
    r.ax = 0x0500 | c.page;
    pc.m->int10(r);
    const uint32_t base = pc.m->peekw(bda::kSegment, bda::kRegenStart);
    auto word = [&](int row, int col) { return static_cast<uint16_t>(0x1000 + row * 80 + col); };
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col)
        pc.m->pokew(kColourTextSegment, base + static_cast<uint32_t>((row * 80 + col) * 2), word(row, col));
    const uint64_t changes = pc.m->video_changes();
    pc.m->scroll_up(c.top, c.bottom, c.lines, 0x4E);
    EXPECT_GT(pc.m->video_changes(), changes);
    const int height = c.bottom - c.top + 1;
    const int lines = c.lines <= 0 || c.lines > height ? height : c.lines;
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        uint16_t want = word(row, col);
        if (row >= c.top && row <= c.bottom) want = row + lines <= c.bottom ? word(row + lines, col) : 0x4E20;
        ASSERT_EQ(pc.m->peekw(kColourTextSegment, base + static_cast<uint32_t>((row * 80 + col) * 2)), want)
            << "page " << c.page << " window " << c.top << "-" << c.bottom << " at " << row << "," << col;
      }
    }
  }
}

// Child output in mode 12h scrolls the framebuffer once per piece of text; the screen, the
// character layer and the cursor end as with one scroll per line end.
TEST(Teletype, TextWithManyLineEndsInModeTwelveEndsAsCharacterByCharacter) {
  std::string text;
  for (int i = 0; i < 45; ++i) text += "adding: F" + std::to_string(i) + ".TXT (deflated 40%)\r\n";
  const std::string pieces[] = {
      text,
      "\n\n\n",                                          // scrolls without characters
      std::string(200, 'w') + "\tx\r\n\x08y\a\n\n\nlast",  // wrapping, tab, backspace, bell
      "no line end",
  };
  Pc whole, by_char;
  for (Pc* pc : {&whole, &by_char}) {
    Regs r;
    r.ax = 0x0012;
    pc->m->int10(r);
    pc->m->set_teletype_colour(14);
    pc->m->vga().fill_rect(0, 0, 639, 100, 3);  // something to scroll away
  }
  for (const std::string& piece : pieces) {
    whole.m->teletype(piece);
    for (char c : piece) by_char.m->teletype(std::string(1, c));
    ASSERT_EQ(whole.m->vga().pixels(), by_char.m->vga().pixels());
    for (int row = 0; row < Vga12::kRows; ++row)
      for (int col = 0; col < Vga12::kCols; ++col) {
        const TextCell &a = whole.m->vga().text_cell(row, col), &b = by_char.m->vga().text_cell(row, col);
        ASSERT_EQ(a.present, b.present) << row << "," << col;
        ASSERT_EQ(a.ch, b.ch) << row << "," << col;
        ASSERT_EQ(whole.m->vga().describe_cell(row, col), by_char.m->vga().describe_cell(row, col));
      }
    EXPECT_EQ(whole.m->cursor_row(), by_char.m->cursor_row());
    EXPECT_EQ(whole.m->cursor_col(), by_char.m->cursor_col());
  }
}
