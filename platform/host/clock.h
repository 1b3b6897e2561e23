// The host's real clock: microseconds on the monotonic clock, for frame pacing, printer job
// pauses and the waits of the terminal host.
#pragma once
#include <time.h>

#include <cstdint>

namespace vpc {

inline uint64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace vpc
