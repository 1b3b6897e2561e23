// The terminal host: the virtual PC shown on /dev/tty in raw mode on the alternate screen, keys
// and mouse from the terminal, children on a pseudo-terminal, LPT1 to its sink, the bell.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/host/ansi_writer.h"
#include "platform/host/child.h"
#include "platform/host/child_terminal.h"
#include "platform/host/clock.h"
#include "platform/host/key_decoder.h"
#include "platform/host/launch.h"
#include "platform/host/printer_sink.h"
#include "platform/host/terminal_caps.h"
#include "platform/host/terminal_charset.h"
#include "platform/host/terminal_frame.h"
#include "platform/host/terminal_pixels.h"
#include "platform/host/terminal_signals.h"
#include "platform/machine.h"
#include "platform/unique_fd.h"

namespace vpc {
namespace {

constexpr uint64_t kFrameIntervalUs = 1000000 / 60;
// While a child runs, the screen shows its output and the progress around it: 30 frames a
// second follow them well, and every frame costs the terminal a write and a wake-up.
constexpr uint64_t kChildFrameIntervalUs = 1000000 / 30;
constexpr uint64_t kChildPollUs = 50000;  // how often a child's end is checked without a pidfd
constexpr size_t kChildOutputPerPass = 64 * 1024;  // child output shown between two looks at the keys
constexpr size_t kChildFinalOutput = 1024 * 1024;  // what is still taken after the child ended
constexpr uint64_t kInputCheckUs = 1000;  // a busy program's polls read the terminal this often
constexpr int kProbeTimeoutMs = 300;  // how long start-up waits for the terminal's answers
constexpr uint64_t kAnswerRestUs = 200000;  // how long the rest of a split answer is awaited

// What decides whether the screen needs a new frame: video memory and palette changes, and the
// video state of the BIOS data area (mode, page, cursor, blinking), plus the mouse pointer.
struct ScreenSignature {
  uint64_t video_changes = ~0ull;
  uint16_t columns = 0, regen_start = 0, cursor = 0, cursor_shape = 0;
  uint8_t mode = 0, page = 0, control = 0, rows = 0;
  bool pointer = false;
  bool operator==(const ScreenSignature&) const = default;
};

ScreenSignature signature_of(const Machine& m) {
  ScreenSignature s;
  s.video_changes = m.video_changes();
  s.mode = m.peek(bda::kSegment, bda::kVideoMode);
  s.columns = m.peekw(bda::kSegment, bda::kColumns);
  s.regen_start = m.peekw(bda::kSegment, bda::kRegenStart);
  s.page = m.peek(bda::kSegment, bda::kActivePage);
  s.cursor = m.peekw(bda::kSegment, bda::kCursorPos + 2u * (s.page & 7));
  s.cursor_shape = m.peekw(bda::kSegment, bda::kCursorShape);
  s.control = m.peek(bda::kSegment, bda::kVideoControl);
  s.rows = m.peek(bda::kSegment, bda::kRows);
  s.pointer = m.mouse_pointer_shown();
  return s;
}

// The environment of a child on the pseudo-terminal: as given, with TERM=dumb.
std::vector<std::string> child_environment(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (const auto& e : env)
    if (e.rfind("TERM=", 0) != 0) out.push_back(e);
  out.emplace_back("TERM=dumb");
  return out;
}

class TerminalHost : public Host {
 public:
  // Without a VPC_LPT1 setting LPT1 goes to the print service's default destination.
  TerminalHost(int in_fd, int out_fd, Palette palette, const char* lpt1, std::optional<GraphicsKind> graphics)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        writer_(palette),
        printer_(lpt1 ? lpt1 : "", lpt1 == nullptr),
        graphics_override_(graphics) {}

