// Fields of archive headers: little-endian numbers at an offset of the archive's bytes, the
// packed DOS date-time stamps that ZIP, ARJ and LZH headers carry, and their checksums.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vpc::arc {

// The 16-bit and 32-bit little-endian numbers at `at`; the caller keeps them inside `b`.
inline uint32_t u16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
inline uint32_t u32(std::string_view b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// A packed DOS date and time (date in the high 16 bits) as seconds since 1970, local time.
int64_t from_dos_date_time(uint32_t date_time);

// CRC-32 as ZIP and ARJ compute it, over bytes fed in pieces: start, add each piece, end.
inline constexpr uint32_t crc32_start() { return 0xFFFFFFFFu; }
uint32_t crc32_add(uint32_t crc, std::string_view bytes);
inline constexpr uint32_t crc32_end(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }
inline uint32_t crc32(std::string_view bytes) { return crc32_end(crc32_add(crc32_start(), bytes)); }
// CRC-16 as LZH computes it (starting from 0).
uint16_t crc16_add(uint16_t crc, std::string_view bytes);

// ZIP: the central directory as the end record describes it (the last end record within reach
// of the end, its comment inside the bytes): it lies just before the end record, whatever
// offset the record stores for it. Nothing without one, or for a 64-bit archive.
struct ZipDirectory {
  size_t at = 0, end = 0;  // where the directory begins, and the end record
  uint32_t count = 0;      // entries, as the end record says
  uint32_t offset = 0;     // where the end record says the directory begins
};
std::optional<ZipDirectory> zip_directory(std::string_view b);
// Where the directory entry at `at` ends (after its name, extra field and comment), or nothing
// when no whole entry begins there inside the directory.
std::optional<size_t> zip_entry_end(std::string_view b, const ZipDirectory& dir, size_t at);
// Walks the directory's entries, calling `each` with where each begins and where the next one
// does; `each` returns false to stop the walk. True when all `count` entries were walked
// inside the directory and the walk ended at the end record.
bool walk_zip_directory(std::string_view b, const ZipDirectory& dir,
                        const std::function<bool(size_t entry_at, size_t next)>& each);

// ARJ: where the header after the main header lies (the main header found after any
// self-extracting stub, its extended headers skipped); nothing without a whole main header.
std::optional<size_t> arj_first_header(std::string_view b);
// A header after the main one: its basic header (first-part size checked), where its data
// starts, how many packed bytes follow and where the next header lies. An empty basic header
// is the end mark; nothing when the header or its data is damaged or runs out of `b`.
struct ArjHeader {
  std::string_view basic;
  size_t data_at = 0;
  uint32_t packed = 0;
  size_t next = 0;
};
std::optional<ArjHeader> arj_header(std::string_view b, size_t at);
// Walks the headers after the main header, calling `each` with every one of them; folders,
// labels and chapters included. True when the end mark was reached with every header and its
// data inside `b`.
bool walk_arj_headers(std::string_view b,
                      const std::function<void(std::string_view basic, size_t data_at, uint32_t packed)>& each);

}  // namespace vpc::arc
