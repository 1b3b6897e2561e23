// Windows: framed rectangles with shadows over saved screen areas, opened and closed in stack
// order, their titles and the kit error code. Cells outside the screen are never touched.
#include "uikit/windows.h"

#include <new>

#include "uikit/screen.h"

namespace kit {

namespace {

// The eight frame characters: top-left, top-right, left, right, bottom-left, bottom-right,
// top edge, bottom edge.
struct Frame {
  uint8_t tl, tr, l, r, bl, br, top, bottom;
};

Frame frame_of(int type) {
  static constexpr Frame kFrames[] = {
      {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // 0 or less: no visible frame
      {0xDA, 0xBF, 0xB3, 0xB3, 0xC0, 0xD9, 0xC4, 0xC4},  // 1 single line
      {0xC9, 0xBB, 0xBA, 0xBA, 0xC8, 0xBC, 0xCD, 0xCD},  // 2 double line
      {0xD6, 0xB7, 0xBA, 0xBA, 0xD3, 0xBD, 0xC4, 0xC4},  // 3 double sides
      {0xD5, 0xB8, 0xB3, 0xB3, 0xD4, 0xBE, 0xCD, 0xCD},  // 4 double top and bottom
      {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDC},  // 5 solid block
      {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},  // 6 shaded
      {0x5F, 0x5F, 0x20, 0x20, 0x5F, 0x5F, 0x5F, 0x5F},  // 7 underscores, open sides
      {0xD6, 0xBF, 0xBA, 0xB3, 0xC8, 0xBE, 0xC4, 0xCD},  // 8 double left and bottom
      {0xDA, 0xB7, 0xB3, 0xBA, 0xD4, 0xBC, 0xC4, 0xCD},  // 9 and more
  };
  if (type < 0) type = 0;
  if (type > 9) type = 9;
  return kFrames[type];
}

struct Rect {
  int top, left, height, width;
};

// The rectangle a window covers, its shadow included.
Rect covered(const WindowSlot& w) {
  if (w.shadow == 0) return {w.top, w.left, w.height, w.width};
  if (w.shadow == 1) return {w.top, w.left - 2, w.height + 1, w.width + 2};
  return {w.top, w.left, w.height + 1, w.width + 2};
}

int screen_rows(Kit& k) { return k.m.text_rows(); }

// Whether (row, col) is a cell of the visible screen: only those are saved, drawn and restored,
// so a window reaching past an edge never wraps onto another row or leaves the page.
bool on_screen(Kit& k, int row, int col) {
  return row >= 1 && row <= screen_rows(k) && col >= 1 && col <= video_state(k).columns;
}

}  // namespace

void openwindow(Kit& k, int top, int left, int height, int width, int attr, int frame, int shadow) {
  if (k.window_count >= kMaxWindows) {
    k.error = 2;
    return;
  }
  // The table keeps one byte per value; the window is drawn and restored from those bytes, so
  // opening and closing always cover the same cells.
  WindowSlot w;
  w.top = static_cast<uint8_t>(top);
  w.left = static_cast<uint8_t>(left);
  w.height = static_cast<uint8_t>(height);
  w.width = static_cast<uint8_t>(width);
  w.attr = static_cast<uint8_t>(attr);
  w.shadow = static_cast<uint8_t>(shadow <= 0 ? 0 : (shadow == 1 ? 1 : 2));
  const Rect c = covered(w);
  try {
    w.save.assign(static_cast<size_t>(c.height) * c.width * 2, '\0');
  } catch (const std::bad_alloc&) {
    k.error = 5;
    return;
  }
  w.has_buffer = true;

  for (int r = 0; r < c.height; ++r) {
    for (int col = 0; col < c.width; ++col) {
      const int row = c.top + r, column = c.left + col;
      if (!on_screen(k, row, column)) continue;
      const uint16_t cell = read_cell(k, row, column);
      const size_t at = (static_cast<size_t>(r) * c.width + col) * 2;
      w.save[at] = static_cast<char>(cell & 0xFF);
      w.save[at + 1] = static_cast<char>(cell >> 8);
    }
  }
  k.windows[k.window_count] = std::move(w);  // releases what an earlier window left there
  ++k.window_count;
  const WindowSlot& win = k.windows[k.window_count - 1];
  if (win.attr == 0) return;

  const Frame f = frame_of(frame);
  const int t = win.top, l = win.left, h = win.height, wd = win.width;
  const uint16_t a = static_cast<uint16_t>(win.attr << 8);
  // The box is drawn only inside its own rectangle, so a window of height or width below 2
  // never reaches cells that were not saved.
  auto put = [&](int row, int col, uint8_t ch) {
    if (row < t || row > t + h - 1 || col < l || col > l + wd - 1) return;
    if (on_screen(k, row, col)) write_cell(k, row, col, static_cast<uint16_t>(a | ch));
  };
  auto draw_row = [&](int row, uint8_t first, uint8_t fill, uint8_t last) {
    put(row, l, first);
    for (int col = l + 1; col <= l + wd - 2; ++col) put(row, col, fill);
    put(row, l + wd - 1, last);
  };
  if (h <= 0 || wd <= 0) return;
  draw_row(t, f.tl, f.top, f.tr);
  for (int row = t + 1; row <= t + h - 2; ++row) draw_row(row, f.l, 0x20, f.r);
  draw_row(t + h - 1, f.bl, f.bottom, f.br);

  auto shade = [&](int row, int col) {
    if (on_screen(k, row, col)) write_attr(k, row, col, 0x07);
  };
  if (win.shadow >= 2) {
    for (int row = t + 1; row <= t + h; ++row) {
      shade(row, l + wd);
      shade(row, l + wd + 1);
    }
    for (int col = l + 2; col <= l + wd + 1; ++col) shade(t + h, col);
  } else if (win.shadow == 1) {
    for (int row = t + 1; row <= t + h; ++row) {
      shade(row, l - 2);
      shade(row, l - 1);
    }
    for (int col = l - 2; col <= l + wd - 3; ++col) shade(t + h, col);
  }
}

void wintitle(Kit& k, int pos, std::string_view text, int attr) {
  if (k.window_count == 0) {
    k.error = 1;
    return;
  }
  const WindowSlot& w = k.windows[k.window_count - 1];
  const int len = static_cast<int>(text.size());
  const int row = pos <= 3 ? w.top : w.top + w.height - 1;
  int col;
  if (pos <= 1 || pos == 4) {
    col = w.left + 2;
  } else if (pos == 2 || pos == 5) {
    col = w.left + w.width / 2 - len / 2;
  } else {
    col = w.left + w.width - 2 - len;
  }
  // A title that would start left of the screen or run past the row's end is cut there.
  int skip = 0;
  if (col < 1) {
    skip = 1 - col;
    col = 1;
  }
  const int columns = video_state(k).columns;
  if (row < 1 || row > screen_rows(k) || skip >= len || col > columns) return;
  std::string_view shown = text.substr(static_cast<size_t>(skip));
  if (col + static_cast<int>(shown.size()) - 1 > columns) shown = shown.substr(0, static_cast<size_t>(columns - col + 1));
  printat(k, row, col, shown, static_cast<uint8_t>(attr));
}

void closewindow(Kit& k) {
  if (k.window_count == 0) {
    k.error = 3;
    return;
  }
  WindowSlot& w = k.windows[k.window_count - 1];
  const Rect c = covered(w);
  if (w.has_buffer && w.save.size() == static_cast<size_t>(c.height) * c.width * 2) {
    for (int r = 0; r < c.height; ++r) {
      for (int col = 0; col < c.width; ++col) {
        const int row = c.top + r, column = c.left + col;
        if (!on_screen(k, row, column)) continue;
        const size_t at = (static_cast<size_t>(r) * c.width + col) * 2;
        const uint16_t cell = static_cast<uint16_t>(static_cast<uint8_t>(w.save[at]) |
                                                    (static_cast<uint8_t>(w.save[at + 1]) << 8));
        write_cell(k, row, column, cell);
      }
    }
  }
  w.save.clear();
  w.save.shrink_to_fit();
  w.has_buffer = false;
  --k.window_count;
}

int kiterror(Kit& k) { return k.error; }

}  // namespace kit
