// LZH header walk: member name, time and size of each entry; stops at the end mark or a fault.
#include "archivers/lzh_index.h"

#include <algorithm>

#include "archivers/header_fields.h"

namespace vpc::arc {
namespace {

// A member header starts with its size, then a method id such as "-lh5-" at offset 2.
bool header_at(std::string_view b, size_t at) {
  if (at + 22 > b.size()) return false;
  return b[at + 2] == '-' && b[at + 3] == 'l' && b[at + 6] == '-' && static_cast<uint8_t>(b[at + 20]) <= 2;
}

std::string folder_name(std::string_view raw) {
  std::string dir;
  for (char c : raw) dir += (static_cast<uint8_t>(c) == 0xff || c == '\\') ? '/' : c;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Extended headers from `at` while `next` is not zero; applies name, folder and time fields.
// Returns the offset after them, or 0 when they run past `limit` or the end of the bytes (a
// damaged size field may claim more than the file holds).
size_t read_extended(std::string_view b, size_t at, uint32_t next, size_t limit, LzhMember& m, std::string& dir) {
  limit = std::min(limit, b.size());
  while (next != 0) {
    if (next < 3 || at + next > limit) return 0;
    const uint8_t type = static_cast<uint8_t>(b[at]);
    const std::string_view data = b.substr(at + 1, next - 3);
    if (type == 0x01) m.name = std::string(data);
    if (type == 0x02) dir = folder_name(data);
    if (type == 0x54 && data.size() >= 4) m.mtime = u32(data, 0);
    at += next;
    next = u16(b, at - 2);
  }
  return at;
}

}  // namespace

LzhIndex read_lzh(std::string_view b) {
  LzhIndex index;
  size_t at = 0;
  while (at < b.size() && !header_at(b, at)) ++at;  // a self-extracting stub comes first
  if (at == b.size()) {
    index.problem = b.empty() ? "empty file" : "no archive header found";
    return index;
  }
  while (true) {
    if (at >= b.size() || b[at] == 0) {
      index.intact = true;  // the end mark (or, as some writers leave it, the end of the file)
      return index;
    }
    if (!header_at(b, at)) {
      index.problem = "broken header at offset " + std::to_string(at);
      return index;
    }
    LzhMember m;
    std::string dir;
    const uint8_t level = static_cast<uint8_t>(b[at + 20]);
    const uint32_t packed = u32(b, at + 7);
    m.size = u32(b, at + 11);
    m.method = std::string(b.substr(at + 2, 5));
    m.header_at = at;
    size_t next_member = 0;
    if (level == 2) {
      const uint32_t header_size = u16(b, at);
      if (header_size < 26 || at + header_size > b.size()) break;
      m.mtime = u32(b, at + 15);
      m.crc = static_cast<uint16_t>(u16(b, at + 21));
      if (read_extended(b, at + 26, u16(b, at + 24), at + header_size, m, dir) == 0) break;
      next_member = at + header_size + packed;
    } else {
      const uint32_t header_size = static_cast<uint8_t>(b[at]);
      const size_t base_end = at + 2 + header_size;
      const uint32_t name_len = static_cast<uint8_t>(b[at + 21]);
      if (base_end > b.size() || 22 + name_len > 2 + header_size) break;
      m.mtime = from_dos_date_time(u32(b, at + 15));
      m.name = std::string(b.substr(at + 22, name_len));
      if (22 + name_len + 2 <= 2 + header_size) m.crc = static_cast<uint16_t>(u16(b, at + 22 + name_len));
      for (char& c : m.name)
        if (c == '\\' || static_cast<uint8_t>(c) == 0xff) c = '/';
      next_member = base_end + packed;
      m.data_at = base_end;
      // Level 1 counts its extended headers in the packed size; the data follows them.
      if (level == 1 && (m.data_at = read_extended(b, base_end, u16(b, base_end - 2), next_member, m, dir)) == 0) break;
    }
    if (next_member > b.size()) {
      index.problem = "member data runs past the end of the file";
      return index;
    }
    if (level == 2) m.data_at = next_member - packed;
    m.packed = next_member - m.data_at;
    m.header_size = m.data_at - at;
    m.name = dir + m.name;
    index.members.push_back(std::move(m));
    at = next_member;
  }
  index.problem = "truncated header at offset " + std::to_string(at);
  return index;
}

}  // namespace vpc::arc
