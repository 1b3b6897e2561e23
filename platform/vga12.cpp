// VGA mode 12h framebuffer: palette, clipped drawing, font text in opaque and exclusive-or
// form, scrolling, and the character layer kept in step with the pixels.
#include "platform/vga12.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/font/font8x16.h"

namespace vpc {
namespace {

bool on_screen(int64_t x, int64_t y) {
  return x >= 0 && x < Vga12::kWidth && y >= 0 && y < Vga12::kHeight;
}

// The most frequent colour of a count table; the lowest colour wins a tie.
uint8_t dominant(const std::array<int, 16>& count) {
  uint8_t best = 0;
  for (uint8_t c = 1; c < 16; ++c)
    if (count[c] > count[best]) best = c;
  return best;
}

// The colour most pixels of a half cell have; between colours with as many pixels, the one
// that reaches nearest the cell's outer edge (`rank`: 0 for the outermost pixel row), so that
// a thin edge line such as the band's white top still shows.
uint8_t dominant_from_edge(const std::array<int, 16>& count, const std::array<int, 16>& rank) {
  uint8_t best = 0;
  for (uint8_t c = 1; c < 16; ++c)
    if (count[c] > count[best] || (count[c] == count[best] && count[c] > 0 && rank[c] < rank[best])) best = c;
  return best;
}

// How a cell of the character layer looks, from its memory `cell` and its pixels
// (`pixel_at(y, x)`, 0-15, y 0-15 and x 0-7 within the cell).
template <class PixelAt>
CellView look_of(const TextCell& cell, PixelAt pixel_at) {
  constexpr int kCellWidth = Vga12::kCellWidth, kCellHeight = Vga12::kCellHeight;
  CellView view;
  std::array<int, 16> upper{}, lower{}, glyph{}, rest{};
  std::array<int, 16> upper_rank, lower_rank;
  upper_rank.fill(kCellHeight);
  lower_rank.fill(kCellHeight);
  int glyph_pixels = 0;
  for (int y = 0; y < kCellHeight; ++y) {
    const uint8_t bits = cell.present ? font8x16[cell.ch][y] : 0;
    for (int x = 0; x < kCellWidth; ++x) {
      const uint8_t c = pixel_at(y, x);
      if (y < kCellHeight / 2) {
        ++upper[c];
        upper_rank[c] = std::min(upper_rank[c], y);
      } else {
        ++lower[c];
        lower_rank[c] = std::min(lower_rank[c], kCellHeight - 1 - y);
      }
      if (bits & (0x80 >> x)) {
        ++glyph[c];
        ++glyph_pixels;
      } else {
        ++rest[c];
      }
    }
  }
  view.upper = dominant_from_edge(upper, upper_rank);
  view.lower = dominant_from_edge(lower, lower_rank);
  if (cell.present) {
    view.has_char = true;
    view.ch = cell.ch;
    view.bg = dominant(rest);
    // A character without set pixels takes the colour its pixels would have had.
    view.fg = glyph_pixels ? dominant(glyph)
                           : static_cast<uint8_t>(cell.xor_mode ? view.bg ^ cell.colour : cell.colour);
  }
  return view;
}

}  // namespace

Vga12::Vga12() : planes_(static_cast<Planes*>(std::calloc(1, sizeof(Planes)))) {
  if (!planes_) throw std::bad_alloc();
}

void Vga12::FreePlanes::operator()(Planes* p) const { std::free(p); }

void Vga12::set_palette(int reg, uint8_t ega_value) {
  ++changes_;
  if (reg >= 0 && reg < 16) palette_[reg] = ega_value & 0x3F;
}

void Vga12::load_default_palette() {
  ++changes_;
  palette_ = kDefaultPalette;
}

uint8_t Vga12::palette(int reg) const { return reg >= 0 && reg < 16 ? palette_[reg] : 0; }

Rgb Vga12::palette_rgb(int reg) const { return ega_rgb(palette(reg)); }

Rgb Vga12::ega_rgb(uint8_t value) {
  // Each primary has a high-intensity bit (R, G, B = bits 2, 1, 0) worth two thirds and a
  // low-intensity bit (r, g, b = bits 5, 4, 3) worth one third of the full level.
  auto level = [value](int high, int low) {
    return static_cast<uint8_t>(((value >> high) & 1) * 0xAA + ((value >> low) & 1) * 0x55);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

void Vga12::touch_rows(int top_y, int bottom_y) {
  top_y = std::max(top_y, 0);
  bottom_y = std::min(bottom_y, kHeight - 1);
  if (top_y > bottom_y) return;
  std::fill(look_state_.begin() + top_y / kCellHeight * kCols,
            look_state_.begin() + (bottom_y / kCellHeight + 1) * kCols, kLookStale);
  stamp_rows(top_y / kCellHeight, bottom_y / kCellHeight);
}

void Vga12::stamp_rows(int first, int last) {
  // One counter for every framebuffer, so that no two row states anywhere share a stamp.
  static std::atomic<uint64_t> next_stamp{0};
  for (int row = std::max(first, 0); row <= std::min(last, kRows - 1); ++row) row_stamps_[row] = ++next_stamp;
}

void Vga12::touch_cell(int row, int col) {
  look_state_[row * kCols + col] = kLookStale;
  stamp_rows(row, row);
}

uint64_t Vga12::row_stamp(int row) const { return row >= 0 && row < kRows ? row_stamps_[row] : 0; }

void Vga12::clear() {
  ++changes_;
  stamp_rows(0, kRows - 1);
  planes_->pixels.fill(0);
  planes_->cells.fill(TextCell{});
  planes_->described.fill(CellView{});  // every cell black and empty
  look_state_.fill(kLookFound);
}

void Vga12::set_pixel(int x, int y, uint8_t colour) {
  ++changes_;
  if (!on_screen(x, y)) return;
  planes_->pixels[y * kWidth + x] = colour & 0x0F;
  touch_cell(y / kCellHeight, x / kCellWidth);
}

uint8_t Vga12::pixel(int x, int y) const { return on_screen(x, y) ? planes_->pixels[y * kWidth + x] : 0; }

void Vga12::line(int x0, int y0, int x1, int y1, uint8_t colour) {
  ++changes_;
  touch_rows(std::min(y0, y1), std::max(y0, y1));
  // Bresenham's pixels in closed form: step k along the major axis puts the minor coordinate
  // at round(k * minor / major), halves towards the start as the incremental algorithm does.
  // Only the steps whose major coordinate lies on the screen are visited, so far-off end
  // points cost nothing.
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const bool x_major = adx >= ady;
  const int64_t major = x_major ? adx : ady, minor = x_major ? ady : adx;
  const int64_t start = x_major ? x0 : y0, step = x_major ? sx : sy;
  const int64_t limit = (x_major ? kWidth : kHeight) - 1;
  // Steps k with 0 <= start + step * k <= limit, within 0..major.
  int64_t lo = step > 0 ? -start : start - limit;
  int64_t hi = step > 0 ? limit - start : start;
  lo = std::max<int64_t>(lo, 0);
  hi = std::min(hi, major);
  for (int64_t k = lo; k <= hi; ++k) {
    const int64_t off = major == 0 ? 0 : (2 * k * minor + major - 1) / (2 * major);
    const int64_t x = x_major ? x0 + sx * k : x0 + sx * off;
    const int64_t y = x_major ? y0 + sy * off : y0 + sy * k;
    if (on_screen(x, y)) planes_->pixels[y * kWidth + x] = colour & 0x0F;
  }
}

void Vga12::fill_rect(int x0, int y0, int x1, int y1, uint8_t colour) {
  ++changes_;
  const int left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), kWidth - 1);
  const int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), kHeight - 1);
  if (left > right || top > bottom) return;
  touch_rows(top, bottom);
  for (int y = top; y <= bottom; ++y)
    std::fill_n(planes_->pixels.begin() + y * kWidth + left, right - left + 1, colour & 0x0F);
  // A cell painted over completely no longer shows its character.
  for (int row = 0; row < kRows; ++row) {
    if (row * kCellHeight < top || row * kCellHeight + kCellHeight - 1 > bottom) continue;
    for (int col = 0; col < kCols; ++col)
      if (col * kCellWidth >= left && col * kCellWidth + kCellWidth - 1 <= right)
        planes_->cells[row * kCols + col] = TextCell{};
  }
}

