// The viewer's pure parts: the command-tail split, the start offset, the display form, the
// folding of the search and the printed form of a line.
#include <gtest/gtest.h>

#include "pagora/loader.h"
#include "pagora/print.h"
#include "pagora/search.h"

TEST(Units, SplitTail) {
  struct Case {
    const char* tail;
    const char* file;
    const char* second;
    const char* third;
  };
  const Case cases[] = {
      {"NOTES.TXT", "NOTES.TXT", "", ""},
      {"NOTES.TXT x 40", "NOTES.TXT", "x", "40"},
      {"NOTES.TXT ", "NOTES.TXT ", "", ""},     // a last blank does not separate
      {"NOTES.TXT  40", "NOTES.TXT", "", "40"},  // two blanks: the second word is empty
      {"A B C D", "A", "B", "C D"},
      {"A B ", "A", "B ", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto w = pagora::split_tail(c.tail);
    EXPECT_EQ(w.file_name, c.file) << c.tail;
    EXPECT_EQ(w.second, c.second) << c.tail;
    EXPECT_EQ(w.third, c.third) << c.tail;
  }
}

TEST(Units, StartOffset) {
  const std::pair<const char*, int> cases[] = {
      {"40", 40}, {"  12", 12}, {"7.9", 7}, {"+3", 3}, {"-5", 0}, {"x", 0}, {"", 0}, {"12abc", 12}, {"99999999999", 1000000},
  };
  for (auto [text, want] : cases) EXPECT_EQ(pagora::parse_start_offset(text), want) << text;
}

TEST(Units, DisplayFormFoldAndPrintedLine) {
  EXPECT_EQ(pagora::display_form(""), std::string(78, ' '));
  const std::string long_line(100, 'x');
  EXPECT_EQ(pagora::display_form(long_line), " " + std::string(77, 'x'));
  EXPECT_EQ(pagora::fold("ABCxyz \x8E\x99\x9A\x90\xA5\x8F\x80\xE1"), "abcxyz \x84\x94\x81\x82\xA4\x86\x87\xE1");
  EXPECT_EQ(pagora::fold("[@]"), "[@]");
  std::string marked = "\x10" + std::string(76, 'a') + "\x11";
  EXPECT_EQ(pagora::printed_line(marked), " " + std::string(76, 'a') + " ");
  EXPECT_EQ(pagora::printed_line(" " + std::string(77, 'b')), " " + std::string(77, 'b'));
}
