// The headless host for tests: a virtual clock, scripted keys and mouse reports, captured
// screens, printer bytes with injectable faults, tones, and the log of command texts.
#pragma once
#include "platform/host/host_only.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host.h"

namespace vpc {

// Thrown when the program waits for input that the script will never give; ends a test run.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("script ended while the program waits for input") {}
};

class HeadlessHost : public Host {
 public:
  HeadlessHost() = default;

  // Keys. `key` queues a key word that is handed over when the program next reads the
  // keyboard with an empty ring (one at a time, so type-ahead is never lost by accident).
  // `key_at` puts a key into the ring at a virtual time, as a real keyboard would.
  void key(uint16_t key_word);
  void keys(std::initializer_list<uint16_t> key_words);
  void type(const std::string& cp437_text);  // characters with the scan codes of their keys
  void key_at(uint64_t ms, uint16_t key_word);
  // Mouse reports (driver units) arriving at a virtual time.
  void mouse_at(uint64_t ms, uint16_t buttons, int x, int y);
  // Mouse report at a text cell (1-based), 8 driver units per cell in text mode.
  void mouse_cell_at(uint64_t ms, uint16_t buttons, int row, int col) {
    mouse_at(ms, buttons, (col - 1) * 8, (row - 1) * 8);
  }
  // Any action at a virtual time (for tests that look at the screen mid-run).
  void at(uint64_t ms, std::function<void(Machine&)> action);

  // Printer LPT1.
  bool printer_connected = true;             // without, every byte times out
  std::string printed;                       // bytes received
  void printer_fault_at(size_t nth_byte, uint8_t status);  // the n-th byte (1-based) fails
  std::vector<std::pair<unsigned, unsigned>> tones;         // (hz, ms)
  std::vector<std::string> commands;                        // texts given to the interpreter
  std::vector<ChildRun> children;                           // programs started, in order
  std::optional<ChildRun> replaced_by;                      // the hand-back's process

  uint64_t now_ms() const { return now_us_ / 1000; }
  // Gives up waiting for the program after this much virtual time without scripted events.
  uint64_t idle_limit_ms = 120000;
  int frames = 0;  // how often the screen was presented

  // Host interface.
  uint64_t now_us() override { return now_us_; }
  void service(Machine& m, uint64_t wait_until_us) override;
  void present(Machine& m) override;
  void keyboard_read(Machine& m) override;
  uint8_t printer_write(int port, uint8_t byte) override;
  uint8_t printer_status(int port) override;
  void tone(unsigned hz, unsigned ms) override;
  int run_child(Machine& m, const ChildRun& run) override;
  void replace_process(Machine& m, const ChildRun& run) override;
  void command_text(const std::string& text) override { commands.push_back(text); }

 private:
  struct Timed {
    uint64_t us;
    std::function<void(Machine&)> action;
  };
  void deliver_due(Machine& m);
  std::optional<uint64_t> next_event_us() const;

  uint64_t now_us_ = 0;
  uint64_t last_event_us_ = 0;
  std::deque<uint16_t> queued_keys_;
  std::vector<Timed> timed_;  // kept sorted by time, stable
  std::vector<std::pair<size_t, uint8_t>> faults_;
};

// Screen capture helpers (text modes: the active page of video memory).
std::string screen_row_text(Machine& m, int row);         // characters of a row (1-based)
uint8_t screen_attr(Machine& m, int row, int col);
uint8_t screen_char(Machine& m, int row, int col);
std::string screen_dump(Machine& m);                       // every row, for failure messages
// Saves what the screen shows as a PNG picture (text modes drawn with the 8x16 font).
bool save_screen_png(Machine& m, const std::string& path);

}  // namespace vpc
