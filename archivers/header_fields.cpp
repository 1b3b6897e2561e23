// DOS date-time stamps of archive headers as host times, and the checksums of their members.
#include "archivers/header_fields.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace vpc::arc {

int64_t from_dos_date_time(uint32_t t) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>((t & 0x1f) * 2);
  tm.tm_min = static_cast<int>((t >> 5) & 0x3f);
  tm.tm_hour = static_cast<int>((t >> 11) & 0x1f);
  tm.tm_mday = static_cast<int>((t >> 16) & 0x1f);
  tm.tm_mon = static_cast<int>((t >> 21) & 0x0f) - 1;
  tm.tm_year = static_cast<int>((t >> 25) & 0x7f) + 80;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

namespace {

// The table of a reflected CRC of `poly`, one entry per byte value.
template <class T>
std::array<T, 256> crc_table(T poly) {
  std::array<T, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    for (int k = 0; k < 8; ++k) c = static_cast<T>(c & 1 ? poly ^ (c >> 1) : c >> 1);
    t[i] = c;
  }
  return t;
}

}  // namespace

uint32_t crc32_add(uint32_t c, std::string_view bytes) {
  // zlib's CRC-32 is the same one, many bytes at a time; it takes and gives the register
  // inverted, as crc32_end leaves it.
  uLong z = c ^ 0xFFFFFFFFu;
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    z = ::crc32(z, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(z) ^ 0xFFFFFFFFu;
}

uint16_t crc16_add(uint16_t c, std::string_view bytes) {
  static const std::array<uint16_t, 256> table = crc_table<uint16_t>(0xA001);
  for (char ch : bytes) c = static_cast<uint16_t>(table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8));
  return c;
}

}  // namespace vpc::arc
