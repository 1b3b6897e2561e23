// The three builders through whole runs with stand-in archivers: the command sequence the
// interpreter receives for every row of the command tables, list and mask mode, the
// self-extracting and test steps, the existence checks, the LHA change of directory; and the
// switch strings by table.
#include <gtest/gtest.h>

#include "rig.h"
#include "zembra/builders.h"

namespace zembra_test {
namespace {

using Commands = std::vector<std::string>;
const std::string P = "C:\\TOOLS\\";
// Item 10 (C:\ARC\) joined with the first program argument (DATA). It has no extension; the
// commands add .arj, .zip or .exe where they need one.
const std::string A = "C:\\ARC\\DATA";
// It starts with its own blank, so rows append it straight after the file name. The ARJ rows have
// it for add and move and lack it for update and freshen.
const std::string J = " -js.arc.arj.lzh.pak.zip.zoo";
// The last command of an ordinary run: item 83 of the base items, then a fixed word. The run that
// ends in error 5 hands back with the archive name instead, as in ChangeOfDirectory.
const std::string H = "VORELDA @@@_@@@_@@@";

// Rows are aggregates filled by position, so a later field can be given only after those before
// it, and a new field belongs at the end. The defaults let a short row stop after `expected`.
struct RunCase {
  const char* name;
  Items change;
  Commands expected;
  std::vector<std::string> list = {};  // written as the file list when `with_list`
  // Kept apart from `list` because an empty list file differs from no list file: {} with true
  // packs nothing, while false falls back to the mask in item 12.
  bool with_list = false;
  // Host paths relative to the rig's root, such as ARC/DATA.arj for C:\ARC\DATA.arj. A freshen row
  // needs one, since without an archive no packing command is sent.
  std::vector<std::string> existing = {};  // files made before the run (paths under C:)
  std::string fail = {};                   // stand-ins that fail
  std::vector<std::string> gone = {};      // files that must not exist afterwards
  std::vector<std::string> present = {};   // files that must exist afterwards
};

// Each row gets its own Rig, and so a fresh temporary drive, with its changes laid over the base
// items. Nothing a row packs or deletes can reach the next row.
void run_cases(int archiver, const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    Items items = base_items();
    // Set before the row's changes are applied, so a row that names item 90 itself would win over
    // `archiver`.
    items[90] = std::to_string(archiver);
    for (const auto& [k, v] : c.change) items[k] = v;
    r.params(items);
    if (c.with_list) r.list(c.list);
    for (const auto& f : c.existing) spit(r.path(f), "old");
    // The environment is read once, when run() first calls machine() and builds the PC. An entry
    // added after that would have no effect.
    if (!c.fail.empty()) r.env_extra.push_back("FAKE_FAIL=" + c.fail);
    // Enter, queued whether or not the row needs it. A run that waits for a key the script does
    // not give throws ScriptEnded instead of returning.
    r.host.key(0x1C0D);
    EXPECT_EQ(r.run(), 0);
    // The whole sequence is compared, so a missing, extra or reordered command fails the row.
    EXPECT_EQ(r.host.commands, c.expected) << r.log();
    for (const auto& f : c.gone) EXPECT_FALSE(fs::exists(r.path(f))) << f;
    for (const auto& f : c.present) EXPECT_TRUE(fs::exists(r.path(f))) << f;
  }
}

// Item 78 picks the letter: 1 gives a, or m when item 6 is 0; 2 gives u, 3 gives f, and 4 sends no
// packing command. Item 5 = 1 turns api1 into a1rpi1, item 14 = 0 appends w and the work
// directory, and item 76 = 1 leaves out the closing "arj r". In the worked example items 5 = 1 and
// 14 = 0 give -a1rpi1wC:\TMP\.
TEST(ArjBuilder, CommandTables) {
  // Self-extracting archives take two routes. With a mask, -y -je goes into the packing command
  // and the later steps name DATA.exe. With a list, the entries are packed into DATA.arj one by
  // one, cmt.fil is deleted from it, and a single "arj y -je1" follows. When the archive is
  // missing, "arj d" is still sent but "arj r" and the test are not.
  run_cases(2, {
      {"worked example",
       {{5, "1"}, {14, "0"}, {12, "LETTER?.DOC"}, {76, "0"}},
       {"cls", P + "arj a -a1rpi1wC:\\TMP\\ " + A + " LETTER?.DOC" + J,
        P + "arj d " + A + ".arj cmt.fil >nul", P + "arj r " + A + ".arj >nul", H}},
      {"move",
       {{6, "0"}},
       {"cls", P + "arj m -api1 " + A + " *.*" + J, P + "arj d " + A + ".arj cmt.fil >nul",
        P + "arj r " + A + ".arj >nul", H}},
      {"add, self-extracting",
       {{2, "1"}},
       {"cls", P + "arj a -y -je -api1 " + A + " *.*" + J, P + "arj d " + A + ".exe cmt.fil >nul",
        P + "arj r " + A + ".exe >nul", H}},
      {"move, self-extracting, plain archive left over is deleted",
       {{2, "1"}, {6, "0"}},
       {"cls", P + "arj m -y -je -api1 " + A + " *.*" + J, P + "arj d " + A + ".exe cmt.fil >nul",
        P + "arj r " + A + ".exe >nul", H},
       {}, false, {"ARC/DATA.arj"}, {}, {"ARC/DATA.arj"}, {"ARC/DATA.exe"}},
      {"update keeps paths",
       {{78, "2"}, {76, "1"}},
       {"cls", P + "arj u -api1 " + A + " *.*", P + "arj d " + A + ".arj cmt.fil >nul", H}},
      {"freshen of an existing archive",
       {{78, "3"}},
       {"cls", P + "arj f -api1 " + A + " *.*", P + "arj d " + A + ".arj cmt.fil >nul",
        P + "arj r " + A + ".arj >nul", H},
       {}, false, {"ARC/DATA.arj"}},
      {"freshen without an archive: only the missing-archive screen", {{78, "3"}}, {"cls", H}},
      {"test of the plain archive",
       {{1, "1"}, {76, "1"}},
       {"cls", P + "arj a -api1 " + A + " *.*" + J, P + "arj d " + A + ".arj cmt.fil >nul", "cls",
        P + "arj t " + A + ".arj", H}},
      {"test of the self-extracting program",
       {{1, "1"}, {2, "1"}, {76, "1"}},
       {"cls", P + "arj a -y -je -api1 " + A + " *.*" + J, P + "arj d " + A + ".exe cmt.fil >nul",
        "cls", P + "arj t " + A + ".exe", H}},
      {"archive not created: no path stripping, no test",
       {{1, "1"}},
       {"cls", P + "arj a -api1 " + A + " *.*" + J, P + "arj d " + A + ".arj cmt.fil >nul", H},
       {}, false, {}, "arj"},
      {"no operation: no packing command, the after-steps still run",
       {{78, "4"}},
       {"cls", P + "arj d " + A + ".arj cmt.fil >nul", H}},
      {"list mode, add, self-extracting made once after the loop",
       {{2, "1"}, {5, "1"}},
       {"cls", P + "arj a -api1 " + A + " A.TXT" + J + " >nul",
        P + "arj a -api1 " + A + " SUB\\*.DOC" + J + " >nul", P + "arj d " + A + ".arj cmt.fil >nul",
        P + "arj y -je1 " + A, P + "arj r " + A + ".exe >nul", H},
       {"A.TXT", "SUB\\*.DOC"}, true, {}, {}, {"ARC/DATA.arj", "ARC/zzzzzzzz.zzz"}, {"ARC/DATA.exe"}},
      {"list mode, move",
       {{6, "0"}, {14, "0"}},
       {"cls", P + "arj m -api1wC:\\TMP\\ " + A + " A.TXT" + J + " >nul",
        P + "arj d " + A + ".arj cmt.fil >nul", P + "arj r " + A + ".arj >nul", H},
       {"A.TXT"}, true},
      {"list mode, update, recursion dropped",
       {{78, "2"}, {5, "1"}, {14, "0"}},
       {"cls", P + "arj u -api1wC:\\TMP\\ " + A + " A.TXT >nul", P + "arj d " + A + ".arj cmt.fil >nul",
        P + "arj r " + A + ".arj >nul", H},
       {"A.TXT"}, true},
      {"list mode, freshen",
       {{78, "3"}},
       {"cls", P + "arj f -api1 " + A + " A.TXT >nul", P + "arj d " + A + ".arj cmt.fil >nul",
        P + "arj r " + A + ".arj >nul", H},
       {"A.TXT"}, true, {"ARC/DATA.arj"}},
      {"empty list: no packing, then the not-created screen",
       {},
       {"cls", P + "arj d " + A + ".arj cmt.fil >nul", H},
       {}, true},
      {"an entry whose command passes 124 characters is not run, not even cut",
       {},
       {"cls", P + "arj d " + A + ".arj cmt.fil >nul", P + "arj r " + A + ".arj >nul", H},
       {std::string(120, 'n')}, true, {"ARC/DATA.arj"}},
  });
}

// After packing, LHA works from inside the archive's directory: "cd \ARC", then conversion and
// test with the bare name DATA, then "cd \WORK" before the hand-back. Both changes are sent even
// when nothing is left to do between them, as in the plain move row. Freshen without an archive
// stops earlier and sends neither.
TEST(LhaBuilder, CommandTables) {
  // Item 77 = 1 suppresses the trailing /z1, so rows that leave it empty, like the update row,
  // expect it. Items 7, 8 and 9 are glued to the three /z switches: 1, 2 and 3 give /z1 /z2 /z3.
  // List mode shortens /pal to /pa, ignores item 5 and adds no ">nul".
  run_cases(1, {
      {"worked example",
       {{5, "1"}, {14, "0"}, {12, "LETTER?.DOC"}, {76, "1"}, {77, "1"}},
       {"cls", P + "lha a /xrpal /z /z /z /wC:\\TMP\\ " + A + " LETTER?.DOC", "cd \\ARC", "cd \\WORK", H}},
      {"move",
       {{6, "0"}, {77, "1"}},
       {"cls", P + "lha m /pal /z /z /z " + A + " *.*", "cd \\ARC", "cd \\WORK", H}},
      {"update with /z1",
       {{78, "2"}},
       {"cls", P + "lha u /pal /z /z /z /z1 " + A + " *.*", "cd \\ARC", "cd \\WORK", H}},
      {"freshen of an existing archive",
       {{78, "3"}, {77, "1"}},
       {"cls", P + "lha f /pal /z /z /z " + A + " *.*", "cd \\ARC", "cd \\WORK", H},
       {}, false, {"ARC/DATA.lzh"}},
      {"freshen without an archive", {{78, "3"}}, {"cls", H}},
      {"test of the plain archive in its directory",
       {{1, "1"}, {77, "1"}},
       {"cls", P + "lha a /pal /z /z /z " + A + " *.*", "cd \\ARC", "cls", P + "lha t DATA.lzh", "cd \\WORK", H}},
      {"no test when the archive is missing",
       {{1, "1"}, {77, "1"}},
       {"cls", P + "lha a /pal /z /z /z " + A + " *.*", "cd \\ARC", "cd \\WORK", H},
       {}, false, {}, "lha"},
      {"self-extracting with test, plain archive deleted",
       {{1, "1"}, {2, "1"}, {77, "1"}},
       {"cls", P + "lha a /pal /z /z /z " + A + " *.*", "cd \\ARC", "cls", P + "lha s /l DATA",
        "cls", P + "lha t DATA.exe", "cd \\WORK", H},
       {}, false, {}, {}, {"ARC/DATA.lzh"}, {"ARC/DATA.exe"}},
      {"self-extracting with work directory and paths",
       {{2, "1"}, {14, "0"}, {76, "1"}, {77, "1"}},
       {"cls", P + "lha a /xpal /z /z /z /wC:\\TMP\\ " + A + " *.*", "cd \\ARC", "cls",
        P + "lha s /xlwC:\\TMP\\ DATA", "cd \\WORK", H}},
      {"list mode, add",
       {{5, "1"}, {77, "1"}},
       {"cls", P + "lha a /pa /z /z /z " + A + " A.TXT", P + "lha a /pa /z /z /z " + A + " B C.TXT",
        "cd \\ARC", "cd \\WORK", H},
       {"A.TXT", "B C.TXT"}, true},
      {"list mode, freshen",
       {{78, "3"}, {7, "1"}, {8, "2"}, {9, "3"}, {77, "1"}},
       {"cls", P + "lha f /pa /z1 /z2 /z3 " + A + " A.TXT", "cd \\ARC", "cd \\WORK", H},
       {"A.TXT"}, true, {"ARC/DATA.lzh"}},
  });
}

// The blanks are part of the expected text. The switch string starts with a blank when neither -p
// nor -r is present, so "-en " followed by " -whs" shows two blanks.
TEST(PkzipBuilder, CommandTables) {
  // "pkzip d" names the archive without an extension, while zip2exe and pkunzip get .zip or .exe.
  // A missing archive ends the run after "pkzip d", but a failed conversion does not stop the
  // test: the row with zip2exe failing still expects "pkunzip -t" on DATA.exe.
  run_cases(3, {
      {"worked example",
       {{5, "1"}, {14, "0"}, {12, "LETTER?.DOC"}, {76, "1"}},
       {"cls", P + "pkzip -a -en -p -r -whs -bC:\\TMP\\ " + A + " LETTER?.DOC", P + "pkzip d " + A + " cmt.fil >nul", H}},
      {"move",
       {{6, "0"}},
       {"cls", P + "pkzip -m -en  -whs " + A + " *.*", P + "pkzip d " + A + " cmt.fil >nul", H}},
      {"update",
       {{78, "2"}},
       {"cls", P + "pkzip -u -en  -whs " + A + " *.*", P + "pkzip d " + A + " cmt.fil >nul", H}},
      {"freshen of an existing archive",
       {{78, "3"}},
       {"cls", P + "pkzip -f -en  -whs " + A + " *.*", P + "pkzip d " + A + " cmt.fil >nul", H},
       {}, false, {"ARC/DATA.zip"}},
      {"freshen without an archive", {{78, "3"}}, {"cls", H}},
      {"test of the plain archive",
       {{1, "1"}},
       {"cls", P + "pkzip -a -en  -whs " + A + " *.*", P + "pkzip d " + A + " cmt.fil >nul", "cls",
        P + "pkunzip -t " + A + ".zip", H}},
      {"self-extracting with test",
       {{1, "1"}, {2, "1"}},
       {"cls", P + "pkzip -a -en  -whs " + A + " *.*", P + "pkzip d " + A + " cmt.fil >nul", "cls",
        P + "zip2exe " + A + ".zip C:\\ARC\\", "cls", P + "pkunzip -t " + A + ".exe", H},
       {}, false, {}, {}, {"ARC/DATA.zip"}, {"ARC/DATA.exe"}},
      {"conversion failed: the test still runs",
       {{1, "1"}, {2, "1"}},
       {"cls", P + "pkzip -a -en  -whs " + A + " *.*", P + "pkzip d " + A + " cmt.fil >nul", "cls",
        P + "zip2exe " + A + ".zip C:\\ARC\\", "cls", P + "pkunzip -t " + A + ".exe", H},
       {}, false, {}, "zip2exe", {"ARC/DATA.zip", "ARC/DATA.exe"}},
      {"archive not created",
       {{1, "1"}, {2, "1"}},
       {"cls", P + "pkzip -a -en  -whs " + A + " *.*", P + "pkzip d " + A + " cmt.fil >nul", H},
       {}, false, {}, "pkzip"},
      {"list mode, add",
       {{5, "1"}, {76, "1"}, {14, "0"}},
       {"cls", P + "pkzip -a -en -p  -whs -bC:\\TMP\\ " + A + " A.TXT >nul",
        P + "pkzip d " + A + " cmt.fil >nul", H},
       {"A.TXT"}, true},
      {"list mode, move, update and freshen words",
       {{6, "0"}},
       {"cls", P + "pkzip -m -en  -whs " + A + " A.TXT >nul", P + "pkzip d " + A + " cmt.fil >nul", H},
       {"A.TXT"}, true},
      {"empty list: not created",
       {},
       {"cls", P + "pkzip d " + A + " cmt.fil >nul", H},
       {}, true},
  });
}

// Entries that begin like a switch or a redirection reach every archiver as ".\" + the entry,
// the same file for DOS; the progress rows show them as written. Empty or blank entries name
// no file and run nothing (an archiver without names would take every file).
TEST(Builders, EntriesLikeSwitchesOrRedirectionsStayFileNames) {
  // Six entries give four commands in list order: "" and "   " are skipped, three get the prefix,
  // and A.TXT passes unchanged.
  const std::vector<std::string> list = {"-d", "", ">victim", "<in", "   ", "A.TXT"};
  // WORK is the current directory, so a ">victim" taken as a redirection would leave WORK/victim
  // behind; the row checks that it does not exist.
  run_cases(2, {{"arj",
                 {{6, "0"}},
                 {"cls", P + "arj m -api1 " + A + " .\\-d" + J + " >nul", P + "arj m -api1 " + A + " .\\>victim" + J + " >nul",
                  P + "arj m -api1 " + A + " .\\<in" + J + " >nul", P + "arj m -api1 " + A + " A.TXT" + J + " >nul",
                  P + "arj d " + A + ".arj cmt.fil >nul", P + "arj r " + A + ".arj >nul", H},
                 list, true, {}, {}, {"WORK/victim"}}});
  // LHA commands carry no ">nul" of their own, so the entry is the last word of the command.
  run_cases(1, {{"lha",
                 {{78, "2"}, {77, "1"}},
                 {"cls", P + "lha u /pa /z /z /z " + A + " .\\-d", P + "lha u /pa /z /z /z " + A + " .\\>victim",
                  P + "lha u /pa /z /z /z " + A + " .\\<in", P + "lha u /pa /z /z /z " + A + " A.TXT", "cd \\ARC",
                  "cd \\WORK", H},
                 list, true}});
  run_cases(3, {{"pkzip",
                 {{6, "0"}},
                 {"cls", P + "pkzip -m -en  -whs " + A + " .\\-d >nul", P + "pkzip -m -en  -whs " + A + " .\\>victim >nul",
                  P + "pkzip -m -en  -whs " + A + " .\\<in >nul", P + "pkzip -m -en  -whs " + A + " A.TXT >nul",
                  P + "pkzip d " + A + " cmt.fil >nul", H},
                 list, true}});
  // The mask is the same kind of word.
  run_cases(3, {{"pkzip mask",
                 {{12, "-m"}},
                 {"cls", P + "pkzip -a -en  -whs " + A + " .\\-m", P + "pkzip d " + A + " cmt.fil >nul", H}}});
}

// Archiver numbers on both sides of the valid 1 to 3. The run still clears the screen, hands back
// and returns 0.
TEST(Run, OtherArchiverRunsNothing) {
  run_cases(0, {{"archiver 0", {}, {"cls", H}}});
  run_cases(4, {{"archiver 4", {}, {"cls", H}}});
}

// A command longer than the interpreter takes is not run at all, so that no cut prefix of it
// can name other files; the line at the cursor says so and the next entry runs as usual.
TEST(Run, CommandThatDoesNotFitIsNotRun) {
  // The same command with an empty name has 66 characters, so the name gets 124 - 66 = 58. The
  // subtraction is unsigned and would wrap if the fixed text ever grew past 124. The parentheses
  // matter too: braces would make a string of two characters.
  const std::string fits(124 - (P + "arj m -api1 " + A + " " + J + " >nul").size(), 'f');
  // One character more, 59 in the name, brings the command to 125.
  const std::string too_long = fits + "g";
  Rig r;
  Items items = base_items();
  // Move instead of add, because a move takes the chosen files away; that gives the check that the
  // long-named file survives its meaning.
  items[6] = "0";
  r.params(items);
  // The entry that does not fit comes first, so the command for the second one proves that the
  // loop went on.
  r.list({too_long, fits});
  spit(r.path("WORK/" + too_long), "chosen");
  std::string shown;  // the graphics screen during the finish's pause
  // It has to be registered before run(), and it copies the text out while the program is still
  // running. Rows are joined by line ends, so the message searched for below must lie within one
  // row.
  r.host.at(1, [&](vpc::Machine&) {
    for (int row = 1; row <= 30; ++row) shown += r.graphics_row(row) + "\n";
  });
  r.host.key(0x1C0D);
  EXPECT_EQ(r.run(), 0);
  EXPECT_NE(shown.find("Command of 125 characters not run (at most 124 fit)"), std::string::npos) << shown;
  EXPECT_EQ(r.host.commands,
            (Commands{"cls", P + "arj m -api1 " + A + " " + fits + J + " >nul",
                      P + "arj d " + A + ".arj cmt.fil >nul", P + "arj r " + A + ".arj >nul", H}));
  EXPECT_EQ(r.log().find(too_long), std::string::npos) << r.log();
  EXPECT_TRUE(fs::exists(r.path("WORK/" + too_long)));
}

// No key is queued, so the run has to get through its screens by pauses alone.
TEST(Run, PkzipTestsPauseTwoSeconds) {
  Rig r;
  Items items = base_items();
  items[90] = "3";
  items[1] = "1";
  items[2] = "1";
  r.params(items);
  EXPECT_EQ(r.run(), 0);
  // The window is narrow on purpose: a second two-second pause would bring the clock past 4000,
  // and leaving the pause out would keep it below 2300.
  EXPECT_GE(r.host.now_ms(), 2300u);  // one test after the conversion and the finish
  EXPECT_LT(r.host.now_ms(), 2400u);
}

// LHA changes into the archive's directory and back: the drive change, "cd" of a bare
// backslash, no change without a directory, and error 5 for a one-character directory.
TEST(LhaBuilder, ChangeOfDirectory) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the program's arguments
    Items change;                   // besides LHA (90 = 1) with 77 = 1
    // It has to match the directory in `args`, since the program looks for its parameter file
    // there: D/SUB for D:\SUB\, "." for the root, and WORK, the current directory, when no
    // directory is given.
    std::string params_dir;         // where the parameter file lies, below C:
    Commands expected;
    bool on_drive_d = false;        // D: is the folder D, with D\SUB in it
    std::string fail = {};          // stand-ins that fail (the error report waits for a key)
  };
  const std::vector<Case> cases = {
      {"archive on another drive", {"DATA", "D:\\SUB\\"}, {{10, "D:\\SUB\\"}, {2, "1"}}, "D/SUB",
       {"cls", P + "lha a /pal /z /z /z D:\\SUB\\DATA *.*", "cd \\SUB", "cls", P + "lha s /l DATA", "cd \\WORK", H},
       true},
      {"root of the drive", {"DATA", "C:\\"}, {{10, "C:\\"}}, ".",
       {"cls", P + "lha a /pal /z /z /z C:\\DATA *.*", "cd \\", "cd \\WORK", H}},
      {"no archive directory", {"DATA"}, {{10, ""}, {1, "1"}}, "WORK",
       {"cls", P + "lha a /pal /z /z /z DATA *.*", "cls", P + "lha t DATA.lzh", H}},
      // It would name a host path outside the drive.
      {"a lone backslash is error 5", {"DATA", "\\"}, {{10, "\\"}}, ".",
       {"cls", P + "lha a /pal /z /z /z \\DATA *.*", "VORELDA DATA"}, false, "lha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    if (c.on_drive_d) {
      fs::create_directories(r.path("D/SUB"));
      // This assignment replaces the whole list, so it must stay ahead of the FAKE_FAIL entry
      // added further down.
      r.env_extra = {"VPC_DRIVE_D=" + r.path("D").string()};
    }
    // Arguments belong to the configuration the PC is built from, so they must be set before
    // run().
    r.cfg.dos.args = c.args;
    Items items = base_items();
    items[90] = "1";
    items[77] = "1";
    for (const auto& [k, v] : c.change) items[k] = v;
    r.params(items, c.params_dir);
    if (!c.fail.empty()) {
      r.env_extra.push_back("FAKE_FAIL=" + c.fail);
      r.host.key(0x1C0D);
    }
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.host.commands, c.expected);
    if (c.on_drive_d) {
      EXPECT_TRUE(fs::exists(r.path("D/SUB/DATA.exe")));
      // Drives count from 0 for A:, so 2 is C: and 3 is D:. machine() returns the same PC that
      // just ran, with its state kept.
      EXPECT_EQ(r.machine().dos().current_drive(), 2);
      EXPECT_EQ(r.machine().dos().current_dir(2), "WORK");
      EXPECT_EQ(r.machine().dos().current_dir(3), "SUB");  // only the starting drive is restored
    }
  }
}

