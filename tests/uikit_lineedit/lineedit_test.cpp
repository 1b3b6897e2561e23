// The kit's line editor on the virtual PC, driven by scripted keys: mask letters and their
// alignment, groups and separators, the editing keys, Ctrl+R and Ctrl+Y, the first-key rule,
// the limits of the mask, and the key that `lastkey` reports afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/keys.h"
#include "tests/support/kit_pc.h"
#include "uikit/keyboard.h"
#include "uikit/lineedit.h"
#include "uikit/screen.h"

using namespace vpc;

namespace {

struct Pc : testsupport::KitPc {
  std::vector<int> cursor_calls;
  explicit Pc(bool first_key_rule) {
    k->first_key_rule = first_key_rule;
    k->cursor = [this](int on) { cursor_calls.push_back(on); };
    kit::printat(*k, 13, 1, std::string(80, ' '), 0x17);
  }
  std::string edit(const std::string& mask, std::string text, std::initializer_list<uint16_t> keys) {
    host.keys(keys);
    kit::lineedit(*k, 13, 26, mask, text, 0x70);
    return text;
  }
};

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

uint16_t ch(char c) { return key_word_for_char(static_cast<uint8_t>(c)); }

}  // namespace

TEST(LineEdit, SearchFieldWithTheFirstKeyRule) {
  const std::string mask(28, 'l');
  {
    Pc pc(true);
    std::string text = "abc";
    pc.host.key(key::kEnter);
    kit::lineedit(*pc.k, 13, 26, mask, text, 0x70);
    EXPECT_EQ(text, pad("abc", 28));
    EXPECT_EQ(kit::lastkey(*pc.k), 13);
    EXPECT_EQ(pc.m->cursor_col(), 25 + 3);  // the automatic End put the cursor after c
    // Editing ended: the field is shown again in the attribute the screen had there.
    for (int c = 26; c <= 53; ++c) EXPECT_EQ(screen_attr(*pc.m, 13, c), 0x17) << c;
    EXPECT_EQ(screen_row_text(*pc.m, 13).substr(25, 3), "abc");
    ASSERT_FALSE(pc.cursor_calls.empty());
    EXPECT_EQ(pc.cursor_calls.front(), 1);
    EXPECT_EQ(pc.cursor_calls.back(), 0);
  }
  {
    Pc pc(true);
    std::vector<uint8_t> attrs;
    pc.host.at(0, [&](Machine& m) {
      for (int c = 26; c <= 53; ++c) attrs.push_back(screen_attr(m, 13, c));
    });
    EXPECT_EQ(pc.edit(mask, "abc", {ch('x'), key::kEnter}), pad("x", 28));  // a character replaces
    for (uint8_t a : attrs) EXPECT_EQ(a, 0x70);
  }
  {
    Pc pc(true);
    EXPECT_EQ(pc.edit(mask, "abc", {key::kLeft, ch('x'), key::kEnter}), pad("abxc", 28));  // inserts
  }
  {
    Pc pc(true);
    EXPECT_EQ(pc.edit(mask, "abc", {key::kEsc}), pad("abc", 28));
    EXPECT_EQ(kit::lastkey(*pc.k), 27);
  }
  {
    // A second field starts the rule again.
    Pc pc(true);
    EXPECT_EQ(pc.edit(mask, "abc", {ch('q'), ch('r'), key::kEnter}), pad("qr", 28));
    EXPECT_EQ(pc.edit(mask, "qr", {ch('z'), key::kEnter}), pad("z", 28));
  }
}

TEST(LineEdit, DateMaskGroupsSeparatorsAndAlignment) {
  Pc pc(false);
  // 1 then "." in the first group jumps to the last; a letter is ignored; a lone 5 is
  // right-aligned when the group is left.
  EXPECT_EQ(pc.edit("##.##.##", "", {ch('1'), ch('.'), ch('a'), ch('5'), key::kEnter}), " 1.  . 5");
  // From any other group a separator goes back to the first.
  EXPECT_EQ(pc.edit("##.##.##", "", {key::kRight, key::kRight, ch('3'), ch('/'), ch('4'), key::kEnter}), " 4. 3.  ");
  EXPECT_EQ(pc.edit("##.##.##", "", {ch('-'), ch('7'), ch('8'), key::kEnter}), "-7. 8.  ");
}

