// PNG pictures of the mode 12h screen, for people to look at test screens.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga12.h"

namespace vpc {

// The screen as a PNG file image: 640 pixels wide and the top `height` rows of the 480 (a text
// screen of 25 rows is 400), 16-colour indexed, each palette register in the colour it shows
// now. The image data is stored uncompressed.
std::vector<uint8_t> encode_png(const Vga12& vga, int height = Vga12::kHeight);
// Writes encode_png(vga, height) to a host file; false when it cannot be written.
bool save_png(const Vga12& vga, const std::string& path, int height = Vga12::kHeight);

}  // namespace vpc
