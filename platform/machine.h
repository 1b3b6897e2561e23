// The virtual PC: memory with the BIOS data area and video memory, the BIOS services the
// programs call (video, keyboard, printer, equipment), the mouse driver, clock and speaker.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"
#include "platform/printer_status.h"
#include "platform/vga12.h"

namespace vpc {

// Registers of a software-interrupt call; 8-bit halves through the accessors.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
};

// Well-known places of the BIOS data area (segment 0x40) and of video memory.
namespace bda {
constexpr uint16_t kSegment = 0x40;
constexpr uint16_t kEquipment = 0x10;     // word
constexpr uint16_t kShiftFlags = 0x17;    // byte; bit 7 = Insert
constexpr uint16_t kKbdHead = 0x1A;       // word, offset in segment 0x40
constexpr uint16_t kKbdTail = 0x1C;       // word
constexpr uint16_t kKbdBuffer = 0x1E;     // 16 key words
constexpr uint16_t kVideoMode = 0x49;     // byte
constexpr uint16_t kColumns = 0x4A;       // word
constexpr uint16_t kRegenSize = 0x4C;     // word
constexpr uint16_t kRegenStart = 0x4E;    // word
constexpr uint16_t kCursorPos = 0x50;     // 8 words: column low, row high
constexpr uint16_t kCursorShape = 0x60;   // word: end line low, start line high
constexpr uint16_t kActivePage = 0x62;    // byte
constexpr uint16_t kRows = 0x84;          // byte: rows - 1
constexpr uint16_t kVideoControl = 0x65;  // byte: bit 5 = blink enabled
constexpr uint16_t kKbdStart = 0x80;      // word
constexpr uint16_t kKbdEnd = 0x82;        // word
}  // namespace bda
constexpr uint16_t kColourTextSegment = 0xB800;
constexpr uint16_t kMonoTextSegment = 0xB000;
constexpr uint32_t kVideoSegmentSize = 0x8000;

// What the video BIOS answers when asked which adapter it drives.
enum class Adapter { MDA, CGA, EGA, VGA };

struct MachineConfig {
  Adapter adapter = Adapter::VGA;
  uint8_t vga_display_code = 0x08;  // active display code of function 0x1A (0x08 = VGA colour)
  int equipment_video_bits = -1;    // bits 4-5 of the equipment word; -1 = as the adapter has
  bool mouse_installed = true;
  int mouse_buttons = 2;
  DosConfig dos;                    // drives, environment, program path, arguments
};

// The mouse driver: functions 0 to 4, fed by the host with reports of the real pointer.
struct MouseReport {
  uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  int x = 0, y = 0;      // driver units
  uint64_t at_us = 0;    // when it arrived (set by the machine)
};

