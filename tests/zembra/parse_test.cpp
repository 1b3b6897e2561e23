// The pure readers of the archiver front-end: parameter file items, catalogue pairs, file list
// lines and the command-line split, each by a table of cases.
#include <gtest/gtest.h>

#include <functional>

#include "rig.h"
#include "zembra/catalogue.h"
#include "zembra/filelist.h"
#include "zembra/paramfile.h"
#include "zembra/startup.h"

namespace zembra_test {
namespace {

using zembra::Settings;

// Each setting gets a value that differs from an empty item where possible, so a reader that slips
// by one line shows up in the later checks.
TEST(ParameterFile, OneItemPerLineSetsEverySetting) {
  Items items;
  for (int i = 1; i <= 90; ++i) items[i] = "";
  items[1] = "1";   items[2] = "1";   items[5] = "1";  items[6] = "0";
  items[7] = "a";   items[8] = "b";   items[9] = "c";  items[10] = "C:\\ARC\\";
  // Item 11 is read past without a check of its own; if it were not consumed, the mask in item 12
  // would be wrong.
  items[11] = "unused"; items[12] = "LETTER?.DOC";     items[13] = "C:\\TMP\\";
  items[14] = "2";  items[22] = "1";  items[23] = "C:\\TOOLS\\prerun";
  items[24] = "\"x, y\"";             items[25] = "C:\\OLD.TMP";
  // Item 26 is taken as a whole line. Read as a comma-separated field it would count as two items
  // and push item 70 and those after it out of place.
  items[26] = "  line, with \"quotes\"";
  items[70] = "2.5"; items[76] = "1"; items[77] = "0"; items[78] = "3";
  items[83] = "VORELDA"; items[85] = " -x, y "; items[87] = "eng"; items[90] = "3";
  // Reading stops after item 90, so the two further lines must neither cause an error nor change
  // the archiver number.
  const std::string text = parameter_text(items) + "99\r\nextra line\r\n";

  Settings s;
  // ASSERT, because after a failed parse the settings are only partly filled and the checks below
  // would add nothing but noise.
  ASSERT_EQ(zembra::parse_parameters(text, s), 0);
  EXPECT_EQ(s.test_after, 1);
  EXPECT_EQ(s.sfx, 1);
  EXPECT_EQ(s.recurse, 1);
  EXPECT_EQ(s.keep_files, 0);
  EXPECT_EQ(s.lha_z1, "a");
  EXPECT_EQ(s.lha_z2, "b");
  EXPECT_EQ(s.lha_z3, "c");
  EXPECT_EQ(s.archive_dir, "C:\\ARC\\");
  EXPECT_EQ(s.file_mask, "LETTER?.DOC");
  EXPECT_EQ(s.work_dir, "C:\\TMP\\");
  EXPECT_EQ(s.work_dir_flag, 2);
  EXPECT_EQ(s.prerun, 1);
  EXPECT_EQ(s.prerun_program, "C:\\TOOLS\\prerun");
  EXPECT_EQ(s.prerun_args, "x, y");
  EXPECT_EQ(s.delete_first, "C:\\OLD.TMP");
  EXPECT_DOUBLE_EQ(s.countdown, 2.5);
  EXPECT_EQ(s.store_paths, 1);
  EXPECT_EQ(s.opt_z1, 0);
  EXPECT_EQ(s.operation, 3);
  EXPECT_EQ(s.host_program, "VORELDA");
  EXPECT_EQ(s.host_args, " -x, y ");
  EXPECT_EQ(s.language, "eng");
  EXPECT_EQ(s.archiver, 3);
}

// One item changed at a time on top of the ordinary items, and what it does to the settings.
struct ItemCase {
  const char* name;
  Items change;
  // May be empty, as in the overflow rows, where only the error code is compared.
  std::function<void(const Settings&)> check;
  int error = 0;
};

// Fields and numbers end at a comma or a line end, while line items run to the line end whatever
// they contain. Positions are therefore counted in items, not lines, and one comma too many or too
// few moves everything after it.
TEST(ParameterFile, ItemKindsByTable) {
  const std::vector<ItemCase> cases = {
      {"quoted field keeps its comma", {{24, "  \"a,b\"  "}, {82, "7"}},
       [](const Settings& s) { EXPECT_EQ(s.prerun_args, "a,b"); EXPECT_EQ(s.host_program, "VORELDA"); }},
      {"unquoted comma makes two items and shifts the rest", {{24, "a,b"}, {82, "7"}},
       [](const Settings& s) {
         EXPECT_EQ(s.prerun_args, "a");
         EXPECT_EQ(s.delete_first, "b");
         EXPECT_EQ(s.host_program, "7");
       }},
      {"field loses leading blanks, keeps inner and trailing ones", {{23, "   my prog  "}},
       [](const Settings& s) { EXPECT_EQ(s.prerun_program, "my prog  "); }},
      {"tabs in an unquoted field are dropped", {{23, "a\tb"}},
       [](const Settings& s) { EXPECT_EQ(s.prerun_program, "ab"); }},
      {"line item keeps blanks, commas and quotes", {{85, "  a, \"b\" ,"}},
       [](const Settings& s) { EXPECT_EQ(s.host_args, "  a, \"b\" ,"); }},
      {"item 12 is cut to 12 characters", {{12, "ABCDEFGHIJKLMNOPQRST"}},
       [](const Settings& s) { EXPECT_EQ(s.file_mask, "ABCDEFGHIJKL"); }},
      {"empty number item is 0", {{90, ""}}, [](const Settings& s) { EXPECT_EQ(s.archiver, 0); }},
      {"number from its leading part", {{90, "  3xyz"}}, [](const Settings& s) { EXPECT_EQ(s.archiver, 3); }},
      {"text that is no number gives 0", {{90, "x3"}}, [](const Settings& s) { EXPECT_EQ(s.archiver, 0); }},
      {"integer items are rounded", {{78, "1.6"}, {90, "-2.4"}},
       [](const Settings& s) { EXPECT_EQ(s.operation, 2); EXPECT_EQ(s.archiver, -2); }},
      {"real item keeps its fraction", {{70, "-.5"}},
       [](const Settings& s) { EXPECT_DOUBLE_EQ(s.countdown, -0.5); }},
      {"numbers separated by commas on one line", {{1, "1, 1 ,0,0 , 1,0"}, {2, "X"}},
       [](const Settings& s) {
         EXPECT_EQ(s.test_after, 1);
         EXPECT_EQ(s.sfx, 1);
         EXPECT_EQ(s.recurse, 1);
         EXPECT_EQ(s.keep_files, 0);
         EXPECT_EQ(s.lha_z1, "X");  // the next line is item 7
       }},
      {"range ends are accepted", {{1, "-32768"}, {2, "32767"}},
       [](const Settings& s) { EXPECT_EQ(s.test_after, -32768); EXPECT_EQ(s.sfx, 32767); }},
      {"integer above the range is an overflow", {{90, "32768"}}, nullptr, 6},
      {"integer below the range is an overflow", {{5, "-32769"}}, nullptr, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Items items = base_items();
    for (const auto& [k, v] : c.change) items[k] = v;
    Settings s;
    // Integer items must lie between -32768 and 32767 after rounding: 1.6 gives 2 and -2.4 gives
    // -2, while 32768 and -32769 give error 6.
    EXPECT_EQ(zembra::parse_parameters(parameter_text(items), s), c.error);
    if (c.check) c.check(s);
  }
}

// Error 62 does not undo what was read: items before the end of the text stay in the settings, and
// later ones keep their defaults.
TEST(ParameterFile, EndingEarlyIsInputPastEnd) {
  Settings s;
  // With 89 lines just item 90 is missing, and that is already an error.
  EXPECT_EQ(zembra::parse_parameters(parameter_text(base_items(), 89), s), 62);
  EXPECT_EQ(s.host_program, "VORELDA");  // item 83 was read before the end
  Settings t;
  EXPECT_EQ(zembra::parse_parameters(parameter_text(base_items(), 50), t), 62);
  EXPECT_EQ(t.host_program, "");
  Settings e;
  EXPECT_EQ(zembra::parse_parameters("", e), 62);
  // The last item needs no line end.
  std::string text = parameter_text(base_items());
  // Cuts the final CR LF, so the text ends right after the "2" of item 90.
  text.resize(text.size() - 2);
  Settings u;
  EXPECT_EQ(zembra::parse_parameters(text, u), 0);
  EXPECT_EQ(u.archiver, 2);
}

// Builds numbered lines, so a check can tell which line a message or an entry came from.
std::string lines(int n, const std::string& prefix = "L") {
  std::string t;
  for (int i = 1; i <= n; ++i) t += prefix + std::to_string(i) + "\r\n";
  return t;
}

TEST(Catalogue, PairsAndLanguages) {
  using O = zembra::Catalogue::Outcome;
  struct Case {
    const char* name;
    std::string data;
    const char* language;
    O outcome;
    int n;
    // nullptr means that the message text is not checked, as for files that are too long.
    const char* msg;
  };
  const std::vector<Case> cases = {
      {"498 lines, English", lines(498), "eng", O::Loaded, 54, "L108"},
      {"498 lines, German", lines(498), "deu", O::Loaded, 54, "L107"},
      {"last message of a full file", lines(498), "eng", O::Loaded, 249, "L498"},
      {"upper-case language leaves messages empty", lines(498), "DEU", O::Loaded, 54, ""},
      {"empty language leaves messages empty", lines(10), "", O::Loaded, 1, ""},
      {"499 lines are too many", lines(499), "eng", O::TooLong, 1, nullptr},
      {"500 lines are too many", lines(500), "eng", O::TooLong, 1, nullptr},
      {"odd line count reads past the end", lines(7), "eng", O::PastEnd, 3, "L6"},
      {"empty file", "", "eng", O::Loaded, 1, ""},
      {"leading blanks, commas and quotes stay", "x\r\n  , \"y\", \r\n", "eng", O::Loaded, 1, "  , \"y\", "},
      {"last line without line end", "de\r\nen", "eng", O::Loaded, 1, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cat = zembra::parse_catalogue(c.data, c.language);
    EXPECT_EQ(cat.outcome, c.outcome);
    if (c.msg) {
      EXPECT_EQ(cat.msg[c.n], c.msg);
    }
    // Slots 0 and 250 lie just outside the messages 1 to 249 and must stay empty whatever the
    // outcome.
    EXPECT_EQ(cat.msg[0], "");
    EXPECT_EQ(cat.msg[250], "");
  }
}

// The reader drops nothing: empty lines are entries and count towards the limit of 5000, so an
// empty 5001st line is already too much. Skipping blank entries is left to the builders.
TEST(FileList, LinesAreEntries) {
  struct Case {
    const char* name;
    std::string data;
    bool too_long;
    std::vector<std::string> first;  // the first entries expected
    size_t count;
  };
  const std::vector<Case> cases = {
      {"5000 lines", lines(5000, "F"), false, {"F1", "F2"}, 5000},
      {"5001 lines", lines(5001, "F"), true, {}, 5000},
      {"an empty 5001st line", lines(5000, "F") + "\r\n", true, {}, 5000},
      {"last line without line end", "A.TXT\r\nB.TXT", false, {"A.TXT", "B.TXT"}, 2},
      {"final line end adds nothing", "A.TXT\r\n", false, {"A.TXT"}, 1},
      {"empty line in the middle", "A\r\n\r\nB\r\n", false, {"A", "", "B"}, 3},
      {"blanks and wildcards as written", " my file.txt \r\nC:\\X\\*.*\r\n", false,
       {" my file.txt ", "C:\\X\\*.*"}, 2},
      {"empty file", "", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = zembra::parse_file_list(c.data);
    EXPECT_EQ(list.too_long, c.too_long);
    // Once the list is too long its size is left open, so `count` has no effect in those rows.
    if (!c.too_long) {
      EXPECT_EQ(list.entries.size(), c.count);
    }
    // at() throws if the list is shorter than expected, which fails the test instead of reading
    // past the end.
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(list.entries.at(i), c.first[i]);
  }
}

// The first blank is used up by the split and the rest is kept as it is: a second blank stays at
// the front of the directory, and later blanks stay inside it. An "@" at the very end selects
// extract mode and is removed, so "BACKUP @" leaves an empty directory.
TEST(CommandLine, SplitAtTheFirstInnerBlank) {
  struct Case {
    const char* line;
    const char* name;
    const char* dir;
    bool extract;
  };
  const std::vector<Case> cases = {
      {"BACKUP C:\\TEMP\\", "BACKUP", "C:\\TEMP\\", false},
      {"BACKUP", "BACKUP", "", false},
      {"BACKUP ", "BACKUP", "", false},
      {"BACKUP  C:\\TEMP\\", "BACKUP", " C:\\TEMP\\", false},
      {"BACKUP C:\\TEMP\\@", "BACKUP", "C:\\TEMP\\", true},
      {"BACKUP C:\\A\\LONG\\PATH\\@", "BACKUP", "C:\\A\\LONG\\PATH\\", true},
      {"BACKUP @", "BACKUP", "", true},
      {"backup c:\\a b\\", "backup", "c:\\a b\\", false},
      // An "@" as the 12th character of a longer word does not select the mode.
      {"BACKUP C:\\LONGDIR\\@X\\", "BACKUP", "C:\\LONGDIR\\@X\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto split = zembra::split_command_line(c.line);
    EXPECT_EQ(split.archive_name, c.name);
    EXPECT_EQ(split.archive_dir, c.dir);
    EXPECT_EQ(split.extract_mode, c.extract);
  }
}

}  // namespace
}  // namespace zembra_test
