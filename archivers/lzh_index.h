// Reading the member headers of an LZH archive (header levels 0, 1 and 2), also behind a
// self-extracting stub: names and times for freshening, and a structural check for testing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vpc::arc {

struct LzhMember {
  std::string name;    // with '/' between folders
  int64_t mtime = 0;   // seconds since 1970
  uint32_t size = 0;   // original size
  uint16_t crc = 0;    // CRC-16 of the original bytes
  // Where the member lies in the archive's bytes: its header, then its packed data, and the
  // method that packed it ("-lh5-").
  size_t header_at = 0, header_size = 0, data_at = 0, packed = 0;
  std::string method;
};

struct LzhIndex {
  std::vector<LzhMember> members;
  bool intact = false;   // every header and its data lie inside the bytes, up to the end mark
  std::string problem;   // what is wrong when not intact
};

LzhIndex read_lzh(std::string_view bytes);

}  // namespace vpc::arc
