// Build tool: turns 8x16 console fonts (PSF 1 or 2, plain or gzip) into the C++ table of the
// 256 code-page-437 character shapes that mode 12h draws text with.
// Usage: psf2font OUTPUT.cpp NOTE.txt FONT.psf[.gz]...   (earlier fonts win; the note, the
// fonts' origin and licence, heads the generated file)
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

using Glyph = std::vector<uint8_t>;  // 16 rows, bit 7 = leftmost pixel

struct Font {
  std::string path;
  std::map<char32_t, Glyph> by_char;
};

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (!f) return std::nullopt;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  bool ok = n == 0;
  gzclose(f);
  if (!ok) return std::nullopt;
  return data;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Decodes one UTF-8 character of a PSF 2 table; advances `at`. Nothing on a broken sequence.
std::optional<char32_t> utf8_at(const std::vector<uint8_t>& d, size_t& at) {
  auto r = vpc::decode_utf8(std::string_view(reinterpret_cast<const char*>(d.data()) + at,
                                             d.size() - at));
  if (!r) return std::nullopt;
  at += r->second;
  return r->first;
}

// Parses a PSF font of 8x16 glyphs with a Unicode table; an error text otherwise.
std::string parse_psf(const std::vector<uint8_t>& d, Font& font) {
  size_t count = 0, charsize = 0, glyphs_at = 0, table_at = 0;
  unsigned width = 8, height = 0;
  bool psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    uint8_t mode = d[2];
    height = d[3];
    charsize = height;
    count = (mode & 0x01) ? 512 : 256;
    if (!(mode & 0x02)) return "no Unicode table";
    glyphs_at = 4;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
    psf2 = true;
    glyphs_at = le32(d, 8);
    if (!(le32(d, 12) & 1)) return "no Unicode table";
    count = le32(d, 16);
    charsize = le32(d, 20);
    height = le32(d, 24);
    width = le32(d, 28);
  } else {
    return "not a PSF font";
  }
  if (width != 8 || height != 16 || charsize != 16) return "glyphs are not 8x16";
  table_at = glyphs_at + count * charsize;
  if (table_at > d.size()) return "truncated";

  size_t at = table_at;
  for (size_t g = 0; g < count && at < d.size(); ++g) {
    Glyph glyph(d.begin() + glyphs_at + g * charsize, d.begin() + glyphs_at + (g + 1) * charsize);
    bool in_sequence = false;  // combining sequences are not single characters: skipped
    while (at < d.size()) {
      if (psf2) {
        uint8_t b = d[at];
        if (b == 0xFF) { ++at; break; }
        if (b == 0xFE) { ++at; in_sequence = true; continue; }
        auto c = utf8_at(d, at);
        if (!c) return "broken Unicode table";
        if (!in_sequence) font.by_char.emplace(*c, glyph);
      } else {
        if (at + 1 >= d.size()) return "truncated Unicode table";
        char32_t u = d[at] | d[at + 1] << 8;
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) { in_sequence = true; continue; }
        if (!in_sequence) font.by_char.emplace(u, glyph);
      }
    }
  }
  return "";
}

// Other characters that can stand in for one the fonts lack, best first.
const std::map<char32_t, std::vector<char32_t>> kSubstitutes = {
    {0x25BA, {0x25B6, 0x25B8}},  // pointers right and left: the filled triangles
    {0x25C4, {0x25C0, 0x25C2}},
    {0x25AC, {0x25A0}},
    {0x2302, {0x25B2}},
    {0x00A0, {0x0020}},
    {0x2219, {0x00B7}},
};

