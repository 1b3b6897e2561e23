// Terminal input decoder: xterm, VT220, SS3, Linux console and rxvt key sequences, UTF-8 text
// and SGR / X10 mouse reports, turned into BIOS key words and mouse events.
#include "platform/host/key_decoder.h"

#include <array>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace vpc {
namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint16_t key_esc = 0x011B;
constexpr uint16_t key_enter = 0x1C0D;

uint8_t letter_scan(uint8_t letter) { return static_cast<uint8_t>(key_word_for_char(letter | 0x20) >> 8); }
bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The key word of a single byte below 0x80 that is not ESC.
uint16_t single_byte_key(uint8_t c) {
  switch (c) {
    case 0x00: return 0x0300;                 // Ctrl+@
    case 0x08: return 0x0E7F;                 // Ctrl+Backspace
    case 0x09: return 0x0F09;                 // Tab
    case 0x0A: case 0x0D: return key_enter;   // LF (Ctrl+J) and CR
    case 0x1C: return 0x2B1C;                 // Ctrl+backslash
    case 0x1D: return 0x1B1D;                 // Ctrl+]
    case 0x1E: return 0x071E;                 // Ctrl+^
    case 0x1F: return 0x0C1F;                 // Ctrl+_
    case 0x7F: return 0x0E08;                 // Backspace
    default: break;
  }
  if (c <= 0x1A) return static_cast<uint16_t>(letter_scan(c + 0x40) << 8 | c);
  return ascii_key_word(c);
}

// Keys that terminals send as sequences, and their words with each modifier.
enum class Named { home, up, pgup, left, right, end, down, pgdn, ins, del, f1 };
struct Words { uint16_t plain, shift, ctrl, alt; };
constexpr std::array<Words, 10> cursor_words = {{
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
}};

// Modifier bits as terminals count them: parameter m = 1 + bits.
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_meta = 8;

uint16_t pick(const Words& w, int mods) {
  if (mods & (mod_alt | mod_meta)) return w.alt;
  if (mods & mod_ctrl) return w.ctrl;
  if (mods & mod_shift) return w.shift;
  return w.plain;
}

uint16_t cursor_key(Named k, int mods) { return pick(cursor_words[static_cast<int>(k)], mods); }

// Function key n (1..12) with modifiers.
uint16_t function_key(int n, int mods) {
  Words w;
  if (n <= 10) {
    int i = n - 1;
    w = {static_cast<uint16_t>((0x3B + i) << 8), static_cast<uint16_t>((0x54 + i) << 8),
         static_cast<uint16_t>((0x5E + i) << 8), static_cast<uint16_t>((0x68 + i) << 8)};
  } else {
    int i = n - 11;
    w = {static_cast<uint16_t>((0x85 + i) << 8), static_cast<uint16_t>((0x87 + i) << 8),
         static_cast<uint16_t>((0x89 + i) << 8), static_cast<uint16_t>((0x8B + i) << 8)};
  }
  return pick(w, mods);
}

// Modifier bits from a parameter m (1 + bits); 0 for absent or out-of-range values.
int mods_from_param(int m) { return (m >= 2 && m <= 16) ? m - 1 : 0; }

// Parameters of a sequence: numbers separated by ';' (empty = absent = -1). False when the
// text holds anything else.
bool parse_params(std::string_view text, std::vector<int>& out) {
  out.assign(1, -1);
  for (char ch : text) {
    if (ch == ';') {
      if (out.size() >= 16) return false;
      out.push_back(-1);
    } else if (ch >= '0' && ch <= '9') {
      int& v = out.back();
      v = v < 0 ? 0 : v;
      if (v < 100000) v = v * 10 + (ch - '0');
    } else {
      return false;
    }
  }
  return true;
}

// The key of a final byte that names a cursor or function key by itself (CSI 1;m X, SS3 X).
std::optional<uint16_t> letter_key(char final_byte, int mods) {
  switch (final_byte) {
    case 'A': return cursor_key(Named::up, mods);
    case 'B': return cursor_key(Named::down, mods);
    case 'C': return cursor_key(Named::right, mods);
    case 'D': return cursor_key(Named::left, mods);
    case 'H': return cursor_key(Named::home, mods);
    case 'F': return cursor_key(Named::end, mods);
    case 'P': return function_key(1, mods);
    case 'Q': return function_key(2, mods);
    case 'R': return function_key(3, mods);
    case 'S': return function_key(4, mods);
    default: return std::nullopt;
  }
}

