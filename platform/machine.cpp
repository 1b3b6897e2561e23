// The virtual PC's memory, video BIOS, keyboard ring, printer port, mouse driver and clock.
#include "platform/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vpc {
namespace {

constexpr uint32_t kRamSize = 0x100000;
constexpr uint32_t kRomStart = 0xC0000;
constexpr uint32_t kVideoStart = 0xA0000;
// A program that polls and finds nothing new, this many times in a row since the screen last
// changed, is waiting: the next such poll sleeps until input comes or the running timer ticks
// (with no timer, until input alone: no periodic wake-ups). The polls right after a change never
// wait, so whatever the program draws after reading nothing (a status line) is shown at once.
constexpr int kQuietPollsBeforeWait = 2;
constexpr uint64_t kForeverUs = 3600ull * 1000000;
constexpr uint64_t kStaleMouseReportUs = 1000000;  // older button changes are merged

uint32_t linear(uint16_t seg, uint32_t off) { return static_cast<uint32_t>(seg) * 16 + off; }

// Moves `bytes` bytes of video memory from `source` to `target` (which may overlap); whether
// they differed, which makes it a change of the screen.
bool move_if_different(uint8_t* target, const uint8_t* source, size_t bytes) {
  if (std::memcmp(target, source, bytes) == 0) return false;
  std::memmove(target, source, bytes);
  return true;
}

}  // namespace

Machine::Machine(Host& host, MachineConfig config)
    : host_(host), config_(std::move(config)), ram_(static_cast<uint8_t*>(std::calloc(kRamSize, 1))) {
  if (!ram_) throw std::bad_alloc();
  // Equipment word: a floppy drive and the initial video mode of the adapter.
  int video_bits = config_.equipment_video_bits;
  if (video_bits < 0) video_bits = config_.adapter == Adapter::MDA ? 3 : 2;
  pokew(bda::kSegment, bda::kEquipment, static_cast<uint16_t>(0x0001 | ((video_bits & 3) << 4)));
  pokew(bda::kSegment, bda::kKbdStart, bda::kKbdBuffer);
  pokew(bda::kSegment, bda::kKbdEnd, bda::kKbdBuffer + 32);
  pokew(bda::kSegment, bda::kKbdHead, bda::kKbdBuffer);
  pokew(bda::kSegment, bda::kKbdTail, bda::kKbdBuffer);
  set_mode(config_.adapter == Adapter::MDA ? 0x07 : 0x03);
  mouse_.installed = config_.mouse_installed;
  dos_ = std::make_unique<Dos>(*this, config_.dos);
}

// ---- memory ----

void Machine::FreeRam::operator()(uint8_t* p) const { std::free(p); }

uint8_t Machine::peek(uint16_t seg, uint32_t off) const {
  if ((seg == kColourTextSegment || seg == kMonoTextSegment) && off >= kVideoSegmentSize) return 0xFF;
  const uint32_t a = linear(seg, off);
  return a < kRamSize ? ram_[a] : 0xFF;
}

uint16_t Machine::peekw(uint16_t seg, uint32_t off) const {
  // Both bytes in memory and, for a text segment, inside it (most words: the BIOS data area):
  // read at once; any other word byte by byte with peek's rules.
  const uint32_t a = linear(seg, off);
  const bool text_segment = seg == kColourTextSegment || seg == kMonoTextSegment;
  if (a + 1 < kRamSize && !(text_segment && off + 1 >= kVideoSegmentSize))
    return static_cast<uint16_t>(ram_[a] | (ram_[a + 1] << 8));
  return static_cast<uint16_t>(peek(seg, off) | (peek(seg, off + 1) << 8));
}

void Machine::poke(uint16_t seg, uint32_t off, uint8_t value) {
  if ((seg == kColourTextSegment || seg == kMonoTextSegment) && off >= kVideoSegmentSize) return;
  const uint32_t a = linear(seg, off);
  if (a >= kRomStart) return;
  if (a >= kVideoStart && ram_[a] != value) ++video_changes_;
  ram_[a] = value;
}

