// Where the terminal host sends LPT1's bytes: a file or device (appended to), or the standard
// input of a program started with an argument vector ("|program args"), as VPC_LPT1 names it;
// without VPC_LPT1, the print service's default destination through lp.
#pragma once
#include "platform/host/host_only.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

class PrinterSink {
 public:
  // `setting` as VPC_LPT1 holds it; empty means no printer is attached, unless `print_service`
  // asks for the print service's default destination (looked up at the first byte; none means
  // no printer).
  explicit PrinterSink(std::string setting, bool print_service = false);
  ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  // One byte; the BIOS status: ready (0x90), I/O error (0x08) when the sink cannot be opened or
  // written, time-out (0x01) without a sink, for a FIFO or device with no reader, and for one
  // that takes no byte within kBusyWaitMs.
  uint8_t write(uint8_t byte);
  // The status alone; opens the sink, so an unusable one is reported before printing.
  uint8_t status();
  // Closes the sink; a printing program gets end of input and is waited for.
  void close();

  // A spooled sink (the print service or a program) ends its print job when no byte has come
  // for this long: the program gets end of input, and the next byte starts a new job.
  static constexpr uint64_t kJobPauseUs = 2000000;
  // Ends a spooled job that has been quiet for kJobPauseUs at `now_us` (monotonic clock).
  void tick(uint64_t now_us);
  // When tick() has something to do: the job's end, or 0 when no spooled job is open.
  uint64_t job_end_due() const;

 private:
  bool open();
  bool start_program(const std::vector<std::string>& argv);
  void end_job();
  uint8_t send(const char* p, size_t n);

  static constexpr int kBusyWaitMs = 2000;
  std::string setting_;
  bool offline_ = false;  // the last open found no reader or no device behind the path
  bool print_service_ = false;
  bool asked_service_ = false;  // the default destination has been looked up
  int fd_ = -1;
  int pid_ = -1;  // the printing program, when the sink is one
  bool spooled_ = false;   // the open sink is a program or the print service
  bool utf8_ = false;      // the open sink is the print service: bytes go as UTF-8
  uint64_t last_byte_us_ = 0;
  std::vector<int> ending_;  // programs given end of input, not yet reaped
};

// The print service's default destination in what `lpstat -d` printed (in the C locale).
std::optional<std::string> parse_default_destination(std::string_view lpstat_output);
// The print service's default destination, asked of `lpstat -d` (at most a few seconds).
std::optional<std::string> default_print_destination();
// What the print service gets for a printer byte: its code-page-437 character as UTF-8; tab,
// line feed, form feed and carriage return stay control codes.
std::string print_service_text(uint8_t byte);

// The argument vector of "|program args": the words of the text, split at blanks.
std::vector<std::string> split_at_blanks(std::string_view text);

}  // namespace vpc