// The key of CSI n ~ (VT220 and rxvt numbering; on rxvt and the Linux console 25..34 are
// Shift+F3..F10, 23 and 24 stay F11 and F12).
std::optional<uint16_t> tilde_key(int n, int mods) {
  switch (n) {
    case 1: case 7: return cursor_key(Named::home, mods);
    case 2: return cursor_key(Named::ins, mods);
    case 3: return cursor_key(Named::del, mods);
    case 4: case 8: return cursor_key(Named::end, mods);
    case 5: return cursor_key(Named::pgup, mods);
    case 6: return cursor_key(Named::pgdn, mods);
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11, mods);
    case 23: case 24: return function_key(n - 12, mods);
    case 25: case 26: return function_key(n - 22, mods | mod_shift);
    case 28: case 29: return function_key(n - 23, mods | mod_shift);
    case 31: case 32: case 33: case 34: return function_key(n - 24, mods | mod_shift);
    default: return std::nullopt;
  }
}

void emit_key(std::vector<InputEvent>& out, uint16_t word) {
  InputEvent e;
  e.type = InputEvent::Type::key;
  e.key = word;
  out.push_back(e);
}

}  // namespace

uint16_t ascii_key_word(uint8_t c) {
  if (c < 0x20 || c > 0x7E) return 0;
  return key_word_for_char(c);
}

std::vector<InputEvent> KeyDecoder::feed(std::string_view bytes, int64_t now_ms) {
  std::vector<InputEvent> out;
  feed(bytes, now_ms, out);
  return out;
}

std::vector<InputEvent> KeyDecoder::tick(int64_t now_ms) {
  std::vector<InputEvent> out;
  tick(now_ms, out);
  return out;
}

void KeyDecoder::feed(std::string_view bytes, int64_t now_ms, std::vector<InputEvent>& out) {
  // Bytes that arrive after the deadline follow a pause: what was held stands alone.
  tick(now_ms, out);
  for (char ch : bytes) push(static_cast<uint8_t>(ch), now_ms, out);
}

std::optional<int64_t> KeyDecoder::deadline() const {
  if (pending_.empty() && !skipping_) return std::nullopt;
  bool lone_esc = pending_.size() == 1 && static_cast<uint8_t>(pending_[0]) == esc;
  return last_byte_ms_ + (lone_esc ? esc_delay_ms : partial_timeout_ms);
}

void KeyDecoder::tick(int64_t now_ms, std::vector<InputEvent>& out) {
  auto due = deadline();
  if (!due || now_ms < *due) return;
  if (pending_ == "\x1b") {
    emit_key(out, key_esc);
  } else if (pending_ == "\x1b[") {
    emit_key(out, 0x1A00);  // Alt+[
  } else if (pending_ == "\x1bO") {
    emit_key(out, static_cast<uint16_t>(letter_scan('O') << 8));  // Alt+O
  }
  // Any other unfinished sequence or over-long one is dropped.
  pending_.clear();
  skipping_ = false;
}

void KeyDecoder::consume(size_t n) { pending_.erase(0, n); }

void KeyDecoder::push(uint8_t byte, int64_t now_ms, std::vector<InputEvent>& out) {
  last_byte_ms_ = now_ms;
  if (skipping_) {
    // The rest of an over-long sequence runs up to its final byte; a control byte or ESC
    // ends it too and is decoded afresh.
    if (byte >= 0x20 && byte < 0x40) return;
    if (byte >= 0x40 && byte <= 0x7E) {
      skipping_ = false;
      return;
    }
    skipping_ = false;
  }
  pending_.push_back(static_cast<char>(byte));
  while (!pending_.empty()) {
    if (parse(out) == Step::incomplete) {
      if (pending_.size() >= max_pending) {
        pending_.clear();
        skipping_ = true;
      }
      return;
    }
  }
}