void Machine::pokew(uint16_t seg, uint32_t off, uint16_t value) {
  poke(seg, off, static_cast<uint8_t>(value & 0xFF));
  poke(seg, off + 1, static_cast<uint8_t>(value >> 8));
}

void Machine::write_cells(uint16_t seg, uint32_t off, std::string_view chars, uint8_t attr) {
  const uint32_t a = linear(seg, off);
  const uint64_t bytes = 2 * static_cast<uint64_t>(chars.size());
  const bool text_segment = seg == kColourTextSegment || seg == kMonoTextSegment;
  // Cells that all lie inside video memory (and inside their segment) go straight in; any
  // other run takes the byte-by-byte path with its checks.
  if (a < kVideoStart || a + bytes > kRomStart || (text_segment && off + bytes > kVideoSegmentSize)) {
    for (char c : chars) {
      pokew(seg, off, static_cast<uint16_t>((attr << 8) | static_cast<uint8_t>(c)));
      off += 2;
    }
    return;
  }
  // The run lies in video memory: each cell is compared with what stands there and written,
  // sixteen at a time where the machine has SSE2 (plain loops otherwise).
  uint8_t* cell = ram_.get() + a;
  const auto* text = reinterpret_cast<const uint8_t*>(chars.data());
  const size_t n = chars.size();
  size_t i = 0;
  bool changed = false;
#if defined(__SSE2__)
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  int differ = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i low = _mm_unpacklo_epi8(sixteen, attrs), high = _mm_unpackhi_epi8(sixteen, attrs);
    auto* out = reinterpret_cast<__m128i*>(cell + 2 * i);
    const __m128i old_low = _mm_loadu_si128(out), old_high = _mm_loadu_si128(out + 1);
    differ |= _mm_movemask_epi8(_mm_cmpeq_epi8(old_low, low)) ^ 0xFFFF;
    differ |= _mm_movemask_epi8(_mm_cmpeq_epi8(old_high, high)) ^ 0xFFFF;
    _mm_storeu_si128(out, low);
    _mm_storeu_si128(out + 1, high);
  }
  changed = differ != 0;
#endif
  for (; i < n; ++i) {
    changed |= cell[2 * i] != text[i] || cell[2 * i + 1] != attr;
    cell[2 * i] = text[i];
    cell[2 * i + 1] = attr;
  }
  if (changed) ++video_changes_;
}

void Machine::copy_cells(uint16_t seg, uint32_t from, uint32_t to, size_t cells) {
  const uint64_t bytes = 2 * static_cast<uint64_t>(cells);
  const bool text_segment = seg == kColourTextSegment || seg == kMonoTextSegment;
  const uint32_t a = linear(seg, from), b = linear(seg, to);
  if (text_segment && from + bytes <= kVideoSegmentSize && to + bytes <= kVideoSegmentSize && b + bytes <= kRomStart &&
      a + bytes <= kRomStart) {
    if (std::memcmp(ram_.get() + b, ram_.get() + a, bytes) != 0) {
      std::memmove(ram_.get() + b, ram_.get() + a, bytes);
      ++video_changes_;
    }
    return;
  }
  std::vector<uint16_t> words(cells);
  for (size_t i = 0; i < cells; ++i) words[i] = peekw(seg, from + static_cast<uint32_t>(2 * i));
  for (size_t i = 0; i < cells; ++i) pokew(seg, to + static_cast<uint32_t>(2 * i), words[i]);
}

