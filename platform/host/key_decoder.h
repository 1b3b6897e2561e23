// Terminal input decoder: a pure state machine that turns the bytes a terminal sends (keys,
// escape sequences, UTF-8 text, xterm mouse reports) into BIOS key words and mouse events.
#pragma once
#include "platform/host/host_only.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

// Mouse button bits as the mouse driver reports them.
inline constexpr uint8_t mouse_left = 1;
inline constexpr uint8_t mouse_right = 2;
inline constexpr uint8_t mouse_middle = 4;

struct MouseEvent {
  enum class Kind { press, release, motion, wheel };
  Kind kind = Kind::motion;
  int column = 1;        // 1-based cell column of the pointer
  int row = 1;           // 1-based cell row of the pointer
  uint8_t buttons = 0;   // mouse_left | mouse_right | mouse_middle held after this event
  int wheel = 0;         // -1 wheel up, +1 wheel down (kind wheel only)
};

struct InputEvent {
  enum class Type { key, mouse };
  Type type = Type::key;
  uint16_t key = 0;      // BIOS key word, scan code << 8 | character (type key)
  MouseEvent mouse;      // type mouse
};

// Feed it every byte read from the terminal together with the time of the read (any
// monotonic millisecond clock); it never reads a clock itself. A lone Esc, or a sequence cut
// short, is held until its deadline: call tick() when deadline() has passed (a later feed
// does the same). Unknown or malformed sequences are swallowed whole; no sequence grows the
// pending buffer beyond max_pending bytes.
class KeyDecoder {
 public:
  // A lone ESC becomes the Esc key when nothing follows within this time.
  static constexpr int64_t esc_delay_ms = 20;
  // ESC [ and ESC O with nothing after them become Alt+[ and Alt+O after this time; a longer
  // sequence cut short is dropped then.
  static constexpr int64_t partial_timeout_ms = 100;
  static constexpr size_t max_pending = 48;

  // Decodes `bytes` read at time `now_ms`; appends the resulting events to `out`.
  void feed(std::string_view bytes, int64_t now_ms, std::vector<InputEvent>& out);
  std::vector<InputEvent> feed(std::string_view bytes, int64_t now_ms);
  // Resolves a held Esc or partial sequence whose deadline has passed.
  void tick(int64_t now_ms, std::vector<InputEvent>& out);
  std::vector<InputEvent> tick(int64_t now_ms);
  // When held bytes need a tick(): the time of the deadline; nothing when none are held.
  std::optional<int64_t> deadline() const;

  size_t pending_bytes() const { return pending_.size(); }
  uint8_t held_buttons() const { return held_; }

 private:
  enum class Step { incomplete, done };
  void push(uint8_t byte, int64_t now_ms, std::vector<InputEvent>& out);
  Step parse(std::vector<InputEvent>& out);
  Step parse_csi(std::vector<InputEvent>& out);
  Step parse_ss3(std::vector<InputEvent>& out);
  Step parse_utf8(std::vector<InputEvent>& out);
  void mouse_report(int code, int x, int y, bool sgr, bool sgr_release,
                    std::vector<InputEvent>& out);
  void consume(size_t n);

  std::string pending_;       // bytes of an unfinished sequence
  int64_t last_byte_ms_ = 0;  // when the last pending byte arrived
  bool skipping_ = false;     // dropping the rest of an over-long sequence
  uint8_t held_ = 0;          // mouse buttons held
};

// The BIOS key word for a printable ASCII character (0x20..0x7E) typed on a US keyboard;
// 0 for other bytes.
uint16_t ascii_key_word(uint8_t c);

}  // namespace vpc
