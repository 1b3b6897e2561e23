// The terminal capability reader: answers taken out of the input in any split, keys kept in
// order, the graphics chosen and the cell size found.
#include "platform/host/terminal_caps.h"

#include <gtest/gtest.h>

#include <utility>

namespace vpc {
namespace {

TEST(TerminalCaps, AnswersAreTakenOutInAnySplitAndKeysStayInOrder) {
  struct Case {
    const char* name;
    std::string input;
    bool answered, sixel, kitty;
    int cell_w, cell_h, win_w, win_h;
    std::string other;
  };
  const std::string xterm_vt340 = "\x1b[6;13;6t\x1b[4;390;480t\x1b[?63;1;2;4;6;9;15;22c";
  const Case cases[] = {
      {"xterm as VT340", xterm_vt340, true, true, false, 6, 13, 480, 390, ""},
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c", true, false, true, 10, 20, 0, 0, ""},
      {"kitty error answer", "\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?62;22c", true, false, false, 0, 0, 0, 0, ""},
      {"graphics answer of another id", "\x1b_Gi=7;OK\x1b\\\x1b[?1;2c", true, false, false, 0, 0, 0, 0, ""},
      {"plain VT100 answer", "\x1b[?1;2c", true, false, false, 0, 0, 0, 0, ""},
      {"4 only as a part of 14 or 42", "\x1b[?62;14;42c", true, false, false, 0, 0, 0, 0, ""},
      {"keys before, between and after",
       "a\x1b[A\x1b[6;16;8tb\x1b\x1b[?64;4c\r", true, true, false, 8, 16, 0, 0, "a\x1b[Ab\x1b\r"},
      {"alt key and function key", "\x1bx\x1bOP\x1b[15~\x1b[?6c", true, false, false, 0, 0, 0, 0, "\x1bx\x1bOP\x1b[15~"},
      {"no answer yet", "q", false, false, false, 0, 0, 0, 0, "q"},
      {"size answer of zero ignored", "\x1b[6;0;0t\x1b[?6c", true, false, false, 0, 0, 0, 0, "\x1b[6;0;0t"},
      {"answer cut off at the end", "\x1b[?6", false, false, false, 0, 0, 0, 0, "\x1b[?6"},
  };
  for (const auto& c : cases) {
    for (size_t split = 0; split <= c.input.size(); ++split) {
      CapsReader reader;
      reader.feed(std::string_view(c.input).substr(0, split));
      std::string other = reader.take_other();
      reader.feed(std::string_view(c.input).substr(split));
      reader.finish();
      other += reader.take_other();
      SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
      const TerminalCaps& caps = reader.caps();
      EXPECT_EQ(caps.answered, c.answered);
      EXPECT_EQ(caps.sixel, c.sixel);
      EXPECT_EQ(caps.kitty, c.kitty);
      EXPECT_EQ(caps.cell_width, c.cell_w);
      EXPECT_EQ(caps.cell_height, c.cell_h);
      EXPECT_EQ(caps.window_width, c.win_w);
      EXPECT_EQ(caps.window_height, c.win_h);
      EXPECT_EQ(other, c.other);
    }
  }
}

TEST(TerminalCaps, OnlyTheBeginningOfAnAnswerIsHeldForItsRest) {
  const std::pair<const char*, bool> cases[] = {
      {"\x1b[?62;4", true}, {"\x1b_Gi=31;O", true}, {"\x1b[6;20", true}, {"\x1b[4;500;8", true},
      {"\x1b", false},       {"\x1b[", false},       {"\x1b[6", false},   {"\x1b[1;5", false},
      {"x", false},          {"", false},
  };
  for (const auto& [bytes, held] : cases) {
    CapsReader reader;
    reader.feed(bytes);
    EXPECT_EQ(reader.answer_begun(), held) << bytes;
  }
}

TEST(TerminalCaps, ALongUnendedSequenceIsInputNotAnAnswer) {
  CapsReader reader;
  const std::string junk = "\x1b[" + std::string(1000, '1');
  reader.feed(junk + "\x1b[?4c");
  reader.finish();
  EXPECT_TRUE(reader.caps().sixel);
  EXPECT_EQ(reader.take_other(), junk);
}

TEST(TerminalCaps, QueryAsksDeviceAttributesLast) {
  const std::string q = caps_query();
  EXPECT_EQ(q.substr(q.size() - 3), "\x1b[c");
  EXPECT_NE(q.find("\x1b[16t"), std::string::npos);
  EXPECT_NE(q.find("\x1b[14t"), std::string::npos);
  EXPECT_EQ(q.rfind("\x1b_G", 0), 0u);
}

TEST(TerminalCaps, KittyAnswersForTheQueryAndTheFrameEdit) {
  const struct {
    const char* input;
    bool kitty, frames;
  } cases[] = {
      {"\x1b_Gi=31;OK\x1b\\\x1b_Gi=32,r=1;OK\x1b\\\x1b[?62;c", true, true},
      {"\x1b_Gi=31;OK\x1b\\\x1b_Gi=32;EINVAL:unsupported action\x1b\\\x1b[?62;c", true, false},
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true, false},
      {"\x1b_Gi=310;OK\x1b\\\x1b_Gi=320,r=1;OK\x1b\\\x1b[?62;c", false, false},
      {"\x1b_Gi=32,r=1;OK\x1b\\\x1b[?62;c", false, true},
  };
  for (const auto& c : cases) {
    CapsReader reader;
    reader.feed(c.input);
    reader.finish();
    EXPECT_EQ(reader.caps().kitty, c.kitty) << c.input;
    EXPECT_EQ(reader.caps().kitty_frames, c.frames) << c.input;
    EXPECT_EQ(reader.take_other(), "") << c.input;
  }
}

TEST(TerminalCaps, OverrideWinsElseKittyThenSixelWhereOffered) {
  TerminalCaps none, sixel, kitty, kitty_frames, both, all;
  sixel.sixel = true;
  kitty.kitty = true;
  kitty_frames.kitty = kitty_frames.kitty_frames = true;
  both.sixel = both.kitty = true;
  all = both;
  all.kitty_frames = true;
  EXPECT_EQ(choose_graphics(graphics_override(nullptr), none), GraphicsKind::cells);
  EXPECT_EQ(choose_graphics(graphics_override(nullptr), sixel), GraphicsKind::sixel);
  EXPECT_EQ(choose_graphics(graphics_override(nullptr), all), GraphicsKind::kitty);
  EXPECT_EQ(choose_graphics(graphics_override(nullptr), kitty_frames), GraphicsKind::kitty);
  // Kitty graphics without editing in place would show an older picture: never by default.
  EXPECT_EQ(choose_graphics(graphics_override(nullptr), both), GraphicsKind::sixel);
  EXPECT_EQ(choose_graphics(graphics_override(nullptr), kitty), GraphicsKind::cells);
  EXPECT_EQ(choose_graphics(graphics_override("kitty"), kitty), GraphicsKind::kitty);
  EXPECT_EQ(choose_graphics(graphics_override("cells"), both), GraphicsKind::cells);
  EXPECT_EQ(choose_graphics(graphics_override("sixel"), both), GraphicsKind::sixel);
  EXPECT_EQ(choose_graphics(graphics_override("kitty"), none), GraphicsKind::kitty);
  EXPECT_EQ(choose_graphics(graphics_override("SIXEL"), none), GraphicsKind::cells);
  EXPECT_EQ(choose_graphics(graphics_override(""), sixel), GraphicsKind::sixel);
}

TEST(TerminalCaps, CellSizeFromCellAnswerElseWindowElseWinsize) {
  TerminalCaps cell, window, both;
  cell.cell_width = 9, cell.cell_height = 18;
  window.window_width = 800, window.window_height = 480;
  both = window;
  both.cell_width = 10, both.cell_height = 20;
  struct Case {
    TerminalCaps caps;
    int rows, cols, xpixel, ypixel, w, h;
  };
  const Case cases[] = {
      {cell, 24, 80, 0, 0, 9, 18},    {window, 24, 80, 0, 0, 10, 20}, {both, 24, 80, 0, 0, 10, 20},
      {{}, 24, 80, 640, 384, 8, 16},  {{}, 24, 80, 0, 0, 0, 0},       {window, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const CellSize s = cell_size_of(c.caps, c.rows, c.cols, c.xpixel, c.ypixel);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
  }
}

}  // namespace
}  // namespace vpc
