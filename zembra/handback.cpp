// The hand-back to the host and the single error report.
#include "zembra/handback.h"

#include "platform/command.h"
#include "zembra/run.h"

namespace zembra {

// Ends the program by giving the interpreter one last command in its place. error_report prints
// the code, waits for a key, returns to text mode and then calls hand_back if the host's name was
// already read. Both leave by throwing ProgramEnd, which run in startup.cpp turns into the exit
// status.
void hand_back(State& st, const std::string& command) {
  st.rt.show_cursor(true);
  if (command.size() > kCommandTextLimit) {
    st.rt.color(7, 0);
    st.rt.print_line("ZEMBRA.EXE:  Host command of " + std::to_string(command.size()) +
                     " characters not run (at most " + std::to_string(kCommandTextLimit) + " fit):");
    st.rt.print_line(command);
    throw ProgramEnd{1};
  }
  vpc::exec_comspec_in_place(st.m, "/C " + command);
  throw ProgramEnd{0};
}

void error_report(State& st, int error_code) {
  st.rt.color(7, 0);
  st.rt.print("ZEMBRA.EXE:  Error code: ");
  st.rt.print_line(vpc::Runtime::number(static_cast<long long>(error_code)));
  if (error_code == 53) st.rt.print_line(" File not found");
  st.rt.input_char();
  st.rt.screen(0);
  if (!st.set.host_program.empty()) hand_back(st, st.set.host_program + " " + st.archive_name);
  throw ProgramEnd{1};
}

}  // namespace zembra
