// The archiver programs' command-line parsers, the DOS file matching, the LZH header walk, the
// member times of ZIP and ARJ archives and the work shared between threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "archivers/commands.h"
#include "archivers/dos_files.h"
#include "archivers/lzh_index.h"
#include "archivers/header_fields.h"
#include "archivers/member_times.h"
#include "archivers/safekeeping.h"
#include "archivers/shared_work.h"
#include "archivers/tools.h"

using namespace vpc::arc;
using Words = std::vector<std::string>;

TEST(ArchiverCommands, ArjSwitchGroupsAsZembraWritesThem) {
  struct Case {
    Words args;
    char command;
    bool recurse, sfx;
    std::optional<std::string> work;
    Words pass, names;
  };
  const Case cases[] = {
      {{"a", "-a1rpi1wC:\\TMP\\", "C:\\ARC\\DATA", "LETTER?.DOC", "-js.arc.arj.lzh.pak.zip.zoo"}, 'a', true, false,
       "C:\\TMP\\", {"-a1", "-i1", "-js.arc.arj.lzh.pak.zip.zoo"}, {"LETTER?.DOC"}},
      {{"m", "-y", "-je", "-api1", "DATA", "*.*", "-js.zip"}, 'm', false, true, std::nullopt, {"-a", "-i1", "-js.zip"},
       {"*.*"}},
      {{"y", "-je1", "C:\\ARC\\DATA"}, 'y', false, true, std::nullopt, {}, {}},
      {{"d", "C:\\ARC\\DATA.arj", "cmt.fil"}, 'd', false, false, std::nullopt, {}, {"cmt.fil"}},
      {{"X", "-y", "BACKUP"}, 'x', false, false, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    const ArjCommand p = parse_arj(c.args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.command, c.command);
    EXPECT_EQ(p.recurse, c.recurse);
    EXPECT_EQ(p.self_extracting, c.sfx);
    EXPECT_EQ(p.work_dir, c.work);
    EXPECT_EQ(p.pass, c.pass);
    EXPECT_EQ(p.names, c.names);
  }
  EXPECT_NE(parse_arj({}).error, "");
  EXPECT_NE(parse_arj({"q", "A"}).error, "");
  EXPECT_NE(parse_arj({"a", "-r"}).error, "");
}

TEST(ArchiverCommands, LhaSlashSwitches) {
  const LhaCommand a = parse_lha({"a", "/xrpal", "/z", "/z", "/z", "/wC:\\TMP\\", "C:\\ARC\\DATA", "LETTER?.DOC", "/z1"});
  EXPECT_EQ(a.command, 'a');
  EXPECT_TRUE(a.recurse);
  EXPECT_TRUE(a.store_paths);
  EXPECT_EQ(a.work_dir, "C:\\TMP\\");
  EXPECT_EQ(a.archive, "C:\\ARC\\DATA");
  EXPECT_EQ(a.names, Words{"LETTER?.DOC"});
  // z takes the rest of its word: an "x" or "r" there is a compression setting, not a switch.
  const LhaCommand f = parse_lha({"f", "/pa", "/zxr", "/z", "/z", "DATA", "A.TXT"});
  EXPECT_FALSE(f.recurse);
  EXPECT_FALSE(f.store_paths);
  const LhaCommand s = parse_lha({"s", "/xlwC:\\TMP\\", "DATA"});
  EXPECT_EQ(s.command, 's');
  EXPECT_TRUE(s.store_paths);
  EXPECT_EQ(s.work_dir, "C:\\TMP\\");
  EXPECT_TRUE(s.names.empty());
  EXPECT_NE(parse_lha({"a", "/x"}).error, "");
}

TEST(ArchiverCommands, PkzipFamily) {
  const PkzipCommand a = parse_pkzip({"-a", "-en", "-p", "-r", "-whs", "-bC:\\TMP\\", "C:\\ARC\\DATA", "LETTER?.DOC"});
  EXPECT_EQ(a.action, 'a');
  EXPECT_TRUE(a.store_paths);
  EXPECT_TRUE(a.recurse);
  EXPECT_EQ(a.temp_dir, "C:\\TMP\\");
  EXPECT_EQ(a.archive, "C:\\ARC\\DATA");
  const PkzipCommand f = parse_pkzip({"-f", "-en", "-whs", "DATA", "X.TXT"});
  EXPECT_EQ(f.action, 'f');
  EXPECT_FALSE(f.store_paths);
  EXPECT_FALSE(f.recurse);
  const PkzipCommand d = parse_pkzip({"d", "C:\\ARC\\DATA", "cmt.fil"});
  EXPECT_EQ(d.action, 'd');
  EXPECT_EQ(d.archive, "C:\\ARC\\DATA");
  EXPECT_EQ(d.names, Words{"cmt.fil"});
  // With an action switch given, a first word "d" is an archive of that name.
  const PkzipCommand named_d = parse_pkzip({"-a", "d", "X.TXT"});
  EXPECT_EQ(named_d.action, 'a');
  EXPECT_EQ(named_d.archive, "d");

  const PkunzipCommand t = parse_pkunzip({"-t", "C:\\ARC\\DATA.exe"});
  EXPECT_EQ(t.action, 't');
  EXPECT_EQ(t.archive, "C:\\ARC\\DATA.exe");
  const PkunzipCommand x = parse_pkunzip({"-o", "-d", "DATA", "C:\\OUT\\", "A.TXT"});
  EXPECT_EQ(x.action, 'x');
  EXPECT_EQ(x.out_dir, "C:\\OUT\\");
  EXPECT_EQ(x.names, Words{"A.TXT"});

  const Zip2exeCommand z = parse_zip2exe({"C:\\ARC\\DATA.zip", "C:\\ARC\\"});
  EXPECT_EQ(z.archive, "C:\\ARC\\DATA.zip");
  EXPECT_EQ(z.out_dir, "C:\\ARC\\");
  EXPECT_NE(parse_zip2exe({}).error, "");
}

TEST(ArchiverCommands, ArchiveNameExtensions) {
  EXPECT_EQ(with_default_extension("C:\\ARC\\DATA", ".arj"), "C:\\ARC\\DATA.arj");
  EXPECT_EQ(with_default_extension("C:\\ARC.V2\\DATA", ".arj"), "C:\\ARC.V2\\DATA.arj");
  EXPECT_EQ(with_default_extension("C:\\ARC\\DATA.ARJ", ".arj"), "C:\\ARC\\DATA.ARJ");
  EXPECT_EQ(with_default_extension("C:DATA", ".zip"), "C:DATA.zip");
  EXPECT_EQ(with_extension("C:\\ARC\\DATA.arj", ".exe"), "C:\\ARC\\DATA.exe");
  EXPECT_EQ(with_extension("DATA", ".exe"), "DATA.exe");
  EXPECT_EQ(split_dos_word("C:\\ARC\\*.DOC").dir, "C:\\ARC\\");
  EXPECT_EQ(split_dos_word("C:\\ARC\\*.DOC").name, "*.DOC");
  EXPECT_EQ(split_dos_word("D:X.TXT").dir, "D:");
  EXPECT_EQ(split_dos_word("SUB\\").name, "");
}

namespace {

struct Tree {
  std::filesystem::path root;
  Tree() {
    root = std::filesystem::temp_directory_path() / ("arc-units-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    for (const char* f : {"work/Letter1.doc", "work/LETTER2.DOC", "work/README", "work/.hidden", "work/sub/letter3.Doc",
                          "work/.dotdir/letter9.doc", "other/far.doc"}) {
      std::filesystem::create_directories((root / f).parent_path());
      std::ofstream(root / f) << f;
    }
  }
  ~Tree() { std::filesystem::remove_all(root); }
};

std::vector<std::string> rels(const Expansion& e) {
  std::vector<std::string> out;
  for (const auto& f : e.files) out.push_back(f.rel);
  return out;
}

}  // namespace

