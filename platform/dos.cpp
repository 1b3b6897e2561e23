// DOS services: drives and directories over the drive map, find-first, sequential reading,
// delete, and the environment block and program segment prefix laid out in memory.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/command.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/runtime_error.h"

namespace vpc {

RuntimeError::RuntimeError(int code, const std::string& what)
    : std::runtime_error(what.empty() ? "run-time error " + std::to_string(code) : what), code_(code) {}

int error_from_errno(int e, bool parent_missing) {
  switch (e) {
    case ENOENT: return parent_missing ? err::kPathNotFound : err::kFileNotFound;
    case ENOTDIR: return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY: return err::kAccessDenied;
    case EROFS: return err::kWriteProtected;
    case EMFILE:
    case ENFILE: return err::kTooManyFiles;
    case ENOSPC: return err::kDiskFull;
    case ENXIO:
    case ENODEV: return err::kDeviceUnavailable;
    case ENOMEM: return err::kOutOfMemory;
    default: return err::kDeviceIo;
  }
}

// ---- DosFile ----

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool DosFile::fill() {
  while (!end_) {
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw RuntimeError(error_from_errno(errno, false) == err::kAccessDenied ? err::kAccessDenied : err::kDeviceIo);
    pos_ = 0;
    if (n == 0) end_ = true;
    if (!host_text_) {
      data_ = buf_.data();
      len_ = static_cast<size_t>(n);
      return n > 0;
    }
    converted_.clear();
    if (n > 0)
      converter_.feed(std::string_view(reinterpret_cast<const char*>(buf_.data()), static_cast<size_t>(n)), converted_);
    else
      converter_.finish(converted_);
    data_ = reinterpret_cast<const uint8_t*>(converted_.data());
    len_ = converted_.size();
    if (len_ > 0) return true;  // a read that only started a UTF-8 sequence gives nothing yet
  }
  return false;
}

std::string DosFile::read_all() {
  std::string out;
  for (int c; (c = get()) >= 0 && c != 0x1A;) out += static_cast<char>(c);
  return out;
}

// ---- Dos ----

namespace {

std::string dos_path_of_host(const DriveMap& map, const std::string& host) {
  auto loc = dos_location_of(map, host);
  if (!loc) return {};
  std::string out(1, static_cast<char>('A' + loc->drive));
  out += ":\\";
  out += loc->dir;
  return out;
}

}  // namespace

void give_long_program_folder_a_drive(DriveMap& map, const std::string& program_host_path) {
  const size_t slash = program_host_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = program_host_path.substr(0, slash);
  std::string dos = dos_path_of_host(map, folder);
  if (dos.empty()) return;  // on no drive: there is no DOS path to shorten
  if (dos.back() != '\\') dos += '\\';
  if (dos.size() <= kLongestProgramFolder && dos.find(' ') == std::string::npos) return;
  for (int d = 25; d >= 0; --d) {
    if (map.mapped(d)) continue;
    map.root[d] = folder;
    return;
  }
}

Dos::Dos(Machine& m, const DosConfig& config) : m_(m) {
  map_ = DriveMap::from_environment(config.host_env);
  for (const auto& e : config.host_env)
    if (e.rfind("VPC_TEXT=", 0) == 0) host_texts_ = e.substr(9) == "host";
  if (auto loc = dos_location_of(map_, config.host_cwd)) {
    drive_ = loc->drive;
    dirs_[drive_] = loc->dir;
  }
  for (const auto& a : config.args) tail_ += " " + dos_from_host(a);
  // After the current drive is known: like SUBST, the program's own drive changes no current
  // drive or directory.
  if (!config.omit_program_path) give_long_program_folder_a_drive(map_, config.program_host_path);
  build_environment(config);
  build_psp();
}

void Dos::build_environment(const DosConfig& config) {
  std::vector<std::string> strings;
  bool have_comspec = false;
  for (const auto& entry : config.host_env) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string name = entry.substr(0, eq);
    const std::string value = entry.substr(eq + 1);
    if (name == "CMDLINE") {
      continue;  // the platform's own, set below for a line longer than the command tail
    } else if (name == "COMSPEC") {
      have_comspec = true;
      if (value.empty()) continue;  // an empty COMSPEC leaves the DOS environment without one
      const std::string dos = value[0] == '/' ? dos_path_of_host(map_, value) : dos_from_host(value);
      strings.push_back("COMSPEC=" + (dos.empty() ? dos_from_host(value) : dos));
    } else if (name == "PATH") {
      std::string dos_path;
      size_t start = 0;
      while (start <= value.size()) {
        const size_t colon = std::min(value.find(':', start), value.size());
        const std::string dir = value.substr(start, colon - start);
        const std::string d = dir.empty() || dir[0] != '/' ? std::string() : dos_path_of_host(map_, dir);
        if (!d.empty()) dos_path += (dos_path.empty() ? "" : ";") + d;
        start = colon + 1;
      }
      strings.push_back("PATH=" + dos_path);
    } else {
      strings.push_back(dos_from_host(name) + "=" + dos_from_host(value));
    }
  }
  if (!have_comspec) strings.insert(strings.begin(), "COMSPEC=" + std::string(kOwnInterpreter));

