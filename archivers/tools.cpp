// Starting Debian's archivers with an argument vector (never through a shell), and small file helpers.
#include "archivers/tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__x86_64__) && __has_include(<linux/sched.h>)
#include <linux/sched.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

extern char** environ;

namespace vpc::arc {
namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// This program and its folder, known by device and inode; a part that cannot be read is not there.
struct Own {
  std::optional<struct stat> program, folder;
};
Own own_program() {
  Own own;
  struct stat st {};
  if (::stat("/proc/self/exe", &st) == 0) own.program = st;
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    const std::string self(buf, static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    const std::string folder = slash == 0 ? "/" : self.substr(0, slash);
    if (slash != std::string::npos && ::stat(folder.c_str(), &st) == 0) own.folder = st;
  }
  return own;
}

}  // namespace

std::string find_tool(std::string_view name) {
  // Our own folder is worked out once a folder holds such a program at all: most hold none.
  std::optional<Own> own;
  const char* env = std::getenv("PATH");
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0) continue;
    if (!own) own = own_program();
    struct stat folder {};
    if (own->folder && ::stat(dir.c_str(), &folder) == 0 && same_file(folder, *own->folder)) continue;
    if (own->program && same_file(st, *own->program)) continue;
    return candidate;
  }
  return {};
}

namespace {

// How the tool's process is set up before it becomes the tool: its folder, its standard
// input at /dev/null (and its output too when quiet), its error output merged into its
// output, the signals in `defaults` at their default, and the signal mask this program had.
struct ToolStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* cwd;  // nullptr: this program's folder
  int null_fd;      // -1: none could be opened, the streams stay as they are
  bool quiet;
  const sigset_t* defaults;
  const sigset_t* mask;
  int error = 0;  // set by the started process when it could not become the tool
};

// The tool started with posix_spawn, which resets every signal one by one.
int spawn_with_posix_spawn(pid_t& pid, const ToolStart& s) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  const int actions_made = posix_spawn_file_actions_init(&actions), attr_made = posix_spawnattr_init(&attr);
  int rc = actions_made != 0 ? actions_made : attr_made;
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, s.defaults);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  if (rc == 0 && s.cwd) rc = posix_spawn_file_actions_addchdir_np(&actions, s.cwd);
  if (rc == 0 && s.null_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, s.null_fd, 0);
  if (rc == 0 && s.null_fd >= 0 && s.quiet) rc = posix_spawn_file_actions_adddup2(&actions, s.null_fd, 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (rc == 0) rc = ::posix_spawn(&pid, s.program, &actions, &attr, s.argv, s.envp);
  if (attr_made == 0) posix_spawnattr_destroy(&attr);
  if (actions_made == 0) posix_spawn_file_actions_destroy(&actions);
  return rc;
}

#if defined(__x86_64__) && defined(SYS_clone3) && defined(CLONE_CLEAR_SIGHAND)
// The kernel's struct for rt_sigaction: a default disposition needs no restorer.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// Runs in the started process, on its own stack in this program's memory while this program
// waits: plain system calls only (no library state, no sanitizer bookkeeping), and it never
// returns.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"), noinline)) void become_tool(ToolStart* s) {
  long rc = 0;
  for (int sig = 1; sig < 65 && rc == 0; ++sig)
    if (sigismember(s->defaults, sig) == 1) {
      const KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
      rc = ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
  if (rc == 0 && s->cwd) rc = ::syscall(SYS_chdir, s->cwd);
  if (rc == 0 && s->null_fd >= 0) rc = ::syscall(SYS_dup2, s->null_fd, 0) < 0 ? -1 : 0;
  if (rc == 0 && s->null_fd >= 0 && s->quiet) rc = ::syscall(SYS_dup2, s->null_fd, 1) < 0 ? -1 : 0;
  if (rc == 0) rc = ::syscall(SYS_dup2, 1, 2) < 0 ? -1 : 0;
  if (rc == 0) rc = ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, s->mask, nullptr, sizeof(uint64_t));
  if (rc == 0) ::syscall(SYS_execve, s->program, s->argv, s->envp);
  // errno is this program's (the thread's storage is shared): it is read at once and kept.
  const int error = errno != 0 ? errno : ENOEXEC;
  __atomic_store_n(&s->error, error, __ATOMIC_RELAXED);
  for (;;) ::syscall(SYS_exit, 127);
}