TEST(ArchiverFiles, ExpandsLikeDos) {
  Tree t;
  vpc::DriveMap map = vpc::DriveMap::defaults();
  map.root[3] = t.root.string();
  const auto ctx = DosContext::at(map, (t.root / "work").string());
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->drive, 3);
  struct Case {
    Words words;
    bool recurse;
    Words expected;
  };
  const Case cases[] = {
      {{"letter?.DOC"}, false, {"LETTER2.DOC", "Letter1.doc"}},
      {{"letter?.DOC"}, true, {"LETTER2.DOC", "Letter1.doc", "sub/letter3.Doc"}},
      {{"*.*"}, false, {"LETTER2.DOC", "Letter1.doc", "README"}},  // no dot names, README without a dot
      {{"readme", "SUB\\LETTER3.DOC"}, false, {"README", "sub/letter3.Doc"}},
      {{".hidden"}, false, {".hidden"}},  // named in full it is found
      {{"sub\\"}, false, {"sub/letter3.Doc"}},
      {{"*.DOC", "LETTER1.DOC"}, false, {"LETTER2.DOC", "Letter1.doc"}},  // found once
      {{"readme", "*.DOC", "letter2.doc", "README"}, false, {"README", "LETTER2.DOC", "Letter1.doc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const Expansion e = expand_files(*ctx, c.words, c.recurse);
    EXPECT_EQ(rels(e), c.expected);
    EXPECT_TRUE(e.unmatched.empty());
    for (const auto& f : e.files) EXPECT_EQ(f.base, (t.root / "work").string());
  }
  // Outside the current folder, paths are taken from the drive's root.
  const Expansion far = expand_files(*ctx, {"D:\\OTHER\\FAR.DOC", "..\\OTHER\\*.DOC"}, false);
  ASSERT_EQ(far.files.size(), 1u);
  EXPECT_EQ(far.files[0].base, t.root.string());
  EXPECT_EQ(far.files[0].rel, "other/far.doc");
  const Expansion none = expand_files(*ctx, {"*.XYZ", "NOWHERE\\*.*", "Q:\\A.TXT"}, true);
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(none.unmatched.size(), 3u);
}

namespace {

// A level-2 LZH member header with a file-name extension header, then its stored data.
std::string level2_member(const std::string& name, uint32_t time, const std::string& data) {
  std::string h(26, '\0');
  const uint32_t ext_size = static_cast<uint32_t>(3 + name.size());
  const uint32_t total = 26 + ext_size + 2 - 2;  // the last next-size field closes the list
  auto put16 = [&](size_t at, uint32_t v) { h[at] = char(v & 0xff), h[at + 1] = char(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xffff), put16(at + 2, v >> 16); };
  h.replace(2, 5, "-lh0-");
  put32(7, static_cast<uint32_t>(data.size()));
  put32(11, static_cast<uint32_t>(data.size()));
  put32(15, time);
  h[19] = 0x20;
  h[20] = 2;
  put16(24, ext_size);
  h += '\x01' + name + std::string(2, '\0');
  put16(0, static_cast<uint32_t>(h.size()));
  (void)total;
  return h + data;
}

}  // namespace

TEST(ArchiverLzh, WalksMembersAndFindsDamage) {
  const std::string archive = level2_member("A.TXT", 1000, "hello") + level2_member("B.TXT", 2000, "xy") + '\0';
  LzhIndex i = read_lzh(archive);
  ASSERT_TRUE(i.intact) << i.problem;
  ASSERT_EQ(i.members.size(), 2u);
  EXPECT_EQ(i.members[0].name, "A.TXT");
  EXPECT_EQ(i.members[0].mtime, 1000);
  EXPECT_EQ(i.members[1].name, "B.TXT");
  EXPECT_EQ(i.members[1].size, 2u);

  // Behind a self-extracting stub.
  i = read_lzh("#!/bin/sh\nexit 0\n" + archive);
  EXPECT_TRUE(i.intact);
  EXPECT_EQ(i.members.size(), 2u);

  // Cut inside the second member's data, garbage, and nothing at all.
  EXPECT_FALSE(read_lzh(archive.substr(0, archive.size() - 3)).intact);
  EXPECT_FALSE(read_lzh("garbage, no archive").intact);
  EXPECT_FALSE(read_lzh("").intact);
  // An archive with no members (what a writer leaves when nothing matched).
  i = read_lzh(std::string(1, '\0'));
  EXPECT_FALSE(i.intact);
}

// Level-1 headers whose sizes claim more than the 44 bytes hold: an extended header that
// starts at the very end, and one whose size runs past it.
TEST(ArchiverLzh, DamagedSizeFieldsAreReportedNotFollowed) {
  auto level1 = [](const std::string& name, uint32_t packed, uint32_t ext_next, size_t total) {
    std::string h(1, char(25 + name.size()));
    h += std::string(1, '\0') + "-lh0-";
    for (uint32_t v : {packed, 0u, 0u}) h += {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)};
    h += {'\x20', '\x01', char(name.size())};
    h += name + std::string(2, '\0') + 'U' + char(ext_next & 0xff) + char(ext_next >> 8);
    h.resize(total, 'A');
    return h;
  };
  for (const std::string& damaged : {level1("A.TXT", 1000, 0x40, 44), level1("SEVENTEEN-CHARS.X", 1000, 0x40, 44),
                                     level1("A.TXT", 1000, 0xffff, 44), level1("A.TXT", 12, 3, 44)}) {
    ASSERT_EQ(damaged.size(), 44u);
    const LzhIndex i = read_lzh(damaged);
    EXPECT_FALSE(i.intact);
    EXPECT_NE(i.problem, "");
  }
}

