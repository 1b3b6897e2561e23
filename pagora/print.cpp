// Printing: the dialog with its buttons and hot letters, and the complete or marked text sent
// to LPT1 one byte at a time through the BIOS, its status checked after every byte.
#include "pagora/print.h"

#include "pagora/commands.h"
#include "pagora/layout.h"
#include "platform/printer_status.h"
#include "platform/runtime_error.h"
#include "uikit/screen.h"
#include "uikit/windows.h"

namespace pagora {

namespace {

constexpr uint8_t kBox = 0x70, kButton = 0x2E, kButtonShadow = 0x78, kHotLetter = 0x20;

// One byte through the BIOS print service on the first port; a failure status is a run-time
// error, which leads to the restart.
void print_byte(State& s, uint8_t byte) {
  vpc::Regs r;
  r.ax = byte;  // function 0: print the character in AL
  r.dx = 0;
  s.m.int17(r);
  const uint8_t status = r.ah();
  if (status & vpc::printer_status::kTimeOut) throw vpc::RuntimeError(vpc::err::kDeviceTimeout);
  if (status & vpc::printer_status::kIoError) throw vpc::RuntimeError(vpc::err::kDeviceFault);
  if (status & vpc::printer_status::kPaperOut) throw vpc::RuntimeError(vpc::err::kOutOfPaper);
}

void print_text(State& s, bool marked_only) {
  mouse_hide(s);
  for (int row : {11, 13, 14}) kit::printat(s.kit, row, 16, std::string(47, ' '), kBox);
  kit::printat(s.kit, 12, 31, "TEXT WIRD GEDRUCKT   ", kBox);
  for (int n = 1; n <= s.line_count; ++n) {
    if (marked_only && !is_marked(s, n)) continue;
    for (char c : printed_line(s.line_store[n])) print_byte(s, static_cast<uint8_t>(c));
    print_byte(s, 13);
    print_byte(s, 10);
  }
  kit::closewindow(s.kit);
  draw_legend(s);
  mouse_show(s);
  s.rt.sleep(0.5);
}

}  // namespace

std::string printed_line(std::string_view display_line) {
  std::string out(display_line);
  if (!out.empty() && out[0] == kMarkStart) {
    out[0] = ' ';
    out[out.size() - 1] = ' ';
  }
  return out;
}

void print_dialog(State& s) {
  kit::printat(s.kit, 24, 1, std::string(80, ' '), 0x00);
  kit::printline(s.kit, 25,
                 "  ^ESC^=Abbrechen             ^M^=Nur markierter Text            ^K^=Kompletter Text  ",
                 0x47, 0x4F);
  kit::openwindow(s.kit, 10, 15, 6, 50, kBox, 1, 2);
  kit::printat(s.kit, 11, 25, "Soll Text ausgedruckt werden ?", kBox);
  kit::printat(s.kit, 13, 17, "  bbrechen ", kButton);
  kit::printat(s.kit, 13, 28, "\xDC", kButtonShadow);
  kit::printat(s.kit, 13, 32, " Nur mark. Text ", kButton);
  kit::printat(s.kit, 13, 48, "\xDC", kButtonShadow);
  kit::printat(s.kit, 13, 52, "  omplett ", kButton);
  kit::printat(s.kit, 13, 62, "\xDC", kButtonShadow);
  kit::printat(s.kit, 14, 17,
               " " + std::string(11, '\xDF') + "    " + std::string(16, '\xDF') + "    " + std::string(10, '\xDF'),
               kButtonShadow);
  kit::printat(s.kit, 13, 18, "A", kHotLetter);
  kit::printat(s.kit, 13, 53, "K", kHotLetter);
  kit::printat(s.kit, 13, 37, "m", kHotLetter);
  if (s.mouse_present) {
    mouse_set_pos(s, 326, 110);
    mouse_show(s);
  }
  for (;;) {
    std::string k = s.rt.inkey();
    const MousePoll p = mouse_status(s);
    if (p.left && p.row == 13) {
      if (p.col >= 17 && p.col <= 27) k = "\x1B";
      if (p.col >= 32 && p.col <= 47) k = "m";
      if (p.col >= 52 && p.col <= 61) k = "k";
    }
    if (k == "\x1B" || k == "a" || k == "A") {
      mouse_hide(s);
      kit::closewindow(s.kit);
      draw_legend(s);
      mouse_show(s);
      s.rt.sleep(0.5);
      return;
    }
    if (k == "k" || k == "K") {
      print_text(s, false);
      return;
    }
    if (k == "m" || k == "M") {
      print_text(s, true);
      return;
    }
  }
}

}  // namespace pagora
