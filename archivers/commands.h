// What the five archiver programs understand of their DOS command lines: pure parsers from the
// argument words (host text holding DOS paths, switches and wildcards) to one struct each.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc::arc {

// A DOS file word split after its last separator: "C:\ARC\*.DOC" -> "C:\ARC\" and "*.DOC".
struct DosWord {
  std::string dir;   // empty, a drive ("C:"), or ending in a backslash or slash
  std::string name;  // may hold wildcards; empty when the word names a folder ("SUB\")
};
DosWord split_dos_word(std::string_view word);

// The word with `ext` (".arj") appended when its last name has no extension of its own.
std::string with_default_extension(std::string_view word, std::string_view ext);
// The word with its extension, if any, replaced by `ext`.
std::string with_extension(std::string_view word, std::string_view ext);

// arj COMMAND [-switches] ARCHIVE [names...]; switches may stand anywhere after the command.
struct ArjCommand {
  char command = 0;                     // lower case: a m u f d y r t x e l v
  std::string archive;
  std::vector<std::string> names;       // files for a/m/u/f, members otherwise
  bool recurse = false;                 // -r: we expand the subdirectories ourselves
  bool self_extracting = false;         // -je, -je1
  std::optional<std::string> work_dir;  // -w<dir>
  std::vector<std::string> pass;        // further switches for the tool, each with its '-'
  std::string error;                    // empty when the words made sense
};
ArjCommand parse_arj(const std::vector<std::string>& args);

// lha COMMAND [/switches] ARCHIVE [files...]; a switch word is "/" and letters, where "w" and
// "z" take the rest of the word.
struct LhaCommand {
  char command = 0;                     // lower case: a m u f t s l v x e
  std::string archive;
  std::vector<std::string> names;
  bool recurse = false;                 // r
  bool store_paths = false;             // x
  std::optional<std::string> work_dir;  // w<dir>
  std::string error;
};
LhaCommand parse_lha(const std::vector<std::string>& args);

// pkzip [-switches] ARCHIVE [files...], and the short delete form "pkzip d ARCHIVE members".
struct PkzipCommand {
  char action = 'a';                    // a add, m move, u update, f freshen, d delete, v list
  bool store_paths = false;             // -p
  bool recurse = false;                 // -r
  std::optional<std::string> temp_dir;  // -b<dir>
  std::string archive;
  std::vector<std::string> names;
  std::string error;
};
PkzipCommand parse_pkzip(const std::vector<std::string>& args);

// pkunzip [-switches] ARCHIVE [outdir\] [members...]
struct PkunzipCommand {
  char action = 'x';                    // x extract, t test, v list
  bool overwrite = false;               // -o
  bool with_dirs = false;               // -d
  std::string archive;
  std::optional<std::string> out_dir;   // a word ending in a separator, or a bare drive
  std::vector<std::string> names;
  std::string error;
};
PkunzipCommand parse_pkunzip(const std::vector<std::string>& args);

// zip2exe ARCHIVE.zip [DIR]
struct Zip2exeCommand {
  std::string archive;
  std::optional<std::string> out_dir;
  std::string error;
};
Zip2exeCommand parse_zip2exe(const std::vector<std::string>& args);

}  // namespace vpc::arc
