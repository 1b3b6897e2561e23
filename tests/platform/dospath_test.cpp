// Drive map, DOS path translation with case-insensitive lookup, wildcards and code page 437 names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/cp437.h"
#include "platform/dospath.h"

namespace fs = std::filesystem;
using namespace vpc;

namespace {

struct TempTree {
  fs::path root;
  TempTree() {
    root = fs::temp_directory_path() / ("vpc_dospath_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(counter++));
    fs::create_directories(root);
  }
  ~TempTree() { fs::remove_all(root); }
  void file(const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << "x";
  }
  static inline int counter = 0;
};

}  // namespace

TEST(Wildcards, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},      {"*.*", "a.b", true},         {"*.TXT", "notes.txt", true},
      {"*.TXT", "notes.txt.bak", false}, {"LETTER?.DOC", "letter1.doc", true},
      {"LETTER?.DOC", "LETTER.DOC", true}, {"LETTER?.DOC", "LETTER12.DOC", false},
      {"FOO.*", "FOO", true},       {"FOO.", "FOO", true},        {"FOO.", "FOO.C", false},
      {"a*z", "abcz", true},        {"a*z", "abc", false},        {"\x84rger.txt", "\x8ERGER.TXT", true},
      {"????????.???", "ab.c", true},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(DriveMapTest, DefaultsAndEnvironment) {
  auto m = DriveMap::from_environment({"VPC_DRIVE_D=/data/", "VPC_DRIVE_c=/srv", "OTHER=1", "VPC_DRIVE_=x"});
  EXPECT_EQ(m.root[2], "/srv");
  EXPECT_EQ(m.root[3], "/data");
  EXPECT_FALSE(m.mapped(0));
  auto loc = dos_location_of(m, "/data/sub/dir/");
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->drive, 3);
  EXPECT_EQ(loc->dir, "sub\\dir");
  EXPECT_FALSE(dos_location_of(m, "/home"));  // C: is /srv now, nothing maps /home
  auto root = dos_location_of(DriveMap::defaults(), "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->dir, "");
}

TEST(DriveMapTest, HostDirectoryBelongsToTheDriveWithTheLongestRoot) {
  auto m = DriveMap::from_environment({"VPC_DRIVE_C=/srv", "VPC_DRIVE_E=/srv/data", "VPC_DRIVE_F=/srv/da"});
  struct Case {
    const char* host;
    int drive;
    const char* dir;
  } cases[] = {
      {"/srv/data/B\xC3\xBC" "cher", 4, "B\x81" "cher"},  // Bücher comes in in code page 437
      {"/srv/data", 4, ""},
      {"/srv/database", 2, "database"},  // a longer name is no prefix of a path component
      {"/srv/da/x", 5, "x"},
      {"/srv", 2, ""},
  };
  for (const auto& c : cases) {
    auto loc = dos_location_of(m, c.host);
    ASSERT_TRUE(loc) << c.host;
    EXPECT_EQ(loc->drive, c.drive) << c.host;
    EXPECT_EQ(loc->dir, c.dir) << c.host;
  }
}

TEST(ResolveDosPath, CaseInsensitiveLookupAndRelativeParts) {
  TempTree t;
  t.file("Tools/Pack/Prog.exe");
  DriveMap m;
  m.root[2] = t.root.string();
  std::array<std::string, 26> cwd{};
  cwd[2] = "TOOLS";
  auto r = resolve_dos_path(m, 2, cwd, "C:\\TOOLS\\PACK\\PROG.EXE");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, (t.root / "Tools/Pack/Prog.exe").string());
  EXPECT_TRUE(r->parent_exists);
  r = resolve_dos_path(m, 2, cwd, "pack\\..\\PACK\\.\\new.txt");  // relative to C:\TOOLS
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, (t.root / "Tools/Pack/new.txt").string());
  EXPECT_EQ(r->dos_path, "Tools\\Pack\\new.txt");
  r = resolve_dos_path(m, 2, cwd, "\\..\\..\\tools");  // ".." stops at the root
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host, (t.root / "Tools").string());
  r = resolve_dos_path(m, 2, cwd, "C:\\NOPE\\X.TXT");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->parent_exists);
  EXPECT_FALSE(resolve_dos_path(m, 2, cwd, "Q:\\X"));  // unmapped drive
}

// A name on the way to the last one must be a folder, or a link to one, however it is found.
TEST(ResolveDosPath, AFolderOnTheWayIsAFolderOrALinkToOne) {
  TempTree t;
  t.file("DIR/X.TXT");
  t.file("FILE");
  fs::create_directory_symlink(t.root / "DIR", t.root / "TODIR");
  fs::create_symlink(t.root / "FILE", t.root / "TOFILE");
  fs::create_symlink(t.root / "GONE", t.root / "DANGLING");
  DriveMap m;
  m.root[2] = t.root.string();
  const std::array<std::string, 26> cwd{};
  const struct {
    const char* path;
    bool parent_exists;
  } cases[] = {
      {"C:\\DIR\\X.TXT", true},      {"C:\\dir\\X.TXT", true},       {"C:\\TODIR\\X.TXT", true},
      {"C:\\FILE\\X.TXT", false},    {"C:\\TOFILE\\X.TXT", false},   {"C:\\DANGLING\\X.TXT", false},
      {"C:\\TODIR\\NEW.TXT", true},  {"C:\\DIR\\NOPE\\X.TXT", false},
  };
  for (const auto& c : cases) {
    const auto r = resolve_dos_path(m, 2, cwd, c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->parent_exists, c.parent_exists) << c.path;
  }
}

