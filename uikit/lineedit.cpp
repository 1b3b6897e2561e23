// The masked line editor: groups of mask letters edited with the cursor and editing keys,
// aligned by their letter on leaving, the first-key rule, and the key that ended the input.
#include "uikit/lineedit.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"
#include "uikit/keyboard.h"
#include "uikit/screen.h"

namespace kit {

namespace {

constexpr size_t kFieldSize = 255;
constexpr size_t kMaxGroups = 15;

constexpr uint16_t kKeyEnd = 0x4F00, kKeyCtrlY = 0x1519;
// Control keys by `control_of`: control characters by their code, keys without a character
// (character code 0, or 0xE0 of the cursor block) by 256 + their scan code, so that Alt+E or
// Alt+P (scan codes 18 and 25) are never taken for Ctrl+R or Ctrl+Y.
constexpr int kBackspace = 8, kCtrlR = 18, kCtrlY = 25, kHome = 256 + 0x47, kLeft = 256 + 0x4B,
              kRight = 256 + 0x4D, kEnd = 256 + 0x4F, kIns = 256 + 0x52, kDel = 256 + 0x53,
              kCtrlLeft = 256 + 0x73, kCtrlRight = 256 + 0x74;
constexpr uint16_t kKeyLeft = 0x4B00, kKeyRight = 0x4D00;

int control_of(uint16_t key) {
  const uint8_t ch = key & 0xFF, scan = key >> 8;
  return ch != 0 && ch != 0xE0 ? ch : 256 + scan;
}

bool is_mask_letter(char c) {
  switch (c) {
    case '#': case '@': case 'l': case 'L': case 'r': case 'R': case 'c': case 'C':
    case 'x': case 'X': case '$': case '?':
      return true;
    default:
      return false;
  }
}

struct Group {
  size_t start, length;
  char letter;
};

// The upper-case groups know ä ö ü é å ç æ, not ñ: the editor's letter set, unlike the one
// ZEMBRA's names and PAGORA's search use.
constexpr unsigned kEditorLetters = vpc::case_letters::kAll & ~vpc::case_letters::kNTilde;

uint8_t upper(uint8_t c) { return vpc::cp437_upper(c, kEditorLetters); }

// The character a group of `letter` stores for a typed `c`, or -1 when it does not accept it.
int accept(char letter, uint8_t c) {
  switch (letter) {
    case '#': case '@':
      return (c >= '0' && c <= '9') || c == '-' ? c : -1;
    case 'l': case 'r': case 'c': case 'x': case '$':
      return c >= 0x20 ? c : -1;
    case 'L': case 'R': case 'C': case 'X':
      return c >= 0x20 ? upper(c) : -1;
    case '?': {
      const uint8_t u = upper(c);
      return u == 'J' || u == 'N' || u == 'Y' ? u : -1;
    }
    default:
      return -1;
  }
}

// A character key: a character code with scan code 0 (typed through the numeric keypad or put
// into the buffer), or any character code from 0x20 except the 0xE0 of the cursor block.
bool is_character(uint16_t key) {
  const uint8_t ch = key & 0xFF, scan = key >> 8;
  return (ch != 0 && scan == 0) || (ch >= 0x20 && !(ch == 0xE0 && scan != 0));
}

bool is_separator(uint8_t c) { return c == ',' || c == '.' || c == '/' || c == '(' || c == ')'; }

// Formats a group's text by its letter when the cursor leaves it.
std::string align(const std::string& g, char letter) {
  const size_t n = g.size();
  const size_t first = g.find_first_not_of(' ');
  if (letter == '@') {
    std::string out = g;
    std::replace(out.begin(), out.end(), ' ', '0');
    return out;
  }
  if (first == std::string::npos) return g;
  const size_t last = g.find_last_not_of(' ');
  const std::string body = g.substr(first, last - first + 1);
  switch (letter) {
    case 'l': case 'L':
      return body + std::string(n - body.size(), ' ');
    case '#': case 'r': case 'R':
      return std::string(n - body.size(), ' ') + body;
    case 'c': case 'C': {
      const size_t pad = n - body.size();
      return std::string(pad / 2, ' ') + body + std::string(pad - pad / 2, ' ');
    }
    default:
      return g;
  }
}

class Editor {
 public:
  Editor(Kit& k, int row, int col, std::string_view mask, const std::string& text, uint8_t attr)
      : k_(k), row_(row), col_(col), mask_(mask.substr(0, kFieldSize)),
        initial_(text.substr(0, kFieldSize)), attr_(attr) {
    parse_groups();
  }

