// Screen output: kit start-up, direct video-memory writes with the highlight markup, cursor.
#include "uikit/screen.h"

#include "uikit/keyboard.h"

namespace kit {

using vpc::bda::kSegment;

VideoState video_state(Kit& k) {
  auto& m = k.m;
  VideoState v;
  v.segment = m.text_segment();  // read afresh from the video mode byte
  v.columns = m.peekw(kSegment, vpc::bda::kColumns);
  v.page_offset = m.peekw(kSegment, vpc::bda::kRegenStart);
  v.active_page = m.peek(kSegment, vpc::bda::kActivePage);
  return v;
}

uint32_t cell_offset(const VideoState& v, int row, int col) {
  return v.page_offset + static_cast<uint32_t>(((row - 1) * v.columns + (col - 1)) * 2);
}

void kitinit(Kit& k) {
  (void)video_state(k);
  if (k.options.mouse_support) mousereset(k);
  vpc::Regs r;
  r.ax = 0x1003;  // blinking off: 16 background colours
  r.bx = 0;
  k.m.int10(r);
  k.error = 0;
  if (k.options.front_end_bios) {
    k.m.pokew(kSegment, vpc::bda::kRegenStart, 0);
    k.m.poke(kSegment, vpc::bda::kShiftFlags, static_cast<uint8_t>(k.m.peek(kSegment, vpc::bda::kShiftFlags) | 0x80));
  }
}

void printat(Kit& k, int row, int col, std::string_view text, uint8_t attr) {
  const VideoState v = video_state(k);
  k.m.write_cells(v.segment, cell_offset(v, row, col), text, attr);
}

void printline(Kit& k, int row, std::string_view text, uint8_t normal, uint8_t high) {
  if (normal == 0 && high == 0) {
    normal = static_cast<uint8_t>(k.markup_pair & 0xFF);
    high = static_cast<uint8_t>(k.markup_pair >> 8);
  }
  k.markup_pair = static_cast<uint16_t>((high << 8) | normal);
  const VideoState v = video_state(k);
  uint32_t off = cell_offset(v, row, 1);
  uint8_t current = normal;
  int written = 0;
  for (char c : text) {
    if (c == '^') {
      current = current == normal ? high : normal;
      continue;
    }
    k.m.pokew(v.segment, off, static_cast<uint16_t>((current << 8) | static_cast<uint8_t>(c)));
    off += 2;
    ++written;
  }
  for (int i = written; i < v.columns; ++i) {
    k.m.pokew(v.segment, off, static_cast<uint16_t>((normal << 8) | 0x20));
    off += 2;
  }
}

uint16_t read_cell(Kit& k, int row, int col) {
  const VideoState v = video_state(k);
  return k.m.peekw(v.segment, cell_offset(v, row, col));
}

void write_cell(Kit& k, int row, int col, uint16_t cell) {
  const VideoState v = video_state(k);
  k.m.pokew(v.segment, cell_offset(v, row, col), cell);
}

void copy_row(Kit& k, int from_row, int to_row, int col, int width) {
  if (width <= 0) return;
  const VideoState v = video_state(k);
  k.m.copy_cells(v.segment, cell_offset(v, from_row, col), cell_offset(v, to_row, col), static_cast<size_t>(width));
}

void copy_rows(Kit& k, int from_row, int to_row, int rows, int col, int width) {
  if (width <= 0 || rows <= 0) return;
  const VideoState v = video_state(k);
  const auto stride = static_cast<uint32_t>(v.columns * 2);
  k.m.copy_cell_rows(v.segment, cell_offset(v, from_row, col), cell_offset(v, to_row, col), stride, rows,
                     static_cast<size_t>(width));
}

void write_attr(Kit& k, int row, int col, uint8_t attr) {
  const VideoState v = video_state(k);
  k.m.poke(v.segment, cell_offset(v, row, col) + 1, attr);
}

namespace {

// The cursor of the active page through the video BIOS: row in DH, column in DL, 0-based.
vpc::Regs read_cursor(Kit& k) {
  vpc::Regs r;
  r.ax = 0x0300;
  r.bx = static_cast<uint16_t>(video_state(k).active_page << 8);
  k.m.int10(r);
  return r;
}

}  // namespace

int cursor_row(Kit& k) { return read_cursor(k).dh() + 1; }

int cursor_col(Kit& k) { return read_cursor(k).dl() + 1; }

void move_cursor(Kit& k, int row, int col) {
  vpc::Regs r;
  r.ax = 0x0200;
  r.bx = static_cast<uint16_t>(video_state(k).active_page << 8);
  r.dx = static_cast<uint16_t>(((row - 1) << 8) | ((col - 1) & 0xFF));
  k.m.int10(r);
}

}  // namespace kit
