// DOS date-time stamps of archive headers as host times, the checksums of their members, and the
// walks over a ZIP directory and over ARJ headers.
#include "archivers/header_fields.h"

#include <libdeflate.h>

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
  // libdeflate's CRC-32 is the same one, folded with carry-less multiplies where the processor
  // has them; it takes and gives the register inverted, as crc32_end leaves it.
  return libdeflate_crc32(c ^ 0xFFFFFFFFu, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu;
}

uint16_t crc16_add(uint16_t c, std::string_view bytes) {
  static const std::array<uint16_t, 256> table = crc_table<uint16_t>(0xA001);
  for (char ch : bytes) c = static_cast<uint16_t>(table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8));
  return c;
}

namespace {

// The basic header's bytes at `at` when a header is there (mark, size, CRC over the basic
// header); empty for the end mark; nothing when there is none.
std::optional<std::string_view> arj_header_at(std::string_view b, size_t at) {
  if (at + 4 > b.size() || static_cast<uint8_t>(b[at]) != 0x60 || static_cast<uint8_t>(b[at + 1]) != 0xEA)
    return std::nullopt;
  const uint32_t size = u16(b, at + 2);
  if (size == 0) return std::string_view();  // the end mark
  if (size < 30 || size > 2600 || at + 4 + size + 4 > b.size()) return std::nullopt;
  const std::string_view basic = b.substr(at + 4, size);
  if (crc32(basic) != u32(b, at + 4 + size)) return std::nullopt;
  return basic;
}

// The offset after the extended headers that follow a basic header ending before `at`; nothing
// when they run out of the bytes.
std::optional<size_t> skip_arj_extended(std::string_view b, size_t at) {
  while (true) {
    if (at + 2 > b.size()) return std::nullopt;
    const uint32_t size = u16(b, at);
    at += 2;
    if (size == 0) return at;
    at += size + 4;
  }
}

}  // namespace

std::optional<ZipDirectory> zip_directory(std::string_view b) {
  if (b.size() < 22) return std::nullopt;
  size_t end = std::string_view::npos;
  const size_t lowest = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
  for (size_t at = b.size() - 22 + 1; at-- > lowest;)
    if (u32(b, at) == 0x06054b50 && at + 22 + u16(b, at + 20) <= b.size()) {
      end = at;
      break;
    }
  if (end == std::string_view::npos) return std::nullopt;
  ZipDirectory dir;
  dir.end = end;
  dir.count = u16(b, end + 10);
  const uint32_t size = u32(b, end + 12);
  dir.offset = u32(b, end + 16);
  if (dir.count == 0xFFFF || size == 0xFFFFFFFFu || size > end) return std::nullopt;
  dir.at = end - size;
  return dir;
}

std::optional<size_t> zip_entry_end(std::string_view b, const ZipDirectory& dir, size_t at) {
  if (at + 46 > dir.end || u32(b, at) != 0x02014b50) return std::nullopt;
  const size_t next = at + 46 + u16(b, at + 28) + u16(b, at + 30) + u16(b, at + 32);
  if (next > dir.end) return std::nullopt;
  return next;
}

bool walk_zip_directory(std::string_view b, const ZipDirectory& dir,
                        const std::function<bool(size_t entry_at, size_t next)>& each) {
  size_t at = dir.at;
  for (uint32_t i = 0; i < dir.count; ++i) {
    const std::optional<size_t> next = zip_entry_end(b, dir, at);
    if (!next || !each(at, *next)) return false;
    at = *next;
  }
  return at == dir.end;
}

std::optional<size_t> arj_first_header(std::string_view b) {
  constexpr uint8_t kMainHeader = 2;
  size_t at = 0;
  std::optional<std::string_view> basic;
  for (; at + 4 <= b.size(); ++at) {  // after any self-extracting stub
    if (static_cast<uint8_t>(b[at]) != 0x60) continue;
    basic = arj_header_at(b, at);
    if (basic && !basic->empty() && static_cast<uint8_t>((*basic)[6]) == kMainHeader) break;
  }
  if (at + 4 > b.size()) return std::nullopt;
  return skip_arj_extended(b, at + 4 + basic->size() + 4);
}

std::optional<ArjHeader> arj_header(std::string_view b, size_t at) {
  const std::optional<std::string_view> basic = arj_header_at(b, at);
  if (!basic) return std::nullopt;
  ArjHeader h;
  h.basic = *basic;
  if (h.basic.empty()) return h;  // the end mark
  const size_t first_size = static_cast<uint8_t>(h.basic[0]);
  if (first_size < 30 || first_size > h.basic.size()) return std::nullopt;
  h.packed = u32(h.basic, 12);
  const std::optional<size_t> data_at = skip_arj_extended(b, at + 4 + h.basic.size() + 4);
  if (!data_at || *data_at + h.packed > b.size()) return std::nullopt;
  h.data_at = *data_at;
  h.next = h.data_at + h.packed;
  return h;
}

bool walk_arj_headers(std::string_view b,
                      const std::function<void(std::string_view basic, size_t data_at, uint32_t packed)>& each) {
  std::optional<size_t> at = arj_first_header(b);
  while (at) {
    const std::optional<ArjHeader> h = arj_header(b, *at);
    if (!h) return false;
    if (h->basic.empty()) return true;  // the end mark
    each(h->basic, h->data_at, h->packed);
    at = h->next;
  }
  return false;
}

}  // namespace vpc::arc