  // Edits the field until a key ends it; returns the field content of mask length.
  std::string run();

 private:
  void parse_groups();
  void fill(bool with_text);
  void show_field(uint8_t attr);
  void show_group(const Group& g);
  std::string group_text(const Group& g) const { return buf_.substr(g.start, g.length); }
  void set_group_text(const Group& g, const std::string& t) { buf_.replace(g.start, g.length, t); }
  // Edits the current group; returns the key word that ended it and leaves the offset.
  uint16_t edit_group();
  uint16_t wait_key();
  void cursor(int on) {
    if (k_.cursor) k_.cursor(on);
  }

  Kit& k_;
  int row_, col_;
  std::string mask_;
  std::string initial_;
  uint8_t attr_;
  std::string buf_;
  std::vector<Group> groups_;
  size_t current_ = 0;  // 0-based group index
  int offset_ = 0;
  bool insert_ = true;
};

void Editor::parse_groups() {
  for (size_t i = 0; i < mask_.size();) {
    if (!is_mask_letter(mask_[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < mask_.size() && is_mask_letter(mask_[j])) ++j;
    // Runs beyond the fifteenth are not groups: their positions keep the initial text and are
    // not edited.
    if (groups_.size() < kMaxGroups) groups_.push_back({i, j - i, mask_[i]});
    i = j;
  }
}

void Editor::fill(bool with_text) {
  buf_.assign(kFieldSize, ' ');
  if (with_text) buf_.replace(0, initial_.size(), initial_);
  for (size_t i = 0; i < mask_.size(); ++i) {
    if (!is_mask_letter(mask_[i])) buf_[i] = mask_[i];
  }
}

void Editor::show_field(uint8_t attr) { printat(k_, row_, col_, std::string_view(buf_).substr(0, mask_.size()), attr); }

void Editor::show_group(const Group& g) {
  const int col = col_ + static_cast<int>(g.start);
  const uint8_t attr = static_cast<uint8_t>(read_cell(k_, row_, col) >> 8);
  printat(k_, row_, col, group_text(g), attr);
}

uint16_t Editor::wait_key() {
  const uint16_t key = keywait(k_);
  if (k_.first_key_counter > 0) --k_.first_key_counter;
  return key;
}

uint16_t Editor::edit_group() {
  const Group& g = groups_[current_];
  insert_ = true;
  cursor(1);
  if (g.letter != 'r' && g.letter != 'R' && g.letter != '@' && g.letter != '#') {
    set_group_text(g, align(group_text(g), 'l'));
  }
  GroupEdit e{group_text(g), g.letter, offset_, insert_};
  do {
    show_group(g);
    move_cursor(k_, row_, col_ + static_cast<int>(g.start) + e.offset);
    const uint16_t key = wait_key();
    e = edit_step(std::move(e), key, k_.first_key_rule && k_.first_key_counter == 1);
    set_group_text(g, e.text);
    if (e.retype) stuffkeys_ahead(k_, {kKeyCtrlY, key});
  } while (e.ended == 0);
  offset_ = e.offset;
  insert_ = e.insert;
  set_group_text(g, align(group_text(g), g.letter));
  show_group(g);
  cursor(0);
  return e.ended;
}

std::string Editor::run() {
  fill(true);
  const uint8_t screen_attr = static_cast<uint8_t>(read_cell(k_, row_, col_) >> 8);
  show_field(attr_);

  if (groups_.empty()) {
    // Nothing to type into: the in-field keys do nothing, any other key ends the input.
    cursor(1);
    move_cursor(k_, row_, col_);
    for (;;) {
      const uint16_t key = wait_key();
      if (is_character(key)) continue;
      const int code = control_of(key);
      if (code == kLeft || code == kRight || code == kHome || code == kEnd || code == kDel ||
          code == kBackspace || code == kIns || code == kCtrlLeft || code == kCtrlRight ||
          code == kCtrlR || code == kCtrlY)
        continue;
      break;
    }
    cursor(0);
  } else {
    current_ = 0;
    offset_ = 0;
    const size_t last = groups_.size() - 1;
    for (;;) {
      const uint16_t key = edit_group();
      const size_t before = current_;
      if (is_character(key)) {
        // Only a separator of a digit group ends a group with a character.
        current_ = current_ == 0 ? last : 0;
      } else {
        const int code = control_of(key);
        if (code == kLeft) {
          if (current_ > 0) --current_;
        } else if (code == kRight) {
          if (current_ < last) ++current_;
        } else if (code == kHome) {
          current_ = 0;
        } else if (code == kEnd) {
          current_ = last;
        } else if (code == kCtrlR || code == kCtrlY) {
          fill(code == kCtrlR);
          show_field(attr_);
          current_ = 0;
          offset_ = 0;
          continue;
        } else {
          break;
        }
      }
      if (current_ != before) offset_ = 0;
    }
  }
  show_field(screen_attr);
  return buf_.substr(0, mask_.size());
}

}  // namespace

GroupEdit edit_step(GroupEdit e, uint16_t key, bool first_typed_key) {
  e.ended = 0;
  e.retype = false;
  std::string& t = e.text;
  const int len = static_cast<int>(t.size());
  const uint8_t ch = key & 0xFF;
  const bool character = is_character(key);
  if (character && (e.letter == '#' || e.letter == '@') && is_separator(ch)) {
    e.ended = key;
    return e;
  }
  if (character) {
    const int c = accept(e.letter, ch);
    if (c < 0) return e;
    if (e.insert) {
      t.insert(t.begin() + e.offset, static_cast<char>(c));
      t.pop_back();
    } else {
      t[e.offset] = static_cast<char>(c);
    }
    ++e.offset;
    e.retype = first_typed_key;
  } else {
    switch (control_of(key)) {
      case kLeft:
        if (--e.offset < 0) {
          e.offset = 0;
          e.ended = key;
        }
        break;
      case kRight:
        if (++e.offset >= len) {
          e.offset = len - 1;
          e.ended = key;
        }
        break;
      case kHome:
        e.offset = 0;
        e.ended = key;
        break;
      case kEnd: {
        const size_t last = t.find_last_not_of(' ');
        e.offset = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
        if (e.offset >= len) {  // a full group: as Right
          e.offset = len - 1;
          e.ended = kKeyRight;
          break;
        }
        e.ended = key;
        break;
      }
      case kBackspace:
        if (e.offset == 0) {
          e.ended = kKeyLeft;
          break;
        }
        --e.offset;
        [[fallthrough]];
      case kDel:
        t.erase(t.begin() + e.offset);
        t.push_back(' ');
        break;
      case kIns:
        e.insert = !e.insert;
        break;
      case kCtrlRight: {
        const size_t last = t.find_last_not_of(' ');
        const int text_end = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
        int i = e.offset;
        while (i < len && t[i] != ' ') ++i;
        while (i < len && t[i] == ' ') ++i;
        e.offset = i >= text_end ? text_end : i;
        break;
      }
      case kCtrlLeft: {
        if (e.offset <= 1) {
          e.offset = 0;
          break;
        }
        int i = e.offset - 1;
        while (i > 0 && t[i] == ' ') --i;
        while (i > 0 && t[i - 1] != ' ') --i;
        e.offset = i;
        break;
      }
      default:
        e.ended = key;
        break;
    }
    if (e.ended != 0) return e;
  }
  if (e.offset < 0) {
    e.offset = 0;
    e.ended = kKeyLeft;
  } else if (e.offset >= len) {
    e.offset = len - 1;
    e.ended = kKeyRight;
  }
  return e;
}

void lineedit(Kit& k, int row, int col, std::string_view mask, std::string& text, uint8_t attr) {
  // An empty mask leaves the field, the text and the keyboard as they are.
  if (mask.empty()) return;
  if (k.first_key_rule) {
    k.first_key_counter = 3;
    // Keys typed ahead stay behind the End key: a fast typist loses nothing.
    stuffkeys_ahead(k, {kKeyEnd});
  }
  Editor editor(k, row, col, mask, text, attr);
  text = editor.run();
}

}  // namespace kit
