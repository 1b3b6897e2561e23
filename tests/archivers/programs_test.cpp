// The five archiver programs over the real Debian tools, started as the command interpreter
// starts them (argument vector, working directory, drive map in the environment), with every
// archive checked independently by 7z and by the tool's own test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using Names = std::set<std::string>;

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

// Starts `program` in `cwd` with drive D: at `drive_d` and the settings `env` (NAME=VALUE);
// kills it after 30 seconds.
Outcome run(const std::string& program, const Words& args, const fs::path& cwd, const fs::path& drive_d,
            const Words& env = {}) {
  const std::string out_path = (fs::temp_directory_path() / ("arc-out-" + std::to_string(::getpid()))).string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::setenv("VPC_DRIVE_D", drive_d.c_str(), 1);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.output = "timed out";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(out_path);
  std::stringstream s;
  s << in.rdbuf();
  r.output = s.str();
  fs::remove(out_path);
  return r;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text, int64_t mtime) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Every file below `dir` with its bytes (empty for one that cannot be read).
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files[e.path().lexically_relative(dir).string()] = read(e.path());
  return files;
}

std::string names_of(const std::map<std::string, std::string>& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + " (" + std::to_string(bytes.size()) + ") ";
  return out;
}

// How each archiver family is driven, in the command forms ZEMBRA writes.
struct Family {
  const char* name;
  const char* ext;
  // Packing: op is "a", "m", "u" or "f"; A the archive without extension; F a file word.
  Words (*pack)(const std::string& op, bool recurse, bool paths, const std::string& A, const std::string& F);
  const char* program;
  Words (*test)(const std::string& archive);
  const char* test_program;
  Words own_test;  // the Debian tool's own test command
};

const Family kArj{"arj", ".arj",
                  [](const std::string& op, bool recurse, bool, const std::string& A, const std::string& F) {
                    Words w{op, recurse ? "-a1rpi1wD:\\TMP\\" : "-api1wD:\\TMP\\", A, F};
                    if (op == "a" || op == "m") w.push_back("-js.arc.arj.lzh.pak.zip.zoo");
                    return w;
                  },
                  "arj", [](const std::string& a) { return Words{"t", a}; }, "arj", {"arj", "t"}};
const Family kLha{"lha", ".lzh",
                  [](const std::string& op, bool recurse, bool paths, const std::string& A, const std::string& F) {
                    return Words{op, std::string("/") + (paths ? "x" : "") + (recurse ? "rpal" : "pal"), "/z", "/z",
                                 "/z", "/wD:\\TMP\\", A, F};
                  },
                  "lha", [](const std::string& a) { return Words{"t", a}; }, "lha", {"lhasa", "t"}};
