// The LHA builder: packing with one slash of switch letters, then inside the archive's
// directory the optional test and the conversion into a self-extracting program.
#include "platform/runtime_error.h"
#include "uikit/system.h"
#include "zembra/builders.h"
#include "zembra/filelist.h"
#include "zembra/run.h"

namespace zembra {

// Builds and runs the LHA commands: packing, then an optional test and the conversion to a
// program. lha_switches gives the switch text once, and lha_pack_command joins it with the
// operation's letter and one file word. The later stages name the archive without its path, so
// lha_builder changes drive and directory first and goes back at the end.
std::string lha_switches(const State& st) {
  const Settings& s = st.set;
  std::string letters;
  bool have_letters = true;
  if (s.recurse == 1) letters = "rpal";
  else if (s.recurse == 0) letters = "pal";
  else have_letters = false;
  if (have_letters && st.have_list == 1) letters = "pa";

  std::string S;
  if (have_letters && s.work_dir_flag >= 0) {
    S = letters + " /z" + s.lha_z1 + " /z" + s.lha_z2 + " /z" + s.lha_z3;
    if (s.work_dir_flag == 0) S += " /w" + s.work_dir;
  }
  if (s.store_paths == 1) S = "x" + S;
  if (s.opt_z1 == 0) S += " /z1";
  return S;
}

namespace {

// The packing command of the operation over `files` (an entry or the mask), or empty.
std::string lha_pack_command(const State& st, const std::string& S, const std::string& files) {
  // The slash here belongs to the first letters of S: with store_paths 1, recurse 0 and no list, S
  // starts with "xpal" and the command reads "/xpal /z...".
  const Settings& s = st.set;
  const std::string tail = " /" + S + " " + st.archive_dir + st.archive_name + " " + entry_word(files);
  if (s.operation == 1 && s.keep_files == 1) return st.prog_dir + "lha a" + tail;
  if (s.operation == 1 && s.keep_files == 0) return st.prog_dir + "lha m" + tail;
  if (s.operation == 2) return st.prog_dir + "lha u" + tail;
  if (s.operation == 3) return st.prog_dir + "lha f" + tail;
  return {};
}

// Writes 79 blanks, not 80, so that the text does not fill the last column of the 80-column
// screen.
void blank_row(State& st, int row) {
  st.rt.locate(row, 1);
  st.rt.print_line(std::string(79, ' '));
}

}  // namespace

void lha_builder(State& st) {
  const Settings& s = st.set;
  const int op = s.operation;
  const int title_column = op == 1 ? 12 : op == 2 ? 23 : 22;
  const int title_msg = op == 1 ? 61 : op == 2 ? 62 : op == 3 ? 63 : 0;
  if (!opening(st, ".lzh", title_column, title_msg)) return;

  const std::string S = lha_switches(st);
  if (st.have_list == 1) {
    for (int i = 1; i <= st.list_count; ++i) {
      // Skipped entries still count in i, so the progress number is the position in the list.
      if (names_no_file(st.file_list[i - 1])) continue;
      const std::string command = lha_pack_command(st, S, st.file_list[i - 1]);
      if (command.empty()) continue;
      progress_lines(st, i, progress_message(s));
      run_command(st, command);
      blank_row(st, 11);
      blank_row(st, 12);
    }
  } else {
    const std::string command = lha_pack_command(st, S, s.file_mask);
    if (!command.empty()) run_command(st, command);
  }

  // Into the archive's directory, so that the archive can be named by N alone.
  const std::string& dir = st.archive_dir;
  const std::string& N = st.archive_name;
  std::string D, V;
  if (!dir.empty()) {
    // Directory and drive are saved before either changes. The drive letter and colon are cut off,
    // so "C:\WORK" is kept as "\WORK".
    D = st.m.dos().current_dir_text();
    if (D.size() >= 3) D = D.substr(2);
    V = kit::getdrive(st.kit);
    // The drive changes before "cd", because a path without a drive letter applies to the current
    // drive.
    kit::setdrive(st.kit, dir.substr(0, 2));
    if (dir.size() < 2) throw vpc::RuntimeError(vpc::err::kIllegalCall);
    std::string T = dir.substr(2);
    // The closing backslash is dropped: "D:\ARC\" gives "\ARC". A root directory, a lone "\",
    // keeps it.
    if (T.size() > 1) T.pop_back();
    run_command(st, "cd " + T);
  }

  if (s.test_after == 1 && s.sfx == 0 && exists(st, N + ".lzh")) {
    stage_screen(st, 11, 67);
    run_command(st, st.prog_dir + "lha t " + N + ".lzh");
  }

  if (s.sfx == 1) {
    stage_screen(st, 19, 68);
    const std::string X = s.store_paths == 1 ? "/xl" : s.store_paths == 0 ? "/l" : "";
    if (s.work_dir_flag >= 0) {
      if (s.work_dir_flag == 0)
        run_command(st, st.prog_dir + "lha s " + X + "w" + s.work_dir + " " + N);
      else
        run_command(st, st.prog_dir + "lha s " + X + " " + N);
      // Stands inside the work_dir_flag test: with a negative flag no conversion runs and the .lzh
      // file stays.
      st.m.dos().remove(N + ".lzh");
    }
    if (s.test_after == 1 && exists(st, N + ".exe")) {
      stage_screen(st, 5, 69);
      run_command(st, st.prog_dir + "lha t " + N + ".exe");
    }
  }

  if (!dir.empty()) {
    // Drive first, then directory, since D holds no drive letter.
    kit::setdrive(st.kit, V);
    run_command(st, "cd " + D);
  }
}

}  // namespace zembra
