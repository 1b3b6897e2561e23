// The in-memory check of archive members over archives the real tools write: every member of
// every method unpacks to its recorded sum, a damaged byte of the data is found, and the
// header comparison tells a member the tool left alone from one it wrote again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "archivers/member_check.h"

namespace fs = std::filesystem;
using vpc::arc::Format;
using vpc::arc::StoredMembers;

namespace {

// Runs a tool in `cwd` with its output dropped; its exit status.
int run_quiet(const std::vector<std::string>& argv, const fs::path& cwd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "r", stdin);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MemberCheck : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("member-check-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Text of many blocks, bytes that do not compress, and the smallest files.
    std::string text;
    for (int i = 0; text.size() < 400000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the letter\n";
    std::mt19937 gen(11);
    std::string noise(70000, '\0');
    for (char& c : noise) c = static_cast<char>(gen());
    std::ofstream(dir / "TEXT.TXT", std::ios::binary) << text;
    std::ofstream(dir / "NOISE.BIN", std::ios::binary) << noise;
    std::ofstream(dir / "ONE.TXT", std::ios::binary) << "x";
    std::ofstream(dir / "EMPTY.TXT", std::ios::binary);
  }
  void TearDown() override { fs::remove_all(dir); }

  StoredMembers members_of(const std::string& bytes, Format format) {
    StoredMembers m = vpc::arc::stored_members(bytes, format);
    EXPECT_TRUE(m.readable);
    EXPECT_EQ(m.members.size(), 4u);
    return m;
  }
};

TEST_F(MemberCheck, EveryMethodUnpacksToItsSumAndADamagedByteIsFound) {
  struct Case {
    std::vector<std::string> pack;  // writes dir/A.*
    const char* archive;
    Format format;
    bool unpacked_here;  // the packed members, that is
  };
  const std::vector<std::string> files{"TEXT.TXT", "NOISE.BIN", "ONE.TXT", "EMPTY.TXT"};
  auto with_files = [&](std::vector<std::string> argv) {
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
  };
  const std::vector<Case> cases{
      {with_files({"zip", "-q", "A.zip"}), "A.zip", Format::zip, true},
      {with_files({"zip", "-q", "-0", "B.zip"}), "B.zip", Format::zip, true},
      {with_files({"arj", "a", "-y", "-m1", "A.arj"}), "A.arj", Format::arj, true},
      {with_files({"arj", "a", "-y", "-m3", "B.arj"}), "B.arj", Format::arj, true},
      {with_files({"arj", "a", "-y", "-m0", "C.arj"}), "C.arj", Format::arj, true},
      {with_files({"arj", "a", "-y", "-m4", "D.arj"}), "D.arj", Format::arj, false},
      {with_files({"jlha", "a", "A.lzh"}), "A.lzh", Format::lzh, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    ASSERT_EQ(run_quiet(c.pack, dir), 0);
    std::string bytes = read(dir / c.archive);
    StoredMembers list = members_of(bytes, c.format);
    for (const auto& m : list.members) {
      SCOPED_TRACE(m.name);
      const std::optional<bool> good = vpc::arc::unpacks_to_its_sum(m, c.format);
      if (!c.unpacked_here && m.method != "0") {  // what does not compress is stored
        EXPECT_EQ(good, std::nullopt);
        continue;
      }
      EXPECT_EQ(good, std::optional<bool>(true));
    }
    // One byte in the middle of the text's data, changed.
    const auto text = std::find_if(list.members.begin(), list.members.end(),
                                   [](const auto& m) { return m.name == "TEXT.TXT"; });
    ASSERT_NE(text, list.members.end());
    if (!c.unpacked_here) continue;
    const size_t at = static_cast<size_t>(text->data.data() - bytes.data()) + text->data.size() / 2;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    list = members_of(bytes, c.format);
    for (const auto& m : list.members) {
      if (m.name == "TEXT.TXT") EXPECT_EQ(vpc::arc::unpacks_to_its_sum(m, c.format), std::optional<bool>(false));
    }
  }
}

// A second command that adds one file: the members the first wrote keep their header bytes,
// the added one has none to compare with.
TEST_F(MemberCheck, HeadersOfMembersLeftAloneStayTheSame) {
  struct Case {
    std::vector<std::string> first, second;
    const char* archive;
    Format format;
  };
  for (const Case& c : {Case{{"zip", "-q", "A.zip", "TEXT.TXT", "NOISE.BIN", "EMPTY.TXT"}, {"zip", "-q", "A.zip", "ONE.TXT"}, "A.zip", Format::zip},
                        Case{{"arj", "a", "-y", "A.arj", "TEXT.TXT", "NOISE.BIN", "EMPTY.TXT"}, {"arj", "a", "-y", "A.arj", "ONE.TXT"}, "A.arj", Format::arj},
                        Case{{"jlha", "a", "A.lzh", "TEXT.TXT", "NOISE.BIN", "EMPTY.TXT"}, {"jlha", "a", "A.lzh", "ONE.TXT"}, "A.lzh", Format::lzh}}) {
    SCOPED_TRACE(c.archive);
    ASSERT_EQ(run_quiet(c.first, dir), 0);
    const std::string before_bytes = read(dir / c.archive);
    ASSERT_EQ(run_quiet(c.second, dir), 0);
    const std::string after_bytes = read(dir / c.archive);
    const StoredMembers before = vpc::arc::stored_members(before_bytes, c.format);
    const StoredMembers after = members_of(after_bytes, c.format);
    ASSERT_EQ(before.members.size(), 3u);
    for (const auto& a : after.members) {
      SCOPED_TRACE(a.name);
      const auto b = std::find_if(before.members.begin(), before.members.end(),
                                  [&](const auto& m) { return m.name == a.name; });
      EXPECT_EQ(b != before.members.end() && vpc::arc::same_header(*b, a), a.name != "ONE.TXT");
    }
  }
}

}  // namespace

// An archive cut short by another program while it is mapped: the bytes past its new end read
// as zeros instead of ending the program with a bus error, and the mapping says it is no longer
// intact; another mapping stays intact.
TEST(ArchiveBytes, ACutShortFileReadsAsZerosAndIsNoLongerIntact) {
  const fs::path dir = fs::temp_directory_path() / ("archive-bytes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string big(64 * 1024, 'x');
  for (const char* name : {"cut.zip", "kept.zip"}) std::ofstream(dir / name, std::ios::binary) << big;
  vpc::arc::ArchiveBytes cut, kept;
  ASSERT_TRUE(cut.load((dir / "cut.zip").string()));
  ASSERT_TRUE(kept.load((dir / "kept.zip").string()));
  EXPECT_TRUE(cut.intact());
  fs::resize_file(dir / "cut.zip", 100);
  size_t x_bytes = 0;
  for (const char b : cut.bytes()) x_bytes += b == 'x';
  EXPECT_LT(x_bytes, big.size());  // the pages past the new end read as zeros
  EXPECT_GE(x_bytes, 100u);
  EXPECT_FALSE(cut.intact());
  EXPECT_EQ(kept.bytes(), big);
  EXPECT_TRUE(kept.intact());
  fs::remove_all(dir);
}

// Spans long enough to be compared in pieces on threads find a difference in any piece, at
// the pieces' edges and at the very end as well as at the start; short ones in one go.
TEST(SameBytes, FindsADifferenceAnywhere) {
  const std::string a(5u << 20 | 3, 'x');  // 4 pieces, the last one longer
  const size_t piece = a.size() / 4;
  for (const size_t size : {size_t{4096}, a.size()})
    for (const size_t at : {size_t{0}, piece - 1, piece, 2 * piece + 7, 3 * piece, a.size() - 1}) {
      if (at >= size) continue;
      std::string b = a;
      b[at] = 'y';
      EXPECT_FALSE(vpc::arc::same_bytes(std::string_view(a).substr(0, size), std::string_view(b).substr(0, size)))
          << size << " " << at;
    }
  EXPECT_TRUE(vpc::arc::same_bytes(a, std::string(a)));
  EXPECT_FALSE(vpc::arc::same_bytes(a, std::string_view(a).substr(1)));
  EXPECT_TRUE(vpc::arc::same_bytes({}, {}));
  // A comparison whose answer is not asked for stops and is waited for.
  const std::string copy = a;
  { const vpc::arc::SameBytes unasked(a, copy); }
}
