// Sixel images of the mode 12h framebuffer: nearest-pixel scaling to the terminal's cells, the
// 16 palette registers as colour registers, and only the changed runs of cell rows re-sent.
#include <algorithm>
#include <array>

#include "platform/host/terminal_image.h"

namespace vpc {
namespace {

// A sixel colour component: percent of full intensity.
int percent(uint8_t v) { return (v * 100 + 127) / 255; }

void put_run(std::string& out, char sixel, int count) {
  if (count >= 4) {
    out += '!';
    out += std::to_string(count);
    out += sixel;
  } else {
    out.append(static_cast<size_t>(count), sixel);
  }
}

}  // namespace

std::vector<uint8_t> scale_nearest(const Vga12& vga, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0));
  const auto& px = vga.pixels();
  std::vector<int> source_x(static_cast<size_t>(std::max(width, 0)));
  for (int x = 0; x < width; ++x)
    source_x[x] = static_cast<int>((static_cast<int64_t>(2 * x + 1) * Vga12::kWidth) / (2 * width));
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>((static_cast<int64_t>(2 * y + 1) * Vga12::kHeight) / (2 * height));
    const uint8_t* row = &px[static_cast<size_t>(sy) * Vga12::kWidth];
    uint8_t* dst = &out[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) dst[x] = row[source_x[x]] & 15;
  }
  return out;
}

std::string sixel_image(const std::vector<uint8_t>& pixels, int width, int y0, int y1,
                        const std::array<Rgb, 16>& palette) {
  // P2 = 1: bits left 0 keep what is under them, so the rows after the last band stay as they are.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(y1 - y0);
  std::array<bool, 16> used{};
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < width; ++x) used[pixels[static_cast<size_t>(y) * width + x]] = true;
  for (int c = 0; c < 16; ++c) {
    if (!used[c]) continue;
    out += '#' + std::to_string(c) + ";2;" + std::to_string(percent(palette[c].r)) + ";" +
           std::to_string(percent(palette[c].g)) + ";" + std::to_string(percent(palette[c].b));
  }
  std::vector<uint8_t> bits(static_cast<size_t>(width));
  for (int band = y0; band < y1; band += 6) {
    const int band_rows = std::min(6, y1 - band);
    std::array<int, 16> count{};
    for (int r = 0; r < band_rows; ++r)
      for (int x = 0; x < width; ++x) ++count[pixels[static_cast<size_t>(band + r) * width + x]];
    // The commonest colour fills the whole band in one run; the others are painted over it.
    const int fill = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
    out += '#' + std::to_string(fill);
    put_run(out, static_cast<char>(63 + (1 << band_rows) - 1), width);
    for (int c = 0; c < 16; ++c) {
      if (c == fill || count[c] == 0) continue;
      std::fill(bits.begin(), bits.end(), 0);
      for (int r = 0; r < band_rows; ++r) {
        const uint8_t* row = &pixels[static_cast<size_t>(band + r) * width];
        for (int x = 0; x < width; ++x)
          if (row[x] == c) bits[x] |= static_cast<uint8_t>(1 << r);
      }
      int last = width;
      while (last > 0 && bits[last - 1] == 0) --last;  // no empty sixels at the end of a line
      out += '$';
      out += '#' + std::to_string(c);
      for (int x = 0; x < last;) {
        int n = 1;
        while (x + n < last && bits[x + n] == bits[x]) ++n;
        put_run(out, static_cast<char>(63 + bits[x]), n);
        x += n;
      }
    }
    if (band + 6 < y1) out += '-';
  }
  out += "\x1b\\";
  return out;
}

std::string SixelPainter::paint(const Vga12& vga, const ImagePlacement& place) {
  const int width = place.cols * place.cell_width, height = place.rows * place.cell_height;
  if (width <= 0 || height <= 0) return {};
  std::array<Rgb, 16> palette{};
  for (int reg = 0; reg < 16; ++reg) palette[reg] = vga.palette_rgb(reg);
  std::vector<uint8_t> now = scale_nearest(vga, width, height);
  const bool all = !valid_ || place != place_ || palette != palette_;
  std::string out;
  const size_t row_bytes = static_cast<size_t>(width) * place.cell_height;
  auto row_changed = [&](int r) {
    return all || !std::equal(now.begin() + r * row_bytes, now.begin() + (r + 1) * row_bytes,
                              shown_.begin() + r * row_bytes);
  };
  for (int r = 0; r < place.rows;) {
    if (!row_changed(r)) {
      ++r;
      continue;
    }
    int end = r + 1;
    while (end < place.rows && row_changed(end)) ++end;
    // Whole bands of six pixel rows: the last band reaches into the next cell row with the
    // picture's own pixels, never past the picture.
    const int y0 = r * place.cell_height;
    const int y1 = std::min(height, y0 + (((end - r) * place.cell_height + 5) / 6) * 6);
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    out += sixel_image(now, width, y0, y1, palette);
    r = end;
  }
  shown_ = std::move(now);
  palette_ = palette;
  place_ = place;
  valid_ = true;
  return out;
}

}  // namespace vpc
