// Running Debian's archivers from an adapter: finding them on PATH and starting them with an
// argument vector, standard input at /dev/null and their error output merged into ours.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc::arc {

// The full path of a program on PATH, skipping the folder this program lies in (our own
// programs share names with the tools). Empty when there is none.
std::string find_tool(std::string_view name);

// Runs `program` with `args` in folder `cwd` and waits. Returns its exit status, 128 + the
// signal when it was killed, 127 when it could not be started. `quiet`: its output is dropped.
// `meanwhile` is done while the tool runs, once it has started.
int run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
             bool quiet = false, const std::function<void()>& meanwhile = {});

// Like run_tool, with the tool looked up by name; reports a missing tool and returns 127.
int run_named_tool(std::string_view name, const std::vector<std::string>& args, const std::string& cwd,
                   bool quiet = false, const std::function<void()>& meanwhile = {});

// Appends file names (relative paths found on the disk) as a tool's arguments; a name that
// begins with '-' or '!' gets "./" in front, so that no host file name is ever taken for an
// option (zip's -TT would even run a command) or for arj's list file ("!x" packs the files
// that x names). The tools store such a name without the "./".
void append_file_args(std::vector<std::string>& args, const std::vector<std::string>& names);

// The program's arguments after argv[0] as strings.
std::vector<std::string> arguments(int argc, char** argv);

// Reads or writes a whole file; false / nothing on failure.
bool read_file(const std::string& path, std::string& out);
bool write_file(const std::string& path, std::string_view data, bool executable);

}  // namespace vpc::arc
