// Invocation and loading: the command line, the early endings, `load_text` with the line rules
// of a DOS text file, and the program's single error handler that restarts at the load step.
#include "pagora/loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pagora/commands.h"
#include "pagora/layout.h"
#include "platform/runtime_error.h"
#include "uikit/screen.h"
#include "uikit/system.h"
#include "uikit/windows.h"

namespace pagora {

// The viewer's kit searches a file name whole: a name longer than the classic 129 characters
// goes to the long-name find-first of later DOS versions, never cut to one that is missing.
State::State(vpc::Machine& machine)
    : m(machine), rt(machine), kit(machine, kit::KitOptions{true, false, 0}) {}

LineStore::LineStore()
    : text_(static_cast<size_t>(kMaxLines) * (kLineWidth - 1)), starts_((kMaxLines + 1) * sizeof(uint32_t)) {
  starts_.prepare(sizeof(uint32_t));
  reinterpret_cast<uint32_t*>(starts_.data())[0] = 0;
}

void LineStore::clear() {
  count_ = 0;
  marks_.reset();
}

namespace {
// Makes room for `bytes` in a block, preparing at least as much again as it has (16 KiB at
// first): a few requests for any text, and a short text prepares little.
void room_for(vpc::PageBlock& block, size_t bytes) {
  if (bytes > block.prepared()) block.prepare(std::max({bytes, 2 * block.prepared(), size_t{16384}}));
}
}  // namespace

char* LineStore::next_line() {
  const size_t at = start(count_);
  room_for(text_, at + kLineWidth - 1);
  return text_.data() + at;
}

void LineStore::add_line(size_t kept) {
  room_for(starts_, (static_cast<size_t>(count_) + 2) * sizeof(uint32_t));
  reinterpret_cast<uint32_t*>(starts_.data())[count_ + 1] = start(count_) + static_cast<uint32_t>(kept);
  ++count_;
}

DisplayLine LineStore::operator[](int n) const {
  DisplayLine d;
  std::memset(d.bytes, ' ', kLineWidth);  // of fixed size: a few register stores
  if (n < 1 || n > count_) return d;
  const uint32_t begin = start(n - 1);
  std::memcpy(d.bytes + 1, text_.data() + begin, start(n) - begin);
  if (marks_[n]) {
    d.bytes[0] = kMarkStart;
    d.bytes[kLineWidth - 1] = kMarkEnd;
  }
  return d;
}

void LineStore::toggle_mark(int n) {
  if (n < 1 || n > count_) return;
  marks_.flip(n);
  if (start(n) - start(n - 1) == kLineWidth - 1) text_.data()[start(n) - 1] = ' ';
}

TailWords split_tail(std::string_view tail) {
  auto cut = [](std::string_view text, std::string& before, std::string_view& after) {
    // The first blank that is not the text's last character.
    size_t at = std::string_view::npos;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == ' ') {
        at = i;
        break;
      }
    }
    if (at == std::string_view::npos) {
      before = std::string(text);
      after = {};
    } else {
      before = std::string(text.substr(0, at));
      after = text.substr(at + 1);
    }
  };
  TailWords w;
  std::string_view rest;
  cut(tail, w.file_name, rest);
  std::string_view third;
  cut(rest, w.second, third);
  w.third = std::string(third);
  return w;
}

int parse_start_offset(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = std::min(value * 10 + (text[i] - '0'), 1000000LL);  // far beyond any line count
    ++i;
  }
  if (negative) return 0;
  return static_cast<int>(value);
}

std::string display_form(std::string_view line) {
  std::string out = " ";
  out.append(line.substr(0, kLineWidth - 1));
  out.resize(kLineWidth, ' ');
  return out;
}

namespace {

constexpr int kCtrlZ = 26, kCr = 13, kLf = 10;

// Where the first CR or Ctrl-Z stands in `block` (its size when there is none). A line of a
// text is mostly short: its first 128 bytes are looked at in one pass, sixteen at a time where
// the machine has SSE2; beyond them the C library's scans for each of the two bytes are faster.
size_t first_cr_or_ctrl_z(std::string_view block) {
  const char* p = block.data();
  const size_t n = block.size();
  const size_t near = std::min<size_t>(n, 128);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCr), ctrl_z = _mm_set1_epi8(kCtrlZ);
  for (; i + 16 <= near; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, ctrl_z)));
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < near; ++i)
    if (p[i] == kCr || p[i] == kCtrlZ) return i;
  if (i == n) return n;
  const char* cr_at = static_cast<const char*>(std::memchr(p + i, kCr, n - i));
  const size_t upto = cr_at ? static_cast<size_t>(cr_at - p) : n;
  const char* ctrl_z_at = static_cast<const char*>(std::memchr(p + i, kCtrlZ, upto - i));
  return ctrl_z_at ? static_cast<size_t>(ctrl_z_at - p) : upto;
}

