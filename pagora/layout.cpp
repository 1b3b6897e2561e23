// The screen layout: title bar and shadow, the page with the current-line bar, the scroll
// column, the line status and the two legend rows with their four arrows.
#include "pagora/layout.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "pagora/commands.h"
#include "uikit/keyboard.h"
#include "uikit/screen.h"

namespace pagora {

namespace {

constexpr uint8_t kNormal = 0x17, kCurrent = 0x74, kTitle = 0x30, kShadow = 0x08,
                  kScroll = 0x71, kLegend = 0x47, kLegendKey = 0x4F;

constexpr const char* kLegend24 =
    "  =runter   =hoch  ^Leer^=marki.  ^POS1^=Textanf.  ^ENDE^=Textende  ^ESC^=Ende  ^F1^=Info ";
constexpr const char* kLegend25 =
    " ^F2^=such  ^F5^=w-suchen  ^Bild ^=S. runter  ^Bild ^=Seite hoch  ^-^=entmark. ^F9^=Drucken ";

// The mouse targets in the command loop's order: a held button on rows [row_first, row_last],
// columns [col_first, col_last]. The legend targets are the labels of the two rows above.
struct TargetZone {
  int row_first, row_last, col_first, col_last;
  bool right;  // the right button, else the left one
  MouseTarget target;
};
constexpr TargetZone kTargets[] = {
    {24, 24, 2, 9, false, MouseTarget::down},           // (arrow)=runter
    {24, 24, 12, 17, false, MouseTarget::up},           // (arrow)=hoch
    {3, 12, 79, 80, false, MouseTarget::up},            // scroll column, upper half
    {14, 23, 79, 80, false, MouseTarget::down},         // scroll column, lower half
    {14, 23, 79, 80, true, MouseTarget::up},
    {3, 12, 79, 80, true, MouseTarget::down},
    {25, 25, 59, 67, false, MouseTarget::unmark_all},   // -=entmark.
    {24, 24, 20, 30, false, MouseTarget::mark},         // Leer=marki.
    {3, 23, 1, 78, false, MouseTarget::row_click},      // the page
    {25, 25, 11, 21, false, MouseTarget::search_again}, // F5=w-suchen
    {24, 24, 33, 45, false, MouseTarget::home},         // POS1=Textanf.
    {24, 24, 48, 60, false, MouseTarget::end},          // ENDE=Textende
    {25, 25, 24, 38, false, MouseTarget::page_down},    // Bild(arrow)=S. runter
    {25, 25, 41, 56, false, MouseTarget::page_up},      // Bild(arrow)=Seite hoch
    {24, 24, 73, 79, false, MouseTarget::info},         // F1=Info
    {24, 24, 63, 70, false, MouseTarget::quit},         // ESC=Ende
    {25, 25, 70, 79, false, MouseTarget::print},        // F9=Drucken
    {25, 25, 2, 8, false, MouseTarget::search},         // F2=such
};

// The owner notice, exactly 17 characters.
std::string owner_notice() {
  std::string notice = PAGORA_OWNER_NOTICE;
  notice.resize(17, ' ');
  return notice;
}

int row_of(const State& s, int n) { return n - s.top_offset + 2; }

}  // namespace

void draw_title(State& s) {
  std::string title = "  PAGORA V. 1.0";
  title.resize(62, ' ');
  s.rt.color_attr(kTitle);
  s.rt.locate(1, 1);
  s.rt.print(title + owner_notice());
  s.rt.color_attr(kShadow);
  s.rt.print_line("\xDC");
  s.rt.locate(2, 2);
  s.rt.print(std::string(79, '\xDF'));
  s.rt.color_attr(kTitle);
  s.rt.locate(1, 35);
  s.rt.print("Zeilen:" + vpc::Runtime::number(static_cast<long long>(s.line_count)));
}

void draw_start_screen(State& s) {
  s.rt.color_attr(kNormal);
  for (int i = 1; i <= kPageLines; ++i) {
    s.rt.locate(2 + i, 1);
    s.rt.print(std::string(s.line_store[s.start_offset + i]));
  }
  s.rt.color_attr(kCurrent);
  s.rt.locate(3, 1);
  s.rt.print(std::string(s.line_store[s.start_offset + 1]));
  for (int row = 3; row <= 12; ++row) kit::printat(s.kit, row, 80, "\x1E", kScroll);
  for (int row = 14; row <= 23; ++row) kit::printat(s.kit, row, 80, "\x1F", kScroll);
  kit::clearkeys(s.kit);
  draw_legend(s);
  s.current_line = s.start_offset + 1;
  s.top_offset = s.start_offset;
  if (s.mouse_present) {
    mouse_set_pos(s, 620, 100);
    mouse_show(s);
  }
}

void draw_line(State& s, int n, uint8_t attr) { kit::printat(s.kit, row_of(s, n), 1, s.line_store[n], attr); }

void draw_page(State& s) {
  for (int n = s.top_offset + 1; n <= s.top_offset + kPageLines; ++n) draw_line(s, n, kNormal);
  draw_line(s, s.current_line, kCurrent);
}

void scroll_page_one_line(State& s) {
  kit::copy_rows(s.kit, 4, 3, kPageLines - 1, 1, kLineWidth);
  draw_line(s, s.top_offset + kPageLines - 1, kNormal);
  draw_line(s, s.top_offset + kPageLines, kCurrent);
}

std::string_view line_status_text(StatusBuffer& buffer, int line, int count, int blanks) {
  char* out = buffer.text;
  char* const end = buffer.text + sizeof buffer.text;
  auto put = [&](std::string_view text) {
    out = std::copy(text.begin(), text.end(), out);
  };
  // A number as the runtime prints it: its sign place (a blank, or the minus), digits, a blank.
  auto number = [&](int n) {
    *out++ = n < 0 ? '-' : ' ';
    const long long magnitude = n < 0 ? -static_cast<long long>(n) : n;
    out = std::to_chars(out, end, magnitude).ptr;
    *out++ = ' ';
  };
  put("Zeile:");
  number(line);
  put("/");
  number(count);
  blanks = std::clamp(blanks, 0, static_cast<int>(end - out));
  out = std::fill_n(out, blanks, ' ');
  return {buffer.text, static_cast<size_t>(out - buffer.text)};
}

void draw_status(State& s) {
  s.rt.color_attr(kTitle);
  s.rt.locate(1, 34);
  StatusBuffer buffer;
  s.rt.print_line(std::string(line_status_text(buffer, s.current_line, s.line_count, 6)));
}

MouseTarget mouse_target(bool left, bool right, int row, int col) {
  for (const TargetZone& z : kTargets) {
    if (!(z.right ? right : left)) continue;
    if (row >= z.row_first && row <= z.row_last && col >= z.col_first && col <= z.col_last) return z.target;
  }
  return MouseTarget::none;
}

void draw_legend(State& s) {
  kit::printline(s.kit, 24, kLegend24, kLegend, kLegendKey);
  kit::printline(s.kit, 25, kLegend25, kLegend, kLegendKey);
  kit::printat(s.kit, 24, 2, "\x19", kLegendKey);
  kit::printat(s.kit, 24, 12, "\x18", kLegendKey);
  kit::printat(s.kit, 25, 28, "\x19", kLegendKey);
  kit::printat(s.kit, 25, 45, "\x18", kLegendKey);
}

void draw_key_prompt(State& s) {
  kit::printat(s.kit, 24, 1, std::string(80, ' '), 0x00);
  kit::printat(s.kit, 25, 1, std::string(35, ' ') + "-  Taste  -" + std::string(34, ' '), kLegend);
}

}  // namespace pagora