void Machine::copy_cell_rows(uint16_t seg, uint32_t from, uint32_t to, uint32_t stride, int rows, size_t cells) {
  if (rows <= 0) return;
  const bool text_segment = seg == kColourTextSegment || seg == kMonoTextSegment;
  const uint64_t bytes = 2 * static_cast<uint64_t>(cells);
  const uint64_t span = static_cast<uint64_t>(rows - 1) * stride + bytes;  // first run's start to last run's end
  if (text_segment && from + span <= kVideoSegmentSize && to + span <= kVideoSegmentSize) {
    // Every run lies inside the segment (and so inside video memory): moved directly, a run
    // that already stands as its source no change.
    uint8_t* const base = ram_.get() + linear(seg, 0);
    // Rows moved up or down by whole rows: one move of the whole span, the target's bytes
    // between the runs (the rows' other columns) kept as they stand.
    constexpr size_t kKeptBetweenRuns = 2048;
    const size_t between = stride >= bytes ? stride - bytes : 0;
    const uint32_t distance = to > from ? to - from : from - to;
    if (stride >= bytes && stride > 0 && distance % stride == 0 && between * static_cast<size_t>(rows - 1) <= kKeptBetweenRuns) {
      uint8_t* const target = base + to;
      if (std::memcmp(target, base + from, span) == 0) return;  // the screen stands as it would be
      // The kept bytes are few a row (the viewer's page: the two border cells), copied in a
      // plain loop rather than a library call each.
      uint8_t kept[kKeptBetweenRuns];
      uint8_t* k_at = kept;
      for (int k = 0; k + 1 < rows; ++k)
        for (size_t b = 0; b < between; ++b) *k_at++ = target[k * stride + bytes + b];
      std::memmove(target, base + from, span);
      k_at = kept;
      for (int k = 0; k + 1 < rows; ++k)
        for (size_t b = 0; b < between; ++b) target[k * stride + bytes + b] = *k_at++;
      ++video_changes_;
      return;
    }
    for (int k = 0; k < rows; ++k) {
      const uint32_t i = static_cast<uint32_t>(to <= from ? k : rows - 1 - k);
      if (move_if_different(base + to + i * stride, base + from + i * stride, bytes)) ++video_changes_;
    }
    return;
  }
  // Moving up (towards lower offsets) takes the runs from the first on, moving down from the
  // last on, so that no run is overwritten before it is copied.
  const bool upwards = to <= from;
  for (int k = 0; k < rows; ++k) {
    const uint32_t i = static_cast<uint32_t>(upwards ? k : rows - 1 - k);
    copy_cells(seg, from + i * stride, to + i * stride, cells);
  }
}

// ---- video ----

uint16_t Machine::text_segment() const { return video_mode() == 7 ? kMonoTextSegment : kColourTextSegment; }

void Machine::set_mode(uint8_t mode_byte) {
  const bool keep = (mode_byte & 0x80) != 0;
  const uint8_t mode = mode_byte & 0x7F;
  if (mode != 0x03 && mode != 0x07 && mode != 0x12 && mode != 0x02) return;  // modes this adapter offers
  const uint8_t m = mode == 0x02 ? 0x03 : mode;
  poke(bda::kSegment, bda::kVideoMode, m);
  pokew(bda::kSegment, bda::kColumns, 80);
  poke(bda::kSegment, bda::kRows, m == 0x12 ? 29 : 24);
  pokew(bda::kSegment, bda::kRegenSize, m == 0x12 ? 0x9600 : 0x1000);
  pokew(bda::kSegment, bda::kRegenStart, 0);
  poke(bda::kSegment, bda::kActivePage, 0);
  for (int p = 0; p < 8; ++p) pokew(bda::kSegment, bda::kCursorPos + 2 * p, 0);
  pokew(bda::kSegment, bda::kCursorShape, m == 0x07 ? 0x0B0C : 0x0607);
  poke(bda::kSegment, bda::kVideoControl, 0x29);  // blinking on after every mode set
  if (!keep) {
    if (m == 0x12) {
      vga_.clear();
    } else {
      // The whole text segment (inside video memory) filled with grey blanks in one pass.
      uint8_t* cell = ram_.get() + linear(text_segment(), 0);
      for (uint32_t off = 0; off < kVideoSegmentSize; off += 2) {
        cell[off] = 0x20;
        cell[off + 1] = 0x07;
      }
    }
  }
  if (m == 0x12) vga_.load_default_palette();
  teletype_colour_ = 15;
  ++video_changes_;
}

