// The interpreter's parsing rules: words at blanks, quotes group, redirection only where a word
// begins, nothing expanded; and which redirection targets are the null device.
#include <gtest/gtest.h>

#include <random>

#include "platform/command.h"

namespace {

using vpc::ParsedCommand;
using vpc::parse_command_text;

struct ParseCase {
  const char* text;
  std::vector<std::string> words;
  std::string input;
  std::string output;
  bool append;
};

TEST(ParseCommandText, Table) {
  const ParseCase cases[] = {
      // The front-end's own forms.
      {"C:\\PROG\\arj a -y -jm C:\\ARC\\BACKUP C:\\TEMP\\*.* >nul",
       {"C:\\PROG\\arj", "a", "-y", "-jm", "C:\\ARC\\BACKUP", "C:\\TEMP\\*.*"}, "", "nul", false},
      {"C:\\PROG\\arj d C:\\ARC\\BACKUP cmt.fil >nul",
       {"C:\\PROG\\arj", "d", "C:\\ARC\\BACKUP", "cmt.fil"}, "", "nul", false},
      {"cls", {"cls"}, "", "", false},
      {"cd \\TEMP", {"cd", "\\TEMP"}, "", "", false},
      {"C:\\VORELDA\\VOR.EXE @@@_@@@_@@@-x 3", {"C:\\VORELDA\\VOR.EXE", "@@@_@@@_@@@-x", "3"},
       "", "", false},
      // A list entry with a blank splits as on DOS; a quoted one is one argument.
      {"lha a ARC C:\\My Files\\a.txt", {"lha", "a", "ARC", "C:\\My", "Files\\a.txt"}, "", "", false},
      {"lha a ARC \"C:\\My Files\\a.txt\"", {"lha", "a", "ARC", "C:\\My Files\\a.txt"}, "", "", false},
      {"p \"a b\"c d", {"p", "a bc", "d"}, "", "", false},
      {"p \"unmatched  quote", {"p", "unmatched  quote"}, "", "", false},
      {"p \"\" x", {"p", "", "x"}, "", "", false},
      // Inside a word, > < | and % are plain characters; wildcards stay.
      {"arj a x a>b.txt", {"arj", "a", "x", "a>b.txt"}, "", "", false},
      {"p a<b", {"p", "a<b"}, "", "", false},
      {"p x|y", {"p", "x|y"}, "", "", false},
      {"p %PATH%", {"p", "%PATH%"}, "", "", false},
      {"p *.TXT", {"p", "*.TXT"}, "", "", false},
      {"p \">x\"", {"p", ">x"}, "", "", false},
      // Redirection: the rest of the word, or the next word.
      {"p >NUL:", {"p"}, "", "NUL:", false},
      {"p > out.txt", {"p"}, "", "out.txt", false},
      {"p >>log.txt a", {"p", "a"}, "", "log.txt", true},
      {"p >> log.txt", {"p"}, "", "log.txt", true},
      {"p <in.txt", {"p"}, "in.txt", "", false},
      {"p < in.txt >o", {"p"}, "in.txt", "o", false},
      {"p >\"my out.txt\"", {"p"}, "", "my out.txt", false},
      {"p >a >b", {"p"}, "", "b", false},
      {"p >", {"p"}, "", "", false},
      // Blanks and tabs separate; runs of them count once.
      {"  p\t a   b  ", {"p", "a", "b"}, "", "", false},
      {"", {}, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedCommand p = parse_command_text(c.text);
    EXPECT_EQ(p.words, c.words);
    EXPECT_EQ(p.input, c.input);
    EXPECT_EQ(p.output, c.output);
    EXPECT_EQ(p.append, c.append);
  }
}

TEST(ParseCommandText, RandomInputNeverBreaksTheRules) {
  std::mt19937 rng(1234);
  static const char kChars[] = "ab \t\"><|%*?.:\\/\x84\x81\0\xff";
  const std::string alphabet(kChars, sizeof kChars - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 60, ' ');
    for (char& ch : text) ch = alphabet[rng() % alphabet.size()];
    const ParsedCommand p = parse_command_text(text);
    if (text.find('"') != std::string::npos) continue;
    // Without quotes: no word holds a blank or begins with a redirection.
    for (const auto& w : p.words) {
      EXPECT_FALSE(w.empty()) << text;
      EXPECT_EQ(w.find_first_of(" \t"), std::string::npos) << text;
      EXPECT_TRUE(w.empty() || (w[0] != '>' && w[0] != '<')) << text;
    }
    EXPECT_EQ(p.output.find_first_of(" \t"), std::string::npos) << text;
    EXPECT_EQ(p.input.find_first_of(" \t"), std::string::npos) << text;
  }
}

TEST(IsNullDevice, DeviceNameInAnyForm) {
  for (const char* t : {"nul", "NUL", "Nul:", "NUL:", "nul.txt", "NUL.", "C:\\TEMP\\NUL", "c:nul",
                        "/dev/../nul"})
    EXPECT_TRUE(vpc::is_null_device(t)) << t;
  for (const char* t : {"", "null", "nul1", "anul", "C:\\NUL\\x", "out.txt", "N:"})
    EXPECT_FALSE(vpc::is_null_device(t)) << t;
}

}  // namespace
