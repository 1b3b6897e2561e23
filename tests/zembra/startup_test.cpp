// Start-up of the archiver front-end on the headless host: the three messages, the order of
// the input files, the extract-and-return mode, the pre-run countdown on the virtual clock,
// the error report and the hand-back lines.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/headless.h"
#include "rig.h"

namespace zembra_test {
namespace {

using Commands = std::vector<std::string>;
constexpr uint16_t kEnter = 0x1C0D;

std::string row_text(Rig& r, int row) { return vpc::screen_row_text(r.machine(), row); }
std::string at(Rig& r, int row, int col, size_t n) { return row_text(r, row).substr(col - 1, n); }

TEST(Startup, MessagesThatEndTheProgram) {
  {
    SCOPED_TRACE("no command line");
    Rig r;
    r.cfg.dos.args = {};
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.host.commands, Commands{"cls"});
    EXPECT_EQ(at(r, 4, 22, 31), "This program requires VORELDA. ");
    EXPECT_EQ(vpc::screen_attr(r.machine(), 4, 22), 0x07);
  }
  {
    SCOPED_TRACE("no VGA");
    Rig r;
    r.cfg.adapter = vpc::Adapter::EGA;
    r.params(base_items());
    EXPECT_EQ(r.run(), 1);
    EXPECT_TRUE(r.host.commands.empty());
    EXPECT_EQ(row_text(r, 3), "               TO RUN THIS PROGRAM YOU NEED A VGA-CARD !!!" + std::string(22, ' '));
    EXPECT_TRUE(fs::exists(r.path("ARC/@@_@@.tmp")));
  }
  struct Missing {
    std::vector<std::string> args;
    const char* text;
  };
  for (const Missing& c : std::vector<Missing>{
           {{"BACKUP", "C:\\TEMP\\"}, "file: C:\\TEMP\\@@_@@.tmp  not found !"},
           {{"BACKUP", " C:\\TEMP\\"}, "file:  C:\\TEMP\\@@_@@.tmp  not found !"},
           {{"BACKUP"}, "file: @@_@@.tmp  not found !"},
       }) {
    SCOPED_TRACE(c.text);
    Rig r;
    r.cfg.dos.args = c.args;
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(row_text(r, 1).substr(0, strlen(c.text)), c.text);
    EXPECT_TRUE(r.host.commands.empty());
  }
}

TEST(Startup, ParameterFileInTheCurrentDirectoryIsReadAndDeleted) {
  Rig r;
  r.cfg.dos.args = {"BACKUP "};
  Items items = base_items();
  items[10] = "";
  items[90] = "0";
  r.params(items, "WORK");
  EXPECT_EQ(r.run(), 0);
  EXPECT_FALSE(fs::exists(r.path("WORK/@@_@@.tmp")));
  EXPECT_EQ(r.host.commands, (Commands{"cls", "VORELDA @@@_@@@_@@@"}));
}

TEST(Startup, HandBackLines) {
  struct Case {
    const char* host_args;
    std::string expected;
  };
  const std::string fits(124 - 27, 'x');  // the hand-back line of exactly 124 characters
  for (const Case& c : std::vector<Case>{
           {"", "C:\\TOOLS\\prerun @@@_@@@_@@@"},
           {" -a, b", "C:\\TOOLS\\prerun @@@_@@@_@@@ -a, b"},
           {fits.c_str(), "C:\\TOOLS\\prerun @@@_@@@_@@@" + fits},
       }) {
    SCOPED_TRACE(c.expected);
    Rig r;
    Items items = base_items();
    items[83] = "C:\\TOOLS\\prerun";
    items[85] = c.host_args;
    items[90] = "0";
    r.params(items);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.host.commands, (Commands{"cls", c.expected}));
    ASSERT_TRUE(r.host.replaced_by.has_value());  // in place, not as a child
    EXPECT_EQ(r.host.children.size(), 0u);
    EXPECT_EQ(vpc::screen_attr(r.machine(), 1, 1), 0x07);
    EXPECT_FALSE(r.machine().graphics_mode());
  }
}