const Family kZip{"pkzip", ".zip",
                  [](const std::string& op, bool recurse, bool paths, const std::string& A, const std::string& F) {
                    Words w{"-" + op, "-en"};
                    if (paths) w.push_back("-p");
                    if (recurse) w.push_back("-r");
                    w.insert(w.end(), {"-whs", "-bD:\\TMP\\", A, F});
                    return w;
                  },
                  "pkzip", [](const std::string& a) { return Words{"-t", a}; }, "pkunzip", {"unzip", "-t"}};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class Archivers : public ::testing::TestWithParam<Family> {
 public:
  fs::path root, work, arc;
  int64_t t0 = 0;
  std::vector<fs::path> mounts;
  Words env;  // settings for the adapters

  void SetUp() override {
    root = fs::temp_directory_path() / ("arc-prog-" + std::string(GetParam().name) + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    work = root / "work";
    arc = root / "arc";
    fs::create_directories(work);
    fs::create_directories(arc);
    fs::create_directories(root / "tmp");
    t0 = (static_cast<int64_t>(::time(nullptr)) - 3600) & ~int64_t(1);  // at the start of a DOS time step
    for (const char* f : {"Letter1.doc", "LETTER2.DOC", "letter3.txt", "README", ".hidden", "cmt.fil",
                          "sub/Letter4.DOC", "sub/deep/letter5.doc"})
      write(work / f, std::string("text of ") + f + "\n", t0);
  }
  void TearDown() override {
    for (const auto& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
    fs::remove_all(root);
  }

  // A tmpfs of `kib` KiB at `dir`, or why there is none (mounting needs root or a namespace).
  std::string mount_tmpfs(const fs::path& dir, int kib) {
    fs::create_directories(dir);
    const std::string options = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "), test skipped";
    mounts.push_back(dir);
    return {};
  }

  std::string bin(const char* program) const {
    const char* b = std::getenv("VPC_TEST_BIN");
    return (fs::path(b ? b : "bin") / program).string();
  }
  Outcome adapter(const char* program, const Words& args, const fs::path& cwd = {}) const {
    return run(bin(program), args, cwd.empty() ? work : cwd, root, env);
  }
  Outcome pack(const std::string& op, bool recurse, bool paths, const std::string& F, const std::string& A = "D:\\ARC\\DATA") {
    const Family& f = GetParam();
    Outcome r = adapter(f.program, f.pack(op, recurse, paths, A, F));
    if (std::string(f.name) == "arj" && !paths && (op == "a" || op == "m"))
      adapter("arj", {"r", A + ".arj"});  // store_paths off: ZEMBRA strips the paths afterwards
    return r;
  }
  fs::path archive(const char* name = "DATA") const { return arc / (std::string(name) + GetParam().ext); }

  // Members as 7z lists them, after 7z and the tool itself have tested the archive.
  Names verified_members(const fs::path& file) const {
    const Outcome t7 = run("7z", {"t", file.string()}, root, root);
    EXPECT_EQ(t7.status, 0) << t7.output;
    Words own = GetParam().own_test;
    const std::string tool = own[0];
    own.erase(own.begin());
    own.push_back(file.string());
    const Outcome t = run(tool, own, root, root);
    EXPECT_EQ(t.status, 0) << t.output;
    const Outcome l = run("7z", {"l", "-slt", "-ba", file.string()}, root, root);
    Names names;
    std::istringstream lines(l.output);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Path = ", 0) == 0) names.insert(line.substr(7));
    return names;
  }
  std::string member_text(const fs::path& file, const std::string& member) const {
    return run("7z", {"x", "-so", file.string(), member}, root, root).output;
  }
};

TEST_P(Archivers, FileNamesBeginningWithADashAreNeverOptions) {
  // zip's -TT runs a command: a host file named like an option must be packed as a file.
  write(work / "-TT=touch PWNED", "looks like an option\n", t0);
  write(work / "-d", "so does this\n", t0);
  const Outcome r = pack("a", false, true, "*.*");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(work / "PWNED"));
  const Names members = verified_members(archive());
  EXPECT_TRUE(members.count("-TT=touch PWNED")) << r.output;
  EXPECT_TRUE(members.count("-d")) << r.output;
  EXPECT_TRUE(fs::exists(work / "-d"));
}

TEST_P(Archivers, HostNamesLikeListFilesOrWildcardsBringInNothingElse) {
  // arj reads "!x" as the list file x, and matches * and ? in every name it gets.
  write(work / "!x", "a file named like a list file\n", t0);
  write(work / "x", "Letter1.doc\n", t0);
  write(work / "*", "a file named like a wildcard\n", t0);
  Outcome r = pack("a", false, true, "!X", "D:\\ARC\\BANG");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(verified_members(archive("BANG")), (Names{"!x"})) << r.output;
  // "?" chooses the one-letter names without extension: "*" and "x". Moving them takes no
  // other file along; arj leaves the "*" file where it is, with a message.
  r = pack("m", false, true, "?", "D:\\ARC\\MOVE");
  const bool arj = std::string(GetParam().name) == "arj";
  EXPECT_EQ(verified_members(archive("MOVE")), arj ? Names{"x"} : (Names{"*", "x"})) << r.output;
  for (const char* kept : {"Letter1.doc", "LETTER2.DOC", "README", "!x"}) EXPECT_TRUE(fs::exists(work / kept)) << kept;
  EXPECT_FALSE(fs::exists(work / "x"));
  EXPECT_EQ(fs::exists(work / "*"), arj);
  if (arj) {
    EXPECT_NE(r.output.find("Skipped *"), std::string::npos) << r.output;
  }
  // arj reads "[ab]" as a set: moving the file "[ab].txt" must leave a.txt and b.txt alone.
  write(work / "[ab].txt", "a file named like a set\n", t0);
  write(work / "a.txt", "a\n", t0);
  write(work / "b.txt", "b\n", t0);
  r = pack("m", false, true, "[AB].TXT", "D:\\ARC\\SET");
  for (const char* kept : {"a.txt", "b.txt"}) EXPECT_TRUE(fs::exists(work / kept)) << kept << "\n" << r.output;
  if (arj) {
    EXPECT_NE(r.output.find("Skipped [ab].txt"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(work / "[ab].txt"));
    EXPECT_FALSE(fs::exists(archive("SET")));
  } else {
    EXPECT_EQ(verified_members(archive("SET")), (Names{"[ab].txt"})) << r.output;
  }
}

TEST_P(Archivers, MaskWithAndWithoutPathsAndRecursion) {
  Outcome r = pack("a", true, true, "letter?.DOC");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(verified_members(archive()),
            (Names{"LETTER2.DOC", "Letter1.doc", "sub/Letter4.DOC", "sub/deep/letter5.doc"}));
  r = pack("a", true, false, "LETTER?.doc", "D:\\ARC\\FLAT");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(verified_members(archive("FLAT")), (Names{"LETTER2.DOC", "Letter1.doc", "Letter4.DOC", "letter5.doc"}));
  r = pack("a", false, true, "LETTER?.DOC", "D:\\ARC\\TOP");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(verified_members(archive("TOP")), (Names{"LETTER2.DOC", "Letter1.doc"}));
  EXPECT_TRUE(fs::exists(work / "Letter1.doc"));
  EXPECT_FALSE(fs::exists(arc / "DATA.bak"));
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

TEST_P(Archivers, StarDotStarTakesNamesWithoutDotButNoDotfile) {
  const Outcome r = pack("a", false, true, "*.*");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(verified_members(archive()), (Names{"LETTER2.DOC", "Letter1.doc", "README", "cmt.fil", "letter3.txt"}));
  if (std::string(GetParam().name) == "lha") return;  // ZEMBRA removes cmt.fil only with ARJ and PKZIP
  const Outcome d = std::string(GetParam().name) == "arj" ? adapter("arj", {"d", "D:\\ARC\\DATA.arj", "cmt.fil"})
                                                      : adapter("pkzip", {"d", "D:\\ARC\\DATA", "cmt.fil"});
  EXPECT_EQ(d.status, 0) << d.output;
  EXPECT_EQ(verified_members(archive()), (Names{"LETTER2.DOC", "Letter1.doc", "README", "letter3.txt"}));
  // Nothing left to delete (nor, for arj, a path to strip): the archive stays byte for byte.
  const std::string before = read(archive());
  const Words again = std::string(GetParam().name) == "arj" ? Words{"d", "D:\\ARC\\DATA.arj", "CMT.FIL"}
                                                            : Words{"d", "D:\\ARC\\DATA", "CMT.FIL"};
  const Outcome d2 = adapter(GetParam().program, again);
  EXPECT_EQ(read(archive()), before) << d2.output;
  if (std::string(GetParam().name) == "arj") {
    EXPECT_EQ(d2.status, 0) << d2.output;
    EXPECT_EQ(d2.output.find("ARJ32"), std::string::npos) << "arj itself was started: " << d2.output;
    const Outcome r = adapter("arj", {"r", "D:\\ARC\\DATA.arj"});
    EXPECT_EQ(r.output.find("ARJ32"), std::string::npos) << "arj itself was started: " << r.output;
    EXPECT_EQ(read(archive()), before);
  }
}

TEST_P(Archivers, ListEntriesInMixedCaseAndWildcards) {
  // List mode: one command per entry, as the entries stand.
  for (const char* entry : {"letter1.DOC", "SUB\\letter4.doc", "*.TXT", "D:\\WORK\\readme"}) {
    const Outcome r = pack("a", false, true, entry);
    ASSERT_EQ(r.status, 0) << entry << "\n" << r.output;
  }
  EXPECT_EQ(verified_members(archive()), (Names{"Letter1.doc", "sub/Letter4.DOC", "letter3.txt", "README"}));
  // An entry that matches nothing makes no archive; so does a dotfile named in full for ARJ,
  // whose arj never finishes on such a name (it is skipped with a message instead).
  pack("a", false, true, "NOTHERE.DOC", "D:\\ARC\\NONE");
  EXPECT_FALSE(fs::exists(archive("NONE")));
  if (std::string(GetParam().name) == "arj") {
    const Outcome r = pack("a", false, true, ".hidden", "D:\\ARC\\DOT");
    EXPECT_NE(r.output, "timed out");
    EXPECT_FALSE(fs::exists(archive("DOT")));
  }
}

TEST_P(Archivers, NamedFilesOfWhichNoneExistsChangeNothing) {
  // Never "all files" instead: nothing is done, with a message, whatever the operation.
  ASSERT_EQ(pack("a", false, true, "LETTER1.DOC").status, 0);
  const auto arc_before = contents(arc);
  const auto work_before = contents(work);
  for (const char* op : {"a", "m", "u", "f"}) {
    SCOPED_TRACE(op);
    const Outcome r = pack(op, false, true, "NOTHERE.DOC");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("NOTHERE.DOC"), std::string::npos) << r.output;
    EXPECT_TRUE(contents(arc) == arc_before) << r.output;
    EXPECT_TRUE(contents(work) == work_before) << r.output;
  }
}

TEST_P(Archivers, MoveRemovesTheOriginals) {
  const Outcome r = pack("m", true, true, "*.DOC");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(verified_members(archive()),
            (Names{"LETTER2.DOC", "Letter1.doc", "sub/Letter4.DOC", "sub/deep/letter5.doc"}));
  for (const char* gone : {"Letter1.doc", "LETTER2.DOC", "sub/Letter4.DOC", "sub/deep/letter5.doc"})
    EXPECT_FALSE(fs::exists(work / gone)) << gone;
  EXPECT_TRUE(fs::exists(work / "README"));
  EXPECT_EQ(member_text(archive(), "Letter1.doc"), "text of Letter1.doc\n");
}

TEST_P(Archivers, FreshenAndUpdateAfterATwoSecondStep) {
  // The files were packed at an even second: one second later is the same DOS time step,
  // two seconds later the next.
  ASSERT_EQ(pack("a", false, true, "*.DOC").status, 0);
  write(work / "Letter1.doc", "changed\n", t0 + 2);
  write(work / "LETTER2.DOC", "changed within the same two seconds\n", t0 + 1);
  write(work / "NEW.DOC", "new\n", t0 + 10);
  Outcome r = pack("f", false, true, "*.doc");
  EXPECT_EQ(verified_members(archive()), (Names{"LETTER2.DOC", "Letter1.doc"})) << r.output;
  EXPECT_EQ(member_text(archive(), "Letter1.doc"), "changed\n");
  EXPECT_EQ(member_text(archive(), "LETTER2.DOC"), "text of LETTER2.DOC\n");
  r = pack("u", false, true, "*.doc");
  EXPECT_EQ(verified_members(archive()), (Names{"LETTER2.DOC", "Letter1.doc", "NEW.DOC"})) << r.output;
  EXPECT_EQ(member_text(archive(), "NEW.DOC"), "new\n");
  EXPECT_TRUE(fs::exists(work / "NEW.DOC"));
}

TEST_P(Archivers, FreshenReplacesAMemberNamedInOtherCase) {
  ASSERT_EQ(pack("a", false, true, "*.DOC").status, 0);
  fs::remove(work / "LETTER2.DOC");
  write(work / "letter2.doc", "renamed and changed\n", t0 + 4);
  Outcome r = pack("f", false, true, "*.doc");
  EXPECT_EQ(verified_members(archive()), (Names{"Letter1.doc", "letter2.doc"})) << r.output;
  EXPECT_EQ(member_text(archive(), "letter2.doc"), "renamed and changed\n");
  // Nothing newer: the archive stays as it is.
  const std::string before = read(archive());
  r = pack("u", false, true, "*.doc");
  EXPECT_EQ(read(archive()), before) << r.output;
}

TEST_P(Archivers, TestCommandPassesGoodAndFailsDamagedArchives) {
  ASSERT_EQ(pack("a", true, true, "*.*").status, 0);
  const Family& f = GetParam();
  const std::string name = std::string("DATA") + f.ext;
  Outcome t = adapter(f.test_program, f.test("D:\\ARC\\" + name));
  EXPECT_EQ(t.status, 0) << t.output;
  t = adapter(f.test_program, f.test(name), arc);  // named in the archive's own folder, as LHA does
  EXPECT_EQ(t.status, 0) << t.output;
  std::string bytes = read(archive());
  bytes[bytes.size() / 2] ^= 0x55;
  std::ofstream(archive(), std::ios::binary) << bytes;
  t = adapter(f.test_program, f.test("D:\\ARC\\" + name));
  EXPECT_NE(t.status, 0) << t.output;
  std::ofstream(archive(), std::ios::binary | std::ios::trunc) << "not an archive";
  t = adapter(f.test_program, f.test("D:\\ARC\\" + name));
  EXPECT_NE(t.status, 0) << t.output;
}

// A file of `size` bytes that do not compress.
void write_noise(const fs::path& p, size_t size, int64_t mtime) {
  std::mt19937 gen(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  write(p, bytes, mtime);
}

// Runs each operation of `ops` over *.DOC into the archive `A`, whose folder is `arc_dir`, and
// checks that it failed with `message` and lost nothing: the archive's folder and the sources
// stay as they were (but for `vanished`, which the run itself lost).
void expect_nothing_lost(Archivers& t, const Words& ops, const std::string& A, const fs::path& arc_dir,
                         const std::string& message, const std::string& vanished = "") {
  const auto arc_before = contents(arc_dir);
  auto work_before = contents(t.work);
  work_before.erase(vanished);
  for (const auto& op : ops) {
    SCOPED_TRACE(op);
    const Outcome r = t.pack(op, false, true, "*.DOC", A);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    const auto arc_after = contents(arc_dir);
    EXPECT_TRUE(arc_after == arc_before) << "before: " << names_of(arc_before) << "\nafter: " << names_of(arc_after)
                                         << "\n" << r.output;
    auto work_after = contents(t.work);
    if (!vanished.empty()) work_after.erase(vanished);
    EXPECT_TRUE(work_after == work_before) << "before: " << names_of(work_before) << "\nafter: " << names_of(work_after);
  }
}

// The archive DATA on a small disk holds BIG.DOC and the other *.DOC files; then BIG.DOC grows
// beyond the room left, so that adding, moving, updating and freshening it cannot be written.
TEST_P(Archivers, AFullDiskKeepsThePreviousArchiveAndEveryFile) {
  const fs::path disk = root / "full";
  if (const std::string why = mount_tmpfs(disk, 768); !why.empty()) GTEST_SKIP() << why;
  write(work / "BIG.DOC", "small at first\n", t0);
  const Outcome made = pack("a", false, true, "*.DOC", "D:\\FULL\\DATA");
  ASSERT_EQ(made.status, 0) << made.output;
  write_noise(work / "BIG.DOC", 600 * 1024, t0 + 10);
  struct statvfs fs_info {};
  ASSERT_EQ(::statvfs(disk.c_str(), &fs_info), 0);
  const uint64_t room = static_cast<uint64_t>(fs_info.f_bavail) * fs_info.f_frsize;
  ASSERT_GT(room, 64u * 1024);
  std::ofstream(disk / "filler", std::ios::binary) << std::string(room - 48 * 1024, 'f');
  expect_nothing_lost(*this, {"m", "u", "f", "a"}, "D:\\FULL\\DATA", disk, "the previous archive is kept as it was");
  // Moving into a new archive there: none is left behind, no file goes.
  expect_nothing_lost(*this, {"m"}, "D:\\FULL\\NEW", disk, "no file was deleted");
}

TEST_P(Archivers, AReadOnlyTargetChangesNothing) {
  const fs::path disk = root / "ro";
  if (const std::string why = mount_tmpfs(disk, 1024); !why.empty()) GTEST_SKIP() << why;
  const Outcome made = pack("a", false, true, "*.DOC", "D:\\RO\\DATA");
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  write(work / "Letter1.doc", "newer\n", t0 + 10);
  expect_nothing_lost(*this, {"m", "u", "f", "a"}, "D:\\RO\\DATA", disk, "nothing was changed");
  expect_nothing_lost(*this, {"m"}, "D:\\RO\\NEW", disk, "no file was deleted");
  // The refusal goes to the error output: a command that sends the report to NUL, as each name
  // of ZEMBRA's list mode does, still shows why nothing was changed.
  Words to_nul{"-c", "exec \"$0\" \"$@\" >/dev/null", bin(GetParam().program)};
  for (const auto& a : GetParam().pack("u", false, true, "D:\\RO\\DATA", "*.DOC")) to_nul.push_back(a);
  const Outcome quiet = run("/bin/sh", to_nul, work, root, env);
  EXPECT_NE(quiet.status, 0) << quiet.output;
  EXPECT_NE(quiet.output.find("nothing was changed"), std::string::npos) << quiet.output;
}

// Root reads every file: /proc/self/mem is one that no reader gets bytes from.
TEST_P(Archivers, AnUnreadableSourceChangesNothing) {
  ASSERT_EQ(pack("a", false, true, "*.DOC").status, 0);
  fs::create_symlink("/proc/self/mem", work / "UNREAD.DOC");
  write(work / "Letter1.doc", "newer\n", t0 + 10);
  expect_nothing_lost(*this, {"m", "u", "a"}, "D:\\ARC\\DATA", arc, "the previous archive is kept as it was");
}

// A stand-in in front of the real tool, once FAULT_FILE exists, removes it (or puts a folder
// in its place) after the adapter has chosen it and before the tool reads it; or, for
// "interrupt", removes it and interrupts the adapter and itself as Ctrl+C would.
TEST_P(Archivers, AFileVanishingOrAnInterruptMidRunChangesNothing) {
  ASSERT_EQ(pack("a", false, true, "*.DOC").status, 0);
  write(work / "Letter1.doc", "newer\n", t0 + 10);
  const fs::path stand_ins = root / "stand-ins";
  fs::create_directories(stand_ins);
  for (const char* tool : {"arj", "zip", "java"}) {
    write(stand_ins / tool,
          "#!/bin/sh\n"
          "if [ -e \"$FAULT_FILE\" ]; then\n"
          "  rm -f \"$FAULT_FILE\"\n"
          "  case \"$FAULT_KIND\" in\n"
          "    folder) mkdir \"$FAULT_FILE\" ;;\n"
          "    interrupt) kill -INT $PPID; kill -INT $$ ;;\n"
          "  esac\n"
          "fi\n"
          "exec /usr/bin/" + std::string(tool) + " \"$@\"\n",
          t0);
    fs::permissions(stand_ins / tool, fs::perms::owner_all);
  }
  const std::string path = std::string("PATH=") + stand_ins.string() + ":" + std::getenv("PATH");
  struct Case {
    const char* kind;
    fs::path file;
    std::string vanished;  // the source file the run loses
  };
  for (const Case& c : {Case{"vanish", work / "LETTER2.DOC", "LETTER2.DOC"},
                        Case{"folder", work / "LETTER2.DOC", "LETTER2.DOC"}, Case{"interrupt", root / "once", ""}}) {
    SCOPED_TRACE(c.kind);
    env = {path, "FAULT_FILE=" + c.file.string(), std::string("FAULT_KIND=") + c.kind};
    for (const char* op : {"m", "u"}) {
      write(work / "LETTER2.DOC", "newer\n", t0 + 10);
      write(c.file, "newer\n", t0 + 10);
      expect_nothing_lost(*this, {op}, "D:\\ARC\\DATA", arc, "the previous archive is kept as it was", c.vanished);
      fs::remove_all(work / "LETTER2.DOC");
    }
  }
}

// A stand-in in front of the real tool damages one byte of each archive it wrote: in the middle,
// inside the data of a big new member, or near the start, inside the data of a member the
// previous archive held (whose header the tool left as it was). The change is refused on the
// data alone, and the previous archive and every file stay.
TEST_P(Archivers, AMemberTheToolDamagedIsFound) {
  write_noise(work / "AAOLD.DOC", 64 * 1024, t0);
  ASSERT_EQ(pack("a", false, true, "*.DOC").status, 0);
  write_noise(work / "BIG.DOC", 300 * 1024, t0 + 10);
  const fs::path stand_ins = root / "stand-ins";
  fs::create_directories(stand_ins);
  const std::string saved_env_path = std::string("PATH=") + stand_ins.string() + ":" + std::getenv("PATH");
  for (const char* where : {"len(b) // 2", "1000"}) {
    SCOPED_TRACE(where);
    for (const char* tool : {"arj", "zip", "java"}) {
      write(stand_ins / tool,
            "#!/bin/sh\n"
            "/usr/bin/" + std::string(tool) + " \"$@\" || exit $?\n"
            "out=; prev=\n"  // zip --out NEW OLD writes NEW only
            "for a in \"$@\"; do [ \"$prev\" = --out ] && out=$a; prev=$a; done\n"
            "for a in \"$@\"; do\n"
            "  [ -n \"$out\" ] && [ \"$a\" != \"$out\" ] && continue\n"
            "  case \"$a\" in *.zip|*.arj|*.lzh|*.ZIP|*.ARJ|*.LZH) [ -f \"$a\" ] && python3 -c '\n"
            "import sys\n"
            "b = bytearray(open(sys.argv[1], \"rb\").read())\n"
            "b[" + std::string(where) + "] ^= 0x10\n"
            "open(sys.argv[1], \"wb\").write(b)' \"$a\" ;; esac\n"
            "done\n",
            t0);
      fs::permissions(stand_ins / tool, fs::perms::owner_all);
    }
    env = {saved_env_path};
    expect_nothing_lost(*this, {"m", "a"}, "D:\\ARC\\DATA", arc, "fails its test");
    expect_nothing_lost(*this, {"m"}, "D:\\ARC\\NEW", arc, "no archive was kept");
  }
}

// A stand-in in front of the real tool deletes a member the command did not choose from the
// archive it wrote: the change is refused, and the previous archive and every file stay.
TEST_P(Archivers, AMemberTheToolLostIsFound) {
  const std::string name = GetParam().name;
  if (name == "lha") GTEST_SKIP() << "jlha runs through java, whose stand-in would need its own deletion";
  ASSERT_EQ(pack("a", false, true, "*.*").status, 0);
  write(work / "Letter1.doc", "newer\n", t0 + 10);
  const fs::path stand_ins = root / "stand-ins";
  fs::create_directories(stand_ins);
  const std::string deletion = name == "arj" ? "/usr/bin/arj d -y \"$a\" README" : "/usr/bin/zip -q -d \"$a\" README";
  const char* tool = name == "arj" ? "arj" : "zip";
  write(stand_ins / tool,
        "#!/bin/sh\n"
        "/usr/bin/" + std::string(tool) + " \"$@\" || exit $?\n"
        "out=; prev=\n"
        "for a in \"$@\"; do [ \"$prev\" = --out ] && out=$a; prev=$a; done\n"
        "for a in \"$@\"; do\n"
        "  [ -n \"$out\" ] && [ \"$a\" != \"$out\" ] && continue\n"
        "  case \"$a\" in *.zip|*.arj) [ -f \"$a\" ] && " + deletion + " >/dev/null ;; esac\n"
        "done\n",
        t0);
  fs::permissions(stand_ins / tool, fs::perms::owner_all);
  env = {std::string("PATH=") + stand_ins.string() + ":" + std::getenv("PATH")};
  expect_nothing_lost(*this, {"m", "a"}, "D:\\ARC\\DATA", arc, "the new archive lost README");
}

// Many chosen files are summed on a thread while the tool runs and looked at again after it, on
// several threads: a file the tool packed that then changed before the judgement is caught
// wherever it falls among them (the first of each thread's share, the last), and the previous
// archive stays as it was.
TEST_P(Archivers, AFileChangedAfterTheToolPackedItIsCaught) {
  auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "F%03d.DOC", i);
    return std::string(n);
  };
  for (int i = 0; i < 200; ++i) write(work / name(i), "text of file " + std::to_string(i) + "\n", t0);
  ASSERT_EQ(pack("a", false, true, "*.DOC").status, 0);
  const fs::path stand_ins = root / "stand-ins";
  fs::create_directories(stand_ins);
  for (const char* tool : {"arj", "zip", "java"}) {
    write(stand_ins / tool,
          "#!/bin/sh\n"
          "/usr/bin/" + std::string(tool) + " \"$@\" || exit $?\n"
          "echo changed afterwards >> \"$CHANGE_FILE\"\n",
          t0);
    fs::permissions(stand_ins / tool, fs::perms::owner_all);
  }
  for (int i : {0, 1, 2, 199}) {
    SCOPED_TRACE(name(i));
    write(work / name(i), "newer text of file " + std::to_string(i) + "\n", t0 + 10);
    env = {std::string("PATH=") + stand_ins.string() + ":" + std::getenv("PATH"),
           "CHANGE_FILE=" + (work / name(i)).string()};
    const auto arc_before = contents(arc);
    const Outcome r = pack("a", false, true, "*.DOC");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("the copy of " + name(i) + " differs from the file"), std::string::npos) << r.output;
    EXPECT_TRUE(contents(arc) == arc_before) << r.output;
  }
}

