// DOS services of the virtual PC: drives and current directories, find-first, sequential file
// reading, delete, the environment block and the program segment prefix with its command tail.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"
#include "platform/dospath.h"

namespace vpc {

class Machine;

struct DosConfig {
  // What the launcher hands over; the machine never reads the process itself.
  // Host environment (NAME=value, host text); empty = none.
  std::vector<std::string> host_env;
  // Host path of the running program; empty = none (the environment block names no program).
  std::string program_host_path;
  bool omit_program_path = false;  // an environment block without the program's path
  // Program arguments (host text); they become the command tail.
  std::vector<std::string> args;
  // Host working directory at start; empty = none (the current drive's root).
  std::string host_cwd;
};
// VPC_TEXT=host in the environment: plain files are read as DOS texts made from host texts.

// DOS file attributes.
namespace attr {
constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolume = 0x08,
                  kDirectory = 0x10, kArchive = 0x20;
}

struct FindResult {
  std::string name;       // DOS name (code page 437)
  uint8_t attributes = 0;
  uint64_t size = 0;
  std::string host_path;
};

// A file opened for sequential reading; reads past the end give -1. With `host_text` the
// file's bytes are presented as a DOS text (see DosTextConverter), whatever the read sizes.
class DosFile {
 public:
  explicit DosFile(int fd, bool host_text = false) : fd_(fd), host_text_(host_text) {}
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  // Next byte, or -1 at the physical end; a read error is run-time error 57.
  int get() { return pos_ < len_ || fill() ? data_[pos_++] : -1; }
  int peek() { return pos_ < len_ || fill() ? data_[pos_] : -1; }  // the same without taking it
  // Block reading for scanners: the bytes read ahead and not yet taken (refilled from the file
  // when none are left; empty at the physical end), and taking `n` of them.
  std::string_view buffered() {
    if (pos_ >= len_ && !fill()) return {};
    return {reinterpret_cast<const char*>(data_) + pos_, len_ - pos_};
  }
  void take(size_t n) { pos_ += std::min(n, len_ - pos_); }
  // The rest of the data: everything up to the physical end or the first Ctrl-Z.
  std::string read_all();

 private:
  bool fill();
  int fd_;
  bool host_text_;
  std::array<uint8_t, 65536> buf_;  // only the bytes a read gave are served
  DosTextConverter converter_;
  std::string converted_;
  const uint8_t* data_ = buf_.data();  // what get() serves: buf_, or converted_ for a host text
  size_t pos_ = 0, len_ = 0;
  bool end_ = false;
};

// A program folder whose DOS path (with its final backslash) is longer than this, or holds a
// blank, gets the highest free drive letter of its own at start-up, as SUBST did on DOS, so
// that the program's directory stays short in the command texts built from it. Children see the
// drive through the VPC_DRIVE_<letter> settings they get.
inline constexpr size_t kLongestProgramFolder = 40;
void give_long_program_folder_a_drive(DriveMap& map, const std::string& program_host_path);

class Dos {
 public:
  Dos(Machine& m, const DosConfig& config);

  const DriveMap& drive_map() const { return map_; }
  int current_drive() const { return drive_; }           // 0 = A:
  void set_drive(int drive);                             // an unmapped drive is ignored
  std::string current_dir(int drive) const;              // "TOOLS\PACK", no leading backslash
  std::string current_dir_text() const;                  // "C:\TOOLS\PACK" or "C:\"
  void change_dir(const std::string& dos_path);          // run-time error 76 when missing
  std::string host_cwd() const;                          // host dir of the current directory

  // Translates a DOS path (run-time error 68 for an unmapped drive).
  ResolvedPath resolve(const std::string& dos_path) const;
  // Host directory of a DOS location, for a host name found there to be shown in DOS form.
  std::optional<DosLocation> location_of_host(const std::string& host_path) const;

  std::optional<FindResult> find_first(const std::string& pattern, uint8_t attribute_mask);
  std::unique_ptr<DosFile> open_read(const std::string& dos_path);
  void remove(const std::string& dos_path);

  // The environment block as DOS lays it out, in memory at `env_segment()`.
  uint16_t psp_segment() const { return kPspSegment; }
  uint16_t env_segment() const { return kEnvSegment; }
  std::optional<std::string> getenv(const std::string& name) const;  // from the block in memory
  std::vector<std::string> environment() const;                       // NAME=value, code page 437
  // The command tail as the PSP holds it (at most 126 bytes), and the program's whole command
  // line after its name: the tail, or from CMDLINE when the tail could not hold it.
  std::string command_tail() const;
  std::string command_line() const;
  // False when the line was too long even for the environment block: the program cannot get it.
  bool command_line_complete() const { return line_complete_; }
  std::string program_dos_path() const { return program_dos_path_; }

  // The environment block may hold 32 KiB, the most DOS allows; the PSP follows it.
  static constexpr uint16_t kEnvSegment = 0x0800;
  static constexpr uint32_t kEnvSize = 0x8000;
  static constexpr uint16_t kPspSegment = 0x1000;

 private:
  void build_environment(const DosConfig& config);
  void build_psp();
  static constexpr size_t kTailMax = 126;

  Machine& m_;
  DriveMap map_;
  int drive_ = 2;
  std::array<std::string, 26> dirs_{};
  bool host_texts_ = false;  // VPC_TEXT=host
  std::string tail_;  // the whole line after the program's name, code page 437
  bool line_complete_ = true;
  std::string program_dos_path_;
};

}  // namespace vpc
