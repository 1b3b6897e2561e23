// The command interpreter named by COMSPEC: parses "/C text" by its own rules (blanks, quotes,
// redirection only where a word begins), runs cls, cd and drive changes itself, and starts
// programs found through the drive map with an argument vector, never through a shell.
#include "platform/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/cp437.h"
#include "platform/dospath.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"
#include "platform/unique_fd.h"

namespace vpc {

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// One character of a word and whether it stood inside double quotes.
struct Letter {
  char ch;
  bool quoted;
};
using RawWord = std::vector<Letter>;

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

std::vector<RawWord> split_words(std::string_view text) {
  std::vector<RawWord> words;
  RawWord cur;
  bool in_word = false;  // a word has begun (a pair of quotes alone makes an empty word)
  bool in_quote = false;
  for (char ch : text) {
    if (ch == '"') {
      in_quote = !in_quote;
      in_word = true;
    } else if (!in_quote && is_blank(ch)) {
      if (in_word) words.push_back(std::move(cur));
      cur.clear();
      in_word = false;
    } else {
      cur.push_back({ch, in_quote});
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(cur));
  return words;
}

std::string text_of(const RawWord& w, size_t from = 0) {
  std::string s;
  for (size_t i = from; i < w.size(); ++i) s += w[i].ch;
  return s;
}

bool unquoted(const RawWord& w, size_t i, char ch) {
  return i < w.size() && !w[i].quoted && w[i].ch == ch;
}

}  // namespace

ParsedCommand parse_command_text(std::string_view text) {
  ParsedCommand out;
  const std::vector<RawWord> words = split_words(text);
  for (size_t i = 0; i < words.size(); ++i) {
    const RawWord& w = words[i];
    const bool to_output = unquoted(w, 0, '>');
    const bool from_input = unquoted(w, 0, '<');
    if (!to_output && !from_input) {
      out.words.push_back(text_of(w));
      continue;
    }
    const bool append = to_output && unquoted(w, 1, '>');
    std::string target = text_of(w, append ? 2 : 1);
    if (target.empty() && i + 1 < words.size()) target = text_of(words[++i]);
    if (target.empty()) continue;  // a redirection without a target redirects nothing
    if (to_output) {
      out.output = target;
      out.append = append;
    } else {
      out.input = target;
    }
  }
  return out;
}

bool is_null_device(std::string_view target) {
  // Device names count in any directory: look at the last component only.
  const size_t sep = target.find_last_of("\\/");
  std::string_view name = sep == std::string_view::npos ? target : target.substr(sep + 1);
  if (sep == std::string_view::npos && name.size() >= 2 && name[1] == ':')
    name.remove_prefix(2);  // "C:NUL""
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return dos_upper(name) == "NUL";
}

// ---------------------------------------------------------------------------------------------
// Running

namespace {

constexpr int kMaxBatchDepth = 32;  // batch files that start batch files, and so on

std::string upper(std::string_view s) { return dos_upper(s); }

bool is_regular_file(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_executable_file(const std::string& host) {
  return is_regular_file(host) && ::access(host.c_str(), X_OK) == 0;
}

// The text after the "/C" switch of a command tail.
std::string text_of_tail(const std::string& tail) {
  size_t i = 0;
  while (i < tail.size() && is_blank(tail[i])) ++i;
  if (i + 2 <= tail.size() && tail[i] == '/' &&
      (tail[i + 1] == 'C' || tail[i + 1] == 'c')) {
    i += 2;
    if (i < tail.size() && is_blank(tail[i])) ++i;
  }
  return tail.substr(i);
}

// Where the output of a built-in goes: the screen, a host file, or nowhere.
class Output {
 public:
  Output(Machine& m, UniqueFd fd, bool to_null) : m_(m), fd_(std::move(fd)), null_(to_null) {}

  void write(const std::string& bytes) {
    if (null_) return;
    if (!fd_) {
      m_.teletype(bytes);
      return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;  // a full disk loses the rest, as it would on DOS
      done += static_cast<size_t>(n);
    }
  }

 private:
  Machine& m_;
  UniqueFd fd_;
  bool null_;
};

// The redirections of one command in host terms.
struct Redirection {
  std::string stdin_path;   // host path, or /dev/null
  std::string stdout_path;  // host path, /dev/null, or empty for the screen
  UniqueFd stdout_file;     // stdout_path as created and checked (not for /dev/null)
  bool append = false;
  bool stdout_null = false;
};

// Messages of the interpreter itself always reach the screen.
void say(Machine& m, const std::string& text) { m.teletype(text + "\r\n"); }

std::optional<std::string> host_path_of(Machine& m, const std::string& dos_path) {
  try {
    return m.dos().resolve(dos_path).host;
  } catch (const RuntimeError&) {
    return std::nullopt;  // an unmapped drive
  }
}

// Turns the parsed redirections into host paths; prints the interpreter's message and gives
// nothing when an input file is missing or an output file cannot be created.
std::optional<Redirection> redirection_of(Machine& m, const ParsedCommand& cmd) {
  Redirection r;
  if (!cmd.input.empty()) {
    if (is_null_device(cmd.input)) {
      r.stdin_path = "/dev/null";
    } else {
      auto host = host_path_of(m, cmd.input);
      if (!host || !is_regular_file(*host)) {
        say(m, "File not found");
        return std::nullopt;
      }
      r.stdin_path = *host;
    }
  }
  if (!cmd.output.empty()) {
    r.append = cmd.append;
    if (is_null_device(cmd.output)) {
      r.stdout_path = "/dev/null";
      r.stdout_null = true;
    } else {
      auto host = host_path_of(m, cmd.output);
      // The file is created before the command runs, as DOS does. Opened without waiting, so
      // that a named pipe cannot hold the interpreter up; a pipe or socket is no file to
      // create (a device such as /dev/full is taken as it is).
      // What is opened here is what the command writes to: the path is not opened again, so
      // nothing swapped in meanwhile can take its place.
      UniqueFd fd(host ? ::open(host->c_str(),
                                O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                    (cmd.append ? O_APPEND : O_TRUNC),
                                0666)
                       : -1);
      struct stat st {};
      const bool file = fd && ::fstat(fd.get(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
      if (!file) {
        say(m, "File creation error");
        return std::nullopt;
      }
      // From here on writes wait as usual (the flag belongs to the open file, children share it).
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
      r.stdout_path = *host;
      r.stdout_file = std::move(fd);
    }
  }
  return r;
}

std::unique_ptr<Output> output_of(Machine& m, Redirection& r) {
  UniqueFd fd;
  if (!r.stdout_null && r.stdout_file) {
    fd = std::move(r.stdout_file);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_APPEND);
  }
  const bool to_null = r.stdout_null || (!r.stdout_path.empty() && !fd);
  return std::make_unique<Output>(m, std::move(fd), to_null);
}

std::string trimmed(std::string s) {
  while (!s.empty() && is_blank(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return s.substr(i);
}

// The DOS PATH in host form: each directory through the drive map, joined with ':'.
std::string host_path_list(Machine& m, const std::string& dos_list) {
  std::string out;
  size_t start = 0;
  while (start <= dos_list.size()) {
    size_t end = dos_list.find(';', start);
    if (end == std::string::npos) end = dos_list.size();
    const std::string dir = trimmed(dos_list.substr(start, end - start));
    if (!dir.empty())
      if (auto host = host_path_of(m, dir)) out += (out.empty() ? "" : ":") + *host;
    start = end + 1;
  }
  return out;
}

// The DOS environment in host text, with the drive map for programs that know it. PATH goes
// back to host form, so that host programs can find theirs; without directories it is left out.
std::vector<std::string> child_environment(Machine& m) {
  std::vector<std::string> env;
  for (const std::string& entry : m.dos().environment()) {
    const std::string name = upper(entry.substr(0, entry.find('=')));
    if (name.compare(0, 10, "VPC_DRIVE_") == 0) continue;  // replaced by the map below
    if (name == "PATH") {
      const std::string list = host_path_list(m, entry.substr(5));
      if (!list.empty()) env.push_back("PATH=" + list);
      continue;
    }
    env.push_back(host_from_dos(entry));
  }
  const DriveMap& map = m.dos().drive_map();
  for (int d = 0; d < 26; ++d)
    if (map.mapped(d)) env.push_back(std::string("VPC_DRIVE_") + char('A' + d) + "=" + map.root[d]);
  return env;
}

// A program found for a command name.
struct Found {
  std::string host;
  bool batch = false;
};

std::string extension_of(const std::string& name) {
  const size_t sep = name.find_last_of("\\/:");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  return upper(name.substr(dot));
}

// Looks for `name` as DOS would in one place: as given when it has an extension, then with
// .COM, .EXE and .BAT, then a host executable without extension.
std::optional<Found> find_at(Machine& m, const std::string& dos_name) {
  const std::string ext = extension_of(dos_name);
  if (!ext.empty()) {
    auto host = host_path_of(m, dos_name);
    if (!host) return std::nullopt;
    if (ext == ".BAT" && is_regular_file(*host)) return Found{*host, true};
    if ((ext == ".COM" || ext == ".EXE") ? is_regular_file(*host) : is_executable_file(*host))
      return Found{*host, false};
    return std::nullopt;
  }
  // The folder is read once for all four candidates.
  const size_t sep = dos_name.find_last_of("\\/:");
  const std::string dir = sep == std::string::npos ? "." : dos_name.substr(0, sep + 1);
  const std::string base = sep == std::string::npos ? dos_name : dos_name.substr(sep + 1);
  const auto host_dir = host_path_of(m, dir);
  if (!host_dir || base.empty()) return std::nullopt;
  const auto entries = find_entries_nocase(*host_dir, {base + ".COM", base + ".EXE", base + ".BAT", base});
  const auto host_of = [&](const std::string& entry) { return join_host(*host_dir, entry); };
  for (size_t i = 0; i < 3; ++i)
    if (entries[i] && is_regular_file(host_of(*entries[i]))) return Found{host_of(*entries[i]), i == 2};
  if (entries[3] && is_executable_file(host_of(*entries[3]))) return Found{host_of(*entries[3]), false};
  return std::nullopt;
}

// A name with a drive or directory is looked for there only; a bare name in the current
// directory, then in each directory of the DOS PATH.
std::optional<Found> find_program(Machine& m, const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of("\\/:") != std::string::npos) return find_at(m, name);
  if (auto f = find_at(m, name)) return f;
  const std::string path = m.dos().getenv("PATH").value_or("");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = trimmed(path.substr(start, end - start));
    if (!dir.empty()) {
      if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
      if (auto f = find_at(m, dir + name)) return f;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string drive_text(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":"; }

// "x:" alone: a drive letter and a colon.
std::optional<int> drive_word(const std::string& w) {
  if (w.size() != 2 || w[1] != ':') return std::nullopt;
  const char c = static_cast<char>(upper(w.substr(0, 1))[0]);
  if (c < 'A' || c > 'Z') return std::nullopt;
  return c - 'A';
}

// The argument of a cd written with or without a blank ("cd..", "cd\", "cd \tmp"); nothing
// when the first word is not cd.
std::optional<std::string> cd_argument(const ParsedCommand& cmd) {
  const std::string first = upper(cmd.words[0]);
  for (std::string_view name : {"CHDIR", "CD"}) {
    if (first.compare(0, name.size(), name) != 0) continue;
    const std::string rest = cmd.words[0].substr(name.size());
    if (!rest.empty() && rest[0] != '.' && rest[0] != '\\') continue;
    if (!rest.empty()) return rest;
    return cmd.words.size() > 1 ? cmd.words[1] : std::string();
  }
  return std::nullopt;
}

// What the interpreter says when a command names a drive that is not mapped.
constexpr const char* kNoSuchDrive = "Invalid drive";

void run_cd(Machine& m, const std::string& arg, Output& out) {
  Dos& dos = m.dos();
  if (arg.empty()) {
    out.write(dos.current_dir_text() + "\r\n");
    return;
  }
  if (auto d = drive_word(arg)) {  // "cd x:" shows the current directory of that drive
    if (!dos.drive_map().mapped(*d)) {
      say(m, kNoSuchDrive);
      return;
    }
    out.write(drive_text(*d) + "\\" + dos.current_dir(*d) + "\r\n");
    return;
  }
  try {
    dos.change_dir(arg);
  } catch (const RuntimeError& e) {
    say(m, e.code() == err::kDeviceUnavailable ? kNoSuchDrive : "Invalid directory");
  }
}

// Clears the screen in the current mode through the BIOS scroll function, cursor home. Text
// mode keeps the attribute at the cursor, as DOS's cls does; mode 12h clears to colour 0.
void run_cls(Machine& m) {
  uint8_t attr = 0;
  if (!m.graphics_mode()) {
    const uint16_t seg = m.text_segment();
    const uint32_t cell = static_cast<uint32_t>(m.cursor_row() * m.text_columns() + m.cursor_col());
    attr = m.peek(seg, m.peekw(bda::kSegment, bda::kRegenStart) + cell * 2 + 1);
  }
  Regs r;
  r.ax = 0x0600;
  r.set_bh(attr);
  r.cx = 0;
  r.set_dh(static_cast<uint8_t>(m.text_rows() - 1));
  r.set_dl(static_cast<uint8_t>(m.text_columns() - 1));
  m.int10(r);
  Regs c;
  c.ax = 0x0200;
  c.set_bh(m.peek(bda::kSegment, bda::kActivePage));
  c.dx = 0;
  m.int10(c);
}

// The lines of a batch file; a Ctrl-Z ends it.
std::vector<std::string> batch_lines(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const size_t z = data.find('\x1A'); z != std::string::npos) data.resize(z);
  std::vector<std::string> lines;
  std::string cur;
  for (char ch : data) {
    if (ch == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else if (ch != '\r') {
      cur += ch;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool is_builtin(const ParsedCommand& cmd) {
  return !cmd.words.empty() &&
         (upper(cmd.words[0]) == "CLS" || cd_argument(cmd) || drive_word(cmd.words[0]));
}

struct Interpreter {
  Machine& m;
  int depth = 0;

  // Runs one command text. In place, the program it names replaces the process.
  int run(const std::string& text, bool in_place);
  int run_batch(const std::string& host, bool in_place);
};

int Interpreter::run(const std::string& text, bool in_place) {
  const ParsedCommand cmd = parse_command_text(text);
  auto redir = redirection_of(m, cmd);
  if (!redir) return 1;
  if (cmd.words.empty()) return 0;  // a redirection alone only creates its file

  if (upper(cmd.words[0]) == "CLS") {
    run_cls(m);
    return 0;
  }
  if (auto arg = cd_argument(cmd)) {
    auto out = output_of(m, *redir);
    run_cd(m, *arg, *out);
    return 0;
  }
  if (auto d = drive_word(cmd.words[0])) {
    if (m.dos().drive_map().mapped(*d))
      m.dos().set_drive(*d);
    else
      say(m, kNoSuchDrive);
    return 0;
  }

  auto found = find_program(m, cmd.words[0]);
  if (!found) {
    say(m, "Bad command or file name");
    return -1;
  }
  // Redirections of a batch file's start do not reach its commands, as on DOS.
  if (found->batch) return run_batch(found->host, in_place);

  ChildRun run;
  run.program = found->host;
  run.argv.push_back(found->host);
  for (size_t i = 1; i < cmd.words.size(); ++i) run.argv.push_back(host_from_dos(cmd.words[i]));
  run.env = child_environment(m);
  run.cwd = m.dos().host_cwd();
  run.stdin_path = redir->stdin_path;
  run.stdout_path = redir->stdout_path;
  run.stdout_append = redir->append;
  run.stdout_fd = redir->stdout_file.get();
  if (in_place) {
    m.host().replace_process(m, run);
    return -1;
  }
  return m.host().run_child(m, run);
}

// Runs the lines of a batch file one after the other. A line that starts another batch file
// hands over to it for good, as DOS does; in place, the last line replaces the process.
int Interpreter::run_batch(const std::string& host, bool in_place) {
  if (++depth > kMaxBatchDepth) {
    --depth;
    return -1;
  }
  std::vector<std::string> commands;
  for (std::string line : batch_lines(host)) {
    size_t i = 0;
    while (i < line.size() && (is_blank(line[i]) || line[i] == '@')) ++i;
    line.erase(0, i);
    const ParsedCommand p = parse_command_text(line);
    if (p.words.empty() && p.output.empty() && p.input.empty()) continue;
    if (!p.words.empty()) {
      const std::string w = upper(p.words[0]);
      if (w == "REM") continue;
      if (w == "ECHO" && p.words.size() == 2 &&
          (upper(p.words[1]) == "OFF" || upper(p.words[1]) == "ON"))
        continue;
    }
    commands.push_back(line);
  }
  int status = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    const bool last = i + 1 == commands.size();
    const ParsedCommand p = parse_command_text(commands[i]);
    std::optional<Found> next;
    if (!p.words.empty()) next = find_program(m, p.words[0]);
    const bool chains = next && next->batch && !is_builtin(p);
    status = run(commands[i], in_place && (last || chains));
    if (chains) break;
  }
  --depth;
  return status;
}

bool is_own_interpreter(const std::string& comspec) {
  return upper(comspec) == upper(kOwnInterpreter);
}

std::string comspec_of(Machine& m) {
  auto comspec = m.dos().getenv("COMSPEC");
  if (!comspec || comspec->empty()) throw RuntimeError(err::kIllegalCall, "COMSPEC is not set");
  return *comspec;
}

// Another program named by COMSPEC, started with "/C" and the text. One that does not exist,
// is a directory or cannot be run is run-time error 5, as a missing COMSPEC is: the
// interpreter cannot be found or started, and nothing runs.
ChildRun other_interpreter(Machine& m, const std::string& comspec, const std::string& text) {
  std::string host;
  if (!comspec.empty() && comspec[0] == '/')
    host = host_from_dos(comspec);
  else if (auto h = host_path_of(m, comspec))
    host = *h;
  if (host.empty() || !is_executable_file(host))
    throw RuntimeError(err::kIllegalCall, "COMSPEC " + comspec + " cannot be found or started");
  ChildRun run;
  run.program = host;
  run.argv = {host_from_dos(comspec), "/C", host_from_dos(text)};
  run.env = child_environment(m);
  run.cwd = m.dos().host_cwd();
  return run;
}

// Hands the text to the command interpreter COMSPEC names: run and waited for, or in place of
// the program.
int run_comspec(Machine& m, const std::string& tail, bool in_place) {
  const std::string comspec = comspec_of(m);
  const std::string text = text_of_tail(tail);
  if (is_own_interpreter(comspec)) {
    m.host().command_text(text);
    Interpreter interp{m};
    return interp.run(text, in_place);
  }
  const ChildRun run = other_interpreter(m, comspec, text);
  m.host().command_text(text);
  if (in_place) {
    m.host().replace_process(m, run);
    return 0;
  }
  const int status = m.host().run_child(m, run);
  if (status == -1) throw RuntimeError(err::kIllegalCall, "COMSPEC " + comspec + " cannot be started");
  return status;
}

}  // namespace

int exec_comspec(Machine& m, const std::string& tail) { return run_comspec(m, tail, false); }

void exec_comspec_in_place(Machine& m, const std::string& tail) { run_comspec(m, tail, true); }

}  // namespace vpc