KeyDecoder::Step KeyDecoder::parse(std::vector<InputEvent>& out) {
  uint8_t b0 = static_cast<uint8_t>(pending_[0]);
  if (b0 == esc) {
    if (pending_.size() < 2) return Step::incomplete;
    uint8_t b1 = static_cast<uint8_t>(pending_[1]);
    if (b1 == '[') return parse_csi(out);
    if (b1 == 'O') return parse_ss3(out);
    if (is_letter(b1)) {
      emit_key(out, static_cast<uint16_t>(letter_scan(b1) << 8));  // Alt+letter
      consume(2);
      return Step::done;
    }
    // ESC before a byte that starts no sequence: Esc, then that byte as itself.
    emit_key(out, key_esc);
    consume(1);
    return Step::done;
  }
  if (b0 < 0x80) {
    emit_key(out, single_byte_key(b0));
    consume(1);
    return Step::done;
  }
  if (b0 >= 0xC2 && b0 <= 0xF4) return parse_utf8(out);
  consume(1);  // a byte that cannot start UTF-8
  return Step::done;
}

KeyDecoder::Step KeyDecoder::parse_utf8(std::vector<InputEvent>& out) {
  uint8_t b0 = static_cast<uint8_t>(pending_[0]);
  size_t len = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  for (size_t i = 1; i < pending_.size() && i < len; ++i) {
    uint8_t b = static_cast<uint8_t>(pending_[i]);
    if ((b & 0xC0) != 0x80) {
      consume(i);  // cut short: drop it, decode the byte that broke it afresh
      return Step::done;
    }
  }
  if (pending_.size() < len) return Step::incomplete;
  if (auto decoded = decode_utf8(std::string_view(pending_).substr(0, len))) {
    // Characters whose code-page byte is a control code (the glyphs of 0x01..0x1F and 0x7F)
    // are dropped: typed as keys they would read as Ctrl keys or Esc.
    auto byte = cp437_from_unicode(decoded->first);
    if (byte && *byte >= 0x80) emit_key(out, *byte);
  }
  consume(len);
  return Step::done;
}

KeyDecoder::Step KeyDecoder::parse_csi(std::vector<InputEvent>& out) {
  const size_t n = pending_.size();
  if (n < 3) return Step::incomplete;
  uint8_t c2 = static_cast<uint8_t>(pending_[2]);
  if (c2 == '[') {  // Linux console F1..F5: CSI [ A..E
    if (n < 4) return Step::incomplete;
    uint8_t c3 = static_cast<uint8_t>(pending_[3]);
    if (c3 < 0x20 || c3 > 0x7E) {
      consume(3);
      return Step::done;
    }
    if (c3 >= 'A' && c3 <= 'E') emit_key(out, function_key(c3 - 'A' + 1, 0));
    consume(4);
    return Step::done;
  }
  if (c2 == 'M') {  // X10 mouse report: CSI M, then button, column and row, each + 32
    if (n < 6) return Step::incomplete;
    mouse_report(static_cast<uint8_t>(pending_[3]) - 32, static_cast<uint8_t>(pending_[4]) - 32,
                 static_cast<uint8_t>(pending_[5]) - 32, false, false, out);
    consume(6);
    return Step::done;
  }
  // Parameter bytes 0x30..0x3F, intermediates 0x20..0x2F, a final byte 0x40..0x7E.
  size_t i = 2;
  bool intermediates = false;
  char final_byte = 0;
  for (; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(pending_[i]);
    if (b >= 0x30 && b <= 0x3F && !intermediates) continue;
    if (b == '$' && !intermediates && i > 2) {  // rxvt: CSI n $ is Shift+key
      final_byte = '$';
      break;
    }
    if (b >= 0x20 && b <= 0x2F) {
      intermediates = true;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) {
      final_byte = static_cast<char>(b);
      break;
    }
    consume(i);  // malformed: swallow what came so far, decode this byte afresh
    return Step::done;
  }
  if (i == n) return Step::incomplete;
  std::string_view params = std::string_view(pending_).substr(2, i - 2);
  std::vector<int> p;

  if (!params.empty() && params[0] == '<' && (final_byte == 'M' || final_byte == 'm') &&
      !intermediates) {  // SGR mouse report: CSI < b ; x ; y M (press, motion) / m (release)
    if (parse_params(params.substr(1), p) && p.size() == 3 && p[0] >= 0 && p[1] >= 1 &&
        p[2] >= 1)
      mouse_report(p[0], p[1], p[2], true, final_byte == 'm', out);
    consume(i + 1);
    return Step::done;
  }
  std::optional<uint16_t> key;
  if (!intermediates && parse_params(params, p)) {
    int first = p[0];
    int mods = p.size() > 1 ? mods_from_param(p[1]) : 0;
    switch (final_byte) {
      case '~': if (first >= 0) key = tilde_key(first, mods); break;
      case '$': if (first >= 0) key = tilde_key(first, mod_shift); break;
      case '^': if (first >= 0) key = tilde_key(first, mod_ctrl); break;
      case '@': if (first >= 0) key = tilde_key(first, mod_ctrl | mod_shift); break;
      case 'Z': if (p.size() == 1 && first <= 1) key = 0x0F00; break;  // Shift+Tab
      case 'a': case 'b': case 'c': case 'd': {  // rxvt Shift+cursor keys
        static constexpr char up_down_right_left[] = "ABCD";
        if (p.size() == 1 && first < 0)
          key = letter_key(up_down_right_left[final_byte - 'a'], mod_shift);
        break;
      }
      default:
        // CSI X and CSI 1;m X; a lone other count (CSI 2D) is a cursor movement, not a key.
        if (first <= 1 && p.size() <= 2) key = letter_key(final_byte, mods);
        break;
    }
  }
  if (key) emit_key(out, *key);
  consume(i + 1);
  return Step::done;
}