  // Raw mode, alternate screen, autowrap off, the cursor hidden until a frame shows it.
  bool setup() {
    TerminalModes modes;
    modes.out_fd = out_fd_;
    if (::tcgetattr(out_fd_, &modes.cooked) != 0) return false;
    modes.raw = modes.cooked;
    cfmakeraw(&modes.raw);
    modes.raw.c_cc[VMIN] = 1;
    modes.raw.c_cc[VTIME] = 0;
    modes.setup = std::string(term::alt_screen_on) + term::autowrap_off + term::cursor_hide;
    modes.restore = std::string(term::mouse_off) + term::sgr_reset + term::autowrap_on + term::cursor_show +
                    term::alt_screen_off;
    // The size as found is the one to ask for again after asking for more rows (mode 12h).
    if (query_size()) modes.size_back = term::resize_request(term_rows_, term_cols_);
    restore_text_ = modes.restore;
    install_terminal_signals(modes);
    set_terminal_wanted(true);
    enter_terminal_modes();
    ask_graphics();
    // The first frame waits like any other: a program that builds its first screen and then
    // waits for a key shows it whole in one frame, not a part of it one frame interval early.
    last_frame_us_ = now_us();
    return true;
  }

  // Leaves the terminal as it was, then writes what the program left on its screen.
  void restore(const Machine* m) {
    const bool was_wanted = terminal_wanted();
    if (was_wanted && terminal_modes_active()) take_late_answers();
    set_terminal_wanted(false);
    leave_terminal_modes();
    if (m && was_wanted) {
      const std::string words = charset_.to_terminal(last_words(*m));
      write_raw(out_fd_, words.data(), words.size());
    }
  }

  uint64_t now_us() override { return monotonic_us(); }

  void service(Machine& m, uint64_t wait_until_us) override {
    handle_signals(m);
    const uint64_t now = now_us();
    printer_.tick(now);
    if (now >= wait_until_us) {
      // A program that polls without waiting gets its frames at the frame rate and the
      // terminal's input at most once a millisecond; looking more often would only cost time.
      bool got = false;
      if (now >= last_input_check_us_ + kInputCheckUs) {
        last_input_check_us_ = now;
        got = pump_input(m);
      }
      if (got || repaint_ || now >= last_check_us_ + kFrameIntervalUs) show(m, false);
      return;
    }
    // The frame before a wait goes out at once, whatever the frame rate: the program now shows
    // what it has drawn until input comes.
    show(m, true);
    // Waiting costs one ppoll() a pass: the terminal is read only when it has input, and the
    // screen cannot change while the program waits, so it is looked at again only for input,
    // a held frame or a repaint.
    for (;;) {
      const uint64_t now = now_us();
      if (now >= wait_until_us) return;
      const int ready = wait_for_input(next_deadline(wait_until_us, now) - now);
      handle_signals(m);
      printer_.tick(now_us());
      const bool got = ((ready & kTtyReady) || decoder_.deadline()) && pump_input(m);
      if (got || frame_held_ || repaint_) show(m, false);
      if (got) return;
    }
  }

  void present(Machine& m) override {
    handle_signals(m);
    show(m, true);
  }

  uint8_t printer_write(int port, uint8_t byte) override {
    return port == 0 ? printer_.write(byte) : printer_status::kTimeOut;
  }
  uint8_t printer_status(int port) override { return port == 0 ? printer_.status() : printer_status::kTimeOut; }

  void tone(unsigned, unsigned) override {
    if (terminal_modes_active()) write_raw(out_fd_, "\a", 1);
  }

  int run_child(Machine& m, const ChildRun& run) override;

  void replace_process(Machine& m, const ChildRun& run) override {
    show(m, true);
    restore(&m);
    printer_.close();
    restore_saved_signals();
    std::signal(SIGPIPE, SIG_DFL);
    exec_in_place(run);
    std::fprintf(stderr, "%s: %s\n", run.program.c_str(), std::strerror(errno));
  }

  void program_end(Machine& m) override {
    if (terminal_wanted()) show(m, true);
    restore(&m);
    printer_.close();
  }

 private:
  // The terminal's size; false when it does not tell (then 80x25 is assumed).
  bool query_size() {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      term_rows_ = ws.ws_row;
      term_cols_ = ws.ws_col;
      pixels_.set_cell_size(cell_size_of({}, ws.ws_row, ws.ws_col, ws.ws_xpixel, ws.ws_ypixel));
      return true;
    }
    term_rows_ = 25;
    term_cols_ = 80;
    return false;
  }

