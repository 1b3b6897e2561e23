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

constexpr uint8_t kArjBinary = 0, kArjText = 1;
constexpr uint8_t kArjUnixHost = 2, kArjNextHost = 8;

}  // namespace

MemberTimes read_zip_times(std::string_view b) {
  MemberTimes out;
  const std::optional<ZipDirectory> dir = zip_directory(b);  // 64-bit archives: not ours
  if (!dir) return out;
  out.readable = walk_zip_directory(b, *dir, [&](size_t at, size_t) {
    const uint32_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30);
    TimedMember m;
    m.name = std::string(b.substr(at + 46, name_len));
    const auto exact = extended_time(b.substr(at + 46 + name_len, extra_len));
    m.mtime = exact ? *exact : from_dos_date_time(u16(b, at + 12) | u16(b, at + 14) << 16);
    m.crc = u32(b, at + 16);
    m.size = u32(b, at + 24);
    if (!m.name.empty() && m.name.back() != '/') out.members.push_back(std::move(m));
    return true;
  });
  return out;
}

MemberTimes read_arj_times(std::string_view b) {
  MemberTimes out;
  out.readable = walk_arj_headers(b, [&](std::string_view h, size_t, uint32_t) {
    const uint8_t host = static_cast<uint8_t>(h[3]), type = static_cast<uint8_t>(h[6]);
    if (type != kArjBinary && type != kArjText) return;  // folders, labels, chapters
    const uint32_t stamp = u32(h, 8);
    const std::string_view rest = h.substr(static_cast<uint8_t>(h[0]));
    TimedMember m;
    m.name = std::string(rest.substr(0, rest.find('\0')));
    for (char& c : m.name)
      if (c == '\\') c = '/';
    m.mtime = host == kArjUnixHost || host == kArjNextHost ? static_cast<int64_t>(stamp) : from_dos_date_time(stamp);
    m.size = u32(h, 16);
    m.crc = u32(h, 20);
    out.members.push_back(std::move(m));
  });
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
