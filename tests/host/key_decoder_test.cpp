// Terminal input decoder: key sequences of the common terminals, typed text, the lone Esc
// delay, split and joined reads, malformed input and xterm mouse reports.
#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vpc {
namespace {

std::vector<uint16_t> keys_of(const std::vector<InputEvent>& events) {
  std::vector<uint16_t> keys;
  for (const auto& e : events)
    if (e.type == InputEvent::Type::key) keys.push_back(e.key);
  return keys;
}

// Everything a byte string decodes to, with the pause after it that ends a lone Esc.
std::vector<InputEvent> decode_all(std::string_view bytes) {
  KeyDecoder d;
  auto events = d.feed(bytes, 0);
  d.tick(1000, events);
  return events;
}

struct KeyCase {
  const char* bytes;
  std::vector<uint16_t> keys;
};

const std::vector<KeyCase>& key_cases() {
  static const std::vector<KeyCase> cases = {
      // Single bytes.
      {"\x1b", {0x011B}},
      {"\r", {0x1C0D}},
      {"\n", {0x1C0D}},
      {"\x7f", {0x0E08}},
      {"\x08", {0x0E7F}},
      {"\t", {0x0F09}},
      {" ", {0x3920}},
      {"\x12", {0x1312}},  // Ctrl+R
      {"\x19", {0x1519}},  // Ctrl+Y
      {"\x13", {0x1F13}},  // Ctrl+S
      {"\x03", {0x2E03}},  // Ctrl+C
      {"\x1a", {0x2C1A}},  // Ctrl+Z
      {"\x01", {0x1E01}},  // Ctrl+A
      {"a", {0x1E61}}, {"A", {0x1E41}}, {"-", {0x0C2D}}, {"m", {0x326D}}, {"s", {0x1F73}},
      {"w", {0x1177}}, {"k", {0x256B}}, {"0", {0x0B30}}, {"9", {0x0A39}}, {"~", {0x297E}},
      {"/", {0x352F}}, {"?", {0x353F}}, {"|", {0x2B7C}}, {"\"", {0x2822}}, {"_", {0x0C5F}},
      // F keys: SS3, VT220, Linux console.
      {"\x1bOP", {0x3B00}}, {"\x1bOQ", {0x3C00}}, {"\x1bOR", {0x3D00}}, {"\x1bOS", {0x3E00}},
      {"\x1b[11~", {0x3B00}}, {"\x1b[12~", {0x3C00}}, {"\x1b[13~", {0x3D00}},
      {"\x1b[14~", {0x3E00}}, {"\x1b[15~", {0x3F00}}, {"\x1b[17~", {0x4000}},
      {"\x1b[18~", {0x4100}}, {"\x1b[19~", {0x4200}}, {"\x1b[20~", {0x4300}},
      {"\x1b[21~", {0x4400}}, {"\x1b[23~", {0x8500}}, {"\x1b[24~", {0x8600}},
      {"\x1b[[A", {0x3B00}}, {"\x1b[[B", {0x3C00}}, {"\x1b[[C", {0x3D00}},
      {"\x1b[[D", {0x3E00}}, {"\x1b[[E", {0x3F00}},
      // Cursor block: xterm, SS3, VT220.
      {"\x1b[H", {0x4700}}, {"\x1bOH", {0x4700}}, {"\x1b[1~", {0x4700}}, {"\x1b[7~", {0x4700}},
      {"\x1b[A", {0x4800}}, {"\x1bOA", {0x4800}}, {"\x1b[5~", {0x4900}},
      {"\x1b[D", {0x4B00}}, {"\x1bOD", {0x4B00}}, {"\x1b[C", {0x4D00}}, {"\x1bOC", {0x4D00}},
      {"\x1b[F", {0x4F00}}, {"\x1bOF", {0x4F00}}, {"\x1b[4~", {0x4F00}}, {"\x1b[8~", {0x4F00}},
      {"\x1b[B", {0x5000}}, {"\x1bOB", {0x5000}}, {"\x1b[6~", {0x5100}},
      {"\x1b[2~", {0x5200}}, {"\x1b[3~", {0x5300}}, {"\x1b[Z", {0x0F00}},
      // Modifiers: CSI 1;m X and CSI n;m ~, and the rxvt forms.
      {"\x1b[1;5D", {0x7300}}, {"\x1bOd", {0x7300}}, {"\x1b[1;5C", {0x7400}}, {"\x1bOc", {0x7400}},
      {"\x1b[1;5F", {0x7500}}, {"\x1b[6;5~", {0x7600}}, {"\x1b[1;5H", {0x7700}},
      {"\x1b[5;5~", {0x8400}}, {"\x1b[1;5A", {0x8D00}}, {"\x1b[1;5B", {0x9100}},
      {"\x1b[1;2A", {0x4800}}, {"\x1b[a", {0x4800}}, {"\x1b[1;3B", {0xA000}},
      {"\x1b[3;5~", {0x9300}}, {"\x1b[5^", {0x8400}}, {"\x1b[2$", {0x5200}},
      {"\x1b[1;2P", {0x5400}}, {"\x1b[1;5P", {0x5E00}}, {"\x1b[1;3P", {0x6800}},
      {"\x1b[1;2S", {0x5700}}, {"\x1b[15;2~", {0x5800}}, {"\x1b[21;2~", {0x5D00}},
      {"\x1b[21;5~", {0x6700}}, {"\x1b[21;3~", {0x7100}}, {"\x1b[17;5~", {0x6300}},
      {"\x1b[11^", {0x5E00}}, {"\x1b[25~", {0x5600}}, {"\x1b[34~", {0x5D00}},
      {"\x1b[24;2~", {0x8800}},
      // Alt+letter; ESC before anything else is Esc and then that key.
      {"\x1bx", {0x2D00}}, {"\x1bX", {0x2D00}}, {"\x1b" "a", {0x1E00}},
      {"\x1b" "1", {0x011B, 0x0231}}, {"\x1b\r", {0x011B, 0x1C0D}},
      {"\x1b\x1b", {0x011B, 0x011B}}, {"\x1b\x1b[A", {0x011B, 0x4800}},
      // Typed text as code page 437.
      {"\xc3\xa4", {0x0084}}, {"\xc3\x84", {0x008E}}, {"\xc3\x9f", {0x00E1}},
      {"\xe2\x96\x91", {0x00B0}}, {"\xe2\x82\xac", {}},  // the euro sign has no CP437 form
      {"\xe2\x86\x90", {}},     // the arrow glyph of byte 0x1B must not read as Esc
      {"\xc0\xaf", {}},         // an overlong '/'
      {"\xff" "a", {0x1E61}},   // a byte that starts no UTF-8
      {"\xc3" "a", {0x1E61}},   // a cut-short sequence does not eat the next key
      // Several keys in one read.
      {"ab\x1b[A\r", {0x1E61, 0x3062, 0x4800, 0x1C0D}},
      // Unknown and malformed sequences leave nothing.
      {"\x1b[99~", {}}, {"\x1b[1;5X", {}}, {"\x1b[?1;2c", {}}, {"\x1b[200~x\x1b[201~", {0x2D78}},
      {"\x1b[2D", {}}, {"\x1b[I", {}}, {"\x1b[12;40R", {}}, {"\x1b[[Z", {}},
      {"\x1b[1\x1b[B", {0x5000}}, {"\x1b[1;5\r", {0x1C0D}},
  };
  return cases;
}

TEST(KeyDecoder, SequencesGiveTheirKeyWords) {
  for (const auto& c : key_cases())
    EXPECT_EQ(keys_of(decode_all(c.bytes)), c.keys) << "bytes: " << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, SequencesSplitIntoSingleBytesDecodeTheSame) {
  for (const auto& c : key_cases()) {
    KeyDecoder d;
    std::vector<InputEvent> events;
    std::string bytes = c.bytes;
    for (size_t i = 0; i < bytes.size(); ++i) d.feed(bytes.substr(i, 1), static_cast<int64_t>(i), events);
    d.tick(1000, events);
    EXPECT_EQ(keys_of(events), c.keys) << "bytes: " << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, EveryPrintableAsciiCharacterKeepsItsCodeWithAScanCode) {
  for (int ch = 0x20; ch <= 0x7E; ++ch) {
    uint16_t word = ascii_key_word(static_cast<uint8_t>(ch));
    EXPECT_EQ(word & 0xFF, ch);
    EXPECT_NE(word >> 8, 0) << "character " << ch;
    EXPECT_EQ(keys_of(decode_all(std::string(1, static_cast<char>(ch)))), std::vector<uint16_t>{word});
  }
  // Shifted and unshifted characters of one key share its scan code.
  for (auto [lower, upper] : {std::pair{'1', '!'}, {'=', '+'}, {'[', '{'}, {';', ':'}, {'`', '~'},
                              {',', '<'}, {'q', 'Q'}, {'\'', '"'}, {'2', '@'}, {'6', '^'}})
    EXPECT_EQ(ascii_key_word(lower) >> 8, ascii_key_word(upper) >> 8) << lower;
}

TEST(KeyDecoder, LoneEscWaitsForItsDelay) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1b", 1000).empty());
  ASSERT_TRUE(d.deadline());
  EXPECT_EQ(*d.deadline(), 1000 + KeyDecoder::esc_delay_ms);
  EXPECT_TRUE(d.tick(1019).empty());
  EXPECT_EQ(keys_of(d.tick(1020)), std::vector<uint16_t>{0x011B});
  EXPECT_FALSE(d.deadline());

  // A following byte within the delay makes a sequence or an Alt key.
  EXPECT_TRUE(d.feed("\x1b", 2000).empty());
  EXPECT_EQ(keys_of(d.feed("[A", 2005)), std::vector<uint16_t>{0x4800});
  EXPECT_TRUE(d.feed("\x1b", 3000).empty());
  EXPECT_EQ(keys_of(d.feed("q", 3010)), std::vector<uint16_t>{0x1000});

  // A byte after the delay, without a tick in between: Esc, then the key on its own.
  EXPECT_TRUE(d.feed("\x1b", 4000).empty());
  EXPECT_EQ(keys_of(d.feed("q", 4030)), (std::vector<uint16_t>{0x011B, 0x1071}));
}

TEST(KeyDecoder, CutShortSequencesResolveAtTheirDeadline) {
  KeyDecoder d;
  EXPECT_TRUE(d.feed("\x1bO", 0).empty());
  EXPECT_TRUE(d.tick(KeyDecoder::esc_delay_ms).empty());  // ESC O may still become F1
  EXPECT_EQ(keys_of(d.tick(KeyDecoder::partial_timeout_ms)), std::vector<uint16_t>{0x1800});  // Alt+O
  EXPECT_TRUE(d.feed("\x1b[", 0).empty());
  EXPECT_EQ(keys_of(d.tick(KeyDecoder::partial_timeout_ms)), std::vector<uint16_t>{0x1A00});  // Alt+[
  // A longer sequence cut short is dropped; what comes after it is typed normally.
  EXPECT_TRUE(d.feed("\x1b[1;5", 0).empty());
  EXPECT_TRUE(d.tick(KeyDecoder::partial_timeout_ms).empty());
  EXPECT_EQ(d.pending_bytes(), 0u);
  EXPECT_EQ(keys_of(d.feed("a", 200)), std::vector<uint16_t>{0x1E61});
}

TEST(KeyDecoder, OverlongSequenceIsSwallowedWithABoundedBuffer) {
  KeyDecoder d;
  std::vector<InputEvent> events;
  d.feed("\x1b[", 0, events);
  for (int i = 0; i < 10000; ++i) {
    d.feed("1;", 0, events);
    ASSERT_LE(d.pending_bytes(), KeyDecoder::max_pending);
  }
  d.feed("~b", 0, events);
  EXPECT_EQ(keys_of(events), std::vector<uint16_t>{0x3062});
}

MouseEvent mouse_of(const std::vector<InputEvent>& events) {
  EXPECT_EQ(events.size(), 1u);
  if (events.size() != 1 || events[0].type != InputEvent::Type::mouse) {
    ADD_FAILURE() << "not one mouse event";
    return {};
  }
  return events[0].mouse;
}

std::string x10(int b, int x, int y) {
  return std::string("\x1b[M") + static_cast<char>(b + 32) + static_cast<char>(x + 32) +
         static_cast<char>(y + 32);
}

TEST(KeyDecoder, MouseReportsKeepTheHeldButtons) {
  using K = MouseEvent::Kind;
  struct Step {
    std::string bytes;
    K kind;
    int column, row;
    uint8_t buttons;
  };
  const std::vector<Step> steps = {
      {"\x1b[<0;10;5M", K::press, 10, 5, mouse_left},
      {"\x1b[<32;11;5M", K::motion, 11, 5, mouse_left},          // drag
      {"\x1b[<2;11;6M", K::press, 11, 6, mouse_left | mouse_right},
      {"\x1b[<0;11;6m", K::release, 11, 6, mouse_right},         // SGR names the released one
      {"\x1b[<64;11;6M", K::wheel, 11, 6, mouse_right},          // the wheel leaves buttons alone
      {"\x1b[<2;12;6m", K::release, 12, 6, 0},
      {"\x1b[<1;80;25M", K::press, 80, 25, mouse_middle},
      {"\x1b[<35;70;20M", K::motion, 70, 20, 0},                 // motion with no button held
      {"\x1b[<16;3;4M", K::press, 3, 4, mouse_left},             // Ctrl held: still the left one
      {"\x1b[<0;3;4m", K::release, 3, 4, 0},
      // X10: bytes minus 32; a release names no button and releases every held one.
      {x10(0, 1, 1), K::press, 1, 1, mouse_left},
      {x10(2, 1, 1), K::press, 1, 1, mouse_left | mouse_right},
      {x10(3, 2, 1), K::release, 2, 1, 0},
      {x10(2, 200, 30), K::press, 200, 30, mouse_right},         // columns past 95: bytes >= 0x80
      {x10(35, 201, 30), K::motion, 201, 30, 0},
  };
  KeyDecoder d;
  for (const auto& s : steps) {
    MouseEvent m = mouse_of(d.feed(s.bytes, 0));
    EXPECT_EQ(m.kind, s.kind) << testing::PrintToString(s.bytes);
    EXPECT_EQ(m.column, s.column) << testing::PrintToString(s.bytes);
    EXPECT_EQ(m.row, s.row) << testing::PrintToString(s.bytes);
    EXPECT_EQ(m.buttons, s.buttons) << testing::PrintToString(s.bytes);
    EXPECT_EQ(d.held_buttons(), s.buttons);
  }
  EXPECT_EQ(mouse_of(d.feed("\x1b[<65;1;1M", 0)).wheel, 1);
}

TEST(KeyDecoder, PressAndReleaseInOneReadGiveBothEventsInOrder) {
  KeyDecoder d;
  std::vector<InputEvent> events;
  // Split in the middle of both reports, with a key between them.
  d.feed("\x1b[<0;5;", 0, events);
  d.feed("7Mx\x1b[<0;5;7", 1, events);
  d.feed("m", 2, events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].mouse.kind, MouseEvent::Kind::press);
  EXPECT_EQ(events[0].mouse.buttons, mouse_left);
  EXPECT_EQ(events[1].key, 0x2D78);
  EXPECT_EQ(events[2].mouse.kind, MouseEvent::Kind::release);
  EXPECT_EQ(events[2].mouse.buttons, 0);
}

