// The ZIP central directory and its end record, also behind a stub or with a comment: the times
// reader and the member walk of the safekeeping find the same members.
#include "archivers/member_check.h"
#include "archivers/member_times.h"
#include "tests/fuzz/targets/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::bytes_of(data, size);
  const vpc::arc::MemberTimes t = vpc::arc::read_zip_times(bytes);
  fuzz::check(t.members.size() * 46 <= size, "each member needs a directory entry of its own");
  for (const auto& m : t.members) fuzz::check(!m.name.empty() && m.name.back() != '/', "folders are left out");
  const vpc::arc::StoredMembers listed = vpc::arc::stored_members(bytes, vpc::arc::Format::zip, false);
  fuzz::check(listed.readable == t.readable, "both readers walk the same directory");
  fuzz::check(listed.members.size() == t.members.size(), "both readers find the same members");
  for (size_t i = 0; i < t.members.size(); ++i)
    fuzz::check(listed.members[i].name == t.members[i].name, "both readers name the members alike");
  const vpc::arc::StoredMembers with_data = vpc::arc::stored_members(bytes, vpc::arc::Format::zip);
  fuzz::check(with_data.members.size() <= listed.members.size(), "members with data are among the listed ones");
  for (const auto& m : with_data.members) {
    const std::string_view d = m.data;
    fuzz::check(d.empty() || (d.data() >= bytes.data() && d.data() + d.size() <= bytes.data() + size),
                "a member's data lies inside the archive");
  }
  return 0;
}
