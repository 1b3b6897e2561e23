// The bevelled frame (raised outer bevel, sunken inner bevel, cyan field) and the titles in it,
// drawn into the mode-12h framebuffer.
#include "zembra/frame.h"

namespace zembra {

// Draws a two-bevel frame and places titles in it by text cell. frame_init must run before
// draw_frame, which takes its corners, offsets and colours from st.frame. Callers set
// black_palette first and restore the palette once the frame is drawn, so that the drawing is not
// seen.
void frame_init(State& st) {
  FrameSettings& f = st.frame;
  f.right = 640;
  f.bottom = 46;
  f.left = 0;
  f.top = 0;
  f.outer_last = 4;
  f.inner_offset = 3;
  f.inner_last = 3;
  f.fill = 4;
  f.field = 3;
  f.outer_left = 7;
  f.outer_top = 15;
  f.outer_right = 7;
  f.outer_bottom = 8;
  f.inner_left = 8;
  f.inner_top = 8;
  f.inner_right = 15;
  f.inner_bottom = 15;
}

void draw_frame(State& st) {
  const FrameSettings& f = st.frame;
  vpc::Vga12& v = st.m.vga();
  const int W = f.right, H = f.bottom, X0 = f.left, Y0 = f.top, D = f.inner_offset;
  auto c = [](int colour) { return static_cast<uint8_t>(colour); };
  v.fill_rect(X0, Y0, W, H, c(f.fill));
  for (int i = 0; i <= f.outer_last; ++i) {
    v.line(X0 + i, Y0 + i, X0 + i, H - i, c(f.outer_left));
    v.line(W - i, Y0 + i, X0 + i, Y0 + i, c(f.outer_top));
    v.line(W - i, H - i, W - i, Y0 + i, c(f.outer_right));
    v.line(W - i, H - i, X0 + i, H - i, c(f.outer_bottom));
  }
  // With inner_offset 3 this bevel starts 3 pixels in, while the outer one reaches offset 4.
  // Offsets 3 and 4 belong to both, so the bevel drawn later wins there.
  for (int i = 0; i <= f.inner_last; ++i) {
    v.line(W - D - i, H - D - i, X0 + D + i, H - D - i, c(f.inner_bottom));
    v.line(X0 + D + i, Y0 + D + i, X0 + D + i, H - D - i, c(f.inner_left));
    v.line(X0 + D + i, Y0 + D + i, W - D - i, Y0 + D + i, c(f.inner_top));
    v.line(W - D - i, H - D - i, W - D - i, Y0 + D + i, c(f.inner_right));
  }
  v.fill_rect(X0 + D + 3, Y0 + D + 3, W - D - 3, H - D - 3, c(f.field));
}

void draw_title(State& st, int column, int row, int colour, const std::string& text) {
  vpc::Vga12& v = st.m.vga();
  const int n = static_cast<int>(text.size());
  const int x0 = 8 * (column - 1), y0 = 16 * (row - 1);
  const int x1 = 8 * (n + column - 1), y1 = 16 * row - 1;
  // The area takes the colour of its own top left pixel, which gives the exclusive-or a uniform
  // ground. Column 12, row 2 starts at x = 88, y = 16, and the area ends at y = 31.
  v.fill_rect(x0, y0, x1, y1, v.pixel(x0, y0));
  st.m.write_string(0, static_cast<uint8_t>(0x80 + colour), row - 1, column - 1, text);
}

void black_palette(State& st) {
  for (int reg = 1; reg <= 15; ++reg) st.rt.palette(reg, 0);
}

}  // namespace zembra
