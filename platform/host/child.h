// Starting child programs for the hosts: an argument vector, never a shell; their output
// turned from host text into code-page-437 bytes for the BIOS teletype.
#pragma once
#include "platform/host/host_only.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>

#include "platform/host.h"

namespace vpc {

// Host output (UTF-8, LF line ends) to what a DOS screen gets: characters with a code-page-437
// form become that byte, others pass as their bytes, a lone LF becomes CR LF. Keeps an
// incomplete sequence for the next chunk.
class ChildOutputDecoder {
 public:
  std::string feed(std::string_view bytes);
  std::string flush();

 private:
  std::string pending_;
  bool last_cr_ = false;
};

// How a child's standard descriptor `target` is set up: a copy of `from_fd`, or `path` opened
// with `flags`.
struct RedirectStep {
  int target = 0;
  int from_fd = -1;
  std::string path;
  int flags = 0;
};
// Where a descriptor goes when the run names no file: a descriptor, a path, or (both empty)
// what the parent has.
struct ChildEnd {
  int fd = -1;
  std::string path;
  int flags = 0;
};
// The steps for descriptors 0, 1 and 2 in that order: stdin from stdin_path, else `no_input`;
// stdout to stdout_fd or stdout_path, else `screen`; stderr to `screen`.
std::vector<RedirectStep> redirect_steps(const ChildRun& run, const ChildEnd& screen, const ChildEnd& no_input);

// posix_spawn file actions that keep the error of the first step that failed.
class SpawnActions {
 public:
  SpawnActions();
  ~SpawnActions();
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  void open(int target, const std::string& path, int flags);
  void dup2(int from_fd, int target);
  void chdir(const std::string& dir);
  void redirect(const std::vector<RedirectStep>& steps);
  int error() const { return error_; }  // 0, or the errno of the first failed step
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  void note(int rc) {
    if (rc != 0 && error_ == 0) error_ = rc;
  }
  posix_spawn_file_actions_t actions_;
  int error_ = 0;
};

// Opens the redirections of `run` (stdin from stdin_path or the null device; stdout to
// stdout_path or to `out_fd`) and starts it. Returns the pid, or -1 (errno set).
int start_child(const ChildRun& run, int out_fd, int in_fd = -1);
// The exit status of a waitpid() status: the code, 128 + signal for a killed child, else -1.
int exit_status_of(int wait_status);
// Waits for the child and gives its exit status (128 + signal for a killed one).
int wait_child(int pid);

// Runs a child to its end with its output (stdout and stderr) through a pipe into `on_output`.
int run_child_with_pipe(const ChildRun& run, const std::function<void(std::string_view)>& on_output);

// Replaces the process by the child (the hand-back): its working directory and redirections
// applied, then execve. Returns only when that failed (errno set).
void exec_in_place(const ChildRun& run);

// The argument vector and environment as execve wants them.
struct ExecVectors {
  std::vector<std::string> storage_argv, storage_env;
  std::vector<char*> argv, env;
  explicit ExecVectors(const ChildRun& run);
};

}  // namespace vpc
