// LPT1 sinks: files and devices opened for appending, or a program fed through a pipe (started
// without a shell), or lp for the print service's default destination; spooled jobs end after
// a quiet pause. SIGPIPE is ignored, so a reader that quits shows as an I/O error. A file or
// device is never waited on without end: one that cannot take bytes is a printer time-out.
#include "platform/host/printer_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/cp437.h"
#include "platform/printer_status.h"
#include "platform/host/child.h"
#include "platform/host/clock.h"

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

namespace {

// Runs `argv` (searched on PATH) in the C locale and gives what it wrote on its standard
// output, or nothing when it could not start, failed or took longer than `limit_ms`.
std::optional<std::string> output_of(std::vector<std::string> argv, int limit_ms) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnActions fa;
  fa.open(0, "/dev/null", O_RDONLY);
  fa.dup2(fds[1], 1);
  fa.open(2, "/dev/null", O_WRONLY);
  std::vector<std::string> env_storage;
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).rfind("LC_ALL=", 0) != 0) env_storage.emplace_back(*e);
  env_storage.emplace_back("LC_ALL=C");
  std::vector<char*> env, args;
  for (auto& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = fa.error() != 0 ? fa.error() : posix_spawnp(&pid, args[0], fa.get(), nullptr, args.data(), env.data());
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  const uint64_t until = monotonic_us() + static_cast<uint64_t>(limit_ms) * 1000u;
  bool complete = false;
  for (;;) {
    const uint64_t now = monotonic_us();
    if (now >= until) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>((until - now) / 1000 + 1));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[1024];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (!complete) ::kill(pid, SIGKILL);
  const int status = wait_child(pid);
  if (!complete || status != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> parse_default_destination(std::string_view text) {
  constexpr std::string_view kLead = "system default destination: ";
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind(kLead, 0) != 0) continue;
    line.remove_prefix(kLead.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    // A destination name has no blanks, slashes or control characters.
    if (line.empty() || line[0] == '-') return std::nullopt;
    for (char c : line)
      if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '#' || c == 0x7F) return std::nullopt;
    return std::string(line);
  }
  return std::nullopt;
}

std::optional<std::string> default_print_destination() {
  const auto out = output_of({"lpstat", "-d"}, 3000);
  return out ? parse_default_destination(*out) : std::nullopt;
}

std::string print_service_text(uint8_t byte) {
  if (byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r') return std::string(1, static_cast<char>(byte));
  std::string out;
  append_utf8(out, cp437_glyph(byte));
  return out;
}

PrinterSink::PrinterSink(std::string setting, bool print_service)
    : setting_(std::move(setting)), print_service_(print_service && setting_.empty()) {}

PrinterSink::~PrinterSink() { close(); }

void PrinterSink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) wait_child(pid_);
  pid_ = -1;
  for (int pid : ending_) wait_child(pid);
  ending_.clear();
}

void PrinterSink::end_job() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (pid_ > 0) ending_.push_back(pid_);
  pid_ = -1;
}

void PrinterSink::tick(uint64_t now_us) {
  if (fd_ >= 0 && spooled_ && now_us >= last_byte_us_ + kJobPauseUs) end_job();
  // Programs that have their end of input are reaped as they finish, never waited for here.
  std::erase_if(ending_, [](int pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

uint64_t PrinterSink::job_end_due() const { return fd_ >= 0 && spooled_ ? last_byte_us_ + kJobPauseUs : 0; }

bool PrinterSink::open() {
  if (fd_ >= 0) return true;
  if (print_service_) {
    // The destination is asked for once; each job is handed to lp.
    if (!asked_service_) {
      asked_service_ = true;
      if (auto dest = default_print_destination()) setting_ = "|lp -s -d " + *dest;
    }
    if (setting_.empty()) return false;
    utf8_ = true;
  }
  if (setting_.empty()) return false;
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away is an I/O error, not the end
  if (setting_[0] != '|') {
    spooled_ = false;
    // Without O_NONBLOCK, a FIFO that nobody reads would block the open for ever; with it, the
    // open fails with ENXIO (as it does for a device that is not there): the printer is off.
    fd_ = ::open(setting_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    offline_ = fd_ < 0 && errno == ENXIO;
    return fd_ >= 0;
  }
  const auto words = split_at_blanks(std::string_view(setting_).substr(1));
  if (words.empty()) return false;
  spooled_ = true;
  return start_program(words);
}

bool PrinterSink::start_program(const std::vector<std::string>& words) {
  if (pid_ > 0) wait_child(pid_);  // a program that quit before is reaped before a new start
  pid_ = -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  SpawnActions fa;
  fa.dup2(fds[0], 0);
  fa.open(1, "/dev/null", O_WRONLY);
  fa.open(2, "/dev/null", O_WRONLY);
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = fa.error();
  std::vector<std::string> storage = words;
  std::vector<char*> argv;
  for (auto& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawnp(&pid, argv[0], fa.get(), &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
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
  if (setting_.empty() && !print_service_) return printer_status::kTimeOut;
  if (open()) return printer_status::kReady;
  return setting_.empty() || offline_ ? printer_status::kTimeOut : printer_status::kIoError;
}

uint8_t PrinterSink::send(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A busy FIFO or device (a pipe kept full by a reader that stopped): wait as the BIOS
      // waits for a busy printer, then give up with a time-out.
      pollfd ready{fd_, POLLOUT, 0};
      const int r = ::poll(&ready, 1, kBusyWaitMs);
      if (r == 0) return printer_status::kTimeOut;
      if ((r > 0 && (ready.revents & POLLOUT)) || (r < 0 && errno == EINTR)) continue;
      return printer_status::kIoError;
    }
    if (w <= 0) return printer_status::kIoError;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return printer_status::kReady;
}

uint8_t PrinterSink::write(uint8_t byte) {
  if (setting_.empty() && !print_service_) return printer_status::kTimeOut;
  if (!open()) return setting_.empty() || offline_ ? printer_status::kTimeOut : printer_status::kIoError;
  last_byte_us_ = monotonic_us();
  const std::string text = utf8_ ? print_service_text(byte) : std::string(1, static_cast<char>(byte));
  const uint8_t sent = send(text.data(), text.size());
  if (sent == printer_status::kReady) return sent;
  // A sink that fails is closed, so that the next byte tries it afresh.
  ::close(fd_);
  fd_ = -1;
  return sent;
}

}  // namespace vpc
