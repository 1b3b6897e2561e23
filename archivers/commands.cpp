// Parsers of the archiver programs' DOS command lines: command letters, switch groups, operands.
#include "archivers/commands.h"

#include <cctype>

namespace vpc::arc {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the last name of a DOS word begins.
size_t last_name_start(std::string_view word) {
  size_t start = word.find_last_of("\\/");
  start = start == std::string_view::npos ? 0 : start + 1;
  if (start == 0 && word.size() >= 2 && word[1] == ':') start = 2;
  return start;
}

// The command word that opens an ARJ or LHA command line: one of `letters`, case ignored.
// Gives it in lower case, or 0 with `error` set.
char command_letter(const std::vector<std::string>& args, std::string_view letters, std::string& error) {
  if (args.empty()) {
    error = "no command given";
    return 0;
  }
  if (args[0].size() != 1 || letters.find(lower(args[0][0])) == std::string_view::npos) {
    error = "unknown command: " + args[0];
    return 0;
  }
  return lower(args[0][0]);
}

// The operand words in order: the first names the archive, the others its files or members.
void assign_operands(const std::vector<std::string>& operands, std::string& archive, std::vector<std::string>& names,
                     std::string& error) {
  if (operands.empty()) {
    error = "no archive given";
    return;
  }
  archive = operands[0];
  names.assign(operands.begin() + 1, operands.end());
}

}  // namespace

DosWord split_dos_word(std::string_view word) {
  const size_t start = last_name_start(word);
  return {std::string(word.substr(0, start)), std::string(word.substr(start))};
}

std::string with_default_extension(std::string_view word, std::string_view ext) {
  const std::string_view name = word.substr(last_name_start(word));
  if (name.find('.') != std::string_view::npos && name != "." && name != "..") return std::string(word);
  return std::string(word) + std::string(ext);
}

std::string with_extension(std::string_view word, std::string_view ext) {
  const size_t start = last_name_start(word);
  const size_t dot = word.find('.', start);
  return std::string(word.substr(0, dot == std::string_view::npos ? word.size() : dot)) + std::string(ext);
}

ArjCommand parse_arj(const std::vector<std::string>& args) {
  ArjCommand c;
  c.command = command_letter(args, "amufdyrtxelv", c.error);
  if (c.command == 0) return c;
  std::vector<std::string> operands;
  for (size_t w = 1; w < args.size(); ++w) {
    const std::string& word = args[w];
    if (word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
      continue;
    }
    // A switch group: letters, each with optional digits; some take the rest of the word.
    for (size_t i = 1; i < word.size();) {
      const char s = lower(word[i]);
      if (s == 'w') {
        c.work_dir = word.substr(i + 1);
        break;
      }
      if (s == 'x' || s == 'g') {  // exclusion pattern, password: the rest of the word
        c.pass.push_back("-" + word.substr(i));
        break;
      }
      if (s == 'j') {
        const char sub = i + 1 < word.size() ? lower(word[i + 1]) : 0;
        if (sub == 's') {  // -js<extensions>: stored without compression
          c.pass.push_back("-js" + word.substr(i + 2));
          break;
        }
        size_t end = i + 2;
        while (end < word.size() && is_digit(word[end])) ++end;
        if (sub == 'e')
          c.self_extracting = true;
        else
          c.pass.push_back("-" + word.substr(i, end - i));
        i = end;
        continue;
      }
      size_t end = i + 1;
      while (end < word.size() && is_digit(word[end])) ++end;
      if (s == 'r')
        c.recurse = true;
      else if (s == 'p' || s == 'y')
        ;  // we pass explicit names (so whole-path matching is moot) and always answer yes
      else
        c.pass.push_back("-" + word.substr(i, end - i));
      i = end;
    }
  }
  assign_operands(operands, c.archive, c.names, c.error);
  return c;
}

