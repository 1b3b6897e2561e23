// DOS drives over host directories: drive map, path translation and DOS wildcard matching.
#include "platform/dospath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace vpc {
namespace {

std::string strip_trailing_slashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> split_dos(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : path) {
    if (ch == '\\' || ch == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Matches `name` against `pat`: '*' any run, '?' one character, or none where the name ends or
// reaches a dot. Worked out over a table of (pattern position, name position), so that no
// pattern can make the matching take longer than the product of the two lengths.
bool match_glob(std::string_view pat, std::string_view name) {
  const size_t P = pat.size(), N = name.size();
  // ok[i * (N + 1) + j]: pat[i..] matches name[j..]
  std::vector<char> ok((P + 1) * (N + 1), 0);
  auto at = [&](size_t i, size_t j) -> char& { return ok[i * (N + 1) + j]; };
  at(P, N) = 1;
  for (size_t i = P; i-- > 0;) {
    for (size_t j = N + 1; j-- > 0;) {
      const char p = pat[i];
      bool m;
      if (p == '*') {
        m = at(i + 1, j) || (j < N && at(i, j + 1));
      } else if (p == '?') {
        m = (j == N || name[j] == '.') ? at(i + 1, j) : at(i + 1, j + 1);
      } else {
        m = j < N && dos_upper(static_cast<uint8_t>(p)) == dos_upper(static_cast<uint8_t>(name[j])) && at(i + 1, j + 1);
      }
      at(i, j) = m ? 1 : 0;
    }
  }
  return at(0, 0) != 0;
}

}  // namespace

DriveMap DriveMap::defaults() {
  DriveMap m;
  m.root[2].assign(1, '/');
  return m;
}

DriveMap DriveMap::from_environment(const std::vector<std::string>& env) {
  DriveMap m = defaults();
  static constexpr std::string_view kPrefix = "VPC_DRIVE_";
  for (const auto& entry : env) {
    if (entry.size() < kPrefix.size() + 2 || entry.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const char letter = entry[kPrefix.size()];
    if (entry[kPrefix.size() + 1] != '=') continue;
    const int d = (letter >= 'a' && letter <= 'z') ? letter - 'a' : letter - 'A';
    if (d < 0 || d >= 26) continue;
    std::string dir = entry.substr(kPrefix.size() + 2);
    m.root[d] = dir.empty() ? std::string() : strip_trailing_slashes(dir);
  }
  return m;
}

std::optional<DosLocation> dos_location_of(const DriveMap& map, const std::string& host_dir) {
  const std::string dir = strip_trailing_slashes(host_dir);
  int best = -1;
  size_t best_len = 0;
  for (int d = 0; d < 26; ++d) {
    if (!map.mapped(d)) continue;
    const std::string root = strip_trailing_slashes(map.root[d]);
    const bool inside = root == "/" ? dir.size() >= 1 && dir[0] == '/'
                                    : dir == root || (dir.size() > root.size() && dir.compare(0, root.size(), root) == 0 &&
                                                      dir[root.size()] == '/');
    if (inside && (best < 0 || root.size() > best_len)) best = d, best_len = root.size();
  }
  if (best < 0) return std::nullopt;
  const std::string root = strip_trailing_slashes(map.root[best]);
  std::string rest = root == "/" ? dir.substr(1) : dir.substr(root.size());
  DosLocation loc;
  loc.drive = best;
  std::string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!loc.dir.empty()) loc.dir += '\\';
    loc.dir += dos_from_host(part);
    part.clear();
  };
  for (char ch : rest) {
    if (ch == '/')
      flush();
    else
      part += ch;
  }
  flush();
  return loc;
}

DosPath parse_dos_path(std::string_view path) {
  DosPath p;
  if (path.size() >= 2 && path[1] == ':') {
    const char c = path[0];
    if (c >= 'a' && c <= 'z') p.drive = c - 'a';
    if (c >= 'A' && c <= 'Z') p.drive = c - 'A';
    if (p.drive >= 0) path.remove_prefix(2);
  }
  p.absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  p.parts = split_dos(path);
  return p;
}

std::string join_host(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

namespace {
// find_entry_nocase, with what the lookup learnt of the entry on the way: `directory` is 1 for
// a folder, 0 for anything else, -1 when not known (a link, or an entry found by reading).
std::optional<std::string> find_entry_typed(const std::string& host_dir, std::string_view dos_name, int& directory) {
  directory = -1;
  const std::string wanted_host = host_from_dos(dos_name);
  // The exact spelling wins over every other; one lstat finds it without reading the folder.
  struct stat st;
  if (!wanted_host.empty() && wanted_host != "." && wanted_host != ".." &&
      wanted_host.find('/') == std::string::npos &&
      ::lstat(join_host(host_dir.empty() ? "." : host_dir, wanted_host).c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) directory = S_ISDIR(st.st_mode) ? 1 : 0;
    return wanted_host;
  }
  return find_entries_nocase(host_dir, {std::string(dos_name)})[0];
}
}  // namespace

std::optional<std::string> find_entry_nocase(const std::string& host_dir, std::string_view dos_name) {
  int directory;
  return find_entry_typed(host_dir, dos_name, directory);
}

namespace {
// A host name of ASCII alone is its own DOS name, and its upper case is the ASCII one.
bool ascii_only(std::string_view name) {
  for (const char ch : name)
    if (static_cast<uint8_t>(ch) >= 0x80) return false;
  return true;
}
// Whether the DOS upper case of ASCII `name` is `upper`, compared letter by letter.
bool ascii_upper_is(std::string_view name, std::string_view upper) {
  if (name.size() != upper.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (dos_upper(static_cast<uint8_t>(name[i])) != static_cast<uint8_t>(upper[i])) return false;
  return true;
}
}  // namespace

std::vector<std::optional<std::string>> find_entries_nocase(const std::string& host_dir,
                                                            const std::vector<std::string>& dos_names) {
  std::vector<std::optional<std::string>> exact(dos_names.size()), found(dos_names.size());
  std::vector<std::string> wanted_host, wanted_upper;
  for (const std::string& n : dos_names) {
    wanted_host.push_back(host_from_dos(n));
    wanted_upper.push_back(dos_upper(n));
  }
  DIR* d = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (!d) return found;
  // A big folder (a system's program folder holds thousands) is compared without making a text
  // for each entry: an ASCII name is compared as it is, any other through its DOS name.
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const bool ascii = ascii_only(name);
    std::string upper_dos, upper_host;  // made once a non-ASCII entry is compared at all
    for (size_t i = 0; i < dos_names.size(); ++i) {
      if (name == wanted_host[i]) {
        exact[i] = std::string(name);  // the exact spelling wins over every other
        continue;
      }
      bool same;
      if (ascii) {
        same = ascii_upper_is(name, wanted_upper[i]);
      } else {
        if (upper_dos.empty()) {
          upper_dos = dos_upper(dos_from_host(name));
          upper_host = dos_upper(name);
        }
        same = upper_dos == wanted_upper[i] || upper_host == wanted_upper[i];
      }
      if (same && (!found[i] || name < *found[i])) found[i] = std::string(name);
    }
  }
  ::closedir(d);
  for (size_t i = 0; i < dos_names.size(); ++i)
    if (exact[i]) found[i] = exact[i];
  return found;
}

std::optional<ResolvedPath> resolve_dos_path(const DriveMap& map, int current_drive,
                                             const std::array<std::string, 26>& current_dirs,
                                             std::string_view dos_path) {
  const DosPath p = parse_dos_path(dos_path);
  const int drive = p.drive >= 0 ? p.drive : current_drive;
  if (!map.mapped(drive)) return std::nullopt;
  std::vector<std::string> parts;
  if (!p.absolute) parts = split_dos(current_dirs[drive]);
  for (const auto& part : p.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  ResolvedPath r;
  r.drive = drive;
  r.parent_exists = true;
  std::string host = map.root[drive];
  for (size_t i = 0; i < parts.size(); ++i) {
    std::optional<std::string> entry;
    int directory = -1;
    if (r.parent_exists) entry = find_entry_typed(host, parts[i], directory);
    // The DOS path names existing entries as they are spelled on the disk.
    if (!r.dos_path.empty()) r.dos_path += '\\';
    r.dos_path += entry ? dos_from_host(*entry) : parts[i];
    host = join_host(host, entry ? *entry : host_from_dos(parts[i]));
    if (i + 1 < parts.size() && (!entry || !(directory == 1 || (directory < 0 && is_directory(host)))))
      r.parent_exists = false;
  }
  r.host = host;
  return r;
}

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (match_glob(pattern, name)) return true;
  // "NAME.*" also matches NAME, and "NAME." matches only names without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return match_glob(pattern.substr(0, pattern.size() - 2), name);
  if (pattern.size() >= 2 && pattern.back() == '.' && pattern != ".." &&
      name.find('.') == std::string_view::npos)
    return match_glob(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

}  // namespace vpc