  // Asks the terminal what it draws (unless told to use cells) without waiting: the answers are
  // taken out of the input as they come, and only mode 12h, the one screen they matter for,
  // waits for them (at most kProbeTimeoutMs after this question).
  void ask_graphics() {
    if (graphics_override_ == GraphicsKind::cells) {
      graphics_decided_ = true;
      return;
    }
    const std::string query = caps_query();
    write_raw(out_fd_, query.data(), query.size());
    answers_.emplace();
    answers_due_us_ = now_us() + kProbeTimeoutMs * 1000ull;
  }

  // The terminal's input without the answers to the start-up questions, which are no keys; the
  // image kind is chosen once the last answer is in.
  std::string without_answers(std::string_view got) {
    if (!answers_) return std::string(got);
    answers_->feed(got);
    // An answer split between two reads (a slow line) waits a little for its rest; anything
    // else left incomplete is keys.
    const uint64_t now = now_us();
    if (!answers_->answer_begun()) {
      answers_->finish();
      answer_begun_us_ = 0;
    } else if (answer_begun_us_ == 0) {
      answer_begun_us_ = now;
    } else if (now > answer_begun_us_ + kAnswerRestUs) {
      answers_->finish();
      answer_begun_us_ = 0;
    }
    std::string kept = answers_->take_other();
    if (answers_->done()) {
      // Answers that came after mode 12h stopped waiting still choose: the screen is shown
      // again in the better kind.
      if (!graphics_decided_ || decided_without_answers_) decide_graphics();
      answers_.reset();
    }
    return kept;
  }

  // Before mode 12h is first shown: the answers not in yet are awaited until their time is up;
  // keys typed meanwhile are kept in order for the key decoder.
  void await_answers() {
    read_until_answers_due([this] { return answers_ && !graphics_decided_; },
                           [this](std::string_view got) { early_input_ += without_answers(got); });
    if (!graphics_decided_) {  // a terminal that did not answer in time
      decide_graphics();
      decided_without_answers_ = true;
    }
  }

  // Answers to the start-up questions still on their way when the program ends would reach
  // whatever reads the terminal next (a shell shows them as typed text): a program that ends
  // within moments of its start takes them first, until their time is up. Keys typed in that
  // moment go with them.
  void take_late_answers() {
    read_until_answers_due([this] { return answers_ && !answers_->done(); },
                           [this](std::string_view got) { answers_->feed(got); });
    answers_.reset();
  }

  // Reads the terminal while `more()` holds, until the answers to the start-up questions are
  // due, handing what comes to `take`.
  template <class More, class Take>
  void read_until_answers_due(More more, Take take) {
    while (more()) {
      const uint64_t now = now_us();
      if (now >= answers_due_us_) break;
      pollfd fd{in_fd_, POLLIN, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>((answers_due_us_ - now + 999) / 1000));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buf[512];
      const ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      take(std::string_view(buf, static_cast<size_t>(n)));
    }
  }

  // Picks the image kind from what the terminal answered. Sixel needs the cell size in pixels:
  // a terminal that tells none gets cells unless sixel was asked for.
  void decide_graphics() {
    const bool again = graphics_decided_;
    graphics_decided_ = true;
    decided_without_answers_ = false;
    const TerminalCaps caps = answers_ ? answers_->caps() : TerminalCaps{};
    winsize ws{};
    ::ioctl(out_fd_, TIOCGWINSZ, &ws);
    const CellSize cell = cell_size_of(caps, term_rows_, term_cols_, ws.ws_xpixel, ws.ws_ypixel);
    GraphicsKind kind = choose_graphics(graphics_override_, caps);
    if (kind == GraphicsKind::sixel && !cell.known() && !graphics_override_) kind = GraphicsKind::cells;
    if (again && kind == pixels_.kind()) return;
    if (again) {  // what the earlier choice drew goes, the next frame is whole
      const std::string removed = pixels_.remove();
      if (terminal_modes_active() && !removed.empty()) write_raw(out_fd_, removed.data(), removed.size());
      writer_.invalidate();
      repaint_ = true;
    }
    pixels_ = PixelView(kind, cell.known() ? cell : CellSize{Vga12::kCellWidth, Vga12::kCellHeight});
    if (kind == GraphicsKind::kitty)  // a suspend or the end takes the image away as well
      set_terminal_restore(KittyPainter::remove() + restore_text_);
  }

