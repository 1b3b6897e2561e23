// A test rig for the viewer: a scratch drive C: with the text files, the headless virtual PC,
// and screen readers for the status, the bar and the lines on the page.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pagora/loader.h"
#include "platform/host/headless.h"
#include "platform/keys.h"
#include "tests/support/temp_dir.h"

namespace viewer {

using namespace vpc;

// "line 1" to "line n", each ended by CR LF.
inline std::string numbered(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

struct Viewer {
  HeadlessHost host;
  testsupport::TempDir dir;
  MachineConfig cfg;
  std::unique_ptr<Machine> m;
  int status = -1;
  bool script_ended = false;

  explicit Viewer(bool mouse = true) {
    cfg.dos.host_env = {"VPC_DRIVE_C=" + dir.str(), "PATH=/usr/bin:/bin"};
    cfg.dos.host_cwd = dir.mkdir("work");
    cfg.dos.program_host_path = dir.str() + "/prog/pagora";
    cfg.mouse_installed = mouse;
    host.idle_limit_ms = 3000;
  }
  void file(const std::string& name, const std::string& content) { dir.write("work/" + name, content); }
  // Runs the viewer to its end, or until it waits for input the script never gives.
  int run(std::vector<std::string> args) {
    cfg.dos.args = std::move(args);
    m = std::make_unique<Machine>(host, cfg);
    try {
      status = pagora::run(*m);
    } catch (const ScriptEnded&) {
      script_ended = true;
    }
    return status;
  }
  int run_file(const std::string& content, std::vector<std::string> extra = {}) {
    file("TEXT.TXT", content);
    std::vector<std::string> args = {"TEXT.TXT"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }

  // Mouse presses on a cell (down at `ms`, up `hold_ms` later).
  void click(uint64_t ms, int row, int col, uint16_t buttons = 1, uint64_t hold_ms = 40) {
    host.mouse_cell_at(ms, buttons, row, col);
    host.mouse_cell_at(ms + hold_ms, 0, row, col);
  }

  std::string row(int r) const { return screen_row_text(*m, r); }
  std::string cells(int r, int c, int n) const { return row(r).substr(static_cast<size_t>(c - 1), static_cast<size_t>(n)); }
  uint8_t ch(int r, int c) const { return screen_char(*m, r, c); }
  uint8_t attr(int r, int c) const { return screen_attr(*m, r, c); }
  std::string dump() const { return screen_dump(*m); }

  // The status "Zeile: n / count" from column 34 of the title bar.
  std::string status_text() const { return cells(1, 34, 26); }
  // Number of the line shown on a page row, from its "line n" text (0 for other text).
  int line_on(int r) const {
    const std::string t = cells(r, 2, 76);
    if (t.rfind("line ", 0) != 0) return 0;
    return std::stoi(t.substr(5));
  }
  // The page row in the bar's attribute (0 when none or more than one).
  int bar_row() const {
    int found = 0;
    for (int r = 3; r <= 23; ++r) {
      if (attr(r, 1) == 0x74) {
        if (found) return 0;
        found = r;
      }
    }
    return found;
  }
  int bar_line() const { return bar_row() ? line_on(bar_row()) : 0; }
  bool marked_on(int r) const { return ch(r, 1) == 16 && ch(r, 78) == 17; }
};

inline std::string status_of(int line, int count) {
  std::string s = "Zeile: " + std::to_string(line) + " / " + std::to_string(count) + " ";
  s.resize(26, ' ');
  return s;
}

}  // namespace viewer
