// Where the terminal host sends LPT1's bytes: a file or device (appended to), or the standard
// input of a program started with an argument vector ("|program args"), as VPC_LPT1 names it.
#pragma once
#include "platform/host/host_only.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

class PrinterSink {
 public:
  // `setting` as VPC_LPT1 holds it; empty means no printer is attached.
  explicit PrinterSink(std::string setting);
  ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  // One byte; the BIOS status: ready (0x90), I/O error (0x08) when the sink cannot be opened or
  // written, time-out (0x01) without a sink.
  uint8_t write(uint8_t byte);
  // The status alone; opens the sink, so an unusable one is reported before printing.
  uint8_t status();
  // Closes the sink; a printing program gets end of input and is waited for.
  void close();

 private:
  bool open();

  std::string setting_;
  int fd_ = -1;
  int pid_ = -1;  // the printing program, when the sink is one
};

// The argument vector of "|program args": the words of the text, split at blanks.
std::vector<std::string> split_at_blanks(std::string_view text);

}  // namespace vpc
