// Member names and times of ZIP and ARJ archives (also behind a self-extracting stub), and the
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

// A packed DOS date and time (date in the high 16 bits) as seconds since 1970, local time.
int64_t from_dos_date_time(uint32_t date_time);

// The modification time of a host file, 0 when it cannot be read.
int64_t file_mtime(const std::string& host_path);

// The members by DOS name (case ignored, as DOS names carry none).
std::map<std::string, TimedMember> members_by_dos_name(const std::vector<TimedMember>& members);
std::string dos_name_key(std::string_view name);

// Whether freshen ('f': members only) or update ('u': members and new files) stores a file of
// time `file_time`, given the time of the member of its name, if any. A file in the same
// two-second step as the member is not newer.
bool refresh_stores(char command, std::optional<int64_t> member_time, int64_t file_time);

}  // namespace vpc::arc
