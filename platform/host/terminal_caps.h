// What the terminal can draw: the questions the terminal host asks at start-up, a pure reader
// of the answers (device attributes, kitty graphics, cell and window size in pixels), and the
// choice between cells, sixel and kitty graphics.
#pragma once
#include "platform/host/host_only.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vpc {

enum class GraphicsKind { cells, sixel, kitty };

struct TerminalCaps {
  bool answered = false;  // the device attributes answer arrived (it is asked last)
  bool sixel = false;     // a 4 among the device attributes
  bool kitty = false;     // the kitty graphics query was answered OK
  bool kitty_frames = false;  // so was an edit of a stored image's frame, which updates need
  int cell_width = 0, cell_height = 0;      // CSI 16 t answer, pixels; 0 unknown
  int window_width = 0, window_height = 0;  // CSI 14 t answer, pixels; 0 unknown
};

// The questions, in the order the answers are awaited: the kitty graphics query, the cell size,
// the window size, and the primary device attributes last, which every terminal answers, so
// its answer ends the wait.
std::string caps_query();

// Fed the bytes the terminal sends after caps_query(); the answers are taken out, every other
// byte (keys typed meanwhile) is kept in order for the key decoder.
class CapsReader {
 public:
  void feed(std::string_view bytes);
  // Ends the reading: a sequence left incomplete goes back to the other bytes.
  void finish();
  // Whether the sequence left incomplete can only be the beginning of an answer (device
  // attributes, a size in pixels, a graphics answer), so that its rest may still come.
  bool answer_begun() const;
  bool done() const { return caps_.answered; }
  const TerminalCaps& caps() const { return caps_; }
  std::string take_other();

 private:
  void take_sequence(std::string_view seq);
  std::string pending_;  // an answer begun but not ended
  std::string other_;
  TerminalCaps caps_;
};

// VPC_GRAPHICS: "sixel", "kitty" or "cells"; anything else (or unset) is no override.
std::optional<GraphicsKind> graphics_override(const char* value);
// The override when given, else the best the terminal offers: kitty graphics where it also edits
// an image in place (without that, updates would leave an older picture shown), then sixel, then
// cells.
GraphicsKind choose_graphics(std::optional<GraphicsKind> override_kind, const TerminalCaps& caps);

struct CellSize {
  int width = 0, height = 0;
  bool known() const { return width > 0 && height > 0; }
};
// The size of one cell in pixels: the CSI 16 t answer, else the CSI 14 t window size divided by
// the cell count, else the pixel size the terminal reports with its rows and columns (0 when it
// reports none); unknown when none of them gives one.
CellSize cell_size_of(const TerminalCaps& caps, int rows, int cols, int ws_xpixel = 0, int ws_ypixel = 0);

}  // namespace vpc