class Machine {
 public:
  Machine(Host& host, MachineConfig config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Host& host() { return host_; }
  const MachineConfig& config() const { return config_; }
  Dos& dos() { return *dos_; }
  Vga12& vga() { return vga_; }
  const Vga12& vga() const { return vga_; }

  // Memory, by segment and offset. Reads and writes outside RAM, outside the 32 KiB of a video
  // segment or in the ROM area are dropped (reads give 0xFF), never undefined behaviour.
  uint8_t peek(uint16_t seg, uint32_t off) const;
  uint16_t peekw(uint16_t seg, uint32_t off) const;
  void poke(uint16_t seg, uint32_t off, uint8_t value);
  void pokew(uint16_t seg, uint32_t off, uint16_t value);
  // Cells of one attribute, `chars` from `off` on: the same as a pokew of each (attribute high,
  // character low), what lies past the segment dropped, in one pass.
  void write_cells(uint16_t seg, uint32_t off, std::string_view chars, uint8_t attr);
  // `cells` cells from `from` to `to` in segment `seg`, as a pokew of each cell's word read at
  // `from` (the source read before anything is written, so the ranges may overlap).
  void copy_cells(uint16_t seg, uint32_t from, uint32_t to, size_t cells);
  // `rows` runs of `cells` cells, run i from `from + i * stride` to `to + i * stride`, in the
  // order a copy_cells of each would take (upwards when `to` lies below `from`, else downwards),
  // so that a window of rows moves by whole rows in one call. Runs that stand as they were
  // already are no change.
  void copy_cell_rows(uint16_t seg, uint32_t from, uint32_t to, uint32_t stride, int rows, size_t cells);

  // BIOS services.
  void int10(Regs& r);   // video: 00 mode, 01 cursor shape, 02/03 cursor, 05 page, 06 scroll,
                         // 09 write char, 0E teletype, 0F state, 10 palette/blink, 12, 1A
  void int16(Regs& r);   // keyboard: 00 read (waits), 01 peek (ZF in `zero_flag`), 02 shift flags
  void int17(Regs& r);   // printer: 00 print AL on port DX, 01 init, 02 status; AH = status
  uint16_t int11();      // equipment word
  void int33(Regs& r);   // mouse driver functions 0 to 4
  bool zero_flag = false;  // ZF after int16 function 01: set when no key waits

  // Video BIOS write string (function 13h, AL = 0): one attribute, the cursor does not move.
  // In graphics mode bit 7 of the attribute combines the character's pixels by exclusive-or.
  void write_string(uint8_t page, uint8_t attr, int row0, int col0, const std::string& text);
  // BIOS teletype of a whole text in the current mode (CR, LF, BS, BEL, TAB, scrolling);
  // used for the output of child programs.
  void teletype(const std::string& text);

  // Video state derived from the BIOS data area.
  uint8_t video_mode() const { return peek(bda::kSegment, bda::kVideoMode); }
  bool graphics_mode() const { return video_mode() == 0x12; }
  int text_rows() const { return peek(bda::kSegment, bda::kRows) + 1; }
  int text_columns() const { return peekw(bda::kSegment, bda::kColumns); }
  // The text segment of the current mode: 0xB000 in mode 7, 0xB800 otherwise.
  uint16_t text_segment() const;
  bool blink_enabled() const { return (peek(bda::kSegment, bda::kVideoControl) & 0x20) != 0; }
  // Cursor of the active page, 0-based, and whether it is shown (shape start bit 5 clear).
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const;
  void set_cursor(int row0, int col0);
  // Scrolls text rows [top, bottom] up by `lines` (0 = clear) with blanks in `attr` (text mode)
  // or colour 0 (graphics mode).
  void scroll_up(int top, int bottom, int lines, uint8_t attr);

  // Keyboard ring (the keyboard interrupt's side): appends a key word at the tail; a full ring
  // drops the key, as the BIOS does. Returns false when dropped.
  bool push_key(uint16_t key_word);
  bool key_waiting() const;

  // Mouse driver state (the host's side): queues a report of the real pointer; function 3
  // applies queued reports only up to and including the next change of a button, so a press
  // and its release arriving together are both seen. Reports made while the program was not
  // looking at the mouse (older than a second, or queued before the program took a key from
  // the keyboard, as a dialog waiting for a key does) are merged, as a real driver would have
  // them.
  void queue_mouse(const MouseReport& report);
  bool mouse_pointer_shown() const { return mouse_.installed && mouse_.visible >= 0; }
  int mouse_x() const { return mouse_.x; }
  int mouse_y() const { return mouse_.y; }
  uint16_t mouse_buttons() const { return mouse_.buttons; }

  // Clock, pauses, timer and speaker.
  uint64_t now_us() { return host_.now_us(); }
  void pause(double seconds);                // shows the screen, then waits; input still arrives
  void start_timer(uint64_t period_us);      // the one-second timer of polling loops
  int timer_ticks();                         // ticks due since the last call (0 when none)
  void stop_timer();
  void tone(unsigned hz, unsigned ms);

  // Gives the host a chance to show the screen and deliver input. `idle` tells that the caller
  // found nothing new and may be paused briefly (never past the next timer tick).
  void poll_host(bool idle);

  // Free conventional memory in bytes, as a DOS program would see it.
  uint32_t free_memory() const;

  // Counts the changes made to video memory, the video state and the graphics screen (which
  // counts its own), so that hosts can tell a program that spins without doing anything from
  // one that works.
  uint64_t video_changes() const { return video_changes_ + vga_.changes(); }
  // The colour the BIOS teletype uses in graphics mode (15 after the mode switch).
  void set_teletype_colour(uint8_t colour) { teletype_colour_ = colour; }

 private:
  struct MouseState {
    bool installed = false;
    int visible = -1;  // the driver's pointer counter: shown when 0
    uint16_t buttons = 0;
    int x = 0, y = 0;
    int max_x = 639, max_y = 199;
    std::deque<MouseReport> pending;
    size_t stale = 0;  // how many reports at the front of `pending` came before the last key taken
  };

  void set_mode(uint8_t mode);
  void teletype_char(uint8_t ch, uint8_t colour);
  uint16_t read_key_blocking();
  void apply_mouse_reports();

  Host& host_;
  MachineConfig config_;
  // 1 MiB from calloc: zero pages the kernel hands out, so building a machine touches only the
  // memory the programs use.
  struct FreeRam {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], FreeRam> ram_;
  Vga12 vga_;
  std::unique_ptr<Dos> dos_;
  MouseState mouse_;
  uint64_t timer_period_us_ = 0;
  uint64_t timer_next_us_ = 0;
  uint64_t video_changes_ = 0;  // text memory and video state; the framebuffer counts its own
  uint64_t last_poll_changes_ = 0;
  int idle_streak_ = 0;  // idle polls in a row
  uint8_t teletype_colour_ = 15;
};

}  // namespace vpc