int Machine::cursor_row() const {
  return peek(bda::kSegment, bda::kCursorPos + 2 * peek(bda::kSegment, bda::kActivePage) + 1);
}
int Machine::cursor_col() const {
  return peek(bda::kSegment, bda::kCursorPos + 2 * peek(bda::kSegment, bda::kActivePage));
}
bool Machine::cursor_visible() const { return (peekw(bda::kSegment, bda::kCursorShape) & 0x2000) == 0; }

void Machine::set_cursor(int row0, int col0) {
  const int page = peek(bda::kSegment, bda::kActivePage);
  poke(bda::kSegment, bda::kCursorPos + 2 * page, static_cast<uint8_t>(std::clamp(col0, 0, 255)));
  poke(bda::kSegment, bda::kCursorPos + 2 * page + 1, static_cast<uint8_t>(std::clamp(row0, 0, 255)));
}

void Machine::scroll_up(int top, int bottom, int lines, uint8_t attr) {
  const int rows = text_rows();
  const int cols = text_columns();
  top = std::clamp(top, 0, rows - 1);
  bottom = std::clamp(bottom, 0, rows - 1);
  if (top > bottom) return;
  if (graphics_mode()) {
    if (lines == 0 || (top == 0 && bottom == rows - 1 && lines >= rows)) {
      vga_.fill_rect(0, top * 16, Vga12::kWidth - 1, bottom * 16 + 15, 0);
    } else if (top == 0 && bottom == rows - 1) {
      for (int i = 0; i < lines; ++i) vga_.scroll_up();
    } else {
      // A partial window: move pixel rows up, then clear the freed rows.
      for (int y = top * 16; y <= bottom * 16 + 15; ++y)
        for (int x = 0; x < Vga12::kWidth; ++x)
          vga_.set_pixel(x, y, y + lines * 16 <= bottom * 16 + 15 ? vga_.pixel(x, y + lines * 16) : 0);
    }
    return;
  }
  const uint16_t seg = text_segment();
  const uint32_t base = peekw(bda::kSegment, bda::kRegenStart);
  auto cell = [&](int r, int c) { return base + static_cast<uint32_t>((r * cols + c) * 2); };
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  const uint64_t first = linear(seg, cell(top, 0)), end = linear(seg, cell(bottom, cols));
  if (cols > 0 && cell(bottom, cols) <= kVideoSegmentSize && end <= kRomStart) {
    // The window lies inside the segment: rows move and blank rows fill in directly, a row
    // that does not change no change.
    const size_t row_bytes = static_cast<size_t>(cols) * 2;
    uint8_t* base_cell = ram_.get() + first;
    for (int r = top; r <= bottom; ++r) {
      uint8_t* row = base_cell + static_cast<size_t>(r - top) * row_bytes;
      if (r + lines <= bottom) {
        if (move_if_different(row, row + static_cast<size_t>(lines) * row_bytes, row_bytes)) ++video_changes_;
        continue;
      }
      bool changed = false;
      for (size_t i = 0; i < row_bytes; i += 2) {
        changed |= row[i] != 0x20 || row[i + 1] != attr;
        row[i] = 0x20;
        row[i + 1] = attr;
      }
      if (changed) ++video_changes_;
    }
    return;
  }
  for (int r = top; r <= bottom; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int from = r + lines;
      pokew(seg, cell(r, c), from <= bottom ? peekw(seg, cell(from, c)) : static_cast<uint16_t>((attr << 8) | 0x20));
    }
  }
}