TEST(ResolveDosPath, ExactMatchWinsOverCaseVariant) {
  TempTree t;
  t.file("abc");
  t.file("ABC");
  DriveMap m;
  m.root[2] = t.root.string();
  std::array<std::string, 26> cwd{};
  EXPECT_EQ(resolve_dos_path(m, 2, cwd, "ABC")->host, (t.root / "ABC").string());
  EXPECT_EQ(resolve_dos_path(m, 2, cwd, "abc")->host, (t.root / "abc").string());
}

// One read of a folder for several names gives what a lookup of each one gives.
TEST(FindEntries, SeveralNamesAtOnceAsOneByOne) {
  TempTree t;
  for (const char* f : {"tool.com", "TOOL.EXE", "Tool.exe", "tool", "TOOL"}) t.file(f);
  const std::vector<std::string> names{"TOOL.COM", "TOOL.EXE", "tool.exe", "TOOL.BAT", "tool", "Tool"};
  const auto found = find_entries_nocase(t.root.string(), names);
  ASSERT_EQ(found.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(found[i], find_entry_nocase(t.root.string(), names[i])) << names[i];
  EXPECT_EQ(found[1], std::optional<std::string>("TOOL.EXE"));  // exact spelling first
  EXPECT_EQ(found[5], std::optional<std::string>("TOOL"));      // else the first variant by name
  EXPECT_EQ(found[3], std::nullopt);
  EXPECT_EQ(find_entries_nocase((t.root / "none").string(), names)[0], std::nullopt);
}

// Entries beyond ASCII are found by their DOS names in any case, beside ASCII ones of the same
// length that must not match them.
TEST(FindEntries, NamesBeyondAsciiByTheirDosNames) {
  TempTree t;
  for (const char* f : {"\xC3\x84rger.txt", "arger.txt", "Brger.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"}) t.file(f);
  const struct {
    const char* dos;
    std::optional<std::string> host;
  } cases[] = {
      {"\x84RGER.TXT", "\xC3\x84rger.txt"},  // a lower-case umlaut finds the upper-case one
      {"\x8Erger.txt", "\xC3\x84rger.txt"},
      {"ARGER.TXT", "arger.txt"},
      {"brger.TXT", "Brger.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.TXT", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},  // outside the code page: as it is
      {"\x81RGER.TXT", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_entry_nocase(t.root.string(), c.dos), c.host) << c.dos;
    EXPECT_EQ(find_entries_nocase(t.root.string(), {c.dos})[0], c.host) << c.dos;
  }
}

TEST(Cp437Names, RoundTripWithUmlautsAndForeignCharacters) {
  EXPECT_EQ(dos_from_host("daten \xC3\xA4"), "daten \x84");
  EXPECT_EQ(host_from_dos("daten \x84"), "daten \xC3\xA4");
  const std::string euro = "\xE2\x82\xAC.txt";  // no code-page-437 form: bytes pass unchanged
  EXPECT_EQ(dos_from_host(euro), euro);
  EXPECT_EQ(host_from_dos(euro), euro);
  const std::string latin1 = "caf\xE9";  // not UTF-8: passes unchanged into DOS
  EXPECT_EQ(dos_from_host(latin1), latin1);
  TempTree t;
  t.file("\xC3\x84rger.txt");  // Ärger.txt
  DriveMap m;
  m.root[2] = t.root.string();
  std::array<std::string, 26> cwd{};
  EXPECT_EQ(resolve_dos_path(m, 2, cwd, "\x84RGER.TXT")->host, (t.root / "\xC3\x84rger.txt").string());
}

// Each letter set folds its own letters and leaves the others; both directions pair up.
TEST(Cp437Case, LetterSetsFoldOnlyTheirLetters) {
  namespace cl = case_letters;
  const std::string lower = "az\x84\x94\x81\x82\x86\x87\x91\xA4", upper = "AZ\x8E\x99\x9A\x90\x8F\x80\x92\xA5";
  EXPECT_EQ(dos_upper(lower), upper);
  EXPECT_EQ(cp437_lower(upper, cl::kAll), lower);
  EXPECT_EQ(cp437_upper(lower, cl::kAll & ~cl::kNTilde), "AZ\x8E\x99\x9A\x90\x8F\x80\x92\xA4");
  EXPECT_EQ(cp437_upper(lower, cl::kAll & ~cl::kAe), "AZ\x8E\x99\x9A\x90\x8F\x80\x91\xA5");
  EXPECT_EQ(cp437_lower(upper, cl::kAll & ~cl::kAe), "az\x84\x94\x81\x82\x86\x87\x92\xA4");
  EXPECT_EQ(cp437_upper("[@`{\xE1\x8E", 0), "[@`{\xE1\x8E");  // no letter outside a-z, nothing of the set
}

TEST(Cp437Glyphs, ControlBytesShowAsGlyphs) {
  EXPECT_EQ(cp437_glyph(0x00), U' ');
  EXPECT_EQ(cp437_glyph(0x10), 0x25BA);
  EXPECT_EQ(cp437_glyph(0x11), 0x25C4);
  EXPECT_EQ(cp437_glyph(0x7F), 0x2302);
  EXPECT_EQ(cp437_glyph(0xFF), 0x00A0);
  for (int b = 1; b < 256; ++b) {
    auto back = cp437_from_unicode(cp437_glyph(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Wildcards, HostilePatternsMatchInBoundedTime) {
  // Many stars against a long name: a backtracking matcher would take years here.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  const std::string name(250, 'a');
  EXPECT_FALSE(dos_wildcard_match(pattern, name));
  EXPECT_TRUE(dos_wildcard_match(pattern, name + "b"));
}
