// The command interpreter named by COMSPEC: the platform's own in-process interpreter for
// "/C text" (built-ins cls and cd, redirection, programs started with an argument vector,
// never through a shell), or another host program given "/C" and the text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

class Machine;

// The name under which the platform's own interpreter stands in the DOS environment.
inline constexpr std::string_view kOwnInterpreter = "C:\\COMMAND.COM";

// A command text split by the interpreter's rules: words at blanks, double quotes group (and
// are removed), redirection only in a word that begins with >, >> or < outside quotes.
struct ParsedCommand {
  std::vector<std::string> words;  // program (or built-in) and its arguments
  std::string input;               // "<" target, empty when none
  std::string output;              // ">" or ">>" target, empty when none
  bool append = false;             // ">>"
};
ParsedCommand parse_command_text(std::string_view text);
// Whether a redirection target names the null device (nul, NUL:, nul.txt, any case).
bool is_null_device(std::string_view target);

// Starts the interpreter named by COMSPEC in the DOS environment with the command tail
// (e.g. "/C cls") and waits for it. Run-time error 5 when COMSPEC is missing or names no
// program that can be started. Returns the exit status of what ran (callers never examine it).
int exec_comspec(Machine& m, const std::string& tail);
// The same in place of the running program: the process is replaced by what the command
// runs. Returns only when it could not be started.
void exec_comspec_in_place(Machine& m, const std::string& tail);

}  // namespace vpc
