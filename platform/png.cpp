// PNG writer for the mode 12h screen: indexed colour, 4 bits a pixel, image data in stored
// (uncompressed) deflate blocks, so it needs no compression library.
#include "platform/png.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

namespace vpc {
namespace {

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& body) {
  put32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored deflate blocks (at most 65535 bytes each).
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  put32(z, adler32(raw));
  return z;
}

}  // namespace

std::vector<uint8_t> encode_png_area(const Vga12& vga, int x0, int x1, int y0, int y1, const PngPacker& pack) {
  constexpr int w = Vga12::kWidth;
  x0 = std::clamp(x0 & ~1, 0, w);
  x1 = std::clamp((x1 + 1) & ~1, x0, w);
  y0 = std::clamp(y0, 0, Vga12::kHeight);
  y1 = std::clamp(y1, y0, Vga12::kHeight);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(x1 - x0));
  put32(header, static_cast<uint32_t>(y1 - y0));
  header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits, indexed, deflate, no filter, no interlace
  chunk(out, "IHDR", header);

  std::vector<uint8_t> plte;
  for (int reg = 0; reg < 16; ++reg) {
    const Rgb c = vga.palette_rgb(reg);
    plte.insert(plte.end(), {c.r, c.g, c.b});
  }
  chunk(out, "PLTE", plte);

  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(y1 - y0) * (1 + (x1 - x0) / 2));
  const auto& px = vga.pixels();
  for (int y = y0; y < y1; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = x0; x < x1; x += 2)
      raw.push_back(static_cast<uint8_t>((px[y * w + x] & 15) << 4 | (px[y * w + x + 1] & 15)));
  }
  const std::vector<uint8_t> packed = pack ? pack(raw) : zlib_stored(raw);
  if (packed.empty()) return {};
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

std::vector<uint8_t> encode_png(const Vga12& vga, int height) {
  return encode_png_area(vga, 0, Vga12::kWidth, 0, std::clamp(height, 1, Vga12::kHeight));
}

bool save_png(const Vga12& vga, const std::string& path, int height) {
  const std::vector<uint8_t> png = encode_png(vga, height);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(f);
}

}  // namespace vpc