  const std::string& program = config.program_host_path;
  program_dos_path_ = config.omit_program_path || program.empty() ? std::string() : dos_path_of_host(map_, program);

  // A line longer than the command tail travels whole in CMDLINE, the program's name first, as
  // later DOS versions pass it; it goes first so that no other string can crowd it out.
  const bool long_line = tail_.size() > kTailMax;
  if (long_line) {
    const auto slash = program.find_last_of('/');
    const std::string name = dos_upper(dos_from_host(slash == std::string::npos ? program : program.substr(slash + 1)));
    strings.insert(strings.begin(), "CMDLINE=" + (name.empty() ? std::string("PROGRAM") : name) + tail_);
  }
  line_complete_ = !long_line;

  // Strings, a terminating zero (the double zero), the count word and the program's path.
  uint32_t off = 0;
  const uint32_t tail_room = 2 + 2 + static_cast<uint32_t>(program_dos_path_.size()) + 1;
  for (const auto& s : strings) {
    if (s.empty() || s.find('\0') != std::string::npos) continue;
    if (off + s.size() + 1 + tail_room > kEnvSize) break;
    if (long_line && s.rfind("CMDLINE=", 0) == 0) line_complete_ = true;
    for (char c : s) m_.poke(kEnvSegment, off++, static_cast<uint8_t>(c));
    m_.poke(kEnvSegment, off++, 0);
  }
  if (off == 0) m_.poke(kEnvSegment, off++, 0);  // an empty block still has its first zero
  m_.poke(kEnvSegment, off++, 0);
  if (!program_dos_path_.empty()) {
    m_.pokew(kEnvSegment, off, 1);
    off += 2;
    for (char c : program_dos_path_) m_.poke(kEnvSegment, off++, static_cast<uint8_t>(c));
    m_.poke(kEnvSegment, off++, 0);
  } else {
    m_.pokew(kEnvSegment, off, 0);
  }
}

// The command tail: its length, the text and a carriage return; a longer line gives its first
// 126 bytes and the length 127, the sign that CMDLINE holds it whole.
void Dos::build_psp() {
  m_.poke(kPspSegment, 0, 0xCD);
  m_.poke(kPspSegment, 1, 0x20);
  m_.pokew(kPspSegment, 0x2C, kEnvSegment);
  const size_t n = std::min(tail_.size(), kTailMax);
  m_.poke(kPspSegment, 0x80, static_cast<uint8_t>(tail_.size() > kTailMax ? kTailMax + 1 : n));
  for (size_t i = 0; i < n; ++i) m_.poke(kPspSegment, 0x81 + static_cast<uint32_t>(i), static_cast<uint8_t>(tail_[i]));
  m_.poke(kPspSegment, 0x81 + static_cast<uint32_t>(n), 0x0D);
}

std::string Dos::command_tail() const {
  const size_t n = std::min<size_t>(m_.peek(kPspSegment, 0x80), kTailMax);
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(m_.peek(kPspSegment, 0x81 + static_cast<uint32_t>(i)));
  return out;
}

std::string Dos::command_line() const {
  std::string tail = command_tail();
  if (m_.peek(kPspSegment, 0x80) <= kTailMax) return tail;
  // CMDLINE holds the program's name and then the whole tail, whose first 126 bytes the PSP has.
  if (auto line = getenv("CMDLINE")) {
    const auto at = line->find(tail);
    if (at != std::string::npos) return line->substr(at);
  }
  return tail;
}

std::vector<std::string> Dos::environment() const {
  std::vector<std::string> out;
  uint32_t off = 0;
  while (off < kEnvSize && m_.peek(kEnvSegment, off) != 0) {
    std::string s;
    while (off < kEnvSize && m_.peek(kEnvSegment, off) != 0) s += static_cast<char>(m_.peek(kEnvSegment, off++));
    ++off;
    out.push_back(s);
  }
  return out;
}

