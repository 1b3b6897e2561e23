// DOS drives over host directories: the drive map, DOS path parsing and translation to host
// paths with case-insensitive lookup, and DOS wildcard matching. Shared with the archiver adapters.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc {

// Which host directory each drive letter stands for. Default: C: is "/"; the host
// environment's VPC_DRIVE_<letter>=<host dir> adds or changes a drive.
struct DriveMap {
  std::array<std::string, 26> root;  // host directory of drive A..Z, empty when not mapped

  static DriveMap defaults();
  // Reads VPC_DRIVE_<letter> from an environment given as NAME=value strings.
  static DriveMap from_environment(const std::vector<std::string>& env);
  bool mapped(int drive) const { return drive >= 0 && drive < 26 && !root[drive].empty(); }
};

// The DOS position of a host directory: the drive whose root is the longest prefix of it and
// the path below that root in DOS form without a leading backslash ("TOOLS\PACK").
struct DosLocation {
  int drive = 2;
  std::string dir;  // code page 437, backslashes, no leading or trailing backslash
};
std::optional<DosLocation> dos_location_of(const DriveMap& map, const std::string& host_dir);

// A DOS path split into its parts. `drive` is -1 when the path names none.
struct DosPath {
  int drive = -1;
  bool absolute = false;               // begins with a backslash (or slash)
  std::vector<std::string> parts;      // the names between separators, empty ones dropped
};
DosPath parse_dos_path(std::string_view path);

// Resolves a DOS path to a host path. `current_drive` is 0-based; `current_dirs[d]` is the
// current directory of drive d in DOS form without leading backslash. Each existing component
// is looked up case-insensitively (an exact match wins); a component that does not exist is
// kept as given (converted to host text). "." and ".." are applied; ".." stops at the root.
// Returns nothing when the drive is not mapped.
struct ResolvedPath {
  std::string host;            // the host path
  int drive = 0;               // 0-based drive of the result
  std::string dos_path;        // the normalised DOS path below the drive, no leading backslash
  bool parent_exists = false;  // every directory above the last component exists
};
std::optional<ResolvedPath> resolve_dos_path(const DriveMap& map, int current_drive,
                                             const std::array<std::string, 26>& current_dirs,
                                             std::string_view dos_path);

// `name` in host folder `dir` ("" for none): the two joined with one '/'.
std::string join_host(const std::string& dir, const std::string& name);
// Looks for a name in a host directory the way DOS would: an exact match first, then one whose
// DOS form equals `dos_name` ignoring case. Returns the host name found.
std::optional<std::string> find_entry_nocase(const std::string& host_dir, std::string_view dos_name);
// The same lookup for several names with one read of the directory: for each of `dos_names`,
// the host name find_entry_nocase gives for it, or nothing.
std::vector<std::optional<std::string>> find_entries_nocase(const std::string& host_dir,
                                                            const std::vector<std::string>& dos_names);

// DOS wildcard matching of one name (no directory) against a pattern, ignoring case:
// '?' matches one character (or none at the end of the name or before its extension's dot),
// '*' any run of characters; "*.*" matches every name, and "NAME.*" matches NAME too.
bool dos_wildcard_match(std::string_view pattern, std::string_view name);
bool has_wildcards(std::string_view name);

}  // namespace vpc