// clone3 with the new process on `args`' stack calling become_tool(start); returns its pid,
// or minus the error. The new process shares this program's memory and this thread waits
// until it has become the tool or ended, as with vfork; the kernel resets every signal this
// program handles to its default there (an ignored one stays ignored) in one step.
long clone_to_tool(clone_args* args, ToolStart* start) {
  long rc;
  register void (*fn)(ToolStart*) asm("r12") = become_tool;
  register ToolStart* arg asm("r13") = start;
  asm volatile(
      "syscall\n\t"
      "testq %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xorl %%ebp, %%ebp\n\t"
      "movq %%r13, %%rdi\n\t"
      "callq *%%r12\n\t"
      "hlt\n\t"
      "1:\n\t"
      : "=a"(rc)
      : "0"(static_cast<long>(SYS_clone3)), "D"(args), "S"(sizeof *args), "r"(fn), "r"(arg)
      : "rcx", "r11", "memory", "cc");
  return rc;
}

// False once the kernel (or a filter in front of it) refused clone3 or its flags.
std::atomic<bool> g_clone_works{true};

// The tool started by clone_to_tool; falls back to posix_spawn where clone3 cannot be used.
int spawn_tool(pid_t& pid, ToolStart& s) {
  if (!g_clone_works.load(std::memory_order_relaxed)) return spawn_with_posix_spawn(pid, s);
  // The new process needs little stack (one frame and system calls), taken from this thread's,
  // which waits meanwhile.
  alignas(64) char stack[16384];
  clone_args args{};
  args.flags = CLONE_VM | CLONE_VFORK | CLONE_CLEAR_SIGHAND;
  args.exit_signal = SIGCHLD;
  args.stack = reinterpret_cast<uintptr_t>(stack);
  args.stack_size = sizeof stack;
  // No signal reaches the new process while it shares this program's memory; it takes this
  // program's mask back as it becomes the tool.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  s.mask = &before;
  s.error = 0;
  const long rc = clone_to_tool(&args, &s);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (rc == -ENOSYS || rc == -EINVAL || rc == -EPERM) {
    g_clone_works.store(false, std::memory_order_relaxed);
    return spawn_with_posix_spawn(pid, s);
  }
  if (rc < 0) return static_cast<int>(-rc);
  pid = static_cast<pid_t>(rc);
  const int error = __atomic_load_n(&s.error, __ATOMIC_RELAXED);
  if (error == 0) return 0;
  // It could not become the tool and has ended: its status is collected here.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return error;
}
#else
int spawn_tool(pid_t& pid, ToolStart& s) { return spawn_with_posix_spawn(pid, s); }
#endif

}  // namespace

int run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& cwd, bool quiet,
             const std::function<void()>& meanwhile) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  // As system() does: while the tool runs, an interrupt or quit from the keyboard ends the
  // tool and not this program, which then still judges the tool's status. The tool gets the
  // dispositions this program had (an ignored signal stays ignored, any other is the default).
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_int.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  // The tool is started without a copy of this program's memory (which holds the mapped
  // archives): standard input from /dev/null, its error output merged into its output (DOS
  // archivers write everything to standard output).
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ToolStart start{program.c_str(), argv.data(), environ, cwd.empty() ? nullptr : cwd.c_str(), null_fd, quiet,
                  &defaults, nullptr};
  pid_t pid = -1;
  const int rc = spawn_tool(pid, start);
  if (null_fd >= 0) ::close(null_fd);
  int status = 0;
  int waited = rc == 0 ? 0 : -1;
  if (rc == 0 && meanwhile) meanwhile();
  if (rc == 0)
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  // A tool that could not be started (not there, or its folder) counts as not found.
  if (waited < 0) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

void append_file_args(std::vector<std::string>& args, const std::vector<std::string>& names) {
  for (const auto& name : names)
    args.push_back(!name.empty() && (name[0] == '-' || name[0] == '!') ? "./" + name : name);
}

int run_named_tool(std::string_view name, const std::vector<std::string>& args, const std::string& cwd,
                   bool quiet, const std::function<void()>& meanwhile) {
  const std::string program = find_tool(name);
  if (program.empty()) {
    std::printf("%.*s is not installed\n", static_cast<int>(name.size()), name.data());
    return 127;
  }
  return run_tool(program, args, cwd, quiet, meanwhile);
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

bool read_file(const std::string& path, std::string& out) {
  // One read of the whole size the file has (an archive may be megabytes), then to its end in
  // case it grew meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // One byte more than the file holds: its end is seen without growing the buffer.
  out.resize(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 0);
  size_t have = 0;
  while (true) {
    if (have == out.size()) out.resize(out.size() < 4096 ? 4096 : out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.resize(have);
      ::close(fd);
      return n == 0;
    }
    have += static_cast<size_t>(n);
  }
}

bool write_file(const std::string& path, std::string_view data, bool executable) {
  {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    if (!o) return false;
    o.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!o) return false;
  }
  return !executable || ::chmod(path.c_str(), 0755) == 0;
}

}  // namespace vpc::arc
