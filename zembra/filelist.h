// The file list zzzzzzzz.zzz: one entry per line, at most 5000, read once and deleted.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "zembra/state.h"

namespace zembra {

struct FileList {
  bool too_long = false;
  std::vector<std::string> entries;
};

// Every line of the file's bytes (before any Ctrl-Z) is an entry, exactly as written.
FileList parse_file_list(std::string_view data);

// A list entry (or the file mask) as the archiver's file word: one that begins with '-', '>' or '<' gets ".\\"
// in front, the same file for DOS, so that it never reaches the archiver as a switch or the
// interpreter as a redirection. Other words stand as written.
std::string entry_word(const std::string& entry);

// Whether an entry is empty or blanks only: it names no file, and the builders pass it over
// (an archiver given no name at all would take every file of the folder).
bool names_no_file(const std::string& entry);

// Reads archive_dir + "zzzzzzzz.zzz" when it exists into have_list, list_count and file_list,
// then deletes it; ends the program with its message when the list is too long.
void read_file_list(State& st);

}  // namespace zembra