  // Resumes and resizes noted by the signal handlers.
  void handle_signals(Machine&) {
    if (take_terminal_resume()) {
      mouse_mode_ = -1;
      asked_rows_ = asked_cols_ = 0;
      query_size();
      writer_.invalidate();
      pixels_.invalidate();
      repaint_ = true;
    }
    if (take_terminal_resize()) {
      query_size();
      writer_.invalidate();
      pixels_.invalidate();
      repaint_ = true;
    }
  }

  // Reads what the terminal sent and hands it to the machine; true when anything arrived.
  bool pump_input(Machine& m) {
    std::vector<InputEvent> events;
    char buf[4096];
    if (!early_input_.empty()) {
      decoder_.feed(charset_.utf8() ? early_input_ : charset_.from_terminal(early_input_), now_ms(), events);
      early_input_.clear();
    }
    for (;;) {
      const ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::string got = without_answers(std::string_view(buf, static_cast<size_t>(n)));
      if (charset_.utf8())
        decoder_.feed(got, now_ms(), events);
      else
        decoder_.feed(charset_.from_terminal(got), now_ms(), events);
    }
    if (auto d = decoder_.deadline(); d && *d <= now_ms()) decoder_.tick(now_ms(), events);
    for (const auto& e : events) {
      if (e.type == InputEvent::Type::key) {
        m.push_key(e.key);  // a full ring drops the key, as the BIOS does
      } else if (e.mouse.kind != MouseEvent::Kind::wheel) {
        m.queue_mouse(m.graphics_mode() ? pixels_.mouse_report_for(m, e.mouse, term_rows_, term_cols_)
                                        : mouse_report_for(e.mouse, false));
      }
    }
    return !events.empty();
  }

  int64_t now_ms() { return static_cast<int64_t>(now_us() / 1000); }

  // The earliest of `limit`, a held Esc's deadline and a frame held back by the frame rate.
  uint64_t next_deadline(uint64_t limit, uint64_t now) const {
    uint64_t t = limit;
    if (auto d = decoder_.deadline()) t = std::min(t, std::max(static_cast<uint64_t>(*d) * 1000, now));
    if (frame_held_) t = std::min(t, std::max(frame_due_us(), now));
    if (const uint64_t job_end = printer_.job_end_due()) t = std::min(t, std::max(job_end, now));
    return t;
  }

  // Waits until the terminal (or `output_fd`, or `end_fd`) has input, a signal arrives or `us`
  // passed; tells which of them are ready (kTtyReady, kOutputReady, kOutputHungUp, kEndReady).
  // A negative descriptor is not watched.
  int wait_for_input(uint64_t us, int output_fd = -1, int end_fd = -1) {
    pollfd fds[4] = {{in_fd_, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}, {output_fd, POLLIN, 0}, {end_fd, POLLIN, 0}};
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    if (::ppoll(fds, 4, &ts, nullptr) <= 0) return 0;
    if (fds[1].revents & POLLIN) drain_signal_wake();
    int ready = fds[0].revents ? kTtyReady : 0;
    if (fds[2].revents & POLLIN) ready |= kOutputReady;
    else if (fds[2].revents & (POLLHUP | POLLERR)) ready |= kOutputHungUp;
    if (fds[3].revents) ready |= kEndReady;
    return ready;
  }
  static constexpr int kTtyReady = 1, kOutputReady = 2, kOutputHungUp = 4, kEndReady = 8;

