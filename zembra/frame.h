// The graphics frame across the top of the mode-12h screen and the titles written into it.
#pragma once
#include <string>

#include "zembra/state.h"

namespace zembra {

void frame_init(State& st);
void draw_frame(State& st);
// Column and row are 1-based text cells; the text is written with exclusive-or over a cleared
// area, so that on the cyan field colour 3 comes out black.
void draw_title(State& st, int column, int row, int colour, const std::string& text);

// Palette registers 1 to 15 set to colour 0: what is drawn now stays invisible.
void black_palette(State& st);

}  // namespace zembra
