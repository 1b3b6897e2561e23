// The archiving run and command execution: the graphics screen, the builders' shared screens,
// the finish with its hand-back, and the one way commands reach the interpreter.
#include "zembra/run.h"

#include "platform/command.h"
#include "platform/cp437.h"
#include "uikit/system.h"
#include "zembra/builders.h"
#include "zembra/frame.h"
#include "zembra/handback.h"

namespace zembra {

// Carries a run from the graphics screen through one builder to the hand-back, and holds the
// screens the builders share. archiving_run sets up frame and palette, the builder calls opening
// and then sends its commands through run_command, and finish leaves for the host. run_command
// reports nothing to its caller, so builders look for the resulting files with exists.
void run_command(State& st, const std::string& text) {
  if (text.size() > kCommandTextLimit) {
    st.rt.print_line("Command of " + std::to_string(text.size()) + " characters not run (at most " +
                     std::to_string(kCommandTextLimit) + " fit)");
    return;
  }
  vpc::exec_comspec(st.m, "/C " + text);
}

bool exists(State& st, const std::string& pattern) { return kit::findfirst(st.kit, pattern) != 0; }

int progress_message(const Settings& s) {
  if (s.operation == 1 && s.keep_files == 1) return 64;
  if (s.operation == 1 && s.keep_files == 0) return 65;
  if (s.operation == 2 || s.operation == 3) return 66;
  return 0;
}

// Archive names are upper-cased with ä ö ü é ñ å ç, not æ (the line editor's set differs).
std::string upper_name(const std::string& name) {
  return vpc::cp437_upper(name, vpc::case_letters::kAll & ~vpc::case_letters::kAe);
}

namespace {

// Goes back to text mode before the hand-back, so that the host's command starts on a cleared text
// screen.
[[noreturn]] void finish(State& st) {
  st.rt.sleep(0.3);
  st.rt.screen(0);
  st.rt.color(7, 0);
  st.rt.cls();
  hand_back(st, st.set.host_program + kHandBackMarker + st.set.host_args);
}

}  // namespace

void archiving_run(State& st) {
  run_command(st, "cls");
  st.rt.screen(12);
  frame_init(st);
  // The registers stay black until opening restores them, either after its frame is drawn or on
  // the missing-archive screen.
  black_palette(st);
  switch (st.set.archiver) {
    case 1: lha_builder(st); break;
    case 2: arj_builder(st); break;
    case 3: pkzip_builder(st); break;
    // Another archiver number packs nothing but still reaches the finish, so the host gets control
    // back.
    default: break;
  }
  finish(st);
}

bool opening(State& st, const std::string& ext, int title_column, int title_msg,
             int missing_column) {
  // Operation 3 needs an archive that already exists; the other operations go on without this
  // check.
  if (st.set.operation == 3 && !exists(st, st.archive_dir + st.archive_name + ext)) {
    missing_archive_screen(st, missing_column);
    return false;
  }
  draw_frame(st);
  st.rt.palette_default();
  if (title_msg != 0) draw_title(st, title_column, 2, 3, st.msg[title_msg]);
  st.rt.locate(5, 1);
  return true;
}

// Restores the palette first, since archiving_run left it black and the text would not be seen.
void missing_archive_screen(State& st, int column) {
  st.rt.palette_default();
  st.rt.cls();
  st.rt.locate(10, column);
  st.rt.print_line(st.msg[91] + " " + upper_name(st.archive_name) + " " + st.msg[92]);
  st.rt.locate(21, 32);
  st.rt.print_line(st.msg[76]);
  st.rt.input_char();
}

void not_created_screen(State& st) {
  st.rt.screen(0);
  st.rt.color(7, 0);
  st.rt.cls();
  st.rt.locate(5, 19);
  st.rt.print_line(st.msg[75]);
  st.rt.locate(21, 32);
  st.rt.print_line(st.msg[76]);
  st.rt.input_char();
}

// Here i counts from 1 and must lie within the list, as it also selects the entry to print.
void progress_lines(State& st, int i, int m) {
  st.rt.locate(6, 1);
  st.rt.color(7, 0);
  st.rt.print(st.msg[m] + " ");
  st.rt.print(vpc::Runtime::number(static_cast<long long>(i)));
  st.rt.print("/");
  st.rt.print(vpc::Runtime::number(static_cast<long long>(st.list_count)));
  st.rt.print_line(m == 66 ? "    " : "      ");
  // The blanks wipe what a longer name left on the row: after a 12-character name, a 1-character
  // name leaves 11 cells to clear.
  st.rt.print_line(st.file_list[i - 1] + std::string(11, ' '));
}

// The order matters: the palette goes black before the frame is drawn and comes back after it, so
// the frame appears at once. The title follows, and the cursor is set below it for the next
// command's output.
void stage_screen(State& st, int column, int msg_number) {
  run_command(st, "cls");
  black_palette(st);
  draw_frame(st);
  st.rt.palette_default();
  draw_title(st, column, 2, 3, st.msg[msg_number]);
  st.rt.locate(4, 1);
}

}  // namespace zembra
