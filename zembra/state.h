// Everything the archiver front-end keeps during its one run: the machine it runs on, the run
// settings of the parameter file, the message table, the file list and the frame settings.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/runtime.h"
#include "uikit/kit.h"

namespace zembra {

// The run settings: the items of the parameter file that the program uses, by their names.
struct Settings {
  int test_after = 0;
  int sfx = 0;
  int recurse = 0;
  int keep_files = 0;
  std::string lha_z1, lha_z2, lha_z3;
  std::string archive_dir;
  std::string file_mask;
  std::string work_dir;
  int work_dir_flag = 0;
  int prerun = 0;
  std::string prerun_program, prerun_args, delete_first;
  double countdown = 0;
  int store_paths = 0;
  int opt_z1 = 0;
  int operation = 0;
  std::string host_program;
  std::string host_args;
  std::string language;
  int archiver = 0;
};

// Geometry and colours of the bevelled frame across the top of the graphics screen.
struct FrameSettings {
  int right = 0, bottom = 0, left = 0, top = 0;
  int outer_last = 0, inner_offset = 0, inner_last = 0;
  int fill = 0, field = 0;
  int outer_left = 0, outer_top = 0, outer_right = 0, outer_bottom = 0;
  int inner_left = 0, inner_top = 0, inner_right = 0, inner_bottom = 0;
};

constexpr int kMaxMessages = 249;
constexpr int kMaxListEntries = 5000;

struct State {
  explicit State(vpc::Machine& machine);
  vpc::Machine& m;
  vpc::Runtime rt;
  kit::Kit kit;

  Settings set;
  std::string archive_name;
  std::string archive_dir;
  std::string prog_dir;
  bool extract_mode = false;

  std::array<std::string, kMaxMessages + 2> msg{};  // msg(0) to msg(250); 1 to 249 loaded

  int have_list = 0;
  int list_count = 0;
  std::vector<std::string> file_list;  // file_list[0] is entry 1

  FrameSettings frame;
};

// Ends the program from anywhere with an exit status (after a start-up message or the
// hand-back); caught by `run`.
struct ProgramEnd {
  int status;
};

}  // namespace zembra