TEST(LineEdit, MaskLetters) {
  struct Case {
    const char* mask;
    const char* text;
    std::vector<uint16_t> keys;
    const char* want;
  };
  const Case cases[] = {
      {"@@@", "", {ch('7'), key::kEnter}, "700"},
      {"@@@", "", {key::kRight, key::kRight, ch('7'), key::kEnter}, "007"},
      {"???", "", {ch('j'), ch('q'), ch('n'), ch('1'), ch('Y'), key::kEnter}, "JNY"},
      {"LLLL", "", {ch('a'), 0x0084, ch('1'), ch('z'), key::kEnter}, "A\x8E" "1Z"},
      {"RRRR", "", {ch('a'), ch('b'), key::kEnter}, "  AB"},
      {"rrrrr", "", {ch('a'), ch('b'), key::kEnter}, "   ab"},
      {"ccccc", "", {ch('a'), ch('b'), key::kEnter}, " ab  "},
      {"CCCCCC", "", {ch('a'), ch('b'), key::kEnter}, "  AB  "},
      {"xxxx", "", {ch('a'), key::kTab}, "a   "},
      {"XXXX", "", {ch('a'), key::kTab}, "A   "},
      {"$$$$", "  ab", {key::kEnter}, "ab  "},  // moved to the left on entering the group
      {"rrrr", "ab", {key::kEnter}, "  ab"},
      {"##LL", "", {ch('a'), ch('1'), ch('b'), key::kEnter}, "   1"},  // one group of kind #
      {"l", "", {0x0008, key::kEnter}, " "},  // a control character is not typed
  };
  for (const auto& c : cases) {
    Pc pc(false);
    for (uint16_t k : c.keys) pc.host.key(k);
    std::string text = c.text;
    kit::lineedit(*pc.k, 13, 26, c.mask, text, 0x70);
    EXPECT_EQ(text, c.want) << "mask " << c.mask;
  }
}

TEST(LineEdit, EditingKeys) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<uint16_t> keys;
    const char* want;
  };
  const Case cases[] = {
      {"backspace at the end", "hello", {key::kEnd, key::kBackspace}, "hell"},
      {"del at the start", "hello", {key::kHome, key::kDel}, "ello"},
      {"overwrite after Ins", "hello", {key::kIns, ch('J')}, "Jello"},
      {"insert loses the last", "abcdefghij", {ch('X')}, "Xabcdefghi"},
      {"ctrl+right", "ab cd ef", {key::kCtrlRight, ch('X')}, "ab Xcd ef"},
      {"ctrl+right past the text", "ab cd", {key::kCtrlRight, key::kCtrlRight, key::kCtrlRight, ch('X')}, "ab cdX"},
      {"ctrl+left", "ab cd ef", {key::kEnd, key::kCtrlLeft, ch('X')}, "ab cd Xef"},
      {"ctrl+left at 1", "ab cd ef", {key::kRight, key::kCtrlLeft, ch('X')}, "Xab cd ef"},
      {"cursor block keys", "hello", {0x4FE0, 0x4BE0, ch('X')}, "hellXo"},
      {"backspace at 0 stays", "hello", {key::kBackspace, ch('X')}, "Xhello"},
  };
  for (const auto& c : cases) {
    Pc pc(false);
    for (uint16_t k : c.keys) pc.host.key(k);
    pc.host.key(key::kEnter);
    std::string text = c.text;
    kit::lineedit(*pc.k, 13, 26, "llllllllll", text, 0x70);
    EXPECT_EQ(text, pad(c.want, 10)) << c.what;
    EXPECT_EQ(kit::lastkey(*pc.k), 13) << c.what;
  }
}

TEST(LineEdit, CtrlRRestoresAndCtrlYEmpties) {
  Pc pc(false);
  EXPECT_EQ(pc.edit("ll-ll", "ab-cd", {ch('x'), ch('y'), ch('z'), 0x1312, key::kEnter}), "ab-cd");
  EXPECT_EQ(pc.edit("ll-ll", "ab-cd", {ch('x'), 0x1519, key::kEnter}), "  -  ");
  EXPECT_EQ(screen_row_text(*pc.m, 13).substr(25, 5), "  -  ");
  // Alt+E and Alt+P share the scan codes 18 and 25 with Ctrl+R and Ctrl+Y as key codes; they
  // end the input instead.
  EXPECT_EQ(pc.edit("ll-ll", "ab-cd", {ch('x'), 0x1200}), "xa-cd");
  EXPECT_EQ(kit::lastkey(*pc.k), 0x12);
}

TEST(LineEdit, GroupNavigation) {
  Pc pc(false);
  // Right past the end of a group goes on into the next; Left past its start back; Home to
  // the first group; End in a group that is not full to the last.
  EXPECT_EQ(pc.edit("ll:ll:ll", "", {key::kRight, key::kRight, ch('a'), key::kLeft, key::kLeft, ch('b'), key::kEnter}),
            "b :a :  ");
  EXPECT_EQ(pc.edit("ll:ll:ll", "", {key::kEnd, ch('c'), key::kHome, ch('d'), key::kEnter}), "d :  :c ");
  EXPECT_EQ(pc.edit("ll:ll:ll", "xy:  :  ", {key::kEnd, ch('e'), key::kEnter}), "xy:e :  ");  // full: as Right
}

TEST(LineEdit, EmptyMaskAndLimits) {
  {
    Pc pc(true);
    std::string text = "keep";
    pc.host.key(ch('q'));
    kit::lineedit(*pc.k, 13, 26, "", text, 0x70);
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(pc.m->key_waiting());  // nothing was put into the keyboard buffer
  }
  {
    Pc pc(false);
    const std::string text(300, 'a');
    EXPECT_EQ(pc.edit(std::string(300, 'l'), text, {key::kEnter}), std::string(255, 'a'));
  }
  {
    // Twenty groups: only fifteen are edited; Right never goes beyond the fifteenth.
    Pc pc(false);
    std::string mask;
    for (int i = 0; i < 20; ++i) mask += "l-";
    std::vector<uint16_t> keys;
    std::string text = pc.edit(mask, "", {key::kEnd, ch('z'), key::kRight, key::kRight, ch('y'), key::kEnter});
    ASSERT_EQ(text.size(), 40u);
    EXPECT_EQ(text[28], 'y');  // the last keystroke overwrote group 15 (offset 28)
    EXPECT_EQ(text[30], ' ');
  }
}

