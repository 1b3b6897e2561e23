// Code page 437 tables and the conversion between DOS bytes and host UTF-8 text.
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vpc {
namespace {

// The character shown for each byte, control codes as their glyphs.
constexpr std::array<char32_t, 256> kGlyph = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,};

const std::unordered_map<char32_t, uint8_t>& reverse_table() {
  static const auto table = [] {
    std::unordered_map<char32_t, uint8_t> t;
    for (int b = 255; b >= 1; --b) t[kGlyph[b]] = static_cast<uint8_t>(b);
    t[U' '] = 0x20;
    t[0xA0] = 0xFF;
    for (char32_t c = 1; c < 0x20; ++c) t[c] = static_cast<uint8_t>(c);
    t[0x7F] = 0x7F;
    t[0] = 0;
    // Common look-alikes that terminals and keyboards produce for the same letters.
    t[0x00DF] = 0xE1;  // sharp s shares the slot of Greek beta
    t[0x03B2] = 0xE1;
    t[0x00B5] = 0xE6;  // micro sign and Greek mu
    t[0x03BC] = 0xE6;
    t[0x2205] = 0xED;  // empty set and Greek phi
    t[0x03D5] = 0xED;
    t[0x2208] = 0xEE;  // element of and Greek epsilon
    t[0x03B5] = 0xEE;
    t[0x03A9] = 0xEA;  // Omega and ohm sign
    t[0x2126] = 0xEA;
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp437_glyph(uint8_t byte) { return kGlyph[byte]; }

const std::string& cp437_glyph_utf8(uint8_t byte) {
  static const auto table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) append_utf8(t[b], kGlyph[b]);
    return t;
  }();
  return table[byte];
}

std::optional<uint8_t> cp437_from_unicode(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  const auto& t = reverse_table();
  auto it = t.find(c);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode_utf8(c, bytes));
}

std::optional<std::pair<char32_t, size_t>> decode_utf8(std::string_view in) {
  if (in.empty()) return std::nullopt;
  const auto b0 = static_cast<uint8_t>(in[0]);
  if (b0 < 0x80) return std::pair<char32_t, size_t>{b0, 1};
  size_t len;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (in.size() < len) return std::nullopt;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(in[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return std::pair<char32_t, size_t>{c, len};
}

std::string dos_from_host(std::string_view host) {
  // ASCII is the same bytes in both (and a NUL keeps the text as it is): most names of a folder
  // of thousands are taken without decoding them character by character.
  if (std::none_of(host.begin(), host.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }))
    return std::string(host);
  std::string out;
  out.reserve(host.size());
  for (size_t i = 0; i < host.size();) {
    auto d = decode_utf8(host.substr(i));
    if (!d) return std::string(host);
    auto b = cp437_from_unicode(d->first);
    if (!b || *b == 0) return std::string(host);
    out += static_cast<char>(*b);
    i += d->second;
  }
  return out;
}

std::string host_from_dos(std::string_view dos) {
  // A text that is valid UTF-8 and holds a character outside the code page came from the host
  // unchanged; it goes back as it is.
  bool valid = true;
  bool foreign = false;
  for (size_t i = 0; i < dos.size();) {
    auto d = decode_utf8(dos.substr(i));
    if (!d) {
      valid = false;
      break;
    }
    if (d->first >= 0x80 && !cp437_from_unicode(d->first)) foreign = true;
    i += d->second;
  }
  if (valid && foreign) return std::string(dos);
  std::string out;
  out.reserve(dos.size());
  for (char ch : dos) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80)
      out += ch;
    else
      append_utf8(out, kGlyph[b]);
  }
  return out;
}

namespace {

// The one case table of the code page: each pair with its bit in `case_letters`.
struct CasePair {
  unsigned letter;
  uint8_t lower, upper;
};
constexpr CasePair kCasePairs[] = {
    {case_letters::kAUmlaut, 0x84, 0x8E}, {case_letters::kOUmlaut, 0x94, 0x99},
    {case_letters::kUUmlaut, 0x81, 0x9A}, {case_letters::kEAcute, 0x82, 0x90},
    {case_letters::kARing, 0x86, 0x8F},   {case_letters::kCCedilla, 0x87, 0x80},
    {case_letters::kAe, 0x91, 0x92},      {case_letters::kNTilde, 0xA4, 0xA5},
};

template <uint8_t (*Fold)(uint8_t, unsigned)>
std::string fold_text(std::string_view text, unsigned letters) {
  std::string out(text);
  for (auto& ch : out) ch = static_cast<char>(Fold(static_cast<uint8_t>(ch), letters));
  return out;
}

}  // namespace

uint8_t cp437_upper(uint8_t b, unsigned letters) {
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 32);
  for (const auto& p : kCasePairs)
    if (p.lower == b && (letters & p.letter)) return p.upper;
  return b;
}

uint8_t cp437_lower(uint8_t b, unsigned letters) {
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b + 32);
  for (const auto& p : kCasePairs)
    if (p.upper == b && (letters & p.letter)) return p.lower;
  return b;
}

std::string cp437_upper(std::string_view text, unsigned letters) { return fold_text<cp437_upper>(text, letters); }
std::string cp437_lower(std::string_view text, unsigned letters) { return fold_text<cp437_lower>(text, letters); }

uint8_t dos_upper(uint8_t b) { return cp437_upper(b, case_letters::kAll); }
std::string dos_upper(std::string_view text) { return cp437_upper(text, case_letters::kAll); }

}  // namespace vpc