// Runs a self-extracting program into a scratch folder and returns the files it made.
std::map<std::string, std::string> unpack(const fs::path& exe, const Words& args, const fs::path& scratch) {
  fs::create_directories(scratch);
  const Outcome r = run(exe.string(), args, scratch, scratch);
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(scratch))
    if (e.is_regular_file()) files[fs::relative(e.path(), scratch).string()] = read(e.path());
  return files;
}

TEST_P(Archivers, SelfExtractingResult) {
  const Family& f = GetParam();
  const std::string name = f.name;
  if (name == "arj") {
    // Without a list: packed straight into DATA.exe; then cmt.fil and the paths go, as ZEMBRA does.
    Outcome r = adapter("arj", {"a", "-y", "-je", "-a1rpi1", "D:\\ARC\\DATA", "*.*", "-js.arc.arj.lzh.pak.zip.zoo"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(adapter("arj", {"d", "D:\\ARC\\DATA.exe", "cmt.fil"}).status, 0);
    EXPECT_EQ(adapter("arj", {"r", "D:\\ARC\\DATA.exe"}).status, 0);
    EXPECT_FALSE(fs::exists(arc / "DATA.arj"));
    // With a list: per-file packing into LIST.arj, then the conversion.
    adapter("arj", {"a", "-api1", "D:\\ARC\\LIST", "letter1.doc", "-js.zip"});
    adapter("arj", {"a", "-api1", "D:\\ARC\\LIST", "sub\\LETTER4.DOC", "-js.zip"});
    r = adapter("arj", {"y", "-je1", "D:\\ARC\\LIST"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(adapter("arj", {"t", "D:\\ARC\\LIST.exe"}).status, 0);
    EXPECT_EQ(verified_members(arc / "LIST.exe"), (Names{"Letter1.doc", "sub/Letter4.DOC"}));
  } else if (name == "lha") {
    ASSERT_EQ(pack("a", true, true, "*.*").status, 0);
    const Outcome r = adapter("lha", {"s", "/xlwD:\\TMP\\", "DATA"}, arc);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(adapter("lha", {"t", "DATA.exe"}, arc).status, 0);
  } else {
    ASSERT_EQ(pack("a", true, true, "*.*").status, 0);
    adapter("pkzip", {"d", "D:\\ARC\\DATA", "cmt.fil"});
    const Outcome r = adapter("zip2exe", {"D:\\ARC\\DATA.zip", "D:\\ARC\\"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(adapter("pkunzip", {"-t", "D:\\ARC\\DATA.exe"}).status, 0);
  }
  const fs::path exe = arc / "DATA.exe";
  ASSERT_TRUE(fs::exists(exe));
  EXPECT_TRUE((fs::status(exe).permissions() & fs::perms::owner_exec) != fs::perms::none);
  const Names members = verified_members(exe);
  // ARJ's extractor asks before it starts unless told yes.
  const auto files = unpack(exe, name == "arj" ? Words{"-y"} : Words{}, root / "scratch");
  Names expected{"LETTER2.DOC", "Letter1.doc", "README", "letter3.txt", "sub/Letter4.DOC", "sub/deep/letter5.doc"};
  if (name == "arj") expected = {"LETTER2.DOC", "Letter1.doc", "README", "letter3.txt", "Letter4.DOC", "letter5.doc"};
  if (name == "lha") expected.insert("cmt.fil");
  EXPECT_EQ(members, expected);
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& [path, text] : files) {
    // lhasa writes names of all capitals in small letters, as DOS names carry no case.
    std::string want;
    for (const auto& e : expected)
      if (strcasecmp(e.c_str(), path.c_str()) == 0) want = e;
    ASSERT_FALSE(want.empty()) << path;
    const fs::path source = work / (name == "arj" && want.find('/') == std::string::npos && want.rfind("letter5", 0) == 0
                                        ? "sub/deep/" + want
                                        : name == "arj" && want == "Letter4.DOC" ? "sub/" + want : want);
    EXPECT_EQ(text, read(source)) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Real, Archivers, ::testing::Values(kArj, kLha, kZip),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A damaged LZH archive of 44 bytes (a level-1 header whose extended header would begin just
// past the end) is a clear message and a failed status for every command, never a crash.
TEST(DamagedLzh, EveryCommandReportsInsteadOfCrashing) {
  const fs::path root = fs::temp_directory_path() / ("arc-damaged-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "work");
  fs::create_directories(root / "arc");
  write(root / "work/A.TXT", "text\n", 1700000000);
  const std::string damaged = std::string("\x2a\x00-lh0-\xe8\x03\x00\x00", 11) + std::string(8, '\0') +
                              "\x20\x01\x11" + "SEVENTEEN-CHARS.X" + std::string("\0\0U\x40\0", 5);
  std::ofstream(root / "arc/DATA.LZH", std::ios::binary) << damaged;
  const char* bin = std::getenv("VPC_TEST_BIN");
  const std::string lha = (fs::path(bin ? bin : "bin") / "lha").string();
  struct Case {
    Words args;
    bool fails;
  };
  ASSERT_EQ(damaged.size(), 44u);
  for (const Case& c : {Case{{"t", "D:\\ARC\\DATA"}, true}, Case{{"s", "D:\\ARC\\DATA"}, true},
                        Case{{"f", "/pal", "D:\\ARC\\DATA", "A.TXT"}, false}, Case{{"l", "D:\\ARC\\DATA"}, false}}) {
    const Outcome r = run(lha, c.args, root / "work", root);
    SCOPED_TRACE(c.args[0] + ": " + r.output);
    EXPECT_LT(r.status, 128);
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos);
    EXPECT_EQ(r.output.find("terminate"), std::string::npos);
    if (c.fails) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.output.find("DATA"), std::string::npos);
    }
  }
  EXPECT_EQ(read(root / "arc/DATA.LZH"), damaged);  // the archive is left as it was
  fs::remove_all(root);
}
