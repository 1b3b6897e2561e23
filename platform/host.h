// What a host gives the virtual PC: time, the screen shown to someone, input, devices and
// children. The terminal host serves people; the headless host serves tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

class Machine;

// A host program the command interpreter starts, with everything in host terms (UTF-8).
struct ChildRun {
  std::string program;             // host path of the executable
  std::vector<std::string> argv;   // argv[0] is the program's name
  std::vector<std::string> env;    // NAME=value
  std::string cwd;                 // host working directory
  std::string stdin_path;          // empty: nothing to read (the null device)
  std::string stdout_path;         // empty: the screen (through the BIOS teletype)
  bool stdout_append = false;
  // stdout_path as the interpreter already opened it (created and checked), or -1; the child
  // gets a copy of it rather than opening the path a second time. It stays the caller's.
  int stdout_fd = -1;
};

class Host {
 public:
  virtual ~Host() = default;

  // Microseconds on a monotonic clock (virtual under the headless host).
  virtual uint64_t now_us() = 0;
  // Delivers pending input into the machine (keys to the BIOS ring, mouse reports to the
  // driver) and shows the screen when it is due. When `wait_until_us` lies in the future the
  // host may wait for input until then; it returns early when input arrives.
  virtual void service(Machine& m, uint64_t wait_until_us) = 0;
  // Shows the screen now: called before the program blocks, sleeps, runs a child or ends.
  virtual void present(Machine& m) = 0;
  // The program reads the keyboard and the ring is empty (a test host feeds its next key).
  virtual void keyboard_read(Machine& m) { (void)m; }

  // LPT port 0..2: sends one byte, returns the BIOS status bits (printer_status in
  // platform/printer_status.h); status alone for `printer_status`.
  virtual uint8_t printer_write(int port, uint8_t byte) = 0;
  virtual uint8_t printer_status(int port) = 0;
  // The speaker: a tone of `hz` for `ms` milliseconds.
  virtual void tone(unsigned hz, unsigned ms) = 0;

  // Runs a child program to its end, its screen output going into the machine through the
  // BIOS teletype. Returns its exit status, or -1 when it could not be started.
  virtual int run_child(Machine& m, const ChildRun& run) = 0;
  // Ends the program and replaces the process by the child (the hand-back). Returns only when
  // the child could not be started (the caller then ends with status 0).
  virtual void replace_process(Machine& m, const ChildRun& run) = 0;
  // Every command text handed to the command interpreter, in order (recorded by test hosts).
  virtual void command_text(const std::string& text) { (void)text; }
  // The program ends: the host restores what it changed (the terminal).
  virtual void program_end(Machine& m) { (void)m; }
};

}  // namespace vpc