TEST(KeyDecoder, MalformedMouseReportsLeaveNothing) {
  for (const char* bytes : {"\x1b[<0;0;5M", "\x1b[<0;5M", "\x1b[<0;1;2;3M", "\x1b[<0:1;1;1M",
                            "\x1b[<0;1;1X", "\x1b[M\x20\x20\x21"})
    EXPECT_TRUE(decode_all(bytes).empty()) << testing::PrintToString(std::string(bytes));
}

// Random streams built from pieces of real sequences and noise, fed in random splits: the
// decoder must not crash, keep its buffer bounded, produce from sequences no key with a
// control character but Esc and keypad Enter (the stream holds no raw control byte other
// than ESC), and decode a
// stream the same whichever way it was split.
TEST(KeyDecoder, FuzzedStreamsInRandomSplits) {
  const std::vector<std::string> pieces = {
      "\x1b", "\x1b[", "\x1bO", "[", "O", ";", "<", "M", "m", "~", "$", "^", "1", "5", "2",
      "24", "99999999", "A", "Z", "a", "x", " ", "\xc3", "\xa4", "\xe2\x96", "\x91", "\xff",
      "\x1b[<0;10;5M", "\x1b[<35;300;2m", "\x1b[M", "\x1b[1;5D", "\x1b[[", "?", "\x80",
  };
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    int n = std::uniform_int_distribution<int>(1, 200)(rng);
    for (int i = 0; i < n; ++i) stream += pieces[rng() % pieces.size()];

    KeyDecoder whole;
    std::vector<InputEvent> expected;
    whole.feed(stream, 0, expected);
    whole.tick(1000, expected);

    KeyDecoder split;
    std::vector<InputEvent> got;
    for (size_t at = 0; at < stream.size();) {
      size_t len = std::uniform_int_distribution<size_t>(1, 9)(rng);
      split.feed(std::string_view(stream).substr(at, len), 0, got);
      ASSERT_LE(split.pending_bytes(), KeyDecoder::max_pending);
      at += len;
    }
    split.tick(1000, got);

    ASSERT_EQ(got.size(), expected.size()) << testing::PrintToString(stream);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, expected[i].type);
      EXPECT_EQ(got[i].key, expected[i].key);
      EXPECT_EQ(got[i].mouse.buttons, expected[i].mouse.buttons);
      if (got[i].type == InputEvent::Type::key) {
        uint8_t ch = got[i].key & 0xFF;
        if (got[i].key != 0x011B && got[i].key != 0x1C0D) {  // Esc; keypad Enter (SS3 M)
          EXPECT_FALSE((ch > 0 && ch < 0x20) || ch == 0x7F) << std::hex << got[i].key;
        }
      } else {
        EXPECT_GE(got[i].mouse.column, 1);
        EXPECT_GE(got[i].mouse.row, 1);
        EXPECT_EQ(got[i].mouse.buttons & ~7, 0);
      }
    }
  }
}

}  // namespace
}  // namespace vpc
