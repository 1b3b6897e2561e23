// Child programs: spawned with an argument vector and redirections, output decoded for the
// virtual screen.
#include "platform/host/child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/cp437.h"

namespace vpc {

// Runs a ChildRun in one of two ways. run_child_with_pipe has start_child spawn the program with a
// pipe's write end as its screen, reads to the end of the output and then reaps it; exec_in_place
// turns the current process into the program. Both take their descriptor setup from redirect_steps
// and their argument arrays from ExecVectors. ChildOutputDecoder needs its chunks in order and one
// flush at the end, because an unfinished sequence and a trailing CR carry over from one feed to
// the next.
std::string ChildOutputDecoder::feed(std::string_view bytes) {
  std::string in = pending_ + std::string(bytes);
  pending_.clear();
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<uint8_t>(in[i]);
    if (b == '\n') {
      // last_cr_ outlives the chunk, so a CR ending one chunk and an LF opening the next still
      // give a single CR LF.
      if (!last_cr_) out += '\r';
      out += '\n';
      last_cr_ = false;
      ++i;
      continue;
    }
    last_cr_ = b == '\r';
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    auto d = decode_utf8(std::string_view(in).substr(i));
    if (!d) {
      // An incomplete sequence at the end waits for the next chunk; invalid bytes pass.
      const size_t rest = in.size() - i;
      // The lead byte tells the length: E2 needs 3, so a chunk ending in E2 94 is held back, while
      // a stray 94 gives 1 and passes at once.
      const size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
      if (need > 1 && rest < need) {
        bool prefix_ok = true;
        // E2 followed by 41 can never become valid, so it is not held; E2 goes out alone and the
        // scan resumes at 41.
        for (size_t k = 1; k < rest; ++k) prefix_ok &= (static_cast<uint8_t>(in[i + k]) & 0xC0) == 0x80;
        if (prefix_ok) {
          pending_ = in.substr(i);
          break;
        }
      }
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (auto c = cp437_from_unicode(d->first))
      out += static_cast<char>(*c);
    else
      out += in.substr(i, d->second);
    i += d->second;
  }
  return out;
}

std::string ChildOutputDecoder::flush() {
  std::string out = pending_;
  pending_.clear();
  return out;
}

ExecVectors::ExecVectors(const ChildRun& run) : storage_argv(run.argv), storage_env(run.env) {
  if (storage_argv.empty()) storage_argv.push_back(run.program);
  // These pointers lead into the storage strings, so the storage must be complete before this loop
  // and the object must outlive the exec or spawn call.
  for (auto& a : storage_argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : storage_env) env.push_back(e.data());
  env.push_back(nullptr);
}

std::vector<RedirectStep> redirect_steps(const ChildRun& run, const ChildEnd& screen, const ChildEnd& no_input) {
  std::vector<RedirectStep> steps;
  auto to_end = [&steps](int target, const ChildEnd& end) {
    // An end with neither descriptor nor path adds no step, which leaves the target as inherited;
    // a descriptor wins over a path.
    if (end.fd >= 0 || !end.path.empty()) steps.push_back({target, end.fd, end.fd >= 0 ? std::string() : end.path, end.flags});
  };
  if (!run.stdin_path.empty())
    steps.push_back({0, -1, run.stdin_path, O_RDONLY});
  else
    to_end(0, no_input);
  if (run.stdout_fd >= 0)
    steps.push_back({1, run.stdout_fd, {}, 0});
  else if (!run.stdout_path.empty())
    steps.push_back({1, -1, run.stdout_path, O_WRONLY | O_CREAT | (run.stdout_append ? O_APPEND : O_TRUNC)});
  else
    to_end(1, screen);
  // Stderr does not follow stdout: with output sent to a file, errors still reach the screen.
  to_end(2, screen);
  return steps;
}

SpawnActions::SpawnActions() { note(posix_spawn_file_actions_init(&actions_)); }
SpawnActions::~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

void SpawnActions::open(int target, const std::string& path, int flags) {
  note(posix_spawn_file_actions_addopen(&actions_, target, path.c_str(), flags, 0666));
}
void SpawnActions::dup2(int from_fd, int target) { note(posix_spawn_file_actions_adddup2(&actions_, from_fd, target)); }
void SpawnActions::chdir(const std::string& dir) { note(posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str())); }

void SpawnActions::redirect(const std::vector<RedirectStep>& steps) {
  for (const auto& s : steps) {
    if (s.from_fd >= 0)
      dup2(s.from_fd, s.target);
    else
      open(s.target, s.path, s.flags);
  }
}

int start_child(const ChildRun& run, int out_fd, int in_fd) {
  SpawnActions fa;
  fa.redirect(redirect_steps(run, ChildEnd{out_fd, {}, 0},
                             in_fd >= 0 ? ChildEnd{in_fd, {}, 0} : ChildEnd{-1, "/dev/null", O_RDONLY}));
  if (!run.cwd.empty()) fa.chdir(run.cwd);
  if (fa.error() != 0) {
    errno = fa.error();
    return -1;
  }
  ExecVectors v(run);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, run.program.c_str(), fa.get(), nullptr, v.argv.data(), v.env.data());
  if (rc != 0) {
    // posix_spawn returns its error number, so it is copied to where callers look for it.
    errno = rc;
    return -1;
  }
  return pid;
}

void exec_in_place(const ChildRun& run) {
  ExecVectors v(run);
  if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) return;
  for (const auto& s : redirect_steps(run, ChildEnd{}, ChildEnd{})) {
    if (s.from_fd >= 0) {
      if (::dup2(s.from_fd, s.target) != s.target) return;
      continue;
    }
    const int fd = ::open(s.path.c_str(), s.flags | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const bool ok = ::dup2(fd, s.target) == s.target;  // the copy stays open across execve
    ::close(fd);
    if (!ok) return;
  }
  ::execve(run.program.c_str(), v.argv.data(), v.env.data());
}

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

int wait_child(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_status_of(status);
}

int run_child_with_pipe(const ChildRun& run, const std::function<void(std::string_view)>& on_output) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copies that dup2 makes on 1 and 2
  // lose the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // The parent's own write end has to be closed after this, or the read loop would never see the
  // end of the output.
  const int pid = start_child(run, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    on_output(std::string_view(buf, static_cast<size_t>(n)));
  }
  ::close(fds[0]);
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  return wait_child(pid);
}

}  // namespace vpc