// A hand-back line longer than the interpreter takes is never run cut: the text screen says
// so and the program ends with status 1, after a normal run, an error report and the
// extract-and-return mode alike.
TEST(Startup, HandBackThatDoesNotFitIsNotRun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Items change;
    size_t length;
  };
  const std::string long_args(125 - 27, 'x');
  const std::string long_host = "C:\\TOOLS\\" + std::string(120, 'h');
  for (const Case& c : std::vector<Case>{
           {"normal end", {"DATA", "C:\\ARC\\"}, {{83, "C:\\TOOLS\\prerun"}, {85, long_args}}, 125},
           {"after the error report", {"DATA", "C:\\ARC\\"}, {{83, long_host}, {10, "C:\\TMP\\"}}, 134},
           {"extract-and-return", {"DATA", "C:\\ARC\\@"}, {{83, long_host}}, 129},
       }) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.cfg.dos.args = c.args;
    Items items = base_items();
    items[90] = "0";
    for (const auto& [k, v] : c.change) items[k] = v;
    r.params(items);
    r.host.key(kEnter);
    EXPECT_EQ(r.run(), 1);
    EXPECT_FALSE(r.host.replaced_by.has_value());
    for (const std::string& cmd : r.host.commands) EXPECT_LE(cmd.size(), 124u) << cmd;
    const std::string said = "ZEMBRA.EXE:  Host command of " + std::to_string(c.length) +
                             " characters not run (at most 124 fit):";
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += row_text(r, row);
    EXPECT_NE(screen.find(said), std::string::npos) << vpc::screen_dump(r.machine());
    EXPECT_NE(screen.find(items[83].substr(0, 60)), std::string::npos);  // and the command itself
  }
}

TEST(Startup, ExtractAndReturn) {
  Rig r;
  r.cfg.dos.args = {"DATA", "C:\\ARC\\@"};
  r.params(base_items());
  r.list({"A.TXT"});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.host.commands, (Commands{"C:\\TOOLS\\arj x -y DATA", "VORELDA"}));
  EXPECT_TRUE(fs::exists(r.path("ARC/zzzzzzzz.zzz")));  // the list is neither read nor deleted
  EXPECT_FALSE(fs::exists(r.path("ARC/@@_@@.tmp")));
  EXPECT_TRUE(r.machine().graphics_mode());             // no switch back to text mode
  EXPECT_EQ(r.graphics_row(2).substr(9, 26), "Unpacking the archive DATA");
  EXPECT_EQ(r.machine().vga().palette(15), vpc::Vga12::kDefaultPalette[15]);
  // The archiver's output starts on row 5.
  EXPECT_EQ(r.graphics_row(5).substr(0, 11), "arj running");
}

TEST(Startup, FilesReadAtStartUp) {
  {
    SCOPED_TRACE("catalogue missing");
    Rig r;
    fs::remove(r.path("TOOLS/ZIDER.BLD"));
    fs::copy_file(r.path("TOOLS/arj"), r.path("WORK/ZIDER.BLD"));  // not looked for here
    r.params(base_items());
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(row_text(r, 1).substr(0, 39), "ZEMBRA.EXE:  File ZIDER.BLD not found !");
    EXPECT_FALSE(fs::exists(r.path("ARC/@@_@@.tmp")));
    EXPECT_TRUE(r.host.commands.empty());
  }
  {
    SCOPED_TRACE("catalogue too long");
    Rig r;
    std::string text;
    for (int i = 0; i < 499; ++i) text += "x\r\n";
    spit(r.path("TOOLS/ZIDER.BLD"), text);
    r.params(base_items());
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(row_text(r, 3).substr(0, 51), "                       File ZIDER.BLD is too long !");
  }
  {
    SCOPED_TRACE("catalogue with an odd line count: error 62, then the host with the archive");
    Rig r;
    spit(r.path("TOOLS/ZIDER.BLD"), "a\r\nb\r\nc\r\n");
    r.params(base_items());
    r.host.key(kEnter);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.host.commands, Commands{"VORELDA DATA"});
  }
  {
    SCOPED_TRACE("file list too long");
    Rig r;
    r.list(std::vector<std::string>(5001, "A"));
    r.params(base_items());
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(row_text(r, 3).substr(0, 64),
              "               Too much files to store. File list is too long ! ");
    EXPECT_TRUE(fs::exists(r.path("ARC/zzzzzzzz.zzz")));
    EXPECT_FALSE(fs::exists(r.path("ARC/@@_@@.tmp")));
    EXPECT_TRUE(r.host.commands.empty());
  }
  {
    SCOPED_TRACE("file list ends at Ctrl-Z and is deleted; delete_first removed");
    Rig r;
    spit(r.path("ARC/zzzzzzzz.zzz"), "A.TXT\r\nB.TXT\r\n\x1A" "C.TXT\r\n");
    spit(r.path("WORK/OLD.TMP"), "x");
    Items items = base_items();
    items[25] = "OLD.TMP";
    items[90] = "0";
    r.params(items);
    EXPECT_EQ(r.run(), 0);
    EXPECT_FALSE(fs::exists(r.path("ARC/zzzzzzzz.zzz")));
    EXPECT_FALSE(fs::exists(r.path("WORK/OLD.TMP")));
  }
  {
    SCOPED_TRACE("delete_first naming no file");
    Rig r;
    Items items = base_items();
    items[25] = "C:\\NONE.TMP";
    items[90] = "0";
    r.params(items);
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.host.commands, (Commands{"cls", "VORELDA @@@_@@@_@@@"}));
  }
}