// Block elements and shades are pure geometry; drawn here when no font has them.
std::optional<Glyph> drawn_block(char32_t c) {
  Glyph g(16, 0);
  for (int y = 0; y < 16; ++y) {
    switch (c) {
      case 0x2580: g[y] = y < 8 ? 0xFF : 0; break;     // upper half
      case 0x2584: g[y] = y >= 8 ? 0xFF : 0; break;    // lower half
      case 0x2588: g[y] = 0xFF; break;                 // full block
      case 0x258C: g[y] = 0xF0; break;                 // left half
      case 0x2590: g[y] = 0x0F; break;                 // right half
      case 0x2591: g[y] = y % 2 ? 0x22 : 0x88; break;  // light shade
      case 0x2592: g[y] = y % 2 ? 0x55 : 0xAA; break;  // medium shade
      case 0x2593: g[y] = y % 2 ? 0xDD : 0x77; break;  // dark shade
      default: return std::nullopt;
    }
  }
  return g;
}

// The mark of a character no font has: a hollow box.
Glyph missing_box() {
  Glyph g(16, 0);
  for (int y = 3; y <= 12; ++y) g[y] = (y == 3 || y == 12) ? 0x7E : 0x42;
  return g;
}

struct Choice {
  Glyph glyph;
  std::string source;  // where the shape came from, for the generated file's comments
};

Choice choose(char32_t want, const std::vector<Font>& fonts) {
  auto find = [&](char32_t c) -> const Glyph* {
    for (const auto& f : fonts)
      if (auto it = f.by_char.find(c); it != f.by_char.end()) return &it->second;
    return nullptr;
  };
  char name[32];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(want));
  if (want == 0x0020) return {Glyph(16, 0), name};  // a blank is a blank in every font
  if (const Glyph* g = find(want)) return {*g, name};
  if (auto it = kSubstitutes.find(want); it != kSubstitutes.end()) {
    for (char32_t alt : it->second) {
      if (const Glyph* g = find(alt)) {
        char alt_name[48];
        std::snprintf(alt_name, sizeof alt_name, "%s as U+%04X", name, static_cast<unsigned>(alt));
        return {*g, alt_name};
      }
    }
  }
  if (auto g = drawn_block(want)) return {*g, std::string(name) + " drawn"};
  return {missing_box(), std::string(name) + " missing: box"};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp NOTE.txt FONT...\n", argv[0]);
    return 2;
  }
  std::vector<Font> fonts;
  for (int i = 3; i < argc; ++i) {
    Font font{argv[i], {}};
    auto data = read_file(font.path);
    std::string error = data ? parse_psf(*data, font) : "cannot be read";
    if (!error.empty()) {
      std::fprintf(stderr, "psf2font: %s: %s (skipped)\n", font.path.c_str(), error.c_str());
      continue;
    }
    fonts.push_back(std::move(font));
  }
  if (fonts.empty()) std::fprintf(stderr, "psf2font: no usable font; every shape is a box\n");

  std::string out;
  out += "// Generated by psf2font at build time: the 8x16 shapes of the 256 code-page-437 characters.\n";
  out += "// Row 0 is the top; bit 7 of a row is its leftmost pixel.\n//\n";
  std::ifstream note(argv[2]);
  if (!note) {
    std::fprintf(stderr, "psf2font: cannot read %s\n", argv[2]);
    return 1;
  }
  for (std::string line; std::getline(note, line);) out += "// " + line + "\n";
  out += "// Converted from:\n";
  for (const auto& f : fonts) out += "//   " + f.path + "\n";
  out += "#include \"platform/font/font8x16.h\"\n\nnamespace vpc {\n\n";
  out += "const uint8_t font8x16[256][16] = {\n";
  for (int b = 0; b < 256; ++b) {
    Choice c = choose(vpc::cp437_glyph(static_cast<uint8_t>(b)), fonts);
    char line[160];
    std::snprintf(line, sizeof line, "    /* 0x%02X %s */ {", b, c.source.c_str());
    out += line;
    for (int y = 0; y < 16; ++y) {
      std::snprintf(line, sizeof line, "0x%02X%s", c.glyph[y], y < 15 ? "," : "");
      out += line;
    }
    out += "},\n";
  }
  out += "};\n\n}  // namespace vpc\n";

  std::string temp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary);
    f << out;
    if (!f) {
      std::fprintf(stderr, "psf2font: cannot write %s\n", temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "psf2font: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
