// PNG pictures of the mode 12h screen, for people to look at test screens.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vga12.h"

namespace vpc {

// The screen as a PNG file image: 640 pixels wide and the top `height` rows of the 480 (a text
// screen of 25 rows is 400), 16-colour indexed, each palette register in the colour it shows
// now. The image data is stored uncompressed.
std::vector<uint8_t> encode_png(const Vga12& vga, int height = Vga12::kHeight);
// Makes the zlib stream of a PNG's filtered rows; an empty result means it could not.
using PngPacker = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& rows)>;
// Columns x0..x1 (widened to even columns) and rows y0..y1 of the screen as a PNG file image, the
// rows packed by `pack` (no packer: stored blocks); empty when the packer fails.
std::vector<uint8_t> encode_png_area(const Vga12& vga, int x0, int x1, int y0, int y1,
                                     const PngPacker& pack = nullptr);
// Writes encode_png(vga, height) to a host file; false when it cannot be written.
bool save_png(const Vga12& vga, const std::string& path, int height = Vga12::kHeight);

}  // namespace vpc
