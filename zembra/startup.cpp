// Start-up in its order: kit, command line, the error report armed, the checks with their
// messages, parameter file, program directory, catalogue, then either the extract-and-return
// mode or file list, pre-run step, the leftover file and the archiving run.
#include "zembra/startup.h"

#include "platform/runtime_error.h"
#include "uikit/screen.h"
#include "uikit/system.h"
#include "zembra/catalogue.h"
#include "zembra/filelist.h"
#include "zembra/frame.h"
#include "zembra/handback.h"
#include "zembra/paramfile.h"
#include "zembra/run.h"
#include "zembra/zembra.h"

namespace zembra {

State::State(vpc::Machine& machine)
    : m(machine), rt(machine), kit(machine, kit::KitOptions{false, true, 0}) {}

CommandLine split_command_line(std::string_view line) {
  CommandLine c;
  const size_t L = line.size();
  std::string rest;
  c.archive_name = std::string(line);
  for (size_t i = 1; i <= L; ++i) {
    if (line[i - 1] == ' ' && i < L) {
      rest = std::string(line.substr(i));
      c.archive_name = std::string(line.substr(0, i - 1));
      break;
    }
  }
  if (!rest.empty() && rest.back() == '@') {
    c.extract_mode = true;
    rest.pop_back();
  }
  c.archive_dir = rest;
  if (!c.archive_name.empty() && c.archive_name.back() == ' ') c.archive_name.pop_back();
  return c;
}

void startup(State& st) {
  std::string line = st.rt.command_tail();
  line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                 : line.find_first_not_of(' '));
  st.rt.color(0, 0);
  st.rt.cls();

  if (line.empty()) {
    st.rt.color(7, 0);
    run_command(st, "cls");
    st.rt.locate(4, 22);
    st.rt.print_line("This program requires VORELDA.");
    throw ProgramEnd{1};
  }
  if (kit::isvga(st.kit) == 0) {
    st.rt.cls();
    st.rt.color(7, 0);
    st.rt.print_line();
    st.rt.print_line();
    st.rt.print_line("               TO RUN THIS PROGRAM YOU NEED A VGA-CARD !!!");
    throw ProgramEnd{1};
  }

  const CommandLine c = split_command_line(line);
  st.archive_name = c.archive_name;
  st.archive_dir = c.archive_dir;
  st.extract_mode = c.extract_mode;

  const std::string parameter_file = st.archive_dir + "@@_@@.tmp";
  if (kit::findfirst(st.kit, parameter_file) == 0) {
    st.rt.cls();
    st.rt.color(7, 0);
    st.rt.print_line("file: " + parameter_file + "  not found !");
    throw ProgramEnd{1};
  }
  read_parameter_file(st, parameter_file);

  st.prog_dir = kit::progdir(st.kit);
  if (!st.prog_dir.empty() && st.prog_dir[0] == '\\') st.prog_dir = kit::getdrive(st.kit) + st.prog_dir;

  st.m.dos().remove(st.archive_dir + "@@_@@.tmp");
  load_catalogue(st);
  if (st.extract_mode) extract_and_return(st);

  read_file_list(st);
  if (st.set.prerun == 1) prerun_step(st);
  if (!st.set.delete_first.empty() && kit::findfirst(st.kit, st.set.delete_first) != 0)
    st.m.dos().remove(st.set.delete_first);
  archiving_run(st);
}

void extract_and_return(State& st) {
  st.rt.cls();
  st.rt.screen(12);
  frame_init(st);
  black_palette(st);
  draw_frame(st);
  draw_title(st, 10, 2, 3, st.msg[54] + " " + st.archive_name);
  st.rt.palette_default();
  st.rt.locate(5, 1);
  run_command(st, st.prog_dir + "arj x -y " + st.archive_name);
  hand_back(st, st.set.host_program);
}

namespace {

// The countdown value as text: a blank or a minus sign, then the shortest digits.
std::string count_text(double value) {
  std::string t = vpc::Runtime::number(value);
  if (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace

void prerun_step(State& st) {
  Settings& s = st.set;
  st.rt.screen(0);
  st.rt.color(7, 0);
  run_command(st, "cls");
  run_command(st, s.prerun_program + " " + st.m.dos().current_dir_text() + " " + s.prerun_args);
  st.rt.locate(23, 1);
  if (s.countdown < 99999) {
    st.rt.print_line(st.msg[89] + std::string(24, ' '));
    st.m.start_timer(1000000);
    // The tick handler runs between two steps of the polling loop: one tick at a time, each
    // followed by the loop's test, so that ticks that fell due together end the wait at -1.
    int ticks_due = 0;
    while (s.countdown >= 0) {
      ticks_due += st.m.timer_ticks();
      if (ticks_due > 0) {
        --ticks_due;
        s.countdown -= 1;
        st.rt.locate(23, 59);
        st.rt.print_line(count_text(s.countdown) + std::string(7, ' '));
        continue;
      }
      if (!st.rt.inkey().empty()) s.countdown = 0;
    }
    st.m.stop_timer();
  }
  if (s.countdown >= 99999) {
    st.rt.print_line(st.msg[90] + std::string(35, ' '));
    st.rt.input_char();
  }
  st.rt.screen(12);
}

int run(vpc::Machine& m) {
  auto st = std::make_unique<State>(m);
  kit::kitinit(st->kit);
  st->rt.width(80);
  st->file_list.reserve(kMaxListEntries);
  try {
    try {
      startup(*st);
    } catch (const vpc::RuntimeError& e) {
      error_report(*st, e.code());
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const vpc::RuntimeError&) {
    // A failure inside the error report or its hand-back: the host could not be restarted.
    return 1;
  }
  return 0;
}

void end_too_long(State& st, const std::string& text) {
  st.rt.color(7, 0);
  st.rt.cls();
  st.rt.print_line();
  st.rt.print_line();
  st.rt.print_line(text);
  st.rt.print_line();
  st.rt.print_line();
  st.rt.print_line();
  throw ProgramEnd{1};
}

}  // namespace zembra
