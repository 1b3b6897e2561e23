// LPT1 sinks of the terminal host: a file appended to, a program fed through a pipe, sinks that
// cannot be opened or written, FIFOs that take no bytes, no sink at all, spooled jobs ending
// after a pause, and the print service's default destination through lp.
#include "platform/host/clock.h"
#include "platform/host/printer_sink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/printer_status.h"
#include "tests/support/temp_dir.h"

namespace vpc {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint8_t print(PrinterSink& sink, const std::string& bytes) {
  uint8_t status = printer_status::kReady;
  for (char c : bytes) status = sink.write(static_cast<uint8_t>(c));
  return status;
}

TEST(PrinterSink, FileIsAppendedToWithEveryByteAsIs) {
  testsupport::TempDir dir;
  const std::string path = dir.write("lpt1.txt", "before\n");
  {
    PrinterSink sink(path);
    EXPECT_EQ(sink.status(), printer_status::kReady);
    EXPECT_EQ(print(sink, std::string("Zeile\r\n\x0c\x1b\x00\xff", 10)), printer_status::kReady);
  }
  EXPECT_EQ(read_file(path), std::string("before\nZeile\r\n\x0c\x1b\x00\xff", 17));
}

TEST(PrinterSink, ProgramGetsTheBytesOnItsInput) {
  testsupport::TempDir dir;
  const std::string out = dir.str() + "/printed";
  PrinterSink sink("|tee  -a " + out);  // argument vector split at blanks, no shell
  EXPECT_EQ(sink.status(), printer_status::kReady);
  EXPECT_EQ(print(sink, "Seite 1\f$HOME `x` ;|\n"), printer_status::kReady);
  sink.close();  // end of input, waited for
  EXPECT_EQ(read_file(out), "Seite 1\f$HOME `x` ;|\n");
  EXPECT_EQ(split_at_blanks(" lpr  -P  x "), (std::vector<std::string>{"lpr", "-P", "x"}));
}

TEST(PrinterSink, UnusableSinksReportTheBiosErrorStatus) {
  testsupport::TempDir dir;
  PrinterSink missing_dir(dir.str() + "/no/such/dir/lpt1");
  EXPECT_EQ(missing_dir.status(), printer_status::kIoError);
  EXPECT_EQ(missing_dir.write('x'), printer_status::kIoError);

  PrinterSink missing_program("|/no/such/printer-program");
  EXPECT_EQ(missing_program.status(), printer_status::kIoError);
  EXPECT_EQ(missing_program.write('x'), printer_status::kIoError);
  EXPECT_EQ(PrinterSink("|").write('x'), printer_status::kIoError);

  PrinterSink full("/dev/full");
  EXPECT_EQ(full.status(), printer_status::kReady);
  EXPECT_EQ(full.write('x'), printer_status::kIoError);

  // A program that quits: writes fail once its end of the pipe is gone (no SIGPIPE death).
  PrinterSink quitter("|true");
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = quitter.write('x') == printer_status::kIoError;
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(failed);

  PrinterSink none("");
  EXPECT_EQ(none.status(), printer_status::kTimeOut);
  EXPECT_EQ(none.write('x'), printer_status::kTimeOut);
}

// A program for a test's PATH: `body` run by /bin/sh.
std::string tool(const testsupport::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The jobs a capture program wrote, one file each, in the order they ended.
std::vector<std::string> jobs_in(const std::string& folder, size_t expected) {
  std::vector<std::string> jobs;
  for (int i = 0; i < 3000; ++i) {  // up to 30 s on a loaded machine
    jobs.clear();
    for (size_t n = 1; std::filesystem::exists(folder + "/job." + std::to_string(n) + ".done"); ++n)
      jobs.push_back(read_file(folder + "/job." + std::to_string(n)));
    if (jobs.size() >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return jobs;
}

// Each start of the program writes its input to the next job.N file.
const char* kCapture =
    "n=1; while [ -e \"$1/job.$n\" ]; do n=$((n+1)); done; cat > \"$1/job.$n\"; touch \"$1/job.$n.done\"";

TEST(PrinterSink, SpooledJobEndsAfterTwoQuietSecondsAndAtTheEnd) {
  testsupport::TempDir dir;
  const std::string capture = tool(dir, "capture", kCapture);
  PrinterSink sink("|" + capture + " " + dir.str());
  EXPECT_EQ(sink.job_end_due(), 0u);
  const uint64_t before = vpc::monotonic_us();
  print(sink, "first\r\n");
  const uint64_t due = sink.job_end_due();
  EXPECT_GE(due, before + PrinterSink::kJobPauseUs);
  sink.tick(due - 1000);  // not yet quiet long enough
  print(sink, "more\r\n");
  sink.tick(sink.job_end_due());
  EXPECT_EQ(sink.job_end_due(), 0u);
  // The first program has its end of input and finishes on its own, never waited for; its job
  // is there before the next print starts a program that would count the jobs too.
  ASSERT_EQ(jobs_in(dir.str(), 1).size(), 1u);
  print(sink, "second\r\n");
  sink.close();  // the program's end ends the last job
  EXPECT_EQ(jobs_in(dir.str(), 2), (std::vector<std::string>{"first\r\nmore\r\n", "second\r\n"}));

  // A file never ends a job: it is one stream of bytes, as a parallel port's.
  PrinterSink file(dir.str() + "/lpt1");
  print(file, "x");
  EXPECT_EQ(file.job_end_due(), 0u);
}

TEST(PrinterSink, PrintServiceDefaultDestinationGetsUtf8ThroughLp) {
  testsupport::TempDir dir;
  tool(dir, "lpstat", "[ \"$*\" = -d ] && [ \"$LC_ALL\" = C ] && echo 'system default destination: buero'");
  // The capture writes into the test's folder, whatever lp's arguments.
  tool(dir, "lp", "echo \"$*\" > " + dir.str() + "/args; set -- " + dir.str() + "; " + kCapture);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.str() + "/bin:" + old_path).c_str(), 1);
  {
    PrinterSink sink("", true);
    EXPECT_EQ(print(sink, "gr\xE1\x81\xE1" "e \x10\xC4\t\f\r\n"), printer_status::kReady);
    sink.close();
  }
  EXPECT_EQ(jobs_in(dir.str(), 1),
            (std::vector<std::string>{"gr\u00df\u00fc\u00dfe \u25ba\u2500\t\f\r\n"}));
  EXPECT_EQ(read_file(dir.str() + "/args"), "-s -d buero\n");

  // No default destination: the printer times out, as without a printer.
  tool(dir, "lpstat", "echo 'no system default destination'");
  PrinterSink none("", true);
  EXPECT_EQ(none.status(), printer_status::kTimeOut);
  EXPECT_EQ(none.write('x'), printer_status::kTimeOut);
  // A setting, even an empty one, is the user's choice: the print service is not asked.
  PrinterSink chosen("", false);
  EXPECT_EQ(chosen.write('x'), printer_status::kTimeOut);
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(PrinterSink, DefaultDestinationFromLpstat) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"system default destination: office\n", "office"},
      {"system default destination: Laser_2\r\n", "Laser_2"},
      {"scheduler is running\nsystem default destination: a@b\n", "a@b"},
      {"no system default destination\n", std::nullopt},
      {"", std::nullopt},
      {"system default destination: \n", std::nullopt},
      {"system default destination: -o evil\n", std::nullopt},
      {"system default destination: ../x\n", std::nullopt},
  };
  for (const auto& [text, dest] : cases) EXPECT_EQ(parse_default_destination(text), dest) << text;
}