KeyDecoder::Step KeyDecoder::parse_ss3(std::vector<InputEvent>& out) {
  const size_t n = pending_.size();
  size_t i = 2;
  for (; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(pending_[i]);
    if ((b >= '0' && b <= '9') || b == ';') continue;
    if (b >= 0x40 && b <= 0x7E) break;
    consume(i);
    return Step::done;
  }
  if (i == n) return Step::incomplete;
  char final_byte = pending_[i];
  std::vector<int> p;
  int mods = 0;
  if (parse_params(std::string_view(pending_).substr(2, i - 2), p)) mods = mods_from_param(p.back());
  std::optional<uint16_t> key;
  switch (final_byte) {
    case 'a': key = cursor_key(Named::up, mod_ctrl); break;     // rxvt Ctrl+cursor keys
    case 'b': key = cursor_key(Named::down, mod_ctrl); break;
    case 'c': key = cursor_key(Named::right, mod_ctrl); break;
    case 'd': key = cursor_key(Named::left, mod_ctrl); break;
    case 'M': key = key_enter; break;                             // keypad Enter
    case 'X': key = ascii_key_word('='); break;                   // keypad =
    default:
      if (final_byte >= 'j' && final_byte <= 'y') {               // application keypad
        key = ascii_key_word(static_cast<uint8_t>("*+,-./0123456789"[final_byte - 'j']));
      } else {
        key = letter_key(final_byte, mods);
      }
      break;
  }
  if (key) emit_key(out, *key);
  consume(i + 1);
  return Step::done;
}

void KeyDecoder::mouse_report(int code, int x, int y, bool sgr, bool sgr_release,
                              std::vector<InputEvent>& out) {
  if (x < 1 || y < 1) return;
  InputEvent e;
  e.type = InputEvent::Type::mouse;
  e.mouse.column = x > 9999 ? 9999 : x;
  e.mouse.row = y > 9999 ? 9999 : y;
  static constexpr uint8_t bit[4] = {mouse_left, mouse_middle, mouse_right, 0};
  int low = code & 3;
  if (code & 64) {
    if (low >= 2) return;  // horizontal wheel: not a mouse driver event
    e.mouse.kind = MouseEvent::Kind::wheel;
    e.mouse.wheel = low == 0 ? -1 : 1;
  } else if (code & 128) {
    e.mouse.kind = MouseEvent::Kind::motion;  // extra buttons: only the position counts
  } else if (code & 32) {
    // Motion names one held button, or none: keeps the held state true to the terminal.
    e.mouse.kind = MouseEvent::Kind::motion;
    if (low == 3) held_ = 0; else held_ |= bit[low];
  } else if (sgr) {
    if (sgr_release) {
      e.mouse.kind = MouseEvent::Kind::release;
      held_ = low == 3 ? 0 : held_ & ~bit[low];
    } else if (low == 3) {
      e.mouse.kind = MouseEvent::Kind::motion;
    } else {
      e.mouse.kind = MouseEvent::Kind::press;
      held_ |= bit[low];
    }
  } else if (low == 3) {  // X10 release names no button: every held one goes up
    e.mouse.kind = MouseEvent::Kind::release;
    held_ = 0;
  } else {
    e.mouse.kind = MouseEvent::Kind::press;
    held_ |= bit[low];
  }
  e.mouse.buttons = held_;
  out.push_back(e);
}

}  // namespace vpc
