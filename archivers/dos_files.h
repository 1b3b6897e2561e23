// The DOS view of the host for an archiver program: drives and current directory from the
// environment, DOS paths to host paths, and DOS wildcard expansion over host folders.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dospath.h"

namespace vpc::arc {

struct DosContext {
  DriveMap map;
  int drive = 2;                          // current drive, 0-based
  std::array<std::string, 26> dirs;       // current directory of each drive, DOS form
  std::string cwd;                        // host directory we were started in

  static std::optional<DosContext> at(const DriveMap& map, const std::string& host_dir);

  // A command-line word (host text holding a DOS path) as a host path; nothing when its
  // drive is not mapped.
  std::optional<ResolvedPath> resolve(std::string_view word) const;
};

// A file found for a DOS file word: the folder the tool works in and the path below it that
// the archive stores (with '/' between folders).
struct FoundFile {
  std::string base;
  std::string rel;
  std::string host() const { return base == "/" ? "/" + rel : base + "/" + rel; }
  // The member name it is stored under: `rel`, or its last name when paths are not stored.
  std::string stored(bool with_paths) const {
    const size_t slash = rel.rfind('/');
    return with_paths || slash == std::string::npos ? rel : rel.substr(slash + 1);
  }
  bool operator==(const FoundFile&) const = default;
};

struct Expansion {
  std::vector<FoundFile> files;
  std::vector<std::string> unmatched;  // words that found nothing
};

// Expands file words the way a DOS archiver does: the folder part is resolved, the name part
// (wildcards allowed, case ignored) is matched against the files of that folder and, with
// `recurse`, of every folder below it. Wildcards never match names that begin with a dot
// (they are no DOS names); such a name given in full is found. A word whose folder lies in
// the current directory keeps its path relative to it; any other is taken relative to its
// drive's root, as DOS archivers store paths without the drive and the leading backslash.
Expansion expand_files(const DosContext& ctx, const std::vector<std::string>& words, bool recurse);

// The path of `file` below `base` ("" when `file` is `base`), or nothing when outside it.
std::optional<std::string> path_below(const std::string& base, const std::string& file);

}  // namespace vpc::arc