// A FIFO whose reader goes away is an I/O error, never the death of the printing process by
// SIGPIPE (checked in a child that starts with SIGPIPE's default action).
TEST(PrinterSink, FifoWhoseReaderQuitsIsAnIoError) {
  testsupport::TempDir dir;
  const std::string fifo = dir.str() + "/lpt1";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    PrinterSink sink(fifo);
    const bool ready = sink.status() == printer_status::kReady;
    ::close(reader);
    _exit(ready && sink.write('x') == printer_status::kIoError ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "wrong status");
}

// A FIFO nobody reads, and one whose reader holds it open but never reads: both are a printer
// time-out, the first at once, the second when the pipe is full and stays full. A sink that
// blocks instead fails here after a grace period: the test then opens (or closes) the reading
// end itself, which sets the sink free, so that nothing hangs.
TEST(PrinterSink, FifoThatTakesNoBytesTimesOut) {
  std::signal(SIGPIPE, SIG_IGN);
  testsupport::TempDir dir;
  const std::string fifo = dir.str() + "/lpt1";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  using Clock = std::chrono::steady_clock;

  {
    PrinterSink sink(fifo);
    const auto start = Clock::now();
    auto statuses = std::async(std::launch::async, [&] { return std::pair(sink.status(), sink.write('x')); });
    if (statuses.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      statuses.wait();
      ::close(reader);
      FAIL() << "the sink waited for a reader";
    }
    EXPECT_EQ(statuses.get(), std::pair(printer_status::kTimeOut, printer_status::kTimeOut));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  }

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PrinterSink sink(fifo);
  ASSERT_EQ(sink.status(), printer_status::kReady);
  auto first_failure = std::async(std::launch::async, [&] {
    for (size_t sent = 0; sent < (size_t{1} << 22); ++sent)
      if (const uint8_t s = sink.write('x'); s != printer_status::kReady) return std::pair(s, sent);
    return std::pair(printer_status::kReady, size_t{0});
  });
  if (first_failure.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
    ::close(reader);
    first_failure.wait();
    FAIL() << "the sink waited for ever on a full pipe";
  }
  const auto [status, sent] = first_failure.get();
  EXPECT_EQ(status, printer_status::kTimeOut);
  EXPECT_GE(sent, size_t{4096});  // what the pipe holds went out first
  ::close(reader);
}

}  // namespace
}  // namespace vpc
