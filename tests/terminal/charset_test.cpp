// The terminal's conventions: character sets from the locale's name, both ways, and which
// TERM names get a full screen.
#include "platform/host/terminal_charset.h"

#include <gtest/gtest.h>

#include "platform/host/terminal_frame.h"

namespace vpc {
namespace {

TEST(TerminalCharset, EightBitSetsGetTheirBytesBothWays) {
  const TerminalCharset latin1("ISO-8859-1");
  ASSERT_FALSE(latin1.utf8());
  // Escapes stay; a glyph the set has becomes its byte, one it lacks a "?": one column each.
  EXPECT_EQ(latin1.to_terminal("\x1b[1;1H\xC3\xA4\xC3\x9F\xE2\x94\x80\xE2\x96\xBA\xC2\xA0x"), "\x1b[1;1H\xE4\xDF??\xA0x");
  EXPECT_EQ(latin1.from_terminal("\x1b[A\xE4\xFC"), "\x1b[A\xC3\xA4\xC3\xBC");

  const TerminalCharset latin9("ISO-8859-15");
  ASSERT_FALSE(latin9.utf8());
  EXPECT_EQ(latin9.to_terminal("\xE2\x82\xAC"), "\xA4");
  EXPECT_EQ(latin9.from_terminal("\xA4"), "\xE2\x82\xAC");

  // UTF-8, the C locale's ASCII, multibyte sets and unknown names: taken as UTF-8, unchanged.
  for (const char* name : {"UTF-8", "utf8", "ANSI_X3.4-1968", "EUC-JP", "no-such-set", ""}) {
    const TerminalCharset c(name);
    EXPECT_TRUE(c.utf8()) << name;
    EXPECT_EQ(c.to_terminal("\xE2\x94\x80"), "\xE2\x94\x80") << name;
  }
}

TEST(TerminalCharset, TerminalsWithoutCursorAddressingAreRefused) {
  EXPECT_FALSE(terminal_can_address_cursor(nullptr));
  EXPECT_FALSE(terminal_can_address_cursor(""));
  EXPECT_FALSE(terminal_can_address_cursor("dumb"));
  EXPECT_TRUE(terminal_can_address_cursor("xterm-256color"));
  EXPECT_TRUE(terminal_can_address_cursor("linux"));
}

TEST(TerminalCharset, SizeNoticeFitsFortyColumnsAndNamesTheSizeNeeded) {
  for (const auto& [rows, cols] : {std::pair{20, 40}, std::pair{100, 200}, std::pair{1, 1}}) {
    const std::string n = size_notice(30, 80, rows, cols);
    EXPECT_LE(n.size(), 40u) << n;
    EXPECT_EQ(n.rfind("80x30", 0), 0u) << n;  // first, so a narrower terminal still shows it
  }
}

}  // namespace
}  // namespace vpc
