// The viewer's state in one struct: the machine, the language runtime and the kit it runs on,
// the line store with the view and the marks, the search pattern and the mouse layer.
#pragma once
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/page_block.h"
#include "platform/runtime.h"
#include "uikit/kit.h"

namespace pagora {

constexpr int kMaxLines = 5000;
constexpr int kPageLines = 21;
constexpr int kLineWidth = 78;  // a display line: mark slot, 76 characters, end slot
constexpr char kMarkStart = 16, kMarkEnd = 17;

// A line as the page shows it: the mark slot, the line's first 77 characters, blanks to 78,
// with the end slot taken by the mark when the line is marked.
struct DisplayLine {
  char bytes[kLineWidth];
  std::string_view view() const { return {bytes, kLineWidth}; }
  operator std::string_view() const { return view(); }
  size_t size() const { return kLineWidth; }
  char operator[](size_t i) const { return bytes[i]; }
};

// The text's lines 1 to count(): the characters each keeps, one after the other in one
// reserved block, and where each begins. A text of short lines takes little more memory than
// its characters, and the blocks' pages are prepared in growing runs just ahead of the lines
// (a page touched one at a time costs the machine more than copying it).
class LineStore {
 public:
  LineStore();
  // Line n in display form; blanks beyond the text.
  DisplayLine operator[](int n) const;
  int count() const { return count_; }
  void clear();
  // Where the next line's characters go (room for kLineWidth - 1 of them), and taking the
  // first `kept` of them as that line.
  char* next_line();
  void add_line(size_t kept);
  bool marked(int n) const { return n >= 1 && n <= count_ && marks_[n]; }
  // Marks or unmarks line n. The end slot the mark takes is the line's 77th character, which
  // comes back as a blank: the line keeps 76 characters from its first mark on.
  void toggle_mark(int n);

 private:
  uint32_t start(int n) const { return reinterpret_cast<const uint32_t*>(starts_.data())[n]; }
  vpc::PageBlock text_;
  vpc::PageBlock starts_;  // uint32_t: line n is [start(n - 1), start(n)) of text_
  std::bitset<kMaxLines + 1> marks_;
  int count_ = 0;
};

struct State {
  explicit State(vpc::Machine& machine);

  vpc::Machine& m;
  vpc::Runtime rt;
  kit::Kit kit;

  // Invocation.
  std::string file_name;
  int start_offset = 0;

  // The text: lines 1 to line_count of line_store.
  LineStore line_store;
  int line_count = 0;

  // The view.
  int current_line = 1;
  int top_offset = 0;
  int last_click_row = 0;  // page row of the previous row click; never reset

  std::string search_pattern;  // survives the restart; emptied only by Esc in the prompt

  // Mouse layer.
  bool mouse_present = false;
  int mouse_button_count = 0;
  bool pointer_shown = false;
};

}  // namespace pagora