namespace {

// Packs A.DOC (an odd second) and sub/B.TXT with a real tool; returns the archive's bytes.
std::string packed_by(const std::string& tool, const Words& options, const std::string& archive_name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("arc-times-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "sub");
  for (const auto& [name, time] : {std::pair<const char*, int64_t>{"A.DOC", 1700000001}, {"sub/B.TXT", 1700000004}}) {
    std::ofstream(dir / name) << name;
    const timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
  }
  Words args = options;
  args.insert(args.end(), {archive_name, "A.DOC", "sub/B.TXT"});
  EXPECT_EQ(run_tool(find_tool(tool), args, dir.string()), 0) << tool;
  std::string bytes;
  read_file((dir / archive_name).string(), bytes);
  std::filesystem::remove_all(dir);
  return bytes;
}

using Timed = std::vector<std::pair<std::string, int64_t>>;
Timed timed(const MemberTimes& t) {
  Timed out;
  for (const auto& m : t.members) out.emplace_back(m.name, m.mtime);
  return out;
}

}  // namespace

TEST(ArchiverMemberTimes, ReadsTheTimesTheToolsStore) {
  // zip keeps the exact time beside the DOS one; without it (-X) the DOS time counts, whose
  // odd second zip rounds up. arj on this host stores the exact time.
  const Timed exact{{"A.DOC", 1700000001}, {"sub/B.TXT", 1700000004}};
  const std::string zip = packed_by("zip", {"-q"}, "x.zip");
  const std::string arj = packed_by("arj", {"a", "-y"}, "x.arj");
  struct Case {
    const char* what;
    MemberTimes times;
    Timed expected;
  };
  const std::string stub = "#!/bin/sh\nexit 0\n\x60\xea\x28\x00 PK\x05\x06 not a header\n";
  const Case cases[] = {
      {"zip", read_zip_times(zip), exact},
      {"zip -X", read_zip_times(packed_by("zip", {"-q", "-X"}, "x.zip")),
       {{"A.DOC", 1700000002}, {"sub/B.TXT", 1700000004}}},
      {"zip behind a stub", read_zip_times(stub + zip), exact},
      {"arj", read_arj_times(arj), exact},
      {"arj behind a stub", read_arj_times(stub + arj), exact},
      {"zip without members", read_zip_times(std::string("PK\x05\x06", 4) + std::string(18, '\0')), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.times.readable);
    EXPECT_EQ(timed(c.times), c.expected);
  }
  // Cut short, damaged or no archive at all: not readable, so the tool itself decides.
  std::string bad_arj = arj;
  bad_arj[arj.find("B.TXT")] ^= 0x55;  // inside a member's header, whose CRC then fails
  for (const auto& t : {read_zip_times(zip.substr(0, zip.size() - 30)), read_zip_times("garbage"),
                        read_zip_times(zip.substr(0, zip.size() - 27) + zip.substr(zip.size() - 22)),
                        read_arj_times(arj.substr(0, arj.size() - 20)), read_arj_times(bad_arj),
                        read_arj_times(""), read_zip_times("")})
    EXPECT_FALSE(t.readable);
}

TEST(ArchiverSums, MembersRecordTheSizeAndChecksumOfTheirFiles) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32_end(crc32_add(crc32_add(crc32_start(), "1234"), "56789")), 0xCBF43926u);
  EXPECT_EQ(crc16_add(crc16_add(0, "1234"), "56789"), 0xBB3D);
  const std::string file = (std::filesystem::temp_directory_path() / ("arc-sums-" + std::to_string(::getpid()))).string();
  struct Case {
    Format format;
    const char* tool;
    Words options;
    const char* name;
  };
  for (const Case& c : {Case{Format::zip, "zip", {"-q"}, "x.zip"}, Case{Format::arj, "arj", {"a", "-y"}, "x.arj"},
                        Case{Format::lzh, "jlha", {"a"}, "x.lzh"}}) {
    SCOPED_TRACE(c.tool);
    const auto sum = [&](std::string_view text) {
      return Sum{text.size(), c.format == Format::lzh ? crc16_add(0, text) : crc32(text)};
    };
    ASSERT_TRUE(write_file(file, "sub/B.TXT", false));
    EXPECT_EQ(file_sum(file, c.format), sum("sub/B.TXT"));
    ASSERT_TRUE(write_file(file, packed_by(c.tool, c.options, c.name), false));
    EXPECT_EQ(archive_sums(file, c.format),
              (StoredSums{{dos_name_key("A.DOC"), sum("A.DOC")}, {dos_name_key("sub/B.TXT"), sum("sub/B.TXT")}}));
    ASSERT_TRUE(write_file(file, "not an archive", false));
    EXPECT_EQ(archive_sums(file, c.format), std::nullopt);
  }
  std::filesystem::remove(file);
  EXPECT_EQ(file_sum(file, Format::zip), std::nullopt);
}

