// The interpreter's split of a command text into words and redirections.
#include "platform/command.h"
#include "tests/fuzz/targets/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::bytes_of(data, size);
  const vpc::ParsedCommand cmd = vpc::parse_command_text(text);
  const bool quotes = text.find('"') != std::string_view::npos;
  // Sums the text of both targets and all words, to be held against the input's length below.
  size_t chars = cmd.input.size() + cmd.output.size();
  for (const auto& w : cmd.words) {
    chars += w.size();
    fuzz::check(w.find('"') == std::string::npos, "quotes are removed from words");
    // One quote anywhere in the text lifts this check for every word.
    fuzz::check(quotes || w.find_first_of(" \t") == std::string::npos, "only quotes keep blanks in a word");
  }
  // Parsing may drop characters but not add any: "p >a >b" has 7 and keeps 2, p and b.
  fuzz::check(chars <= size, "words and targets are text of the command");
  fuzz::check(!cmd.append || !cmd.output.empty(), "appending needs an output target");
  (void)vpc::is_null_device(cmd.output);
  (void)vpc::is_null_device(text);
  return 0;
}