void Machine::teletype_char(uint8_t ch, uint8_t colour) {
  const bool graphics = graphics_mode();
  const int rows = graphics ? Vga12::kRows : text_rows();
  const int cols = graphics ? Vga12::kCols : text_columns();
  int row = cursor_row();
  int col = cursor_col();
  const uint16_t seg = text_segment();
  const uint32_t base = peekw(bda::kSegment, bda::kRegenStart);
  // Text mode keeps the cell's attribute; mode 12h draws the character in the colour.
  auto put = [&](uint8_t c) {
    if (graphics)
      vga_.draw_char(row, col, c, colour, false);
    else
      poke(seg, base + static_cast<uint32_t>((row * cols + col) * 2), c);
  };
  auto newline = [&] {
    if (++row < rows) return;
    if (graphics)
      vga_.scroll_up();
    else
      scroll_up(0, rows - 1, 1, peek(seg, base + static_cast<uint32_t>(((rows - 1) * cols + col) * 2 + 1)));
    row = rows - 1;
  };
  switch (ch) {
    case '\r': col = 0; break;
    case '\n': newline(); break;
    case 0x08: if (col > 0) --col; break;
    case 0x07: tone(800, 110); break;
    case '\t':
      do {
        put(' ');
        ++col;
      } while (col % 8 != 0 && col < cols);
      if (col >= cols) col = 0, newline();
      break;
    default:
      put(ch);
      if (++col >= cols) col = 0, newline();
  }
  set_cursor(row, col);
}

namespace {

// The cursor's way through teletype text on a screen of `rows` x `cols`: where it ends and how
// many times the screen scrolls on the way (CR, LF, BS, BEL, TAB and wrapping as the BIOS does).
struct TeletypeWalk {
  int row, col, scrolls = 0;
  bool scrolling;  // false: rows below the screen are counted on, never scrolled
  int rows, cols;
  void newline() {
    if (++row < rows || !scrolling) return;
    ++scrolls;
    row = rows - 1;
  }
  // Steps over one byte; calls put(row, col) for every cell written.
  template <typename Put>
  void step(uint8_t ch, Put&& put) {
    switch (ch) {
      case '\r': col = 0; break;
      case '\n': newline(); break;
      case 0x08: if (col > 0) --col; break;
      case 0x07: break;
      case '\t':
        do {
          put(row, col, ' ');
          ++col;
        } while (col % 8 != 0 && col < cols);
        if (col >= cols) col = 0, newline();
        break;
      default:
        put(row, col, ch);
        if (++col >= cols) col = 0, newline();
    }
  }
};

}  // namespace

void Machine::teletype(const std::string& text) {
  const int row = cursor_row(), col = cursor_col();
  if (graphics_mode() && row >= 0 && row < Vga12::kRows && col >= 0 && col < Vga12::kCols) {
    // Mode 12h: the scrolls the text causes are counted first and made as one move of the
    // framebuffer; then each character is drawn where the later scrolls would have taken it
    // (those that would have scrolled away are not drawn). The screen ends as it would with
    // one scroll per line end, at a fraction of the cost for a child's output.
    TeletypeWalk count{row, col, 0, true, Vga12::kRows, Vga12::kCols};
    for (char c : text) count.step(static_cast<uint8_t>(c), [](int, int, uint8_t) {});
    if (count.scrolls > 1) {
      vga_.scroll_up(count.scrolls);
      TeletypeWalk draw{row - count.scrolls, col, 0, false, Vga12::kRows, Vga12::kCols};
      for (char c : text) {
        const auto ch = static_cast<uint8_t>(c);
        if (ch == 0x07) tone(800, 110);
        draw.step(ch, [&](int r, int cl, uint8_t g) {
          if (r >= 0) vga_.draw_char(r, cl, g, teletype_colour_, false);
        });
      }
      set_cursor(draw.row, draw.col);
      return;
    }
  }
  for (char c : text) teletype_char(static_cast<uint8_t>(c), teletype_colour_);
}

