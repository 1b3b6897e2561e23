// Keyboard and mouse input over the BIOS ring and the mouse driver.
#include "uikit/keyboard.h"

#include <vector>

namespace kit {

using vpc::bda::kSegment;

// Works on the BIOS keyboard ring in two ways: keywait takes keys through interrupt 16h, while the
// other key routines read or rewrite the ring's words, head and tail in memory. Head equal to tail
// means an empty ring. The mouse routines share the mouse_on switch, which mousereset sets from
// the driver's answer.
int key_code(uint16_t key_word) {
  const int ch = key_word & 0xFF;
  if (ch >= 1 && ch <= 127) return ch;
  return key_word >> 8;
}

int lastkey(Kit& k) {
  auto& m = k.m;
  const uint16_t start = m.peekw(kSegment, vpc::bda::kKbdStart);
  const uint16_t end = m.peekw(kSegment, vpc::bda::kKbdEnd);
  // A taken key stays in its slot just behind the head; in a ring from 0x1E to 0x3E, head 0x1E
  // leads back to 0x3C.
  uint16_t prev = static_cast<uint16_t>(m.peekw(kSegment, vpc::bda::kKbdHead) - 2);
  if (prev < start || prev >= end) prev = static_cast<uint16_t>(end - 2);  // the ring wraps
  return key_code(m.peekw(kSegment, prev));
}

// Moving the tail, not the head, empties the ring and keeps lastkey's answer.
void clearkeys(Kit& k) { k.m.pokew(kSegment, vpc::bda::kKbdTail, k.m.peekw(kSegment, vpc::bda::kKbdHead)); }

uint16_t keywait(Kit& k) {
  for (;;) {
    vpc::Regs r;
    // Function 1 only looks and leaves the key waiting; function 0 below removes it.
    r.ax = 0x0100;
    k.m.int16(r);
    if (!k.m.zero_flag) break;
    if (k.idle) k.idle();
  }
  vpc::Regs r;
  r.ax = 0x0000;
  k.m.int16(r);
  return r.ax;
}

namespace {

void stuff_words(Kit& k, const std::vector<uint16_t>& keys) {
  auto& m = k.m;
  const uint16_t start = m.peekw(kSegment, vpc::bda::kKbdStart);
  uint16_t tail = start;
  int n = 0;
  for (uint16_t key : keys) {
    // A sixteenth key would bring the tail round to the head of a 16-slot ring, which would then
    // count as empty.
    if (++n > 15) break;
    m.pokew(kSegment, tail, key);
    tail = static_cast<uint16_t>(tail + 2);
  }
  m.pokew(kSegment, vpc::bda::kKbdHead, start);
  m.pokew(kSegment, vpc::bda::kKbdTail, tail);
}

}  // namespace

void stuffkeys(Kit& k, std::initializer_list<uint16_t> keys) { stuff_words(k, std::vector<uint16_t>(keys)); }

void stuffkeys_ahead(Kit& k, std::initializer_list<uint16_t> keys) {
  auto& m = k.m;
  std::vector<uint16_t> words(keys);
  const uint16_t start = m.peekw(kSegment, vpc::bda::kKbdStart);
  const uint16_t end = m.peekw(kSegment, vpc::bda::kKbdEnd);
  // The waiting keys are collected before stuff_words overwrites the ring from its start; beyond
  // 15, the latest typed are dropped.
  for (uint16_t at = m.peekw(kSegment, vpc::bda::kKbdHead); at != m.peekw(kSegment, vpc::bda::kKbdTail);) {
    words.push_back(m.peekw(kSegment, at));
    at = static_cast<uint16_t>(at + 2);
    if (at >= end) at = start;
    if (words.size() > 15) break;
  }
  stuff_words(k, words);
}

int mouseready(Kit& k) { return k.mouse_on ? -1 : 0; }

void mouseoff(Kit& k) { k.mouse_on = false; }

void mousereset(Kit& k) {
  vpc::Regs r;
  r.ax = 0x0000;
  k.m.int33(r);
  k.mouse_on = r.ax == 0xFFFF;
  if (!k.mouse_on) return;
  const int cols = k.m.text_columns();
  const int rows = k.m.text_rows();
  r = {};
  r.ax = 0x0007;  // pointer range: the whole screen
  r.cx = 0;
  r.dx = static_cast<uint16_t>(cols * 8 - 1);
  k.m.int33(r);
  r = {};
  r.ax = 0x0008;
  r.cx = 0;
  r.dx = static_cast<uint16_t>(rows * 8 - 1);
  k.m.int33(r);
  r = {};
  r.ax = 0x0002;  // pointer hidden
  k.m.int33(r);
}

}  // namespace kit
