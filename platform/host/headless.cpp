// The headless host: virtual time, scripted input, captured output, real children.
#include "platform/host/headless.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/host/child.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/png.h"

namespace vpc {
namespace {
// Plays a script against the machine in virtual time: service() moves now_us_ straight to the end
// of a wait or to the next timed action, without sleeping. Timed actions sit in timed_ in time
// order, while queued keys are handed over one by one as the program reads the keyboard. Once both
// are used up, a wait of an hour or more, or too long an idle stretch, throws ScriptEnded. Printed
// bytes, tones, frames and children are recorded for later inspection, and the free functions at
// the end read the screen back as characters, text or a PNG.
constexpr uint64_t kLongWaitUs = 3600ull * 1000000;
}

void HeadlessHost::key(uint16_t key_word) { queued_keys_.push_back(key_word); }

void HeadlessHost::keys(std::initializer_list<uint16_t> key_words) {
  for (auto k : key_words) key(k);
}

void HeadlessHost::type(const std::string& cp437_text) {
  for (char c : cp437_text) key(key_word_for_char(static_cast<uint8_t>(c)));
}

void HeadlessHost::at(uint64_t ms, std::function<void(Machine&)> action) {
  Timed t{ms * 1000, std::move(action)};
  // upper_bound places a new action after those with the same time, so actions for one millisecond
  // run in the order they were added.
  auto it = std::upper_bound(timed_.begin(), timed_.end(), t.us, [](uint64_t us, const Timed& e) { return us < e.us; });
  timed_.insert(it, std::move(t));
}

void HeadlessHost::key_at(uint64_t ms, uint16_t key_word) {
  at(ms, [key_word](Machine& m) { m.push_key(key_word); });
}

void HeadlessHost::mouse_at(uint64_t ms, uint16_t buttons, int x, int y) {
  at(ms, [=](Machine& m) { m.queue_mouse({buttons, x, y}); });
}

void HeadlessHost::printer_fault_at(size_t nth_byte, uint8_t status) { faults_.emplace_back(nth_byte, status); }

std::optional<uint64_t> HeadlessHost::next_event_us() const {
  if (timed_.empty()) return std::nullopt;
  return timed_.front().us;
}

void HeadlessHost::deliver_due(Machine& m) {
  while (!timed_.empty() && timed_.front().us <= now_us_) {
    // The action is taken out of the list before it runs, so it may itself schedule more through
    // at() without disturbing this loop.
    auto action = std::move(timed_.front().action);
    timed_.erase(timed_.begin());
    last_event_us_ = now_us_;
    action(m);
  }
}

void HeadlessHost::service(Machine& m, uint64_t wait_until_us) {
  deliver_due(m);
  if (wait_until_us <= now_us_) return;
  const auto next = next_event_us();
  const bool script_done = !next && queued_keys_.empty();
  // Idle time counts from the last delivered action or queued key: with a limit of 5000 ms and the
  // last event at 2 s, the first wait after 7 s ends the script.
  if (script_done && (wait_until_us - now_us_ >= kLongWaitUs || now_us_ - last_event_us_ > idle_limit_ms * 1000))
    throw ScriptEnded();
  uint64_t target = wait_until_us;
  // Stops at the next action so that it runs at its own time: a wait from 0 to 50000 with an
  // action at 20000 returns at 20000, short of the requested time. The max keeps the clock from
  // running backwards.
  if (next && *next < target) target = std::max(*next, now_us_);
  now_us_ = target;
  deliver_due(m);
}

void HeadlessHost::present(Machine&) { ++frames; }

void HeadlessHost::keyboard_read(Machine& m) {
  deliver_due(m);
  // A queued key goes in only when the machine has none waiting, so keys pushed by timed actions
  // are read first.
  if (queued_keys_.empty() || m.key_waiting()) return;
  m.push_key(queued_keys_.front());
  queued_keys_.pop_front();
  last_event_us_ = now_us_;
}

uint8_t HeadlessHost::printer_write(int port, uint8_t byte) {
  if (port != 0 || !printer_connected) return printer_status::kTimeOut;
  // Counts from 1 and includes the byte now offered. A refused byte is not added to printed, so a
  // retry has the same number and meets the same fault.
  const size_t n = printed.size() + 1;
  for (const auto& [nth, status] : faults_)
    if (nth == n) return status;
  printed += static_cast<char>(byte);
  return printer_status::kReady;
}

uint8_t HeadlessHost::printer_status(int port) {
  if (port != 0 || !printer_connected) return printer_status::kTimeOut;
  return printer_status::kReady;
}

void HeadlessHost::tone(unsigned hz, unsigned ms) { tones.emplace_back(hz, ms); }

int HeadlessHost::run_child(Machine& m, const ChildRun& run) {
  children.push_back(run);
  ChildOutputDecoder decoder;
  const int status = run_child_with_pipe(run, [&](std::string_view bytes) { m.teletype(decoder.feed(bytes)); });
  // Bytes of a sequence cut off by the child's end still reach the screen.
  m.teletype(decoder.flush());
  return status;
}

void HeadlessHost::replace_process(Machine&, const ChildRun& run) { replaced_by = run; }

// ---- screen capture ----

namespace {
uint32_t cell_address(Machine& m, int row, int col, uint16_t& seg) {
  seg = m.text_segment();
  // Rows and columns count from 1 and a cell takes two bytes, character then attribute: at 80
  // columns, row 2, column 3 lies (80 + 2) * 2 = 164 bytes past the regen start.
  return m.peekw(bda::kSegment, bda::kRegenStart) + static_cast<uint32_t>(((row - 1) * m.text_columns() + (col - 1)) * 2);
}
}  // namespace

uint8_t screen_char(Machine& m, int row, int col) {
  if (m.graphics_mode()) return m.vga().text_cell(row - 1, col - 1).ch;
  uint16_t seg;
  const uint32_t off = cell_address(m, row, col, seg);
  return m.peek(seg, off);
}

uint8_t screen_attr(Machine& m, int row, int col) {
  if (m.graphics_mode()) return m.vga().text_cell(row - 1, col - 1).colour;
  uint16_t seg;
  const uint32_t off = cell_address(m, row, col, seg);
  return m.peek(seg, off + 1);
}

std::string screen_row_text(Machine& m, int row) {
  std::string out;
  for (int c = 1; c <= m.text_columns(); ++c) {
    if (m.graphics_mode()) {
      const auto& cell = m.vga().text_cell(row - 1, c - 1);
      // Cells without a character become blanks, so the string index stays equal to the column
      // minus 1.
      out += cell.present ? static_cast<char>(cell.ch) : ' ';
    } else {
      out += static_cast<char>(screen_char(m, row, c));
    }
  }
  return out;
}

std::string screen_dump(Machine& m) {
  std::string out;
  const int rows = m.graphics_mode() ? Vga12::kRows : m.text_rows();
  for (int r = 1; r <= rows; ++r) {
    std::string line;
    for (char c : screen_row_text(m, r)) line += cp437_glyph_utf8(static_cast<uint8_t>(c));
    out += line + "\n";
  }
  return out;
}

bool save_screen_png(Machine& m, const std::string& path) {
  if (m.graphics_mode()) return save_png(m.vga(), path);
  // Text modes: each cell's background, then its character's pixels in the foreground.
  auto picture = std::make_unique<Vga12>();
  const bool bright_backgrounds = !m.blink_enabled();
  for (int r = 1; r <= std::min(m.text_rows(), Vga12::kRows); ++r) {
    for (int c = 1; c <= std::min(m.text_columns(), Vga12::kCols); ++c) {
      const uint8_t attr = screen_attr(m, r, c);
      const uint8_t fg = attr & 0x0F;
      // With blinking on, bit 7 is the blink flag and not part of the colour: attribute 9F gives
      // background 1, or 9 with blinking off.
      const uint8_t bg = bright_backgrounds ? attr >> 4 : (attr >> 4) & 7;
      picture->fill_rect((c - 1) * 8, (r - 1) * 16, c * 8 - 1, r * 16 - 1, bg);
      // The cell already holds bg, so XORing fg ^ bg onto it yields fg: for bg 1 and fg 15 the
      // value is 14, and 1 ^ 14 is 15.
      picture->draw_char(r - 1, c - 1, screen_char(m, r, c), static_cast<uint8_t>(fg ^ bg), true);
    }
  }
  // The picture is as tall as the text screen's cells: 400 pixels for 25 rows.
  return save_png(*picture, path, std::min(m.text_rows(), Vga12::kRows) * 16);
}

}  // namespace vpc
