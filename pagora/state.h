// The viewer's state in one struct: the machine, the language runtime and the kit it runs on,
// the line store with the view and the marks, the search pattern and the mouse layer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/runtime.h"
#include "uikit/kit.h"

namespace pagora {

constexpr int kMaxLines = 5000;
constexpr int kPageLines = 21;
constexpr int kLineWidth = 78;  // a display line: mark slot, 76 characters, end slot
constexpr char kMarkStart = 16, kMarkEnd = 17;

// The text's lines in display form: slots 0 to kMaxLines of exactly kLineWidth bytes each, in
// one block from calloc, so that loading a line copies it into place without an allocation and
// slots a short text never reaches cost nothing.
class LineStore {
 public:
  LineStore();
  std::string_view operator[](int n) const { return {block_.get() + static_cast<size_t>(n) * kLineWidth, kLineWidth}; }
  char* slot(int n) { return block_.get() + static_cast<size_t>(n) * kLineWidth; }

 private:
  struct FreeBlock {
    void operator()(char* p) const;
  };
  std::unique_ptr<char[], FreeBlock> block_;
};

struct State {
  explicit State(vpc::Machine& machine);

  vpc::Machine& m;
  vpc::Runtime rt;
  kit::Kit kit;

  // Invocation.
  std::string file_name;
  int start_offset = 0;

  // The text: slots 1 to line_count of line_store; slot 0 is never used.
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
