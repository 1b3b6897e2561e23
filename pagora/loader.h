// Invocation and loading: the command-tail split, the start offset, `load_text` with the
// display form of the lines, and the whole program with its restart point.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

#include "pagora/state.h"

namespace pagora {

struct TailWords {
  std::string file_name, second, third;
};
// Splits the command tail (leading blanks already removed): each cut is at the first blank
// that is not the tail's last character.
TailWords split_tail(std::string_view tail);
// The whole-number part of a number at the start of `text` (0 when there is none); a negative
// offset counts as 0.
int parse_start_offset(std::string_view text);

// The named file could not be opened or read as a file (a directory, no permission, a read
// error): the program ends with a message instead of looping through the restart point.
struct UnreadableFile : std::runtime_error {
  explicit UnreadableFile(bool missing) : std::runtime_error("file cannot be read"), missing(missing) {}
  bool missing;  // the entry has gone since the existence test
};

enum class LoadResult { Loaded, TooLong };
// Reads the file into the line store, fills up to 21 lines, limits the start offset, draws
// the title bar and brings every line into display form.
LoadResult load_text(State& s);
// The display form: a blank, the line, blanks, cut to 78 characters.
std::string display_form(std::string_view line);

int run(vpc::Machine& m);

}  // namespace pagora