TEST(ErrorReport, FileNotFoundAndInputPastEnd) {
  struct Case {
    const char* name;
    Items change;                  // items changed in a whole parameter file, or
    int item_count = 0;            // a file of only this many items (0: all of them)
    std::string row1, row2 = {};   // the report's first rows (row1 empty: not looked at)
    bool answered = true;          // a second run gets its key:
    int status = 0;                // then the exit status and
    Commands commands = {};        // the command texts
  };
  const std::vector<Case> cases = {
      {"item 10 names another directory: its deletion fails with 53", {{10, "C:\\TMP\\"}}, 0,
       "ZEMBRA.EXE:  Error code:  53  ", " File not found ", true, 0, {"VORELDA DATA"}},
      {"62 before item 83: a report, a key, no hand-back", {}, 50, "ZEMBRA.EXE:  Error code:  62 ",
       std::string(15, ' '), true, 1, {}},
      {"89 items: 62 after item 83, so the host is started again", {}, 89, "", "", true, 0, {"VORELDA DATA"}},
      {"an integer out of range is error 6", {{90, "40000"}}, 0, "ZEMBRA.EXE:  Error code:  6 ", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepare = [&c](Rig& r) {
      Items items = base_items();
      for (const auto& [k, v] : c.change) items[k] = v;
      if (c.item_count > 0)
        spit(r.path("ARC/@@_@@.tmp"), parameter_text(items, c.item_count));
      else
        r.params(items);
    };
    if (!c.row1.empty()) {
      Rig r;
      prepare(r);
      r.run_until_key_wait();
      EXPECT_EQ(row_text(r, 1).substr(0, c.row1.size()), c.row1);
      EXPECT_EQ(row_text(r, 2).substr(0, c.row2.size()), c.row2);
      EXPECT_EQ(vpc::screen_attr(r.machine(), 1, 1), 0x07);
    }
    if (c.answered) {
      Rig r;
      prepare(r);
      r.host.key(kEnter);
      EXPECT_EQ(r.run(), c.status);
      EXPECT_EQ(r.host.commands, c.commands);
      EXPECT_FALSE(r.host.replaced_by.has_value());
    }
  }
}

// An interpreter that cannot be found or started (no COMSPEC, a missing program, a directory, a
// file that cannot be run): error 5 is reported before the hand-back, which cannot run either;
// in the extract-and-return mode as well.
TEST(ErrorReport, InterpreterThatCannotBeStarted) {
  for (const char* comspec : {"", "C:\\TOOLS\\NOSH", "C:\\TOOLS", "C:\\TOOLS\\ZIDER.BLD"}) {
    for (const char* dir : {"C:\\ARC\\", "C:\\ARC\\@"}) {
      SCOPED_TRACE(std::string(comspec) + " " + dir);
      Rig r;
      r.cfg.dos.args = {"DATA", dir};
      r.env_extra = {std::string("COMSPEC=") + comspec};
      r.params(base_items());
      r.run_until_key_wait();
      std::string screen;
      for (int row = 1; row <= 30; ++row)
        screen += r.machine().graphics_mode() ? r.graphics_row(row) : row_text(r, row);
      EXPECT_NE(screen.find("ZEMBRA.EXE:  Error code:  5 "), std::string::npos) << screen;
      Rig s;
      s.cfg.dos.args = {"DATA", dir};
      s.env_extra = {std::string("COMSPEC=") + comspec};
      s.params(base_items());
      s.host.key(kEnter);
      EXPECT_EQ(s.run(), 1);  // the hand-back cannot run either
      EXPECT_TRUE(s.host.commands.empty());
      EXPECT_TRUE(s.host.children.empty());
      EXPECT_FALSE(s.host.replaced_by.has_value());
    }
  }
}

// The pre-run step: its commands, then the countdown shown at row 23 on the virtual clock.
struct Prerun {
  Rig r;
  explicit Prerun(const std::string& countdown) {
    Items items = base_items();
    items[22] = "1";
    items[23] = "C:\\TOOLS\\prerun";
    items[24] = "\"-a,b\"";
    items[70] = countdown;
    items[90] = "0";
    r.params(items);
  }
};

TEST(Prerun, CountdownRunsNPlusOneSeconds) {
  Prerun p("3");
  std::string at_500, at_3500;
  p.r.host.at(500, [&](vpc::Machine& m) { at_500 = vpc::screen_row_text(m, 23); });
  p.r.host.at(3500, [&](vpc::Machine& m) { at_3500 = vpc::screen_row_text(m, 23); });
  EXPECT_EQ(p.r.run(), 0);
  EXPECT_EQ(p.r.host.commands,
            (Commands{"cls", "C:\\TOOLS\\prerun C:\\WORK -a,b", "cls", "VORELDA @@@_@@@_@@@"}));
  EXPECT_EQ(at_3500.substr(0, 34), "Press a key or wait. Seconds left:");
  EXPECT_EQ(at_3500.substr(58, 10), " 0        ");
  EXPECT_EQ(at_500.substr(34, 24), std::string(24, ' '));
  EXPECT_EQ(at_500.substr(58, 10), std::string(10, ' '));  // no number before the first tick
  EXPECT_GE(p.r.host.now_ms(), 4300u);  // four ticks and the finish's 0.3 seconds
  EXPECT_LT(p.r.host.now_ms(), 4400u);
}

TEST(Prerun, KeyOrZeroEndsTheCountdownAtTheNextTick) {
  {
    Prerun p("10");
    p.r.host.key_at(1500, 'x');
    EXPECT_EQ(p.r.run(), 0);
    EXPECT_GE(p.r.host.now_ms(), 2300u);
    EXPECT_LT(p.r.host.now_ms(), 2400u);
  }
  {
    Prerun p("0");
    EXPECT_EQ(p.r.run(), 0);
    EXPECT_GE(p.r.host.now_ms(), 1300u);
    EXPECT_LT(p.r.host.now_ms(), 1400u);
  }
}

// Two ticks due at once (the machine was held up for two seconds): the first one ends the
// countdown at minus one, and the second is never handled. The text page keeps what the
// countdown wrote while the missing-archive screen of the run waits in graphics mode.
TEST(Prerun, LateTicksStopAtMinusOne) {
  Rig r;
  Items items = base_items();
  items[22] = "1";
  items[23] = "C:\\TOOLS\\prerun";
  items[70] = "1";
  items[78] = "3";  // freshen without an archive: a key wait right after the countdown
  r.params(items);
  r.host.at(1500, [](vpc::Machine& m) { m.pause(2.0); });
  r.run_until_key_wait();
  std::string shown;
  for (int col = 59; col <= 68; ++col)
    shown += static_cast<char>(r.machine().peek(0xB800, static_cast<uint32_t>((22 * 80 + col - 1) * 2)));
  EXPECT_EQ(shown, "-1        ");
}

TEST(Prerun, LargeCountdownWaitsForAKey) {
  {
    Prerun p("99999");
    p.r.run_until_key_wait();
    EXPECT_EQ(row_text(p.r, 23).substr(0, 24), "Press a key to go on ...");
  }
  {
    Prerun p("99999");
    p.r.host.key_at(50000, kEnter);
    EXPECT_EQ(p.r.run(), 0);
    EXPECT_GE(p.r.host.now_ms(), 50000u);
    EXPECT_EQ(p.r.host.commands.back(), "VORELDA @@@_@@@_@@@");
  }
}

}  // namespace
}  // namespace zembra_test
