// Sixel images of the mode 12h framebuffer: nearest-pixel scaling to the terminal's cells, the
// 16 palette registers as colour registers, and only the changed blocks of cells re-sent.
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

std::string sixel_image(const std::vector<uint8_t>& pixels, int width, int x0, int x1, int y0, int y1,
                        const std::array<Rgb, 16>& palette) {
  const int w = x1 - x0;
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x0 + x]; };
  // P2 = 1: bits left 0 keep what is under them, so the rows after the last band stay as they are.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(w) + ";" + std::to_string(y1 - y0);
  std::array<bool, 16> used{};
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x) used[at(x, y)] = true;
  for (int c = 0; c < 16; ++c) {
    if (!used[c]) continue;
    out += '#' + std::to_string(c) + ";2;" + std::to_string(percent(palette[c].r)) + ";" +
           std::to_string(percent(palette[c].g)) + ";" + std::to_string(percent(palette[c].b));
  }
  std::vector<uint8_t> bits(static_cast<size_t>(w));
  for (int band = y0; band < y1; band += 6) {
    const int band_rows = std::min(6, y1 - band);
    std::array<int, 16> count{};
    for (int r = 0; r < band_rows; ++r)
      for (int x = 0; x < w; ++x) ++count[at(x, band + r)];
    // The commonest colour fills the whole band in one run; the others are painted over it.
    const int fill = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
    out += '#' + std::to_string(fill);
    put_run(out, static_cast<char>(63 + (1 << band_rows) - 1), w);
    for (int c = 0; c < 16; ++c) {
      if (c == fill || count[c] == 0) continue;
      std::fill(bits.begin(), bits.end(), 0);
      for (int r = 0; r < band_rows; ++r)
        for (int x = 0; x < w; ++x)
          if (at(x, band + r) == c) bits[x] |= static_cast<uint8_t>(1 << r);
      int last = w;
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

std::vector<CellBlock> changed_blocks(int rows, int cols, const std::function<bool(int, int)>& changed) {
  // Unchanged columns between two changed ones are sent along unless there are this many: an
  // image of its own costs about as much as a few cells.
  constexpr int kGap = 4;
  std::vector<CellBlock> blocks;
  std::vector<bool> column(static_cast<size_t>(cols));
  auto close_run = [&](int row0, int row1) {
    for (int c = 0; c < cols;) {
      if (!column[c]) {
        ++c;
        continue;
      }
      int end = c + 1, gap = 0;
      for (int k = end; k < cols && gap < kGap; ++k) {
        if (column[k]) {
          end = k + 1;
          gap = 0;
        } else {
          ++gap;
        }
      }
      blocks.push_back({row0, row1, c, end});
      c = end;
    }
    std::fill(column.begin(), column.end(), false);
  };
  int run_start = -1;
  for (int r = 0; r < rows; ++r) {
    bool any = false;
    for (int c = 0; c < cols; ++c)
      if (changed(r, c)) column[c] = any = true;
    if (any && run_start < 0) run_start = r;
    if (!any && run_start >= 0) {
      close_run(run_start, r);
      run_start = -1;
    }
  }
  if (run_start >= 0) close_run(run_start, rows);
  return blocks;
}

std::string SixelPainter::paint(const Vga12& vga, const ImagePlacement& place) {
  const int width = place.cols * place.cell_width, height = place.rows * place.cell_height;
  if (width <= 0 || height <= 0) return {};
  std::array<Rgb, 16> palette{};
  for (int reg = 0; reg < 16; ++reg) palette[reg] = vga.palette_rgb(reg);
  std::vector<uint8_t> now = scale_nearest(vga, width, height);
  const bool all = !valid_ || place != place_ || palette != palette_;
  auto cell_changed = [&](int r, int c) {
    if (all) return true;
    for (int y = r * place.cell_height; y < (r + 1) * place.cell_height; ++y) {
      const size_t from = static_cast<size_t>(y) * width + static_cast<size_t>(c) * place.cell_width;
      if (!std::equal(now.begin() + from, now.begin() + from + place.cell_width, shown_.begin() + from)) return true;
    }
    return false;
  };
  std::string out;
  for (const CellBlock& b : changed_blocks(place.rows, place.cols, cell_changed)) {
    // Whole bands of six pixel rows: the last band reaches into the next cell row with the
    // picture's own pixels, never past the picture.
    const int y0 = b.row0 * place.cell_height;
    const int y1 = std::min(height, y0 + (((b.row1 - b.row0) * place.cell_height + 5) / 6) * 6);
    out += "\x1b[" + std::to_string(b.row0 + 1) + ";" + std::to_string(b.col0 + 1) + "H";
    out += sixel_image(now, width, b.col0 * place.cell_width, b.col1 * place.cell_width, y0, y1, palette);
  }
  shown_ = std::move(now);
  palette_ = palette;
  place_ = place;
  valid_ = true;
  return out;
}

}  // namespace vpc