void Machine::write_string(uint8_t page, uint8_t attr, int row0, int col0, const std::string& text) {
  const int rows = text_rows();
  const int cols = text_columns();
  int row = row0, col = col0;
  for (char c : text) {
    if (row < 0 || row >= rows) break;
    const auto ch = static_cast<uint8_t>(c);
    if (graphics_mode()) {
      vga_.draw_char(row, col, ch, attr & 0x0F, (attr & 0x80) != 0);
    } else {
      const uint32_t base = static_cast<uint32_t>(page) * peekw(bda::kSegment, bda::kRegenSize);
      pokew(text_segment(), base + static_cast<uint32_t>((row * cols + col) * 2), static_cast<uint16_t>((attr << 8) | ch));
    }
    if (++col >= cols) col = 0, ++row;
  }
}

void Machine::int10(Regs& r) {
  switch (r.ah()) {
    case 0x00: set_mode(r.al()); break;
    case 0x01: pokew(bda::kSegment, bda::kCursorShape, r.cx); break;
    case 0x02: {
      const int page = r.bh() & 7;
      poke(bda::kSegment, bda::kCursorPos + 2 * page, r.dl());
      poke(bda::kSegment, bda::kCursorPos + 2 * page + 1, r.dh());
      break;
    }
    case 0x03: {
      const int page = r.bh() & 7;
      r.set_dl(peek(bda::kSegment, bda::kCursorPos + 2 * page));
      r.set_dh(peek(bda::kSegment, bda::kCursorPos + 2 * page + 1));
      r.cx = peekw(bda::kSegment, bda::kCursorShape);
      break;
    }
    case 0x05:
      if (!graphics_mode() && r.al() < 8) {
        poke(bda::kSegment, bda::kActivePage, r.al());
        pokew(bda::kSegment, bda::kRegenStart, static_cast<uint16_t>(r.al() * peekw(bda::kSegment, bda::kRegenSize)));
      }
      break;
    case 0x06: scroll_up(r.ch(), r.dh(), r.al(), r.bh()); break;
    case 0x08: {
      const uint32_t off = peekw(bda::kSegment, bda::kRegenStart) +
                           static_cast<uint32_t>((cursor_row() * text_columns() + cursor_col()) * 2);
      r.ax = graphics_mode() ? vga_.text_cell(cursor_row(), cursor_col()).ch : peekw(text_segment(), off);
      break;
    }
    case 0x09:
      for (int i = 0; i < r.cx; ++i) {
        const int idx = cursor_row() * text_columns() + cursor_col() + i;
        if (graphics_mode()) {
          vga_.draw_char(idx / 80, idx % 80, r.al(), r.bl() & 0x0F, (r.bl() & 0x80) != 0);
        } else {
          pokew(text_segment(), peekw(bda::kSegment, bda::kRegenStart) + static_cast<uint32_t>(idx * 2),
                static_cast<uint16_t>((r.bl() << 8) | r.al()));
        }
      }
      break;
    case 0x0E: teletype_char(r.al(), r.bl() & 0x0F); break;
    case 0x0F:
      r.set_al(video_mode());
      r.set_ah(static_cast<uint8_t>(text_columns()));
      r.set_bh(peek(bda::kSegment, bda::kActivePage));
      break;
    case 0x10:
      switch (r.al()) {
        case 0x00: vga_.set_palette(r.bl(), r.bh()); break;
        case 0x02: vga_.load_default_palette(); break;
        case 0x03: {
          uint8_t ctl = peek(bda::kSegment, bda::kVideoControl);
          ctl = r.bl() ? (ctl | 0x20) : (ctl & ~0x20);
          poke(bda::kSegment, bda::kVideoControl, ctl);
          ++video_changes_;
          break;
        }
        case 0x07: r.set_bh(vga_.palette(r.bl())); break;
        default: break;
      }
      break;
    case 0x12:
      if (r.bl() == 0x10 && (config_.adapter == Adapter::EGA || config_.adapter == Adapter::VGA)) {
        r.set_bh(0);     // colour
        r.set_bl(3);     // 256 KiB
        r.cx = 0x0009;
      }
      break;
    case 0x1A:
      if (r.al() == 0 && config_.adapter == Adapter::VGA) {
        r.set_al(0x1A);
        r.set_bl(config_.vga_display_code);
        r.set_bh(0);
      }
      break;
    default: break;
  }
}

