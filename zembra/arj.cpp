// The ARJ builder: packing, removal of the member cmt.fil, the existence check, the
// self-extracting conversion, path stripping and the optional test.
#include "zembra/builders.h"
#include "zembra/filelist.h"
#include "zembra/run.h"

namespace zembra {

namespace {
const std::string kArchiveTypes = " -js.arc.arj.lzh.pak.zip.zoo";
}

std::string arj_switches(const State& st) {
  const Settings& s = st.set;
  std::string S;
  if (s.recurse == 1 && s.work_dir_flag == 0) S = "a1rpi1w" + s.work_dir;
  if (s.recurse == 1 && s.work_dir_flag > 0) S = "a1rpi1";
  if ((s.recurse == 0 || st.have_list == 1) && s.work_dir_flag == 0) S = "api1w" + s.work_dir;
  if ((s.recurse == 0 || st.have_list == 1) && s.work_dir_flag > 0) S = "api1";
  return S;
}

void arj_builder(State& st) {
  const Settings& s = st.set;
  const int op = s.operation;
  int title_column = 0, title_msg = 0;
  if (op == 1 && s.sfx == 0) title_column = 12, title_msg = 71;
  if (op == 1 && s.sfx == 1) title_column = 15, title_msg = 72;
  if (op == 2) title_column = 23, title_msg = 73;
  if (op == 3) title_column = 22, title_msg = 74;
  if (!opening(st, ".arj", title_column, title_msg)) return;

  const std::string P = st.prog_dir;
  const std::string A = st.archive_dir + st.archive_name;
  const std::string S = arj_switches(st);

  if (st.have_list == 1) {
    for (int i = 1; i <= st.list_count; ++i) {
      const std::string& entry = st.file_list[i - 1];
      if (names_no_file(entry)) continue;
      const std::string F = entry_word(entry);
      std::string command;
      if (op == 1 && s.keep_files == 1) command = P + "arj a -" + S + " " + A + " " + F + kArchiveTypes + " >nul";
      else if (op == 1 && s.keep_files == 0) command = P + "arj m -" + S + " " + A + " " + F + kArchiveTypes + " >nul";
      else if (op == 2) command = P + "arj u -" + S + " " + A + " " + F + " >nul";
      else if (op == 3) command = P + "arj f -" + S + " " + A + " " + F + " >nul";
      if (command.empty()) continue;
      if (op == 1) {
        progress_lines(st, i, progress_message(s));
      } else {
        // Update and freshen: the count ends row 6, row 7 holds four blanks, the name row 8.
        st.rt.locate(6, 1);
        st.rt.color(7, 0);
        st.rt.print(st.msg[66] + " ");
        st.rt.print(vpc::Runtime::number(static_cast<long long>(i)));
        st.rt.print("/");
        st.rt.print_line(vpc::Runtime::number(static_cast<long long>(st.list_count)));
        st.rt.print_line("    ");
        st.rt.print_line(entry + std::string(11, ' '));
      }
      run_command(st, command);
    }
    run_command(st, P + "arj d " + A + ".arj cmt.fil >nul");
    if (op == 1 && s.sfx == 1) {
      st.rt.locate(6, 1);
      st.rt.color(7, 0);
      run_command(st, P + "arj y -je1 " + A);
    }
  } else {
    const std::string M = entry_word(s.file_mask);
    std::string command;
    if (op == 1 && s.keep_files == 1 && s.sfx == 0) command = P + "arj a -" + S + " " + A + " " + M + kArchiveTypes;
    if (op == 1 && s.keep_files == 1 && s.sfx == 1) command = P + "arj a -y -je -" + S + " " + A + " " + M + kArchiveTypes;
    if (op == 1 && s.keep_files == 0 && s.sfx == 0) command = P + "arj m -" + S + " " + A + " " + M + kArchiveTypes;
    if (op == 1 && s.keep_files == 0 && s.sfx == 1) command = P + "arj m -y -je -" + S + " " + A + " " + M + kArchiveTypes;
    if (op == 2) command = P + "arj u -" + S + " " + A + " " + M;
    if (op == 3) command = P + "arj f -" + S + " " + A + " " + M;
    if (!command.empty()) run_command(st, command);
    if (s.sfx == 1) run_command(st, P + "arj d " + A + ".exe cmt.fil >nul");
    if (s.sfx == 0) run_command(st, P + "arj d " + A + ".arj cmt.fil >nul");
  }

  if ((s.sfx == 0 && !exists(st, A + ".arj")) || (s.sfx == 1 && !exists(st, A + ".exe"))) {
    not_created_screen(st);
    return;
  }
  if (op == 1 && s.sfx == 1 && exists(st, A + ".arj")) st.m.dos().remove(A + ".arj");
  if (s.store_paths == 0) {
    if (s.sfx == 0) run_command(st, P + "arj r " + A + ".arj >nul");
    if (s.sfx == 1) run_command(st, P + "arj r " + A + ".exe >nul");
  }
  if (s.test_after == 1 && s.sfx == 0) {
    stage_screen(st, 11, 77);
    run_command(st, P + "arj t " + A + ".arj");
  }
  if (s.test_after == 1 && s.sfx == 1) {
    stage_screen(st, 5, 78);
    run_command(st, P + "arj t " + A + ".exe");
  }
}

}  // namespace zembra
