// The search: the pattern prompt in a window, the case-folded scan from the current line down
// with its progress on the title bar, Esc, the tone on a find and the end box.
#include "pagora/search.h"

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
std::string fold(std::string_view text) {
  return vpc::cp437_lower(text, vpc::case_letters::kAll & ~vpc::case_letters::kAe);
}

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

  bool ended = false;
  for (int n = s.current_line; n <= s.line_count && !ended; ++n) {
    const std::string line = fold(s.line_store[n]);
    kit::printat(s.kit, 1, 34,
                 "Zeile:" + vpc::Runtime::number(static_cast<long long>(n)) + "/" +
                     vpc::Runtime::number(static_cast<long long>(s.line_count)) + std::string(4, ' '),
                 0x30);
    if (s.rt.inkey() == "\x1B") {
      ended = true;
      break;
    }
    for (int start = 1; start <= last_start; ++start) {
      if (line.compare(static_cast<size_t>(start - 1), static_cast<size_t>(p), folded) == 0) {
        s.m.tone(200, 55);
        ended = true;
        break;
      }
    }
    if (ended) break;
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
