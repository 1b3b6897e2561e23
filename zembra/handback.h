// The end of every run: the hand-back that lets the command interpreter run the host's command
// in the program's place, and the error report that catches every run-time error.
#pragma once
#include <string>

#include "zembra/state.h"

namespace zembra {

// The literal between host_program and host_args after a normal run.
inline constexpr const char* kHandBackMarker = " @@@_@@@_@@@";

// Runs "/C " + `command` in place of the program; ends the program with status 0 (never
// returns). A command longer than the interpreter takes is not run: the text screen says so
// and the program ends with status 1, so that no cut command starts in the host's place.
[[noreturn]] void hand_back(State& st, const std::string& command);

// Shows the error number, waits for a key, switches to text mode and hands back to the host
// with the archive name (or ends when host_program is still empty). Never returns.
[[noreturn]] void error_report(State& st, int error_code);

}  // namespace zembra
