// Kitty graphics of the mode 12h framebuffer: the screen sent once as a compressed PNG and placed
// over the cells, later changes as PNG updates of the changed blocks of the image's first frame.
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/host/terminal_image.h"
#include "platform/png.h"

namespace vpc {
namespace {

constexpr int kImageId = 1201;
constexpr size_t kChunk = 4096;                   // base64 bytes in one graphics command

std::string base64(const std::vector<uint8_t>& in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(in[i]) << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) |
                       (i + 2 < in.size() ? in[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < in.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < in.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// One graphics command with `control` keys and `payload`, split into chunks as the protocol
// requires (m=1 on every chunk but the last). Later chunks carry only `continued` besides m: a
// frame update must repeat its action there (a=f,r=1), or the terminal takes the rest of the
// data as a new transmission and keeps showing the older picture.
std::string graphics_command(const std::string& control, const std::vector<uint8_t>& payload,
                             const std::string& continued = {}) {
  const std::string data = base64(payload);
  std::string out;
  size_t at = 0;
  do {
    const size_t n = std::min(kChunk, data.size() - at);
    const bool more = at + n < data.size();
    out += "\x1b_G";
    out += at == 0 ? control + "," : continued.empty() ? std::string() : continued + ",";
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, n);
    out += "\x1b\\";
    at += n;
  } while (at < data.size());
  return out;
}

}  // namespace

std::vector<uint8_t> png_of_rect(const Vga12& vga, int x0, int x1, int y0, int y1) {
  // Text rows pack well: zlib level 6 (level 9 took more than a frame interval for 1.4% less).
  return encode_png_area(vga, x0, x1, y0, y1, [](const std::vector<uint8_t>& raw) {
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return std::vector<uint8_t>{};
    packed.resize(packed_size);
    return packed;
  });
}

namespace {

constexpr size_t kRowPixels = size_t{Vga12::kWidth} * Vga12::kCellHeight;  // one text row

// One graphics command without payload.
std::string control_command(const std::string& control) { return "\x1b_G" + control + "\x1b\\"; }

// The two placements of an image whose text rows are kept turned by `turn` (row r of the screen
// is the image's row (r + turn) mod 30): rows turn..29 of the image at the top, rows 0..turn-1
// below them; the lower placement is gone when the turn is 0.
std::string turned_placements(const ImagePlacement& place, int turn) {
  const std::string id = "a=p,i=" + std::to_string(kImageId);
  const int upper = Vga12::kRows - turn;
  std::string out = "\x1b[1;1H" + control_command(id + ",p=1,x=0,y=" + std::to_string(turn * Vga12::kCellHeight) +
                                                  ",w=640,h=" + std::to_string(upper * Vga12::kCellHeight) +
                                                  ",c=" + std::to_string(place.cols) + ",r=" + std::to_string(upper) +
                                                  ",C=1,q=2");
  if (turn == 0) return out + control_command("a=d,d=i,i=" + std::to_string(kImageId) + ",p=2,q=2");
  return out + "\x1b[" + std::to_string(upper + 1) + ";1H" +
         control_command(id + ",p=2,x=0,y=0,w=640,h=" + std::to_string(turn * Vga12::kCellHeight) +
                         ",c=" + std::to_string(place.cols) + ",r=" + std::to_string(turn) + ",C=1,q=2");
}

}  // namespace

std::string KittyPainter::paint(const Vga12& vga, const ImagePlacement& place) {
  std::array<Rgb, 16> palette{};
  for (int reg = 0; reg < 16; ++reg) palette[reg] = vga.palette_rgb(reg);
  const auto& px = vga.pixels();
  std::string out;
  if (!shown_) shown_ = std::make_unique<std::array<uint8_t, Vga12::kWidth * Vga12::kHeight>>();
  if (!valid_ || place != place_ || palette != palette_) {
    // The cursor stays where the image starts (C=1), so nothing scrolls; answers are off (q=2).
    if (turn_ != 0) out += control_command("a=d,d=i,i=" + std::to_string(kImageId) + ",p=2,q=2");
    turn_ = 0;
    out += "\x1b[1;1H";
    out += graphics_command("a=T,f=100,i=" + std::to_string(kImageId) + ",p=1,c=" + std::to_string(place.cols) +
                                ",r=" + std::to_string(place.rows) + ",C=1,q=2",
                            png_of_rect(vga, 0, Vga12::kWidth, 0, Vga12::kHeight));
  } else {
    // The changed blocks of text cells of the screen against `was` (what the terminal shows, by
    // screen rows), sent as updates of the image rows that hold them under a turn of `turn`.
    auto updates = [&](const std::array<uint8_t, Vga12::kWidth * Vga12::kHeight>& was, int turn) {
      auto cell_changed = [&](int r, int c) {
        for (int y = r * Vga12::kCellHeight; y < (r + 1) * Vga12::kCellHeight; ++y) {
          const size_t from = static_cast<size_t>(y) * Vga12::kWidth + static_cast<size_t>(c) * Vga12::kCellWidth;
          if (!std::equal(px.begin() + from, px.begin() + from + Vga12::kCellWidth, was.begin() + from)) return true;
        }
        return false;
      };
      std::string sent;
      for (const CellBlock& b : changed_blocks(Vga12::kRows, Vga12::kCols, cell_changed)) {
        const int x0 = b.col0 * Vga12::kCellWidth, x1 = b.col1 * Vga12::kCellWidth;
        // A block that wraps past the image's last row goes out in two parts.
        for (int row = b.row0; row < b.row1;) {
          const int image_row = (row + turn) % Vga12::kRows;
          const int end = std::min(b.row1, row + Vga12::kRows - image_row);
          sent += graphics_command("a=f,i=" + std::to_string(kImageId) + ",r=1,x=" + std::to_string(x0) + ",y=" +
                                       std::to_string(image_row * Vga12::kCellHeight) + ",X=1,f=100,q=2",
                                   png_of_rect(vga, x0, x1, row * Vga12::kCellHeight, end * Vga12::kCellHeight),
                                   "a=f,r=1,q=2");
          row = end;
        }
      }
      return sent;
    };
    const auto& shown = *shown_;
    out = updates(shown, turn_);
    // Output that scrolls moves every text row up. Over a placement of whole text rows the image
    // is kept turned instead: the rows that moved stay in the terminal where they are, the two
    // placements show them from their new first row, and only rows that differ are sent. Taken
    // when that sends fewer bytes.
    if (place.rows == Vga12::kRows) {
      auto row_of = [](const auto& pixels, int r) {
        return std::string_view(reinterpret_cast<const char*>(pixels.data()) + r * kRowPixels, kRowPixels);
      };
      std::array<size_t, Vga12::kRows> hash{}, shown_hash{};
      for (int r = 0; r < Vga12::kRows; ++r) {
        hash[r] = std::hash<std::string_view>{}(row_of(px, r));
        shown_hash[r] = std::hash<std::string_view>{}(row_of(shown, r));
      }
      const int by = best_turn(Vga12::kRows, [&](int r, int s) {
        return hash[r] == shown_hash[s] && row_of(px, r) == row_of(shown, s);
      });
      if (by > 0) {
        auto turned = std::make_unique<std::array<uint8_t, Vga12::kWidth * Vga12::kHeight>>(shown);
        std::rotate(turned->begin(), turned->begin() + by * kRowPixels, turned->end());
        const int turn = (turn_ + by) % Vga12::kRows;
        std::string moved = updates(*turned, turn) + turned_placements(place, turn);
        if (moved.size() < out.size()) {
          out = std::move(moved);
          turn_ = turn;
        }
      }
    }
  }
  std::copy(px.begin(), px.end(), shown_->begin());
  palette_ = palette;
  place_ = place;
  valid_ = true;
  return out;
}

std::string KittyPainter::remove() {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(kImageId) + ",q=2\x1b\\";
}

}  // namespace vpc