  // The mouse reporting the program needs now: 0 none, 1 buttons and drags, 2 all motion. Once
  // the pointer was shown, motion stays reported while the program hides it for a moment to
  // draw (the driver follows a hidden pointer too), so that such a moment sends no mode change.
  int wanted_mouse_mode(const Machine& m) {
    if (child_running_ || !m.config().mouse_installed) return 0;
    if (m.mouse_pointer_shown()) pointer_was_shown_ = true;
    return pointer_was_shown_ ? 2 : 1;
  }

  uint64_t frame_interval_us() const { return child_running_ ? kChildFrameIntervalUs : kFrameIntervalUs; }
  // When a frame that is not forced may go out: one interval after the last frame, and not
  // before a child's end has been held for one.
  uint64_t frame_due_us() const { return std::max(last_frame_us_ + frame_interval_us(), held_until_us_); }

  // Brings the terminal up to date in one write(): always when `force`, otherwise at most 60
  // times a second (30 while a child runs).
  void show(Machine& m, bool force) {
    if (!terminal_modes_active()) return;
    last_check_us_ = now_us();
    const ScreenSignature sig = signature_of(m);
    const int mouse_mode = wanted_mouse_mode(m);
    if (sig == shown_ && !repaint_ && mouse_mode == mouse_mode_) {
      frame_held_ = false;
      return;
    }
    const uint64_t now = now_us();
    if (!force && now < frame_due_us()) {
      frame_held_ = true;
      return;
    }
    std::string out;
    out += term::mouse_mode_change(mouse_mode_, mouse_mode);
    mouse_mode_ = mouse_mode;
    const int need_rows = needed_rows(m), need_cols = needed_cols(m);
    if ((term_rows_ < need_rows || term_cols_ < need_cols) && (asked_rows_ != need_rows || asked_cols_ != need_cols)) {
      note_terminal_size_asked();
      out += term::resize_request(need_rows, need_cols);
      asked_rows_ = need_rows;
      asked_cols_ = need_cols;
    }
    if (m.graphics_mode() && !graphics_decided_) await_answers();
    if (pixels_.wanted(m)) {
      out += pixels_.paint(m, term_rows_, term_cols_);
      writer_.invalidate();  // the cells under the image are not what the writer last drew
    } else {
      out += pixels_.remove();
      // Mode 12h in a terminal that has its 80x30 cells: the kept cells as they are, uncopied.
      const bool whole_mode12 = m.graphics_mode() && term_rows_ >= Vga12::kRows && term_cols_ >= Vga12::kCols;
      const TermFrame fitted = whole_mode12 ? TermFrame{} : cells_for_terminal(m, term_rows_, term_cols_, &mode12_cells_);
      const TermFrame& frame = whole_mode12 ? mode12_cells_.frame(m.vga()) : fitted;
      out += repaint_ ? writer_.repaint(frame) : writer_.render(frame);
    }
    repaint_ = false;
    shown_ = sig;
    frame_held_ = false;
    last_frame_us_ = now;
    if (!charset_.utf8()) out = charset_.to_terminal(out);
    if (!out.empty()) write_raw(out_fd_, out.data(), out.size());
  }

