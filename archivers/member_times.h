// Member names, times, sizes and checksums of ZIP and ARJ archives (also behind a self-extracting stub), and the
// freshen/update choice at the two-second steps of DOS file times.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vpc::arc {

struct TimedMember {
  std::string name;   // with '/' between folders, as stored
  int64_t mtime = 0;  // seconds since 1970
  uint32_t size = 0;  // original size and CRC-32 of the member's bytes
  uint32_t crc = 0;
};

struct MemberTimes {
  std::vector<TimedMember> members;  // files only, no folder entries
  bool readable = false;             // the directory of the archive was walked to its end
};

// ZIP: the central directory, found from its end record; a member's time is its exact
// modification time when the archive carries one, else its DOS time read as local time.
MemberTimes read_zip_times(std::string_view bytes);
// ARJ: the header chain after the main header, each header checked by its CRC; a member's
// time is a Unix time when a Unix host wrote it, else its DOS time read as local time.
MemberTimes read_arj_times(std::string_view bytes);

// The modification time of a host file, 0 when it cannot be read.
int64_t file_mtime(const std::string& host_path);

// The members by DOS name (case ignored, as DOS names carry none).
std::map<std::string, TimedMember> members_by_dos_name(const std::vector<TimedMember>& members);
std::string dos_name_key(std::string_view name);

// Whether deleting `names` from an archive of `members` would find none of them: no name holds
// a wildcard and no member's last name equals a name's last name (case ignored). Then a delete
// leaves the archive as it is, and the tool need not start.
bool deletes_nothing(const std::vector<TimedMember>& members, const std::vector<std::string>& names);
// Whether a member is stored with a folder ('/' or '\\' in its name).
bool any_stored_path(const std::vector<TimedMember>& members);

// Whether freshen ('f': members only) or update ('u': members and new files) stores a file of
// time `file_time`, given the time of the member of its name, if any. A file in the same
// two-second step as the member is not newer.
bool refresh_stores(char command, std::optional<int64_t> member_time, int64_t file_time);

// The same choice for a file stored as `stored`, looked up among `members` (by DOS name).
// When it is stored and the member it replaces is spelled otherwise, that member's name is
// added to `respelled`: it is the same DOS file, and its old copy is to be deleted.
bool refresh_picks(char command, const std::map<std::string, TimedMember>& members, const std::string& stored,
                   int64_t file_time, std::vector<std::string>& respelled);

}  // namespace vpc::arc