// Copies the n bytes of a display line's part (at most a display line) in pieces of fixed
// size, which the compiler makes into a few register moves; a copy of variable length would
// start a string instruction for every line.
void copy_short(char* to, const char* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);  // the last piece, overlapping the one before
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    for (size_t i = 4; i + 4 <= n; i += 4) std::memcpy(to + i, from + i, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Reads the rest of one line by the rules of a DOS text file into `line`, which holds `kept`
// characters and takes up to `room`: CR ends it, an LF right after the CR belongs to the line
// end, a lone LF is a character, Ctrl-Z ends the text and is left for the end test. The file
// is scanned a block at a time for CR and Ctrl-Z; what does not fit into a display line is
// skipped, so any line length reads in constant memory. Returns the characters kept.
size_t scan_line(vpc::DosFile& f, char* line, size_t kept, size_t room) {
  for (;;) {
    const std::string_view block = f.buffered();
    if (block.empty()) return kept;
    const size_t end = first_cr_or_ctrl_z(block);
    const bool cr = end < block.size() && block[end] == kCr;
    const bool ctrl_z = end < block.size() && block[end] == kCtrlZ;
    if (kept < room) {
      const size_t n = std::min(end, room - kept);
      copy_short(line + kept, block.data(), n);
      kept += n;
    }
    if (ctrl_z) {
      f.take(end);
      return kept;
    }
    if (cr) {
      f.take(end + 1);
      if (f.peek() == kLf) f.get();
      return kept;
    }
    f.take(block.size());
  }
}

// One line's first 77 characters straight into the store.
void read_line(vpc::DosFile& f, LineStore& store) {
  store.add_line(scan_line(f, store.next_line(), 0, kLineWidth - 1));
}

bool at_end(vpc::DosFile& f) {
  const int c = f.peek();
  return c < 0 || c == kCtrlZ;
}

void end_message(State& s, int row, int col, const std::string& text) {
  s.rt.color_attr(0x07);
  s.rt.cls();
  s.rt.locate(row, col);
  s.rt.print(text);
}

}  // namespace

LoadResult load_text(State& s) {
  s.line_count = 0;
  s.line_store.clear();
  std::unique_ptr<vpc::DosFile> file;
  try {
    file = s.m.dos().open_read(s.file_name);
  } catch (const vpc::RuntimeError& e) {
    throw UnreadableFile(e.code() == vpc::err::kFileNotFound || e.code() == vpc::err::kPathNotFound);
  }
  try {
    while (!at_end(*file)) {
      if (s.line_store.count() == kMaxLines) {
        s.line_count = kMaxLines;
        return LoadResult::TooLong;
      }
      read_line(*file, s.line_store);
    }
  } catch (const vpc::RuntimeError&) {
    throw UnreadableFile(false);
  }
  file.reset();
  while (s.line_store.count() < kPageLines) s.line_store.add_line(0);
  s.line_count = s.line_store.count();
  if (s.start_offset > s.line_count - kPageLines) s.start_offset = s.line_count - kPageLines;
  draw_title(s);
  return LoadResult::Loaded;
}

int run(vpc::Machine& m) {
  auto state = std::make_unique<State>(m);
  State& s = *state;
  // The kit's start-up runs before the program's first statement.
  kit::kitinit(s.kit);
  s.kit.idle = [] {};
  s.kit.cursor = [&s](int on) { s.rt.show_cursor(on != 0); };

  // Start-up: text mode, a cleared screen and the command tail without its leading blanks.
  s.rt.screen(0);
  s.rt.width(80);
  s.rt.cls();
  std::string tail = s.rt.command_tail();
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos ? tail.size() : tail.find_first_not_of(' '));
  if (tail.empty()) {
    if (PAGORA_HOST_VARIANT == 0) {
      s.rt.locate(4, 23);
      s.rt.print("This program requires VORELDA.");
    } else {
      s.rt.locate(4, 22);
      s.rt.print("This program requires TANVIKO.");
    }
    return 1;
  }
  const TailWords words = split_tail(tail);
  s.file_name = words.file_name;
  s.start_offset = parse_start_offset(words.third);
  if (kit::findfirst(s.kit, s.file_name) == 0) {
    s.rt.cls();
    s.rt.locate(4, 30);
    s.rt.print("Datei nicht gefunden!");
    return 1;
  }
  mouse_init(s);

  // The restart point: the single error handler clears the screen and comes back here.
  for (;;) {
    try {
      s.rt.cls();
      if (load_text(s) == LoadResult::TooLong) {
        s.rt.color_attr(0x07);
        s.rt.cls();
        s.rt.print_line();
        s.rt.print_line();
        s.rt.print_line(std::string(28, ' ') + "Die Datei ist zu lang !");
        s.rt.print_line();
        s.rt.print_line();
        s.rt.print_line();
        return 1;
      }
      draw_start_screen(s);
      command_loop(s);
      return 0;
    } catch (const UnreadableFile& e) {
      if (e.missing) {
        end_message(s, 4, 30, "Datei nicht gefunden!");
      } else {
        end_message(s, 4, 25, "Datei kann nicht gelesen werden!");
      }
      return 1;
    } catch (const vpc::RuntimeError&) {
      // Windows left open by the failed dialog are dropped; the screen is cleared anyway.
      while (s.kit.window_count > 0) kit::closewindow(s.kit);
      s.rt.color_attr(0x07);
      s.rt.cls();
    }
  }
}

}  // namespace pagora
