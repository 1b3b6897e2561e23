// Writes the streams the terminal host sends for ZEMBRA's run screen, for real decoders to read:
// frame.png (the framebuffer), frame.six (the sixel image at a cell size), frame.kitty (the
// kitty graphics commands), then after more archiver output after.png, after.six (only the
// changed cell rows) and after.kitty (only the changed bands).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "platform/host/headless.h"
#include "platform/host/terminal_image.h"
#include "platform/png.h"
#include "zembra/frame.h"
#include "zembra/state.h"

namespace {

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: pixel_streams OUTDIR CELL_WIDTH CELL_HEIGHT\n";
    return 2;
  }
  const std::string dir = argv[1];
  const vpc::ImagePlacement place{80, 30, std::atoi(argv[2]), std::atoi(argv[3])};
  vpc::HeadlessHost host;
  vpc::MachineConfig cfg;
  cfg.dos.host_env = {"PATH=/usr/bin:/bin"};
  cfg.dos.host_cwd = "/";
  auto m = std::make_unique<vpc::Machine>(host, cfg);
  zembra::State st(*m);
  vpc::Regs r;
  r.ax = 0x0012;
  m->int10(r);
  zembra::frame_init(st);
  zembra::draw_frame(st);
  zembra::draw_title(st, 27, 2, 3, "Archiv wird erstellt: DEMO.ARJ");
  r.ax = 0x0200;
  r.dx = 0x0400;  // cursor to row 5, column 1
  m->int10(r);
  for (int i = 0; i < 12; ++i) m->teletype("Adding  C:\\DATA\\FILE" + std::to_string(i) + ".TXT   23% done\r\n");

  vpc::SixelPainter sixel;
  vpc::KittyPainter kitty;
  vpc::save_png(m->vga(), dir + "/frame.png");
  write_file(dir + "/frame.six", sixel.paint(m->vga(), place));
  write_file(dir + "/frame.kitty", kitty.paint(m->vga(), vpc::ImagePlacement{}));

  m->set_teletype_colour(14);
  for (int i = 0; i < 3; ++i) m->teletype("Testing C:\\DATA\\FILE" + std::to_string(i) + ".TXT   OK\r\n");
  m->vga().draw_char(8, 40, '*', 12, false);  // a block of its own, away from the first column
  vpc::save_png(m->vga(), dir + "/after.png");
  write_file(dir + "/after.six", sixel.paint(m->vga(), place));
  write_file(dir + "/after.kitty", kitty.paint(m->vga(), vpc::ImagePlacement{}));
  return 0;
}
