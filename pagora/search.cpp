// The search: the pattern prompt in a window, the case-folded scan from the current line down
// with its progress on the title bar, Esc, the tone on a find and the end box.
#include "pagora/search.h"

#include <array>

#include "pagora/commands.h"
#include "pagora/layout.h"
#include "platform/cp437.h"
#include "uikit/keyboard.h"
#include "uikit/lineedit.h"
#include "uikit/screen.h"
#include "uikit/windows.h"

namespace pagora {

namespace {

constexpr size_t kPatternLength = 28;
constexpr uint8_t kBox = 0x70, kLegend = 0x47, kLegendKey = 0x4F;

void search_end_box(State& s) {
  kit::openwindow(s.kit, 12, 25, 3, 29, kBox, 1, 2);
  kit::wintitle(s.kit, 6, "Taste", kBox);
  kit::printat(s.kit, 13, 33, "SUCHE BEENDET", kBox);
  draw_key_prompt(s);
  kit::keywait(s.kit);
  draw_legend(s);
  mouse_show(s);
  kit::closewindow(s.kit);
}

}  // namespace

// The search folds Ä Ö Ü É Ñ Å Ç, not Æ (the line editor's set differs).
constexpr unsigned kSearchLetters = vpc::case_letters::kAll & ~vpc::case_letters::kAe;

std::string fold(std::string_view text) { return vpc::cp437_lower(text, kSearchLetters); }

namespace {

// Every byte's folded form, worked out once.
const std::array<uint8_t, 256>& fold_table() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = vpc::cp437_lower(static_cast<uint8_t>(b), kSearchLetters);
    return t;
  }();
  return table;
}

// Whether the folded `pattern` stands in `line` (folded through `table`) at one of the starts
// 0 to last_start - 1. A start is tried only where the line's byte folds to the pattern's
// first one; the pattern's other bytes are then compared in folded form.
bool holds_folded(const std::array<uint8_t, 256>& table, std::string_view line, std::string_view pattern,
                  int last_start) {
  if (last_start <= 0) return false;
  if (pattern.empty()) return true;
  const auto first = static_cast<uint8_t>(pattern[0]);
  const auto* text = reinterpret_cast<const uint8_t*>(line.data());
  const auto* folded = reinterpret_cast<const uint8_t*>(pattern.data());
  const size_t rest = pattern.size() - 1;
  for (int start = 0; start < last_start; ++start) {
    if (table[text[start]] != first) continue;
    size_t i = 0;
    while (i < rest && table[text[start + 1 + i]] == folded[1 + i]) ++i;
    if (i == rest) return true;
  }
  return false;
}

}  // namespace

void search_prompt(State& s) {
  if (kit::mouseready(s.kit)) kit::mouseoff(s.kit);
  mouse_hide(s);
  kit::printat(s.kit, 24, 1, std::string(80, ' '), 0x00);
  kit::printat(s.kit, 25, 1, std::string(33, ' ') + "ESC=Abbrechen" + std::string(34, ' '), kLegend);
  kit::openwindow(s.kit, 12, 25, 3, 30, kBox, 1, 2);
  kit::wintitle(s.kit, 1, "Textmuster:", kBox);
  kit::wintitle(s.kit, 6, "ESC=Abbrechen", kBox);
  kit::lineedit(s.kit, 13, 26, std::string(kPatternLength, 'l'), s.search_pattern, kBox);
  kit::closewindow(s.kit);
  if (kit::lastkey(s.kit) == 27) {
    draw_legend(s);
    s.search_pattern.clear();
    mouse_show(s);
    return;
  }
  search_run(s);
}

void search_run(State& s) {
  // Trailing blanks are cut from the 28 positions; a shorter pattern, or one of blanks only,
  // stays as it is.
  std::string& pattern = s.search_pattern;
  for (size_t pos = kPatternLength; pos >= 1; --pos) {
    if (pos > pattern.size() || pattern[pos - 1] != ' ') {
      pattern.resize(std::min(pos, pattern.size()));
      break;
    }
  }
  const int p = static_cast<int>(pattern.size());
  const int last_start = kLineWidth - p + 1;
  const std::string folded = fold(pattern);

  mouse_hide(s);
  kit::printat(s.kit, 24, 1, std::string(80, ' '), 0x00);
  kit::printline(s.kit, 25, "   Suche nach:                                                  ^ESC^=Abbrechen  ",
                 kLegend, kLegendKey);
  kit::printat(s.kit, 25, 17, pattern, kLegendKey);

  const std::array<uint8_t, 256>& table = fold_table();
  bool ended = false;
  StatusBuffer status;
  for (int n = s.current_line; n <= s.line_count && !ended; ++n) {
    kit::printat(s.kit, 1, 34, line_status_text(status, n, s.line_count, 4), 0x30);
    if (s.rt.inkey() == "\x1B") {
      ended = true;
      break;
    }
    if (holds_folded(table, s.line_store[n], folded, last_start)) {
      s.m.tone(200, 55);
      ended = true;
      break;
    }
    step_down(s);
  }
  if (!ended) {
    search_end_box(s);
    return;
  }
  kit::clearkeys(s.kit);
  draw_legend(s);
  mouse_show(s);
}

}  // namespace pagora
