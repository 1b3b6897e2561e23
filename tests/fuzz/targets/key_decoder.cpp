// The terminal input decoder fed the bytes in chunks at rising times: each chunk is a length
// byte, a time step byte and that many bytes; the held bytes stay bounded and every deadline
// resolves.
#include "platform/host/key_decoder.h"
#include "tests/fuzz/targets/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vpc::KeyDecoder decoder;
  std::vector<vpc::InputEvent> events;
  int64_t now = 1000;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t len = std::min<size_t>(data[at] % 32, size - at - 2);
    now += data[at + 1] % 128;
    decoder.feed(fuzz::bytes_of(data + at + 2, len), now, events);
    at += 2 + len;
    fuzz::check(decoder.pending_bytes() <= vpc::KeyDecoder::max_pending, "held bytes stay bounded");
    if (const auto d = decoder.deadline(); d && *d <= now) decoder.tick(now, events);
  }
  for (const auto& e : events) {
    if (e.type != vpc::InputEvent::Type::mouse) continue;
    fuzz::check(e.mouse.column >= 1 && e.mouse.row >= 1, "mouse cells are 1-based");
    fuzz::check((e.mouse.buttons & ~7) == 0, "only the three buttons are held");
  }
  // Past every deadline nothing is held any more.
  const int64_t later = now + vpc::KeyDecoder::partial_timeout_ms + vpc::KeyDecoder::esc_delay_ms + 1;
  decoder.tick(later, events);
  fuzz::check(!decoder.deadline() || *decoder.deadline() > later, "a passed deadline resolves");
  return 0;
}
