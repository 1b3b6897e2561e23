// Starting Debian's archivers with an argument vector (never through a shell), and small file helpers.
#include "archivers/tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fstream>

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
  // archives): standard input from /dev/null, its error output merged into its output.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  const int actions_made = posix_spawn_file_actions_init(&actions), attr_made = posix_spawnattr_init(&attr);
  int rc = actions_made != 0 ? actions_made : attr_made;
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  if (rc == 0 && !cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (rc == 0 && null_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
  if (rc == 0 && null_fd >= 0 && quiet) rc = posix_spawn_file_actions_adddup2(&actions, null_fd, 1);
  // DOS archivers write everything to standard output.
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  if (attr_made == 0) posix_spawnattr_destroy(&attr);
  if (actions_made == 0) posix_spawn_file_actions_destroy(&actions);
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
