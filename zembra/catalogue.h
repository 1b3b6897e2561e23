// The message catalogue ZIDER.BLD beside the program: pairs of lines German/English, at most
// 249 messages, loaded in the language the parameter file chose.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "zembra/state.h"

namespace zembra {

struct Catalogue {
  enum class Outcome { Loaded, TooLong, PastEnd };
  Outcome outcome = Outcome::Loaded;
  std::array<std::string, kMaxMessages + 2> msg{};
};

// Reads the pairs of lines of the file's bytes (before any Ctrl-Z); `language` "deu" takes the
// first line of each pair, "eng" the second, anything else leaves every message empty.
Catalogue parse_catalogue(std::string_view data, std::string_view language);

// Loads prog_dir + "zider.bld" into `msg`; ends the program with its message when the file is
// missing or too long; an odd line count is run-time error 62.
void load_catalogue(State& st);

}  // namespace zembra
