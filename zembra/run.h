// The archiving run: run start, dispatch to the builder of the chosen archiver, the screens
// the builders share, the finish, and `run_command`.
#pragma once
#include <string>

#include "zembra/state.h"

namespace zembra {

// The longest command text the interpreter takes after "/C ".
inline constexpr size_t kCommandTextLimit = 124;

// Runs "/C " + `text` through the command interpreter and waits. A text longer than
// kCommandTextLimit is never run, not even in part (a cut command could name other files): a
// line at the cursor says so, and the builders' existence checks then see what really happened.
void run_command(State& st, const std::string& text);

// Run start, one builder, the finish and the hand-back; never returns.
[[noreturn]] void archiving_run(State& st);

// Opening of every builder: the freshen pre-check on archive_dir + archive_name + `ext`, the
// frame, the title (only for operations 1 to 3), cursor to (5, 1). False when the
// missing-archive screen was shown, after which the builder goes to the finish.
bool opening(State& st, const std::string& ext, int title_column, int title_msg,
             int missing_column = 6);
void missing_archive_screen(State& st, int column);
void not_created_screen(State& st);
// Progress lines of file i of list_count with message `m` (64 add, 65 move, 66 update and
// freshen).
void progress_lines(State& st, int i, int m);
void stage_screen(State& st, int column, int msg_number);
// The missing-archive screen's upper-casing: a-z and the code-page-437 umlauts and accents.
std::string upper_name(const std::string& name);

bool exists(State& st, const std::string& pattern);
// Message number of the progress lines for the operation, 0 when no packing command applies.
int progress_message(const Settings& s);

}  // namespace zembra
