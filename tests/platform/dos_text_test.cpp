// Host texts read as DOS texts: the converter's rules over every split of the input, and
// files read through DOS with VPC_TEXT=host, across the read buffer's boundary.
#include <gtest/gtest.h>

#include "platform/dos_text.h"
#include "platform/host/headless.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

using namespace vpc;

namespace {

std::string convert(std::string_view in, size_t piece) {
  DosTextConverter c;
  std::string out;
  for (size_t i = 0; i < in.size(); i += piece) c.feed(in.substr(i, piece), out);
  c.finish(out);
  return out;
}

// Reads a file through DOS, with or without VPC_TEXT=host.
std::string read_through_dos(const std::string& content, bool host_text) {
  testsupport::TempDir dir;
  dir.write("t.txt", content);
  HeadlessHost host;
  MachineConfig cfg;
  cfg.dos.host_env = {"VPC_DRIVE_C=" + dir.str()};
  if (host_text) cfg.dos.host_env.push_back("VPC_TEXT=host");
  cfg.dos.host_cwd = dir.str();
  Machine m(host, cfg);
  auto f = m.dos().open_read("C:\\T.TXT");
  std::string out;
  for (int c; (c = f->get()) >= 0;) out += static_cast<char>(c);
  return out;
}

}  // namespace

TEST(DosText, RulesHoldForEverySplitOfTheInput) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"LF gets its CR", "a\nb\n", "a\r\nb\r\n"},
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"a lone CR stays", "a\rb", "a\rb"},
      {"umlauts and sharp s", "gro\xC3\x9F M\xC3\xBCller \xC3\x84", "gro\xE1 M\x81ller \x8E"},
      {"box drawing", "\xE2\x94\x80\xE2\x95\x90", "\xC4\xCD"},
      {"no code-page form", "\xE2\x82\xAC 5 \xF0\x9F\x98\x80", "? 5 ?"},
      {"glyphs of CR and Ctrl-Z would change lines", "\xE2\x99\xAA\xE2\x86\x92", "??"},
      {"the glyph of LF is a character", "\xE2\x97\x99", "\x0A"},
      {"CP437 bytes pass", "\x84\x94\x81\xE1 \xC4\xCD", "\x84\x94\x81\xE1 \xC4\xCD"},
      {"invalid UTF-8 passes", "\xC3(\xE2\x82 \xFF\x80", "\xC3(\xE2\x82 \xFF\x80"},
      {"an unfinished sequence at the end passes", "ab\xE2\x82", "ab\xE2\x82"},
      {"Ctrl-Z stays", "a\x1A" "b\n", "a\x1A" "b\r\n"},
      {"a byte-order mark at the start is dropped", "\xEF\xBB\xBFx\xEF\xBB\xBF", "x?"},
  };
  for (const auto& c : cases)
    for (size_t piece : {1u, 2u, 3u, 1000u}) EXPECT_EQ(convert(c.in, piece), c.out) << c.what << ", pieces of " << piece;
}

TEST(DosText, FilesReadThroughDosOnlyWhenAskedFor) {
  const std::string text = "Zeile\neins \xC3\xA4\r\n";
  EXPECT_EQ(read_through_dos(text, false), text);  // byte for byte without the setting
  EXPECT_EQ(read_through_dos(text, true), "Zeile\r\neins \x84\r\n");

  // Larger than the read buffer, with a CR LF and a UTF-8 sequence across its boundaries.
  std::string big(65535, 'x');
  big += "\r\n";
  big.resize(2 * 65536 - 1, 'y');
  big += "\xC3\xBC\n";
  const std::string got = read_through_dos(big, true);
  std::string want(65535, 'x');
  want += "\r\n";
  want.resize(2 * 65536 - 1, 'y');
  want += "\x81\r\n";
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}
