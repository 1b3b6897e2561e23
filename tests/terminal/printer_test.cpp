// LPT1 sinks of the terminal host: a file appended to, a program fed through a pipe, sinks that
// cannot be opened or written, and no sink at all.
#include "platform/host/printer_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host.h"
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

}  // namespace
}  // namespace vpc
