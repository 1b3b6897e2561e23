// Fields of archive headers: little-endian numbers at an offset of the archive's bytes, and the
// packed DOS date-time stamps that ZIP, ARJ and LZH headers carry.
#pragma once
#include <cstdint>
#include <string_view>

namespace vpc::arc {

// The 16-bit and 32-bit little-endian numbers at `at`; the caller keeps them inside `b`.
inline uint32_t u16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
inline uint32_t u32(std::string_view b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// A packed DOS date and time (date in the high 16 bits) as seconds since 1970, local time.
int64_t from_dos_date_time(uint32_t date_time);

}  // namespace vpc::arc
