// ZIP central directory and ARJ header walks for member times, and the two-second comparison
// that freshen and update use.
#include "archivers/member_times.h"

#include <sys/stat.h>

#include <set>

#include "archivers/header_fields.h"
#include "platform/cp437.h"

namespace vpc::arc {
namespace {

// The exact modification time in a ZIP extra block ("UT" field), if there is one.
std::optional<int64_t> extended_time(std::string_view extra) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint32_t id = u16(extra, at), size = u16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (id == 0x5455 && size >= 5 && (static_cast<uint8_t>(extra[at + 4]) & 1))
      return static_cast<int64_t>(static_cast<int32_t>(u32(extra, at + 5)));
    at += 4 + size;
  }
  return std::nullopt;
}

// ARJ: the header at `at` when it is one (mark, size, CRC over the basic header); returns the
// basic header's bytes.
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

// Skips the extended headers after a basic header ending before `at`; nothing when they run out.
std::optional<size_t> skip_arj_extended(std::string_view b, size_t at) {
  while (true) {
    if (at + 2 > b.size()) return std::nullopt;
    const uint32_t size = u16(b, at);
    at += 2;
    if (size == 0) return at;
    at += size + 4;
  }
}

constexpr uint8_t kArjMainHeader = 2, kArjBinary = 0, kArjText = 1;
constexpr uint8_t kArjUnixHost = 2, kArjNextHost = 8;

}  // namespace

MemberTimes read_zip_times(std::string_view b) {
  MemberTimes out;
  if (b.size() < 22) return out;
  // The end record: its signature, with a comment that reaches no further than the file.
  size_t end = std::string_view::npos;
  const size_t lowest = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
  for (size_t at = b.size() - 22 + 1; at-- > lowest;)
    if (u32(b, at) == 0x06054b50 && at + 22 + u16(b, at + 20) <= b.size()) {
      end = at;
      break;
    }
  if (end == std::string_view::npos) return out;
  const uint32_t count = u16(b, end + 10), dir_size = u32(b, end + 12);
  if (count == 0xFFFF || dir_size == 0xFFFFFFFFu || dir_size > end) return out;  // 64-bit archives: not ours
  // The directory lies just before the end record; measured from there, a stub in front of
  // the archive does not matter whether or not the stored offsets allow for it.
  size_t at = end - dir_size;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 46 > end || u32(b, at) != 0x02014b50) return out;
    const uint32_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
    const size_t next = at + 46 + name_len + extra_len + comment_len;
    if (next > end) return out;
    TimedMember m;
    m.name = std::string(b.substr(at + 46, name_len));
    const auto exact = extended_time(b.substr(at + 46 + name_len, extra_len));
    m.mtime = exact ? *exact : from_dos_date_time(u16(b, at + 12) | u16(b, at + 14) << 16);
    m.crc = u32(b, at + 16);
    m.size = u32(b, at + 24);
    if (!m.name.empty() && m.name.back() != '/') out.members.push_back(std::move(m));
    at = next;
  }
  out.readable = at == end;
  return out;
}

MemberTimes read_arj_times(std::string_view b) {
  MemberTimes out;
  // The main header, after any self-extracting stub.
  size_t at = 0;
  std::optional<std::string_view> basic;
  for (; at + 4 <= b.size(); ++at) {
    basic = arj_header_at(b, at);
    if (basic && !basic->empty() && static_cast<uint8_t>((*basic)[6]) == kArjMainHeader) break;
  }
  if (at + 4 > b.size()) return out;
  auto next = skip_arj_extended(b, at + 4 + basic->size() + 4);
  while (next) {
    at = *next;
    basic = arj_header_at(b, at);
    if (!basic) return out;
    if (basic->empty()) {
      out.readable = true;
      return out;
    }
    const std::string_view h = *basic;
    const size_t first_size = static_cast<uint8_t>(h[0]);
    if (first_size < 30 || first_size > h.size()) return out;
    const uint8_t host = static_cast<uint8_t>(h[3]), type = static_cast<uint8_t>(h[6]);
    const uint32_t stamp = u32(h, 8), packed = u32(h, 12);
    const std::string_view rest = h.substr(first_size);
    const std::string_view name = rest.substr(0, rest.find('\0'));
    next = skip_arj_extended(b, at + 4 + h.size() + 4);
    if (!next || *next + packed > b.size()) return out;
    next = *next + packed;
    if (type != kArjBinary && type != kArjText) continue;  // folders, labels, chapters
    TimedMember m;
    m.name = std::string(name);
    for (char& c : m.name)
      if (c == '\\') c = '/';
    m.mtime = host == kArjUnixHost || host == kArjNextHost ? static_cast<int64_t>(stamp) : from_dos_date_time(stamp);
    m.size = u32(h, 16);
    m.crc = u32(h, 20);
    out.members.push_back(std::move(m));
  }
  return out;
}

int64_t file_mtime(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

std::string dos_name_key(std::string_view name) { return vpc::dos_upper(vpc::dos_from_host(name)); }

std::map<std::string, TimedMember> members_by_dos_name(const std::vector<TimedMember>& members) {
  std::map<std::string, TimedMember> out;
  for (const TimedMember& m : members) out[dos_name_key(m.name)] = m;
  return out;
}

namespace {
std::string_view last_name(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}
}  // namespace

bool deletes_nothing(const std::vector<TimedMember>& members, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  std::set<std::string> wanted;
  for (const std::string& n : names) {
    if (n.find_first_of("*?[") != std::string::npos) return false;
    wanted.insert(dos_name_key(last_name(n)));
  }
  for (const TimedMember& m : members)
    if (wanted.count(dos_name_key(last_name(m.name)))) return false;
  return true;
}

bool any_stored_path(const std::vector<TimedMember>& members) {
  for (const TimedMember& m : members)
    if (m.name.find_first_of("/\\") != std::string::npos) return true;
  return false;
}

bool refresh_stores(char command, std::optional<int64_t> member_time, int64_t file_time) {
  if (!member_time) return command == 'u';
  const auto step = [](int64_t t) { return t >= 0 ? t / 2 : (t - 1) / 2; };
  return step(file_time) > step(*member_time);
}

bool refresh_picks(char command, const std::map<std::string, TimedMember>& members, const std::string& stored,
                   int64_t file_time, std::vector<std::string>& respelled) {
  const auto m = members.find(dos_name_key(stored));
  const std::optional<int64_t> member_time = m == members.end() ? std::nullopt : std::optional<int64_t>(m->second.mtime);
  if (!refresh_stores(command, member_time, file_time)) return false;
  if (m != members.end() && m->second.name != stored) respelled.push_back(m->second.name);
  return true;
}

}  // namespace vpc::arc