uint16_t Machine::int11() { return peekw(bda::kSegment, bda::kEquipment); }

// ---- keyboard ----

bool Machine::key_waiting() const {
  return peekw(bda::kSegment, bda::kKbdHead) != peekw(bda::kSegment, bda::kKbdTail);
}

bool Machine::push_key(uint16_t key_word) {
  const uint16_t start = peekw(bda::kSegment, bda::kKbdStart);
  const uint16_t end = peekw(bda::kSegment, bda::kKbdEnd);
  const uint16_t head = peekw(bda::kSegment, bda::kKbdHead);
  const uint16_t tail = peekw(bda::kSegment, bda::kKbdTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= end) next = start;
  if (next == head) return false;  // full: the BIOS drops the key
  pokew(bda::kSegment, tail, key_word);
  pokew(bda::kSegment, bda::kKbdTail, next);
  return true;
}

uint16_t Machine::read_key_blocking() {
  while (!key_waiting()) {
    host_.keyboard_read(*this);
    if (key_waiting()) break;
    host_.present(*this);
    host_.service(*this, host_.now_us() + kForeverUs);
  }
  const uint16_t start = peekw(bda::kSegment, bda::kKbdStart);
  const uint16_t end = peekw(bda::kSegment, bda::kKbdEnd);
  const uint16_t head = peekw(bda::kSegment, bda::kKbdHead);
  const uint16_t word = peekw(bda::kSegment, head);
  uint16_t next = static_cast<uint16_t>(head + 2);
  if (next >= end) next = start;
  pokew(bda::kSegment, bda::kKbdHead, next);
  // The program has moved on past whatever the mouse did until now.
  mouse_.stale = mouse_.pending.size();
  return word;
}

void Machine::int16(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      r.ax = read_key_blocking();
      break;
    case 0x01:
    case 0x11:
      if (!key_waiting()) host_.keyboard_read(*this);
      if (!key_waiting()) poll_host(true);
      zero_flag = !key_waiting();
      if (!zero_flag) idle_streak_ = 0;  // input: the next quiet spell starts afresh
      if (!zero_flag) r.ax = peekw(bda::kSegment, peekw(bda::kSegment, bda::kKbdHead));
      break;
    case 0x02:
      r.set_al(peek(bda::kSegment, bda::kShiftFlags));
      break;
    default: break;
  }
}

// ---- printer ----

void Machine::int17(Regs& r) {
  const int port = r.dx;
  if (port > 2) {
    r.set_ah(printer_status::kTimeOut);
    return;
  }
  switch (r.ah()) {
    case 0x00:
      // A printer may take its time with a byte: what the program wrote before it is shown first.
      host_.present(*this);
      r.set_ah(host_.printer_write(port, r.al()));
      break;
    case 0x01:
    case 0x02: r.set_ah(host_.printer_status(port)); break;
    default: break;
  }
}

// ---- mouse driver ----

void Machine::queue_mouse(const MouseReport& report) {
  if (!mouse_.installed) return;
  if (mouse_.pending.size() >= 4096) {
    mouse_.pending.pop_front();
    if (mouse_.stale > 0) --mouse_.stale;
  }
  mouse_.pending.push_back(report);
  mouse_.pending.back().at_us = host_.now_us();
}

void Machine::apply_mouse_reports() {
  const uint64_t now = host_.now_us();
  while (!mouse_.pending.empty()) {
    const MouseReport r = mouse_.pending.front();
    mouse_.pending.pop_front();
    const bool before_key = mouse_.stale > 0;
    if (before_key) --mouse_.stale;
    mouse_.x = std::clamp(r.x, 0, mouse_.max_x);
    mouse_.y = std::clamp(r.y, 0, mouse_.max_y);
    if (r.buttons != mouse_.buttons) {
      mouse_.buttons = r.buttons;
      // One change of a button per call, so no click is lost; a click made long before the
      // program looked, or before it took a key (a click on a box that waits for a key), is
      // history and is not replayed.
      if (!before_key && now - r.at_us <= kStaleMouseReportUs) break;
    }
  }
}

