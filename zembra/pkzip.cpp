// The PKZIP builder: packing, removal of the member cmt.fil, the existence check, the test
// with PKUNZIP and the conversion with ZIP2EXE followed by its own test.
#include "zembra/builders.h"
#include "zembra/filelist.h"
#include "zembra/run.h"

namespace zembra {

// Builds and runs the PKZIP commands from packing to the self-extracting program. pkzip_switches
// gives the switch text once, and pkzip_builder repeats the pack command per list entry or runs it
// once for the mask. Later conditions overwrite earlier ones: with recurse 1 and a list, the text
// holding "-r" is replaced by one without it. A negative work_dir_flag leaves the text empty.
std::string pkzip_switches(const State& st) {
  const Settings& s = st.set;
  const std::string Q = s.store_paths != 0 ? "-p " : "";
  std::string S;
  if (s.recurse == 1 && s.work_dir_flag == 0) S = Q + "-r -whs -b" + s.work_dir;
  if (s.recurse == 1 && s.work_dir_flag > 0) S = Q + "-r -whs";
  if ((s.recurse == 0 || st.have_list == 1) && s.work_dir_flag == 0) S = Q + " -whs -b" + s.work_dir;
  if ((s.recurse == 0 || st.have_list == 1) && s.work_dir_flag > 0) S = Q + " -whs";
  return S;
}

void pkzip_builder(State& st) {
  const Settings& s = st.set;
  const int op = s.operation;
  const int title_column = op == 1 ? 12 : op == 2 ? 23 : 22;
  const int title_msg = op == 1 ? 93 : op == 2 ? 94 : op == 3 ? 95 : 0;
  if (!opening(st, ".zip", title_column, title_msg, 5)) return;

  const std::string P = st.prog_dir;
  const std::string A = st.archive_dir + st.archive_name;
  const std::string S = pkzip_switches(st);
  // Returns an empty text when operation and keep_files match no case, and the callers then run
  // nothing.
  auto pack = [&](const std::string& files) -> std::string {
    const std::string tail = " -en " + S + " " + A + " " + entry_word(files);
    if (op == 1 && s.keep_files == 1) return P + "pkzip -a" + tail;
    if (op == 1 && s.keep_files == 0) return P + "pkzip -m" + tail;
    if (op == 2) return P + "pkzip -u" + tail;
    if (op == 3) return P + "pkzip -f" + tail;
    return {};
  };

  if (st.have_list == 1) {
    for (int i = 1; i <= st.list_count; ++i) {
      if (names_no_file(st.file_list[i - 1])) continue;
      const std::string command = pack(st.file_list[i - 1]);
      if (command.empty()) continue;
      progress_lines(st, i, progress_message(s));
      // The added " >nul" counts towards the length limit in run_command.
      run_command(st, command + " >nul");
    }
  } else {
    const std::string command = pack(s.file_mask);
    if (!command.empty()) run_command(st, command);
  }
  run_command(st, P + "pkzip d " + A + " cmt.fil >nul");

  // run_command returns no result, so the file on disk is what shows whether packing worked.
  // Returning here leads to the finish in archiving_run.
  if (!exists(st, A + ".zip")) {
    not_created_screen(st);
    return;
  }
  if (s.test_after == 1 && s.sfx == 0) {
    stage_screen(st, 11, 77);
    run_command(st, P + "pkunzip -t " + A + ".zip");
    st.rt.sleep(2);
  }
  // The .zip is removed after the conversion, so the test that follows names the .exe.
  if (s.sfx == 1 && s.work_dir_flag >= 0) {
    stage_screen(st, 19, 68);
    run_command(st, P + "zip2exe " + A + ".zip " + st.archive_dir);
    st.m.dos().remove(A + ".zip");
    if (s.test_after == 1) {
      stage_screen(st, 5, 78);
      run_command(st, P + "pkunzip -t " + A + ".exe");
      st.rt.sleep(2);
    }
  }
}

}  // namespace zembra
