// Host texts as DOS texts: the line-feed rule and UTF-8 to code page 437, one byte at a time,
// with a partial sequence carried from one piece of the file to the next.
#include "platform/dos_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace vpc {
namespace {

constexpr char kCr = 13, kLf = 10;
constexpr uint8_t kCtrlZ = 26, kCrByte = 13;

// Bytes a UTF-8 sequence with this lead byte has; 0 for a byte that cannot lead one.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

void DosTextConverter::feed(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!held_.empty()) {
    joined = held_;
    joined.append(bytes);
    held_.clear();
    bytes = joined;
  }
  // `from_file`: a byte of the file itself, to which the line-feed rule applies.
  auto give = [&](char c, bool from_file = true) {
    if (from_file && c == kLf && !after_cr_) out += kCr;
    out += c;
    after_cr_ = c == kCr;
    at_start_ = false;
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t need = lead < 0x80 ? 1 : sequence_length(lead);
    if (need <= 1) {
      give(bytes[i++]);  // ASCII, or a byte that leads no sequence: unchanged
      continue;
    }
    // A sequence cut by the end of the piece waits for the rest, as long as what came is valid.
    size_t have = 1;
    while (have < need && i + have < bytes.size() && continuation(static_cast<unsigned char>(bytes[i + have]))) ++have;
    if (have < need && i + have == bytes.size()) {
      held_.assign(bytes.substr(i));
      return;
    }
    const auto decoded = decode_utf8(bytes.substr(i, need));
    if (!decoded || decoded->second != need) {
      give(bytes[i++]);  // not UTF-8: the byte is taken as it is
      continue;
    }
    i += need;
    if (decoded->first == 0xFEFF && at_start_) continue;
    const auto byte = cp437_from_unicode(decoded->first);
    // The glyph of a line-end or Ctrl-Z byte would change the text's lines: it is a "?".
    give(byte && *byte != kCrByte && *byte != kCtrlZ ? static_cast<char>(*byte) : '?', false);
  }
}

void DosTextConverter::finish(std::string& out) {
  for (char c : held_) {
    out += c;
    after_cr_ = false;
  }
  held_.clear();
}

}  // namespace vpc