TEST(ArchiverMemberTimes, RefreshComparesInTwoSecondSteps) {
  struct Case {
    char command;
    std::optional<int64_t> member;
    int64_t file;
    bool stores;
  };
  const Case cases[] = {
      {'f', std::nullopt, 100, false}, {'u', std::nullopt, 100, true},  // not a member
      {'f', 100, 101, false}, {'u', 100, 101, false},                   // the same step
      {'f', 100, 102, true},  {'u', 100, 102, true},                    // the next step
      {'f', 101, 100, false}, {'f', 99, 100, true},                     // steps start at even seconds
      {'u', 100, 50, false},                                            // older
  };
  for (const Case& c : cases)
    EXPECT_EQ(refresh_stores(c.command, c.member, c.file), c.stores)
        << c.command << " " << (c.member ? *c.member : -1) << " " << c.file;
  // Members are found by their DOS names, case ignored.
  const auto by_name = members_by_dos_name({{"Letter1.doc", 5}, {"sub/B.txt", 6}});
  EXPECT_EQ(by_name.at(dos_name_key("LETTER1.DOC")).name, "Letter1.doc");
  EXPECT_EQ(by_name.count(dos_name_key("SUB/B.TXT")), 1u);
  EXPECT_EQ(by_name.count(dos_name_key("B.TXT")), 0u);
}