LhaCommand parse_lha(const std::vector<std::string>& args) {
  LhaCommand c;
  c.command = command_letter(args, "amuftslvxe", c.error);
  if (c.command == 0) return c;
  std::vector<std::string> operands;
  for (size_t w = 1; w < args.size(); ++w) {
    const std::string& word = args[w];
    if (word.empty()) continue;
    if (word[0] != '/') {
      operands.push_back(word);
      continue;
    }
    for (size_t i = 1; i < word.size(); ++i) {
      const char s = lower(word[i]);
      if (s == 'w') {
        c.work_dir = word.substr(i + 1);
        break;
      }
      if (s == 'z') break;  // compression settings: the rest of the word, not needed here
      if (s == 'x') c.store_paths = true;
      if (s == 'r') c.recurse = true;
      // p (whole-path matching), a (any attributes), l and digits change nothing here
    }
  }
  assign_operands(operands, c.archive, c.names, c.error);
  return c;
}

namespace {

// The words of a PKZIP-style command line: operands in order (empty words dropped) and switch
// groups ("-" and letters). `on_letter(letter, word, i)` sees each letter of a group in lower
// case and returns false when the rest of the word belongs to that letter.
template <class OnLetter>
std::vector<std::string> dash_words(const std::vector<std::string>& args, OnLetter on_letter) {
  std::vector<std::string> operands;
  for (const std::string& word : args) {
    if (word.size() < 2 || word[0] != '-') {
      if (!word.empty()) operands.push_back(word);
      continue;
    }
    for (size_t i = 1; i < word.size(); ++i)
      if (!on_letter(lower(word[i]), word, i)) break;
  }
  return operands;
}

}  // namespace

PkzipCommand parse_pkzip(const std::vector<std::string>& args) {
  PkzipCommand c;
  bool action_given = false;
  std::vector<std::string> operands = dash_words(args, [&](char s, const std::string& word, size_t i) {
    if (s == 'b') {
      c.temp_dir = word.substr(i + 1);
      return false;
    }
    if (s == 'e' || s == 'w') return false;  // compression level, attribute classes: the rest
    if (std::string_view("amufdv").find(s) != std::string_view::npos)
      c.action = s, action_given = true;
    else if (s == 'p')
      c.store_paths = true;
    else if (s == 'r')
      c.recurse = true;
    return true;
  });
  // "pkzip d ARCHIVE members": the bare word d is the delete command when an archive follows.
  if (!action_given && operands.size() >= 2 && (operands[0] == "d" || operands[0] == "D")) {
    c.action = 'd';
    operands.erase(operands.begin());
  }
  assign_operands(operands, c.archive, c.names, c.error);
  return c;
}

PkunzipCommand parse_pkunzip(const std::vector<std::string>& args) {
  PkunzipCommand c;
  std::vector<std::string> operands = dash_words(args, [&](char s, const std::string&, size_t) {
    if (s == 't') c.action = 't';
    if (s == 'v') c.action = 'v';
    if (s == 'o') c.overwrite = true;
    if (s == 'd') c.with_dirs = true;
    return true;
  });
  assign_operands(operands, c.archive, c.names, c.error);
  // A first name ending in a separator, or a bare drive, is the folder to extract into.
  if (!c.names.empty()) {
    const std::string& o = c.names.front();
    if (is_separator(o.back()) || (o.size() == 2 && o[1] == ':')) {
      c.out_dir = o;
      c.names.erase(c.names.begin());
    }
  }
  return c;
}

Zip2exeCommand parse_zip2exe(const std::vector<std::string>& args) {
  Zip2exeCommand c;
  std::vector<std::string> operands;
  for (const std::string& word : args)
    if (!word.empty() && word[0] != '-') operands.push_back(word);
  if (operands.empty() || operands.size() > 2) {
    c.error = "usage: zip2exe ARCHIVE[.zip] [DIR]";
    return c;
  }
  c.archive = operands[0];
  if (operands.size() == 2) c.out_dir = operands[1];
  return c;
}

}  // namespace vpc::arc
