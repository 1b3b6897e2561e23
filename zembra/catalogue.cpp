// The message catalogue ZIDER.BLD: the pair count, the language picked per line, and the two
// messages that end the program.
#include "zembra/catalogue.h"

#include "platform/runtime_error.h"
#include "uikit/system.h"
#include "zembra/paramfile.h"
#include "zembra/startup.h"

namespace zembra {

// Splits the catalogue bytes into line pairs and keeps the chosen language's line under the pair's
// number, counted from 1. load_catalogue feeds it the file and turns the outcome into stored
// messages, a program end or a run-time error. The limit is tested before a pair is read, so
// exactly kMaxMessages pairs still load.
Catalogue parse_catalogue(std::string_view data, std::string_view language) {
  Catalogue c;
  size_t pos = 0;
  int pairs = 0;
  while (pos < data.size()) {
    if (pairs == kMaxMessages) {
      c.outcome = Catalogue::Outcome::TooLong;
      return c;
    }
    const int k = ++pairs;
    std::string german = dos_line(data, pos);
    if (language == "deu") c.msg[k] = german;
    if (pos >= data.size()) {
      c.outcome = Catalogue::Outcome::PastEnd;
      return c;
    }
    std::string english = dos_line(data, pos);
    if (language == "eng") c.msg[k] = english;
  }
  return c;
}

void load_catalogue(State& st) {
  const std::string path = st.prog_dir + "zider.bld";
  if (kit::findfirst(st.kit, path) == 0) {
    st.rt.cls();
    st.rt.color(7, 0);
    st.rt.print_line("ZEMBRA.EXE:  File ZIDER.BLD not found !");
    throw ProgramEnd{1};
  }
  Catalogue c = parse_catalogue(st.m.dos().open_read(path)->read_all(), st.set.language);
  if (c.outcome == Catalogue::Outcome::TooLong) {
    end_too_long(st, "                       File ZIDER.BLD is too long !");
  }
  // Copied before the throw, so the messages read ahead of the missing English line are already in
  // the state when the error is reported.
  st.msg = c.msg;
  if (c.outcome == Catalogue::Outcome::PastEnd) throw vpc::RuntimeError(vpc::err::kInputPastEnd);
}

}  // namespace zembra