TEST(ArchiverMemberTimes, DeletesNothingOnlyWhenNoMemberCarriesTheName) {
  const std::vector<TimedMember> members{{"A.DOC", 0}, {"sub/Cmt.Fil", 0}, {"B.TXT", 0}};
  struct Case {
    std::vector<std::string> names;
    bool nothing;
  };
  const Case cases[] = {
      {{"cmt.fil"}, false},           // the last name of a member in a folder, case ignored
      {{"b.txt"}, false},
      {{"x.doc"}, true},
      {{"x.doc", "a.doc"}, false},
      {{"SUB\\X.DOC"}, true},
      {{"*.fil"}, false},             // wildcards are left to the tool
      {{"?.doc"}, false},
      {{"[ab].doc"}, false},
      {{}, false},                    // no names: the tool says what that means
  };
  for (const Case& c : cases) EXPECT_EQ(deletes_nothing(members, c.names), c.nothing) << testing::PrintToString(c.names);
  EXPECT_TRUE(deletes_nothing({}, {"cmt.fil"}));
  EXPECT_TRUE(any_stored_path(members));
  EXPECT_FALSE(any_stored_path({{"A.DOC", 0}, {"B.TXT", 0}}));
  EXPECT_TRUE(any_stored_path({{"dir\\A.DOC", 0}}));
}