TEST(LineEdit, FirstKeyRuleKeepsKeysTypedAhead) {
  const std::string mask(28, 'l');
  {  // typed before the field opens
    Pc pc(true);
    for (uint16_t w : {ch('x'), ch('y'), ch('z'), key::kEnter}) pc.m->push_key(w);
    std::string text = "abc";
    kit::lineedit(*pc.k, 13, 26, mask, text, 0x70);
    EXPECT_EQ(text, pad("xyz", 28));
    EXPECT_EQ(kit::lastkey(*pc.k), 13);
  }
  {  // arriving together while the field waits (a fast typist, or pasted text)
    Pc pc(true);
    for (uint16_t w : {static_cast<uint16_t>(0x0084), ch('r'), ch('g'), key::kEnter}) pc.host.key_at(10, w);
    std::string text = "abc";
    kit::lineedit(*pc.k, 13, 26, mask, text, 0x70);
    EXPECT_EQ(text, pad("\x84rg", 28));
  }
}

// One key on one group, without a screen: the editing keys, the letters' rules and the keys
// that end the group with the key word the field goes on with.
TEST(LineEditStep, ByTable) {
  struct Case {
    const char* name;
    const char* text;
    char letter;
    int offset;
    bool insert;
    uint16_t key;
    const char* want_text;
    int want_offset;
    uint16_t want_ended = 0;
    bool want_insert = true;
    bool first_typed = false;
  };
  const uint16_t a = 0x1E61, c = 0x2E63, dot = 0x342E, y = 0x1579, x = 0x2D78;
  const Case cases[] = {
      {"insert moves the rest right", "bc  ", 'x', 0, true, a, "abc ", 1},
      {"overwrite replaces", "bc  ", 'x', 1, false, a, "ba  ", 2, 0, false},
      {"upper-case group", "    ", 'L', 0, true, a, "A   ", 1},
      {"the last cell typed goes on right", "ab", 'x', 1, true, c, "ac", 1, key::kRight},
      {"a digit group ignores a letter", "  ", '#', 0, true, a, "  ", 0},
      {"a separator ends a digit group", "12", '#', 1, true, dot, "12", 1, dot},
      {"yes-no group", " ", '?', 0, true, y, "Y", 0, key::kRight},
      {"yes-no group ignores others", " ", '?', 0, true, x, " ", 0},
      {"left at the start ends", "ab", 'x', 0, true, key::kLeft, "ab", 0, key::kLeft},
      {"left inside moves", "ab", 'x', 1, true, key::kLeft, "ab", 0},
      {"backspace at the start goes left", "ab", 'x', 0, true, key::kBackspace, "ab", 0, key::kLeft},
      {"backspace deletes before", "abc ", 'x', 2, true, key::kBackspace, "ac  ", 1},
      {"del deletes at", "abc ", 'x', 0, true, key::kDel, "bc  ", 0},
      {"end goes behind the text and ends", "ab  ", 'x', 0, true, key::kEnd, "ab  ", 2, key::kEnd},
      {"end on a full group goes right", "abcd", 'x', 0, true, key::kEnd, "abcd", 3, key::kRight},
      {"home ends", "ab  ", 'x', 2, true, key::kHome, "ab  ", 0, key::kHome},
      {"ins toggles the mode", "ab", 'x', 0, true, key::kIns, "ab", 0, 0, false},
      {"ctrl-right to the next word", "ab cd ", 'x', 0, true, key::kCtrlRight, "ab cd ", 3},
      {"ctrl-right stops behind the text", "ab cd ", 'x', 3, true, key::kCtrlRight, "ab cd ", 5},
      {"ctrl-left to the word start", "ab cd ", 'x', 4, true, key::kCtrlLeft, "ab cd ", 3},
      {"another key ends with itself", "ab", 'x', 1, true, key::kEnter, "ab", 1, key::kEnter},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kit::GroupEdit g{k.text, k.letter, k.offset, k.insert};
    const kit::GroupEdit got = kit::edit_step(g, k.key, k.first_typed);
    EXPECT_EQ(got.text, k.want_text);
    EXPECT_EQ(got.offset, k.want_offset);
    EXPECT_EQ(got.ended, k.want_ended);
    EXPECT_EQ(got.insert, k.want_insert);
    EXPECT_FALSE(got.retype);
  }
  // Under the first-key rule a typed character is to be typed again after Ctrl+Y; an editing
  // key is not.
  EXPECT_TRUE(kit::edit_step({"  ", 'x', 0, true}, a, true).retype);
  EXPECT_FALSE(kit::edit_step({"  ", 'x', 0, true}, key::kDel, true).retype);
}