void Machine::int33(Regs& r) {
  if (!mouse_.installed) return;
  switch (r.ax) {
    case 0x0000:
      r.ax = 0xFFFF;
      r.bx = static_cast<uint16_t>(config_.mouse_buttons);
      mouse_.visible = -1;
      mouse_.max_x = 639;
      mouse_.max_y = graphics_mode() ? 479 : text_rows() * 8 - 1;
      mouse_.x = (mouse_.max_x + 1) / 2;
      mouse_.y = (mouse_.max_y + 1) / 2;
      break;
    case 0x0001:
      if (mouse_.visible < 0) ++mouse_.visible;
      break;
    case 0x0002:
      --mouse_.visible;
      break;
    case 0x0003: {
      const bool had = !mouse_.pending.empty();
      host_.service(*this, 0);
      if (!had && mouse_.pending.empty())
        poll_host(true);
      else
        idle_streak_ = 0;
      apply_mouse_reports();
      r.bx = mouse_.buttons;
      r.cx = static_cast<uint16_t>(mouse_.x);
      r.dx = static_cast<uint16_t>(mouse_.y);
      break;
    }
    case 0x0004:
      mouse_.x = std::clamp(static_cast<int>(r.cx), 0, mouse_.max_x);
      mouse_.y = std::clamp(static_cast<int>(r.dx), 0, mouse_.max_y);
      break;
    case 0x0007:
      mouse_.max_x = std::max<int>(r.cx, r.dx);
      break;
    case 0x0008:
      mouse_.max_y = std::max<int>(r.cx, r.dx);
      break;
    default: break;
  }
}

// ---- clock ----

void Machine::poll_host(bool idle) {
  uint64_t wait_until = 0;
  if (idle && video_changes() == last_poll_changes_) {
    if (++idle_streak_ > kQuietPollsBeforeWait) {
      const uint64_t now = host_.now_us();
      wait_until = timer_period_us_ != 0 ? std::max(timer_next_us_, now) : now + kForeverUs;
    }
  } else {
    idle_streak_ = 0;
  }
  last_poll_changes_ = video_changes();
  const size_t mouse_before = mouse_.pending.size();
  const bool key_before = key_waiting();
  host_.service(*this, wait_until);
  // New input gives the program something to do: its next polls look again without waiting.
  if (mouse_.pending.size() > mouse_before || (!key_before && key_waiting())) idle_streak_ = 0;
}

void Machine::pause(double seconds) {
  // The pause counts from the statement, as on the PC, where the screen is in video memory at
  // once: the frame that shows it goes out within the pause, not before it.
  const uint64_t start = host_.now_us();
  host_.present(*this);
  if (seconds <= 0) return;
  const uint64_t until = start + static_cast<uint64_t>(seconds * 1e6);
  while (host_.now_us() < until) host_.service(*this, until);
}

void Machine::start_timer(uint64_t period_us) {
  timer_period_us_ = period_us;
  timer_next_us_ = host_.now_us() + period_us;
}

int Machine::timer_ticks() {
  if (timer_period_us_ == 0) return 0;
  const uint64_t now = host_.now_us();
  int n = 0;
  while (now >= timer_next_us_) {
    ++n;
    timer_next_us_ += timer_period_us_;
  }
  return n;
}

void Machine::stop_timer() { timer_period_us_ = 0; }

void Machine::tone(unsigned hz, unsigned ms) { host_.tone(hz, ms); }

uint32_t Machine::free_memory() const {
  // Conventional memory above the program's segment prefix and its loaded image.
  constexpr uint32_t kImage = 0x1C000;
  return 0xA0000 - static_cast<uint32_t>(Dos::kPspSegment) * 16 - kImage;
}

}  // namespace vpc
