// Mode 12h as the terminal host shows it: a true image (sixel or kitty graphics) where the
// terminal draws images, else cells; both fitted into terminals of fewer than 30 rows.
#pragma once
#include <string>

#include "platform/host/ansi_writer.h"
#include "platform/host/key_decoder.h"
#include "platform/host/terminal_caps.h"
#include "platform/host/terminal_frame.h"
#include "platform/host/terminal_image.h"
#include "platform/machine.h"

namespace vpc {

// What a terminal of `rows` x `cols` shows of the machine's screen as cells: text modes as
// fit_frame() fits them, mode 12h with the frame band and the rows that end at the cursor.
// With `kept`, mode 12h's cells are taken from it, brought up to date.
TermFrame cells_for_terminal(const Machine& m, int rows, int cols, Mode12Cells* kept = nullptr);

class PixelView {
 public:
  PixelView(GraphicsKind kind, CellSize cell) : kind_(kind), cell_(cell) {}
  GraphicsKind kind() const { return kind_; }
  void set_cell_size(CellSize cell);
  // Whether the machine's screen goes out as an image now (mode 12h and sixel or kitty).
  bool wanted(const Machine& m) const { return kind_ != GraphicsKind::cells && m.graphics_mode(); }
  bool shown() const { return shown_; }
  // The bytes that bring the terminal's image up to the machine's framebuffer: the first time
  // (and after invalidate()) the terminal cleared and the whole image; later the changed rows.
  std::string paint(const Machine& m, int rows, int cols);
  // The bytes that take the image off the terminal (leaving mode 12h); nothing when none is shown.
  std::string remove();
  // The terminal no longer shows what was painted (resize, resume): the next paint is whole.
  void invalidate();
  // What the mouse driver reports for `event` in mode 12h in a terminal of `rows` x `cols`: the
  // top-left pixel of the screen cell shown under the terminal cell pointed at, through the
  // image's scaling or the rows the cells show.
  MouseReport mouse_report_for(const Machine& m, const MouseEvent& event, int rows, int cols) const;

 private:
  ImagePlacement placement(int rows, int cols) const;
  GraphicsKind kind_;
  CellSize cell_;
  SixelPainter sixel_;
  KittyPainter kitty_;
  bool shown_ = false;
};

}  // namespace vpc
