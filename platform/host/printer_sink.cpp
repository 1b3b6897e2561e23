// LPT1 sinks: files and devices opened for appending, or a program fed through a pipe (started
// without a shell, SIGPIPE ignored so a program that quits shows as an I/O error).
#include "platform/host/printer_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/host.h"
#include "platform/host/child.h"

extern char** environ;

namespace vpc {

std::vector<std::string> split_at_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

PrinterSink::PrinterSink(std::string setting) : setting_(std::move(setting)) {}

PrinterSink::~PrinterSink() { close(); }

void PrinterSink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) wait_child(pid_);
  pid_ = -1;
}

bool PrinterSink::open() {
  if (fd_ >= 0) return true;
  if (setting_.empty()) return false;
  if (setting_[0] != '|') {
    fd_ = ::open(setting_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    return fd_ >= 0;
  }
  const auto words = split_at_blanks(std::string_view(setting_).substr(1));
  if (words.empty()) return false;
  if (pid_ > 0) wait_child(pid_);  // a program that quit before is reaped before a new start
  pid_ = -1;
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> storage = words;
  std::vector<char*> argv;
  for (auto& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return false;
  }
  pid_ = pid;
  fd_ = fds[1];
  return true;
}

uint8_t PrinterSink::status() {
  if (setting_.empty()) return printer_status::kTimeOut;
  return open() ? printer_status::kReady : printer_status::kIoError;
}

uint8_t PrinterSink::write(uint8_t byte) {
  if (setting_.empty()) return printer_status::kTimeOut;
  if (!open()) return printer_status::kIoError;
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return printer_status::kReady;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // A sink that fails is closed, so that the next byte tries it afresh.
  ::close(fd_);
  fd_ = -1;
  return printer_status::kIoError;
}

}  // namespace vpc
