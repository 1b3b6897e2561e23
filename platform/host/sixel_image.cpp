// Sixel images of the mode 12h framebuffer: nearest-pixel scaling to the terminal's cells, the
// 16 palette registers as colour registers, and only the changed blocks of cells re-sent.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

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
                        const std::array<Rgb, 16>& palette, const std::vector<uint8_t>* shown) {
  const int w = x1 - x0;
  std::array<bool, 16> used{};
  // Per colour and column the band's bits: of every pixel, and of the pixels that differ from
  // the picture shown.
  std::vector<uint8_t> all(static_cast<size_t>(16) * w), changed(static_cast<size_t>(16) * w);
  // One line of sixels in colour `c` from `bits` (w columns); nothing when it has none.
  auto colour_line = [&](std::string& out, int c, const uint8_t* bits) {
    int last = w;
    while (last > 0 && bits[last - 1] == 0) --last;  // no empty sixels at the end of a line
    if (last == 0) return;
    if (!out.empty()) out += '$';
    out += '#' + std::to_string(c);
    used[c] = true;
    for (int x = 0; x < last;) {
      int n = 1;
      while (x + n < last && bits[x + n] == bits[x]) ++n;
      put_run(out, static_cast<char>(63 + bits[x]), n);
      x += n;
    }
  };
  std::string body;
  for (int band = y0; band < y1; band += 6) {
    const int band_rows = std::min(6, y1 - band);
    std::array<int, 16> count{};
    std::fill(all.begin(), all.end(), 0);
    if (shown) std::fill(changed.begin(), changed.end(), 0);
    for (int r = 0; r < band_rows; ++r) {
      const size_t from = static_cast<size_t>(band + r) * width + x0;
      const uint8_t* row = pixels.data() + from;
      const uint8_t* was = shown ? shown->data() + from : nullptr;
      const auto bit = static_cast<uint8_t>(1 << r);
      for (int x = 0; x < w; ++x) {
        const uint8_t c = row[x];
        ++count[c];
        all[c * w + x] |= bit;
        if (was && was[x] != c) changed[c * w + x] |= bit;
      }
    }
    // The commonest colour fills the whole band in one run and the others are painted over it;
    // or, over a picture the terminal shows, only the pixels that differ from it are painted
    // (bits left 0 keep what is under them), whichever is shorter.
    const int fill = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
    const std::array<bool, 16> used_before = used;
    std::string filled = '#' + std::to_string(fill);
    put_run(filled, static_cast<char>(63 + (1 << band_rows) - 1), w);
    for (int c = 0; c < 16; ++c)
      if (c != fill && count[c] != 0) colour_line(filled, c, &all[c * w]);
    std::array<bool, 16> used_filled = used;
    used_filled[fill] = true;
    used = used_filled;
    if (shown) {
      used = used_before;
      std::string only_changed;
      for (int c = 0; c < 16; ++c)
        if (count[c] != 0) colour_line(only_changed, c, &changed[c * w]);
      if (only_changed.size() < filled.size())
        filled = std::move(only_changed);
      else
        used = used_filled;
    }
    body += filled;
    if (band + 6 < y1) body += '-';
  }
  // P2 = 1: bits left 0 keep what is under them, so the rows after the last band stay as they are.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(w) + ";" + std::to_string(y1 - y0);
  for (int c = 0; c < 16; ++c) {
    if (!used[c]) continue;
    out += '#' + std::to_string(c) + ";2;" + std::to_string(percent(palette[c].r)) + ";" +
           std::to_string(percent(palette[c].g)) + ";" + std::to_string(percent(palette[c].b));
  }
  out += body;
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

RowScroll best_scroll(int rows, const std::function<bool(int, int)>& same) {
  std::vector<bool> kept(static_cast<size_t>(std::max(rows, 0)));
  for (int r = 0; r < rows; ++r) kept[r] = same(r, r);
  RowScroll best;
  int best_gain = 0;
  for (int by = 1; by < rows; ++by) {
    for (int top = 0; top + by < rows;) {
      if (!same(top, top + by)) {
        ++top;
        continue;
      }
      int last = top;
      while (last + 1 + by < rows && same(last + 1, last + 1 + by)) ++last;
      int gain = 0;
      for (int r = top; r <= last; ++r) gain += kept[r] ? 0 : 1;
      for (int r = last + 1; r <= last + by; ++r) gain -= kept[r] ? 1 : 0;
      if (gain > best_gain) {
        best = {top, last + by, by};
        best_gain = gain;
      }
      top = last + 1;
    }
  }
  return best;
}

int best_turn(int rows, const std::function<bool(int, int)>& same) {
  std::vector<bool> kept(static_cast<size_t>(std::max(rows, 0)));
  for (int r = 0; r < rows; ++r) kept[r] = same(r, r);
  int best = 0, best_gain = 0;
  for (int by = 1; by < rows; ++by) {
    int gain = 0;
    for (int r = 0; r < rows; ++r) {
      const bool moved = same(r, (r + by) % rows);
      gain += moved && !kept[r] ? 1 : (!moved && kept[r] ? -1 : 0);
    }
    if (gain > best_gain) {
      best = by;
      best_gain = gain;
    }
  }
  return best;
}

std::string SixelPainter::paint(const Vga12& vga, const ImagePlacement& place) {
  const int width = place.cols * place.cell_width, height = place.rows * place.cell_height;
  if (width <= 0 || height <= 0) return {};
  std::array<Rgb, 16> palette{};
  for (int reg = 0; reg < 16; ++reg) palette[reg] = vga.palette_rgb(reg);
  std::vector<uint8_t> now = scale_nearest(vga, width, height);
  const bool all = !valid_ || place != place_ || palette != palette_;
  const size_t row_bytes = static_cast<size_t>(width) * place.cell_height;
  auto row_of = [&](const std::vector<uint8_t>& px, int r) {
    return std::string_view(reinterpret_cast<const char*>(px.data()) + r * row_bytes, row_bytes);
  };
  std::vector<size_t> hash(static_cast<size_t>(place.rows));
  for (int r = 0; r < place.rows; ++r) hash[r] = std::hash<std::string_view>{}(row_of(now, r));
  // The blocks of cells of `now` that differ from `was`, as sixel images.
  auto blocks_against = [&](const std::vector<uint8_t>& was) {
    auto cell_changed = [&](int r, int c) {
      if (all) return true;
      for (int y = r * place.cell_height; y < (r + 1) * place.cell_height; ++y) {
        const size_t from = static_cast<size_t>(y) * width + static_cast<size_t>(c) * place.cell_width;
        if (!std::equal(now.begin() + from, now.begin() + from + place.cell_width, was.begin() + from)) return true;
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
      out += sixel_image(now, width, b.col0 * place.cell_width, b.col1 * place.cell_width, y0, y1, palette,
                        all ? nullptr : &was);
    }
    return out;
  };
  std::string out = blocks_against(shown_);
  if (!all) {
    // Output that scrolls moves every row of the picture up: the terminal can move what it
    // shows itself (a scroll region over the band and a scroll), and then only the rows it
    // uncovers, and those that changed otherwise, are sent. Uncovered rows may show stale
    // pixels in some terminals, so they count as unknown and go out whole. Lines much alike
    // can cost less in place, so the scroll is taken only when it sends fewer bytes.
    auto same = [&](int r, int s) { return hash[r] == row_hash_[s] && row_of(now, r) == row_of(shown_, s); };
    const RowScroll scroll = best_scroll(place.rows, same);
    if (scroll.by > 0) {
      std::vector<uint8_t> moved = shown_;
      uint8_t* px = moved.data();
      std::memmove(px + scroll.top * row_bytes, px + (scroll.top + scroll.by) * row_bytes,
                   (scroll.bottom + 1 - scroll.top - scroll.by) * row_bytes);
      std::fill(px + (scroll.bottom + 1 - scroll.by) * row_bytes, px + (scroll.bottom + 1) * row_bytes, 0xFF);
      std::string scrolled = "\x1b[" + std::to_string(scroll.top + 1) + ";" + std::to_string(scroll.bottom + 1) +
                             "r\x1b[" + std::to_string(scroll.by) + "S\x1b[r" + blocks_against(moved);
      if (scrolled.size() < out.size()) out = std::move(scrolled);
    }
  }
  shown_ = std::move(now);
  row_hash_ = std::move(hash);
  palette_ = palette;
  place_ = place;
  valid_ = true;
  return out;
}

}  // namespace vpc
