// A virtual PC for the archiver front-end's tests: drive C: in a fresh temporary folder with
// C:\TOOLS\ (the program, its catalogue and the stand-in archivers), C:\ARC\, C:\TMP\ and
// C:\WORK\ (the current directory), a parameter file writer and the run itself.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/machine.h"
#include "zembra/zembra.h"

namespace zembra_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Parameter file items by position (1 to 90); an item not given is an empty line.
using Items = std::map<int, std::string>;

// 90 lines of items, each ending in CR LF.
inline std::string parameter_text(const Items& items, int count = 90) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    auto it = items.find(i);
    text += (it == items.end() ? std::string() : it->second) + "\r\n";
  }
  return text;
}

// The items of an ordinary ARJ run in C:\ARC\ with English messages, handing back to VORELDA.
inline Items base_items() {
  return {{10, "C:\\ARC\\"}, {12, "*.*"}, {13, "C:\\TMP\\"}, {14, "1"}, {78, "1"},
          {6, "1"},          {83, "VORELDA"}, {87, "eng"},   {90, "2"}};
}

struct Rig {
  fs::path root;
  vpc::HeadlessHost host;
  vpc::MachineConfig cfg;
  std::unique_ptr<vpc::Machine> m;
  std::vector<std::string> env_extra;

  Rig() {
    std::string tmpl = (fs::temp_directory_path() / "zembra-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    for (const char* d : {"TOOLS", "ARC", "TMP", "WORK"}) fs::create_directories(root / d);
    const char* env_src = std::getenv("VPC_SOURCE_DIR");
    const fs::path src = env_src ? fs::path(env_src) : fs::path(ZEMBRA_TEST_SOURCE_DIR);
    fs::copy_file(src / "zembra" / "ZIDER.BLD", root / "TOOLS" / "ZIDER.BLD");
    for (const char* name : {"arj", "lha", "pkzip", "pkunzip", "zip2exe", "prerun"}) {
      fs::copy_file(src / "tests" / "zembra" / "fakes" / "archiver", root / "TOOLS" / name);
      fs::permissions(root / "TOOLS" / name, fs::perms::owner_all, fs::perm_options::add);
    }
    cfg.dos.host_cwd = (root / "WORK").string();
    cfg.dos.program_host_path = (root / "TOOLS" / "zembra").string();
    cfg.dos.args = {"DATA", "C:\\ARC\\"};
  }
  ~Rig() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path path(const std::string& rel) const { return root / rel; }
  void params(const Items& items, const std::string& dir = "ARC") {
    spit(root / dir / "@@_@@.tmp", parameter_text(items));
  }
  void list(const std::vector<std::string>& entries, const std::string& dir = "ARC") {
    std::string text;
    for (const auto& e : entries) text += e + "\r\n";
    spit(root / dir / "zzzzzzzz.zzz", text);
  }
  std::string log() const { return slurp(root / "fake.log"); }

  vpc::Machine& machine() {
    if (!m) {
      cfg.dos.host_env = {"VPC_DRIVE_C=" + root.string(), "FAKE_LOG=" + (root / "fake.log").string()};
      cfg.dos.host_env.insert(cfg.dos.host_env.end(), env_extra.begin(), env_extra.end());
      m = std::make_unique<vpc::Machine>(host, cfg);
    }
    return *m;
  }
  int run() { return zembra::run(machine()); }
  // Runs until the program waits for a key the script does not give; the screen stays as it was.
  void run_until_key_wait() {
    try {
      zembra::run(machine());
    } catch (const vpc::ScriptEnded&) {
      return;
    }
    throw std::runtime_error("the program did not wait for a key");
  }

  // Text of a row (1-based) of the mode-12h character layer.
  std::string graphics_row(int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) {
      const auto& cell = machine().vga().text_cell(row - 1, c);
      s += cell.present ? static_cast<char>(cell.ch) : ' ';
    }
    return s;
  }
};

}  // namespace zembra_test
