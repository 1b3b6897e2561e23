// DOS paths and wildcards over host folders for the archiver programs.
#include "archivers/dos_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "archivers/commands.h"
#include "platform/cp437.h"

namespace vpc::arc {
namespace {

std::string strip_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_real_directory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder's entries in name order, with what the folder listing says each one is.
struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  bool operator<(const Entry& o) const { return name < o.name; }
};
std::vector<Entry> sorted_entries(const std::string& dir) {
  std::vector<Entry> entries;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return entries;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), e->d_type});
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Whether an entry is a regular file (a link to one counts) or a folder (a link does not);
// the listing's word is taken where it gives one, else the file is asked.
bool entry_is_regular_file(const std::string& dir, const Entry& e) {
  if (e.type == DT_REG) return true;
  if (e.type != DT_UNKNOWN && e.type != DT_LNK) return false;
  return is_regular_file(join(dir, e.name));
}
bool entry_is_real_directory(const std::string& dir, const Entry& e) {
  if (e.type != DT_UNKNOWN) return e.type == DT_DIR;
  return is_real_directory(join(dir, e.name));
}

std::string seen_key(const FoundFile& f) { return f.base + '\0' + f.rel; }

struct Walk {
  std::string base;
  std::string pattern_dos;  // the name part in DOS text
  bool wildcards = false;
  bool recurse = false;
  std::vector<FoundFile>* out = nullptr;
  // Host paths of `out`, for duplicates; none for the first word, whose walk finds each file once.
  std::unordered_set<std::string>* seen = nullptr;
  mutable bool matched = false;  // also when every match was found before, by an earlier word

  void folder(const std::string& dir, const std::string& prefix) const {
    // A plain name without recursion is found without reading the folder.
    const std::vector<Entry> entries = wildcards || recurse ? sorted_entries(dir) : std::vector<Entry>{};
    if (wildcards) {
      for (const Entry& e : entries) {
        if (e.name[0] == '.' || !entry_is_regular_file(dir, e)) continue;
        if (dos_wildcard_match(pattern_dos, dos_from_host(e.name))) add(prefix + e.name);
      }
    } else if (auto found = find_entry_nocase(dir, pattern_dos); found && is_regular_file(join(dir, *found))) {
      add(prefix + *found);
    }
    if (!recurse) return;
    for (const Entry& e : entries)
      if (e.name[0] != '.' && entry_is_real_directory(dir, e)) folder(join(dir, e.name), prefix + e.name + "/");
  }

  void add(const std::string& rel) const {
    matched = true;
    FoundFile f{base, rel};
    if (!seen || seen->insert(seen_key(f)).second) out->push_back(std::move(f));
  }
};

}  // namespace

std::optional<DosContext> DosContext::at(const DriveMap& map, const std::string& host_dir) {
  const auto loc = dos_location_of(map, host_dir);
  if (!loc) return std::nullopt;
  DosContext c;
  c.map = map;
  c.drive = loc->drive;
  c.dirs[static_cast<size_t>(loc->drive)] = loc->dir;
  c.cwd = strip_trailing_slashes(host_dir);
  return c;
}

std::optional<ResolvedPath> DosContext::resolve(std::string_view word) const {
  return resolve_dos_path(map, drive, dirs, dos_from_host(word));
}

std::optional<std::string> path_below(const std::string& base_in, const std::string& file_in) {
  const std::string base = strip_trailing_slashes(base_in);
  const std::string file = strip_trailing_slashes(file_in);
  if (file == base) return std::string();
  if (base == "/") {
    if (!file.empty() && file[0] == '/') return file.substr(1);
    return std::nullopt;
  }
  if (file.size() > base.size() && file.compare(0, base.size(), base) == 0 && file[base.size()] == '/')
    return file.substr(base.size() + 1);
  return std::nullopt;
}

Expansion expand_files(const DosContext& ctx, const std::vector<std::string>& words, bool recurse) {
  Expansion result;
  std::unordered_set<std::string> seen;
  for (const std::string& word : words) {
    const bool first_word = &word == &words.front();
    // From the second word on, what earlier words found is looked up.
    if (!first_word && seen.empty())
      for (const FoundFile& f : result.files) seen.insert(seen_key(f));
    const DosWord w = split_dos_word(word);
    std::string dir = ctx.cwd;
    int drive = ctx.drive;
    if (!w.dir.empty()) {
      const auto r = ctx.resolve(w.dir);
      if (!r) {
        result.unmatched.push_back(word);
        continue;
      }
      dir = strip_trailing_slashes(r->host);
      drive = r->drive;
    }
    Walk walk;
    walk.pattern_dos = dos_from_host(w.name.empty() ? std::string("*.*") : w.name);
    walk.wildcards = has_wildcards(walk.pattern_dos);
    walk.recurse = recurse;
    walk.out = &result.files;
    walk.seen = first_word ? nullptr : &seen;
    std::string prefix;
    if (auto rel = path_below(ctx.cwd, dir)) {
      walk.base = ctx.cwd;
      prefix = *rel;
    } else {
      walk.base = strip_trailing_slashes(ctx.map.root[static_cast<size_t>(drive)]);
      auto below_root = path_below(walk.base, dir);
      if (below_root)
        prefix = *below_root;
      else
        walk.base = dir;
    }
    if (!prefix.empty()) prefix += '/';
    if (std::filesystem::is_directory(dir)) walk.folder(dir, prefix);
    if (!walk.matched) result.unmatched.push_back(word);
  }
  return result;
}

}  // namespace vpc::arc