std::optional<std::string> Dos::getenv(const std::string& name) const {
  for (const auto& s : environment()) {
    const auto eq = s.find('=');
    if (eq != std::string::npos && dos_upper(s.substr(0, eq)) == dos_upper(name)) return s.substr(eq + 1);
  }
  return std::nullopt;
}

void Dos::set_drive(int drive) {
  if (map_.mapped(drive)) drive_ = drive;
}

std::string Dos::current_dir(int drive) const {
  if (drive < 0 || drive >= 26) return {};
  return dirs_[drive];
}

std::string Dos::current_dir_text() const {
  std::string out(1, static_cast<char>('A' + drive_));
  return out + ":\\" + dirs_[drive_];
}

ResolvedPath Dos::resolve(const std::string& dos_path) const {
  auto r = resolve_dos_path(map_, drive_, dirs_, dos_path);
  if (!r) throw RuntimeError(err::kDeviceUnavailable);
  return *r;
}

std::optional<DosLocation> Dos::location_of_host(const std::string& host_path) const {
  return dos_location_of(map_, host_path);
}

std::string Dos::host_cwd() const {
  auto r = resolve_dos_path(map_, drive_, dirs_, std::string("\\") + dirs_[drive_]);
  if (!r) return "/";
  struct stat st {};
  if (::stat(r->host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return r->host;
  return map_.root[drive_];
}

void Dos::change_dir(const std::string& dos_path) {
  const ResolvedPath r = resolve(dos_path);
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw RuntimeError(err::kPathNotFound);
  dirs_[r.drive] = r.dos_path;
}

std::optional<FindResult> Dos::find_first(const std::string& pattern, uint8_t mask) {
  if (pattern.empty() || pattern.back() == '\\' || pattern.back() == '/' || pattern.back() == ':') return std::nullopt;
  auto r = resolve_dos_path(map_, drive_, dirs_, pattern);
  if (!r || !r->parent_exists) return std::nullopt;
  const auto slash = r->host.find_last_of('/');
  const std::string dir = slash == 0 ? "/" : r->host.substr(0, slash);
  const DosPath parsed = parse_dos_path(pattern);
  const std::string name_pattern = parsed.parts.empty() ? std::string() : parsed.parts.back();
  if (name_pattern.empty() || name_pattern == "." || name_pattern == "..") return std::nullopt;

  auto accept = [&](const std::string& host_name, const std::string& full) -> std::optional<FindResult> {
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode) && ::stat(full.c_str(), &st) != 0) return std::nullopt;
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= attr::kDirectory;
    if (!host_name.empty() && host_name[0] == '.') a |= attr::kHidden;
    if (::access(full.c_str(), W_OK) != 0 && errno == EACCES) a |= attr::kReadOnly;
    if (!S_ISDIR(st.st_mode)) a |= attr::kArchive;
    // Normal files always match; hidden, system and directory entries only when asked for.
    if ((a & (attr::kHidden | attr::kSystem | attr::kDirectory)) & ~mask) return std::nullopt;
    return FindResult{dos_from_host(host_name), a, static_cast<uint64_t>(st.st_size), full};
  };

  if (!has_wildcards(name_pattern)) return accept(r->host.substr(slash + 1), r->host);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (dos_wildcard_match(name_pattern, dos_from_host(name))) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (auto found = accept(name, dir == "/" ? "/" + name : dir + "/" + name)) return found;
  }
  return std::nullopt;
}

std::unique_ptr<DosFile> Dos::open_read(const std::string& dos_path) {
  const ResolvedPath r = resolve(dos_path);
  // Opened without waiting, so a named pipe with no writer cannot hold the program up; only
  // plain files are read (a directory, pipe or device such as /dev/zero is an access error).
  const int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw RuntimeError(error_from_errno(errno, !r.parent_exists));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw RuntimeError(err::kAccessDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<DosFile>(fd, host_texts_);
}

void Dos::remove(const std::string& dos_path) {
  const ResolvedPath r = resolve(dos_path);
  struct stat st {};
  if (::lstat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw RuntimeError(err::kAccessDenied);
  if (::unlink(r.host.c_str()) != 0) throw RuntimeError(error_from_errno(errno, !r.parent_exists));
}

}  // namespace vpc
