// Seeded random runs of what the fuzz targets cannot drive byte by byte: the whole viewer over
// random files with random keys and clicks, and the line editor under random masks and keys.
// Deterministic seeds, so a failure repeats.
#include <gtest/gtest.h>

#include <random>

#include "platform/keys.h"
#include "tests/pagora/viewer.h"
#include "uikit/lineedit.h"
#include "uikit/screen.h"

namespace {

namespace key = vpc::key;

// Bytes weighted towards what the parsers treat specially.
std::string random_bytes(std::mt19937& rng, size_t max_len) {
  static const std::string special = "\r\n\t\x1A\",. -+0123456789eE@^\x10\x11";
  std::uniform_int_distribution<size_t> len(0, max_len);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  std::string out(len(rng), '\0');
  for (auto& c : out)
    c = pick(rng) == 0 ? static_cast<char>(byte(rng)) : special[static_cast<size_t>(byte(rng)) % special.size()];
  return out;
}

}  // namespace

TEST(Fuzz, ViewerSurvivesRandomFilesKeysAndClicks) {
  std::mt19937 rng(99);
  const uint16_t keys[] = {key::kDown, key::kUp, key::kPgDn, key::kPgUp, key::kHome, key::kEnd, key::kSpace,
                           0x0C2D /* - */, key::kF1, key::kF2, key::kF5, key::kF9, key::kEnter,
                           0x1E61, 0x1F73 /* s */, 0x1177 /* w */, 0x326D /* m */, 0x0084, key::kLeft,
                           key::kCtrlY, key::kCtrlR, key::kBackspace, 0x2E63, 0x2C7A};
  std::uniform_int_distribution<size_t> pick(0, std::size(keys) - 1);
  std::uniform_int_distribution<int> row(1, 25), col(1, 80), buttons(0, 3);
  for (int round = 0; round < 12; ++round) {
    viewer::Viewer v(round % 3 != 0);
    v.host.printer_connected = round % 2 == 0;
    for (int i = 0; i < 120; ++i) v.host.key(keys[pick(rng)]);
    for (int i = 0; i < 40; ++i) v.host.mouse_cell_at(static_cast<uint64_t>(i) * 70, static_cast<uint16_t>(buttons(rng)), row(rng), col(rng));
    v.host.keys({key::kEsc, key::kEsc, key::kEsc, key::kEsc});
    const std::string text = random_bytes(rng, 20000);
    v.run_file(text, {"x", std::to_string(round * 3 - 5)});
    // The viewer ended through Esc or waits for a key the script no longer has; the screen and
    // the window stack are intact either way.
    EXPECT_TRUE(v.status == 0 || v.script_ended) << v.dump();
  }
}

TEST(Fuzz, LineEditorUnderRandomMasksAndKeys) {
  std::mt19937 rng(7);
  const std::string letters = "#@lLrRcCxX$?";
  std::uniform_int_distribution<int> len(0, 300), pick(0, 99), key_count(0, 60);
  const uint16_t keys[] = {key::kLeft, key::kRight, key::kHome, key::kEnd, key::kDel, key::kBackspace, key::kIns,
                           key::kCtrlLeft, key::kCtrlRight, key::kCtrlR, key::kCtrlY, key::kTab, key::kUp,
                           0x342E /* . */, 0x0C2D, 0x0231, 0x1E61, 0x1559 /* Y */, 0x0084, 0x0020};
  for (int i = 0; i < 300; ++i) {
    vpc::HeadlessHost host;
    vpc::MachineConfig cfg;
    auto m = std::make_unique<vpc::Machine>(host, cfg);
    kit::Kit k(*m, {});
    kit::kitinit(k);
    std::string mask;
    for (int n = len(rng); n > 0; --n) mask += pick(rng) < 70 ? letters[static_cast<size_t>(pick(rng)) % letters.size()] : "/.:- "[pick(rng) % 5];
    for (int n = key_count(rng); n > 0; --n) host.key(keys[static_cast<size_t>(pick(rng)) % std::size(keys)]);
    host.key(key::kEnter);
    std::string text = random_bytes(rng, 300);
    const std::string before = text;
    try {
      kit::lineedit(k, 1 + pick(rng) % 25, 1 + pick(rng) % 80, mask, text, 0x70);
    } catch (const vpc::ScriptEnded&) {
      continue;  // a key ended a group and the script ran dry; nothing more to check
    }
    if (mask.empty())
      EXPECT_EQ(text, before);
    else
      EXPECT_EQ(text.size(), std::min<size_t>(mask.size(), 255));
  }
}