  int in_fd_;   // /dev/tty for reading, non-blocking
  int out_fd_;  // /dev/tty for writing
  KeyDecoder decoder_;
  AnsiWriter writer_;
  PrinterSink printer_;
  TerminalCharset charset_{TerminalCharset::locale_codeset()};
  ScreenSignature shown_;
  bool repaint_ = true;
  bool frame_held_ = false;
  bool child_running_ = false;
  uint64_t last_frame_us_ = 0;
  uint64_t held_until_us_ = 0;  // a child's end is shown no sooner (frame_due_us)
  uint64_t last_check_us_ = 0;  // when show() last looked at the screen
  uint64_t last_input_check_us_ = 0;  // when a poll that does not wait last read the terminal
  int mouse_mode_ = -1;  // -1: not known
  bool pointer_was_shown_ = false;
  int term_rows_ = 25, term_cols_ = 80;
  int asked_rows_ = 0, asked_cols_ = 0;
  std::optional<GraphicsKind> graphics_override_;
  PixelView pixels_{GraphicsKind::cells, {}};
  Mode12Cells mode12_cells_;  // mode 12h as cells, kept between frames
  std::string early_input_;  // keys typed while mode 12h awaited the terminal's answers
  std::optional<CapsReader> answers_;  // until the device attributes answer came
  uint64_t answers_due_us_ = 0;        // when mode 12h stops waiting for them
  uint64_t answer_begun_us_ = 0;       // when the answer begun in the input arrived
  bool graphics_decided_ = false;      // pixels_ has the kind the terminal offers
  bool decided_without_answers_ = false;  // chosen when mode 12h could wait no longer
  std::string restore_text_;           // what leaves the terminal modes
  std::optional<ChildTerminal> spare_terminal_;  // the last child's, ready for the next
};

int TerminalHost::run_child(Machine& m, const ChildRun& run) {
  // The screen as it is, with mouse reporting off: what the terminal sends meanwhile are keys
  // for the child. Both go through the frame limit, so children started one after the other
  // cost no frame each.
  child_running_ = true;
  show(m, false);
  // The screen's size on the previous child's pseudo-terminal when it could be kept, else on a
  // new one.
  std::optional<ChildTerminal> pty = std::exchange(spare_terminal_, std::nullopt);
  if (pty && !pty->resize(needed_rows(m), needed_cols(m))) pty.reset();
  if (!pty) pty = ChildTerminal::make(needed_rows(m), needed_cols(m));
  if (!pty) {
    child_running_ = false;
    return -1;
  }
  const int master = pty->master();

  ChildRun with_env = run;
  with_env.env = child_environment(run.env);
  ExecVectors v(with_env);

  // Opened after the new session starts, the pseudo-terminal becomes the child's own terminal.
  const ChildEnd slave{-1, pty->slave_path(), O_RDWR};
  SpawnActions fa;
  fa.redirect(redirect_steps(run, slave, slave));
  if (!run.cwd.empty()) fa.chdir(run.cwd);
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = fa.error();
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, run.program.c_str(), fa.get(), &attr, v.argv.data(), v.env.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    child_running_ = false;
    return -1;
  }

