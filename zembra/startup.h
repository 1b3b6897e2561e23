// Invocation and start-up: the command line, the start-up checks and messages, the order in
// which the input files are read, the extract-and-return mode and the pre-run step.
#pragma once
#include <string>
#include <string_view>

#include "zembra/state.h"

namespace zembra {

struct CommandLine {
  std::string archive_name;
  std::string archive_dir;  // the rest, without a final "@"
  bool extract_mode = false;
};

// Splits the command tail (leading blanks already removed) at its first blank that is not the
// last character.
CommandLine split_command_line(std::string_view line);

// The 20 steps of start-up; ends in a start-up message, the extract-and-return hand-back or
// the archiving run.
[[noreturn]] void startup(State& st);
[[noreturn]] void extract_and_return(State& st);
void prerun_step(State& st);

// The screen with which a too long catalogue or file list ends the program: colour 7 on 0,
// a cleared screen, two empty lines, the text, three empty lines; exit status 1.
[[noreturn]] void end_too_long(State& st, const std::string& text);

}  // namespace zembra