// The builders' switch functions are called directly on a hand-filled State, which allows values
// that the run tables do not use, such as recurse 2 or work_dir_flag -1.
TEST(Switches, ByTable) {
  struct Case {
    // A work_dir_flag of 0 adds the work directory, while 1 and 2 leave it out. have_list = 1
    // overrides recurse = 1 for all three archivers. store_paths = 2 gives -p for PKZIP but no x
    // for LHA, which wants exactly 1.
    int recurse, work_dir_flag, have_list, store_paths, opt_z1;
    std::string z1, z2, z3;
    std::string lha, arj, pkzip;
  };
  // In the last two rows recurse 2 or work_dir_flag -1 matches no table entry, so the main part
  // stays empty. LHA's x and /z1 are decided separately and still appear, giving "x /z1"; with
  // store_paths 0 and opt_z1 1 even those are gone.
  const std::vector<Case> cases = {
      {1, 0, 0, 1, 1, "", "", "", "xrpal /z /z /z /wC:\\TMP\\", "a1rpi1wC:\\TMP\\", "-p -r -whs -bC:\\TMP\\"},
      {1, 1, 0, 0, 1, "", "", "", "rpal /z /z /z", "a1rpi1", "-r -whs"},
      {0, 0, 0, 0, 1, "", "", "", "pal /z /z /z /wC:\\TMP\\", "api1wC:\\TMP\\", " -whs -bC:\\TMP\\"},
      {0, 1, 0, 1, 1, "a", "b", "c", "xpal /za /zb /zc", "api1", "-p  -whs"},
      {1, 0, 1, 1, 0, "", "", "", "xpa /z /z /z /wC:\\TMP\\ /z1", "api1wC:\\TMP\\", "-p  -whs -bC:\\TMP\\"},
      {1, 2, 1, 0, 0, "", "", "", "pa /z /z /z /z1", "api1", " -whs"},
      {0, 1, 0, 2, 1, "", "", "", "pal /z /z /z", "api1", "-p  -whs"},
      {2, 1, 0, 1, 0, "", "", "", "x /z1", "", ""},
      {1, -1, 0, 0, 1, "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lha);
    Rig r;
    // State needs a machine, which is why a Rig is made although run() is never called here.
    zembra::State st(r.machine());
    st.set.recurse = c.recurse;
    st.set.work_dir_flag = c.work_dir_flag;
    st.have_list = c.have_list;
    st.set.store_paths = c.store_paths;
    st.set.opt_z1 = c.opt_z1;
    st.set.lha_z1 = c.z1;
    st.set.lha_z2 = c.z2;
    st.set.lha_z3 = c.z3;
    // The same directory is set in each row, so its presence in the result depends on the flags
    // alone.
    st.set.work_dir = "C:\\TMP\\";
    EXPECT_EQ(zembra::lha_switches(st), c.lha);
    EXPECT_EQ(zembra::arj_switches(st), c.arj);
    EXPECT_EQ(zembra::pkzip_switches(st), c.pkzip);
  }
}

}  // namespace
}  // namespace zembra_test