namespace {

// What a tool started by run_tool wrote to its output, and its status.
std::pair<int, std::string> tool_output(const std::string& program, const Words& args, const std::string& cwd,
                                        bool quiet = false) {
  const std::string path = (std::filesystem::temp_directory_path() / ("arc-tool-" + std::to_string(::getpid()))).string();
  std::fflush(stdout);
  const int saved = ::dup(1), out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::close(out);
  const int status = run_tool(program, args, cwd, quiet);
  ::dup2(saved, 1);
  ::close(saved);
  std::string text;
  read_file(path, text);
  std::filesystem::remove(path);
  return {status, text};
}

// The signals of a /proc/PID/status line ("SigIgn:\t0000000000000001") as a bit per signal.
uint64_t status_mask(const std::string& status, const std::string& field) {
  const size_t at = status.find(field + ":\t");
  return at == std::string::npos ? ~uint64_t{0} : std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}
constexpr uint64_t bit(int sig) { return uint64_t{1} << (sig - 1); }

}  // namespace

TEST(ArchiverTools, StartsTheToolInItsFolderWithItsStreamsSet) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("arc-run-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    std::string program;
    Words args;
    std::string cwd;
    bool quiet;
    int status;
    std::string output;  // its start when it ends in "*"
  };
  const std::string missing = (dir / "missing").string();
  const Case cases[] = {
      {"/usr/bin/pwd", {}, dir.string(), false, 0, dir.string() + "\n"},
      {"/usr/bin/cat", {}, dir.string(), false, 0, ""},  // standard input is /dev/null
      {"/usr/bin/cat", {"no such file"}, dir.string(), false, 1, "/usr/bin/cat: *"},  // error output merged
      {"/usr/bin/cat", {"no such file"}, dir.string(), true, 1, ""},
      {"/usr/bin/false", {}, "", false, 1, ""},
      {missing, {}, dir.string(), false, 127, ""},
      {"/usr/bin/pwd", {}, missing, false, 127, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " in " + c.cwd);
    const auto [status, output] = tool_output(c.program, c.args, c.cwd, c.quiet);
    EXPECT_EQ(status, c.status);
    if (!c.output.empty() && c.output.back() == '*')
      EXPECT_EQ(output.substr(0, c.output.size() - 1), c.output.substr(0, c.output.size() - 1));
    else
      EXPECT_EQ(output, c.output);
  }
  std::filesystem::remove_all(dir);
}

TEST(ArchiverTools, TheToolGetsThisProgramsSignalDispositionsAndMask) {
  // Ignored here: ignored there. Blocked: blocked. SIGINT and SIGQUIT, which this program
  // ignores while the tool runs, are as they were before.
  struct sigaction ignored {}, was_usr2 {}, was_int {};
  ignored.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ignored, &was_usr2);
  sigset_t block, was_blocked;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &was_blocked);
  const auto [status, text] = tool_output("/usr/bin/cat", {"/proc/self/status"}, "");
  ::sigaction(SIGINT, &ignored, &was_int);
  const auto [status_ignoring, text_ignoring] = tool_output("/usr/bin/cat", {"/proc/self/status"}, "");
  ::sigaction(SIGINT, &was_int, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &was_blocked, nullptr);
  ::sigaction(SIGUSR2, &was_usr2, nullptr);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(status_ignoring, 0);
  EXPECT_EQ(status_mask(text, "SigIgn") & (bit(SIGUSR2) | bit(SIGINT) | bit(SIGQUIT)), bit(SIGUSR2));
  EXPECT_EQ(status_mask(text_ignoring, "SigIgn") & (bit(SIGINT) | bit(SIGQUIT)), bit(SIGINT));
  EXPECT_EQ(status_mask(text, "SigBlk") & (bit(SIGTERM) | bit(SIGUSR1)), bit(SIGTERM));
}