  // The child's end wakes the wait below through a pidfd; without one (an old kernel) it is
  // looked for every kChildPollUs.
  const UniqueFd end_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // While the pidfd watches the child, its end sends no signal that would end the wait once
  // more; other children's ends are caught again afterwards.
  struct QuietChildEnds {
    bool on;
    explicit QuietChildEnds(bool quiet) : on(quiet) {
      if (on) catch_child_ends(false);
    }
    ~QuietChildEnds() {
      if (on) catch_child_ends(true);
    }
  } quiet_child_ends(static_cast<bool>(end_fd));
  ChildOutputDecoder decoder;
  int status = -1;
  bool output_open = true;  // false once the pseudo-terminal hung up: every slave end closed
  char buf[4096];
  // Takes at most `budget` bytes of output a pass, so that a child that writes without pause
  // still gets its keys (Ctrl-C among them) and the screen still shows its frames.
  // While the child runs, a read that gives less than it asked for ends the pass: the next
  // wait tells of more. After its end everything is read until the terminal says there is no
  // more, which is also what makes the kernel pass on output it still holds.
  auto drain_output = [&](size_t budget, bool until_empty) {
    while (budget > 0) {
      const size_t asked = std::min(sizeof buf, budget);
      const ssize_t n = ::read(master, buf, asked);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      budget -= static_cast<size_t>(n);
      const std::string_view output = pty->output_of(std::string_view(buf, static_cast<size_t>(n)));
      if (!output.empty()) m.teletype(decoder.feed(output));
      if (!until_empty && static_cast<size_t>(n) < asked) return;
    }
  };
  bool keys_sent = false;  // the child may have keys it never read
  if (!early_input_.empty()) {  // typed while the screen awaited the terminal's answers
    write_raw(master, early_input_.data(), early_input_.size());
    early_input_.clear();
    keys_sent = true;
  }
  // Each pass looks only at what the wait found ready; the first waits at once (a child just
  // started has neither written nor ended, and the terminal's keys are the wait's to tell).
  int ready = 0;
  for (;;) {
    handle_signals(m);
    if (ready & kOutputReady) drain_output(kChildOutputPerPass, false);
    // Keys typed meanwhile go to the child as the terminal sent them, without late answers to
    // the start-up questions.
    while (ready & kTtyReady) {
      const ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::string keys = without_answers(std::string_view(buf, static_cast<size_t>(n)));
      write_raw(master, keys.data(), keys.size());
      keys_sent |= !keys.empty();
    }
    // The child's end, when its pidfd tells (on every pass without one): what it wrote last is
    // taken, then the program goes on.
    if (!end_fd || (ready & kEndReady)) {
      int ws_status = 0;
      const pid_t r = ::waitpid(pid, &ws_status, WNOHANG);
      if (r == pid) {
        status = exit_status_of(ws_status);
        drain_output(kChildFinalOutput, true);
        break;
      }
      if (r < 0 && errno != EINTR) break;
    }
    show(m, false);
    // A hung-up pseudo-terminal stays ready for good: from then on only the child's end (or
    // input, a signal, a held frame) ends the wait, never a spin.
    const uint64_t now = now_us();
    const uint64_t limit = end_fd ? now + 3600ull * 1000000 : now + kChildPollUs;
    ready = wait_for_input(next_deadline(limit, now) - now, output_open ? master : -1, end_fd.get());
    // The terminal hangs up as the child closes its files on its way out, mostly just before
    // its end can be seen: looked for at once, which spares a wait.
    if (ready & kOutputHungUp) {
      output_open = false;
      ready |= kEndReady;
    }
  }
  m.teletype(decoder.flush());
  child_running_ = false;
  // Making a pseudo-terminal costs the kernel more than a child's whole wait: the next child
  // gets this one when it is as new.
  if (status >= 0 && pty->ready_for_next(keys_sent)) spare_terminal_ = std::move(pty);
  // What the child's end changed (its last lines, mouse reporting on again) waits one child
  // frame interval, or until the program waits: when the program starts another child at once,
  // the reporting is not switched on and off again in between.
  held_until_us_ = now_us() + kChildFrameIntervalUs;
  show(m, false);
  return status;
}

}  // namespace

bool terminal_can_address_cursor(const char* term) {
  return term && *term && std::strcmp(term, "dumb") != 0;
}

int run_in_terminal(MachineConfig config, const std::function<int(Machine&)>& program) {
  // A terminal that cannot place the cursor would get a screenful of escapes: one line instead.
  const char* term_name = std::getenv("TERM");
  if (!terminal_can_address_cursor(term_name)) {
    const std::string& path = config.dos.program_host_path;
    const std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    std::fprintf(stderr, "%s: the terminal (TERM=%s) cannot place the cursor; a full-screen terminal is needed\n",
                 name.empty() ? "program" : name.c_str(), term_name ? term_name : "");
    return 1;
  }
  // Both outlive the host and close when the program has ended.
  const UniqueFd in_fd(::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  const UniqueFd out_fd(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!in_fd || !out_fd) {
    std::fprintf(stderr, "no terminal (/dev/tty): %s; VPC_HOST=dump runs without one\n", std::strerror(errno));
    return 1;
  }
  const char* palette = std::getenv("VPC_PALETTE");
  const char* lpt1 = std::getenv("VPC_LPT1");
  TerminalHost host(in_fd.get(), out_fd.get(), palette && std::strcmp(palette, "vga") == 0 ? Palette::vga : Palette::ansi16,
                    lpt1, graphics_override(std::getenv("VPC_GRAPHICS")));
  if (!host.setup()) {
    std::fprintf(stderr, "/dev/tty is not a terminal\n");
    return 1;
  }
  auto m = std::make_unique<Machine>(host, std::move(config));
  int status = 0;
  try {
    status = program(*m);
  } catch (const std::exception& e) {
    host.restore(m.get());
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  } catch (...) {
    host.restore(m.get());
    throw;
  }
  host.program_end(*m);
  restore_saved_signals();
  return status;
}

}  // namespace vpc
