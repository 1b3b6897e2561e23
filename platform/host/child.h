// Starting child programs for the hosts: an argument vector, never a shell; their output
// turned from host text into code-page-437 bytes for the BIOS teletype.
#pragma once
#include "platform/host/host_only.h"

#include <functional>
#include <string>
#include <string_view>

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

// Opens the redirections of `run` (stdin from stdin_path or the null device; stdout to
// stdout_path or to `out_fd`) and starts it. Returns the pid, or -1 (errno set).
int start_child(const ChildRun& run, int out_fd, int in_fd = -1);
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