void Vga12::draw_char(int row, int col, uint8_t ch, uint8_t colour, bool xor_mode) {
  ++changes_;
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  colour &= 0x0F;
  // A glyph row's 8 pixels at once: each set bit of the row becomes a byte of the colour.
  static_assert(kCellWidth == 8 && std::endian::native == std::endian::little);
  static const std::array<uint64_t, 256> kRowMasks = [] {
    std::array<uint64_t, 256> masks{};
    for (int bits = 0; bits < 256; ++bits)
      for (int x = 0; x < 8; ++x)
        if (bits & (0x80 >> x)) masks[bits] |= uint64_t{0xFF} << (8 * x);  // pixel x at byte x
    return masks;
  }();
  const uint64_t colour_bytes = uint64_t{colour} * 0x0101010101010101u;
  uint64_t differ = 0;
  for (int y = 0; y < kCellHeight; ++y) {
    const uint64_t glyph = kRowMasks[font8x16[ch][y]] & colour_bytes;
    uint8_t* out = &planes_->pixels[(row * kCellHeight + y) * kWidth + col * kCellWidth];
    uint64_t was;
    std::memcpy(&was, out, sizeof was);
    const uint64_t now = xor_mode ? was ^ glyph : glyph;
    std::memcpy(out, &now, sizeof now);
    differ |= now ^ was;
  }
  // A character drawn again as it stands (a progress line rewritten in place) keeps the cell's
  // look as it was found.
  const bool changed = differ != 0;
  TextCell& cell = planes_->cells[row * kCols + col];
  const TextCell drawn{true, ch, colour, xor_mode};
  if (changed || cell != drawn) touch_cell(row, col);
  cell = drawn;
  // An opaque character leaves only its glyph's pixels in the cell: its look follows from the
  // character and the colour, until another drawing touches the cell.
  if (!xor_mode) look_state_[row * kCols + col] = kLookOpaque;
}