// Every item is done exactly once, by the asker alone or with helpers; finish() returns once all
// are done, also when the helpers are slow to come; stop() leaves the untaken ones undone.
TEST(ArchiverSharedWork, EveryItemOnceWhoeverTakesIt) {
  struct Case {
    size_t count, chunk, helpers;
    bool stop_first;
    bool all_lag = false;  // the asker too: the work lasts long enough for every helper to come
  };
  for (const Case& c : {Case{0, 16, 3, false}, Case{1, 16, 3, false}, Case{1000, 16, 3, false},
                        Case{1000, 1, 7, false}, Case{257, 16, 0, false}, Case{1000, 16, 3, true},
                        Case{3000, 1, 7, false, true}}) {
    SCOPED_TRACE(std::to_string(c.count) + " items, chunks of " + std::to_string(c.chunk) + ", " +
                 std::to_string(c.helpers) + " helpers" + (c.stop_first ? ", stopped" : ""));
    std::vector<std::atomic<int>> done(c.count);
    std::atomic<size_t> beyond_workers{0};
    // A worker's number stands for its own state (an unpacker, a buffer): one thread each.
    std::mutex threads_mutex;
    std::map<size_t, std::set<std::thread::id>> threads_of_worker;
    {
      SharedWork work(c.count, c.chunk, c.helpers, [&](size_t item, size_t worker) {
        if (worker > c.helpers) ++beyond_workers;
        {
          const std::lock_guard<std::mutex> lock(threads_mutex);
          threads_of_worker[worker].insert(std::this_thread::get_id());
        }
        if (worker != 0 || c.all_lag) std::this_thread::sleep_for(std::chrono::microseconds(50));  // helpers lag
        ++done[item];
      });
      if (c.stop_first) work.stop();
      else work.finish();
    }
    size_t once = 0;
    for (const auto& d : done) {
      EXPECT_LE(d.load(), 1);
      once += d.load() == 1;
    }
    if (!c.stop_first) {
      EXPECT_EQ(once, c.count);
    }
    EXPECT_EQ(beyond_workers.load(), 0u);
    for (const auto& [worker, threads] : threads_of_worker) {
      EXPECT_EQ(threads.size(), 1u) << "worker " << worker;
    }
  }
}

// Helpers started ahead take the work as it comes, and no thread is made for it: while the items
// are done the program has the threads it had before.
TEST(ArchiverSharedWork, HelpersStartedAheadTakeTheWork) {
  const auto threads_now = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
  };
  const size_t threads_at_first = threads_now();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("work " + std::to_string(round + 1));
    // The helpers of the work before end on their own.
    for (int wait = 0; wait < 1000 && threads_now() != threads_at_first; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SharedWork::start_helpers_ahead(3);
    SharedWork::start_helpers_ahead(2);  // as many wait already
    const size_t threads_before = threads_now();
    EXPECT_EQ(threads_before, threads_at_first + 3);
    std::vector<std::atomic<int>> done(600);
    std::atomic<size_t> most{0};
    std::mutex threads_mutex;
    std::map<size_t, std::set<std::thread::id>> threads_of_worker;
    {
      SharedWork work(done.size(), 1, 3, [&](size_t item, size_t worker) {
        {
          const std::lock_guard<std::mutex> lock(threads_mutex);
          threads_of_worker[worker].insert(std::this_thread::get_id());
        }
        if (worker == 0) most = std::max(most.load(), threads_now());
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++done[item];
      });
      work.finish();
    }
    for (const auto& d : done) EXPECT_EQ(d.load(), 1);
    EXPECT_EQ(most.load(), threads_before);
    EXPECT_LE(threads_of_worker.rbegin()->first, 3u);
    for (const auto& [worker, threads] : threads_of_worker) EXPECT_EQ(threads.size(), 1u) << "worker " << worker;
  }
}