void Vga12::scroll_up(int rows) {
  ++changes_;
  if (rows <= 0) return;
  rows = std::min(rows, kRows);
  const size_t moved = static_cast<size_t>(rows) * kWidth * kCellHeight;
  std::memmove(planes_->pixels.data(), planes_->pixels.data() + moved, planes_->pixels.size() - moved);
  std::fill(planes_->pixels.end() - moved, planes_->pixels.end(), 0);
  const size_t cells = static_cast<size_t>(rows) * kCols;
  std::copy(planes_->cells.begin() + cells, planes_->cells.end(), planes_->cells.begin());
  std::fill(planes_->cells.end() - cells, planes_->cells.end(), TextCell{});
  // A row's look depends on its own pixels and characters only: what was found moves up too.
  std::copy(planes_->described.begin() + cells, planes_->described.end(), planes_->described.begin());
  std::copy(look_state_.begin() + cells, look_state_.end(), look_state_.begin());
  // The new rows are black and empty: their look is the empty one.
  std::fill(planes_->described.end() - cells, planes_->described.end(), CellView{});
  std::fill(look_state_.end() - cells, look_state_.end(), kLookFound);
  stamp_rows(0, kRows - 1);  // every row shows what another showed
}

const TextCell& Vga12::text_cell(int row, int col) const {
  static const TextCell kEmpty{};
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return kEmpty;
  return planes_->cells[row * kCols + col];
}

CellView Vga12::describe_cell(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return CellView{};
  const int at = row * kCols + col;
  if (look_state_[at] != kLookFound) {
    const TextCell& cell = planes_->cells[at];
    planes_->described[at] = look_state_[at] == kLookOpaque ? opaque_look(cell.ch, cell.colour) : look_of_cell(row, col);
    look_state_[at] = kLookFound;
  }
  return planes_->described[at];
}

CellView Vga12::look_of_cell(int row, int col) const {
  const uint8_t* cell_pixels = &planes_->pixels[row * kCellHeight * kWidth + col * kCellWidth];
  return look_of(planes_->cells[row * kCols + col], [cell_pixels](int y, int x) { return cell_pixels[y * kWidth + x]; });
}

const CellView& Vga12::opaque_look(uint8_t ch, uint8_t colour) const {
  const size_t at = static_cast<size_t>(ch) * 16 + colour;
  if (!planes_->opaque_known[at]) {
    planes_->opaque_looks[at] = look_of(TextCell{true, ch, colour, false},
                                        [ch, colour](int y, int x) -> uint8_t {
                                          return font8x16[ch][y] & (0x80 >> x) ? colour : 0;
                                        });
    planes_->opaque_known[at] = true;
  }
  return planes_->opaque_looks[at];
}

}  // namespace vpc
