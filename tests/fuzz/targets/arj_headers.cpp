// The ARJ main header and the chain of member headers, each checked by its CRC: the times reader
// and the member walk of the safekeeping find the same members.
#include "archivers/member_check.h"
#include "archivers/member_times.h"
#include "tests/fuzz/targets/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::bytes_of(data, size);
  const vpc::arc::MemberTimes t = vpc::arc::read_arj_times(bytes);
  fuzz::check(t.members.size() * 34 <= size, "each member needs a header of its own");
  for (const auto& m : t.members) fuzz::check(m.name.find('\\') == std::string::npos, "names use '/'");
  const vpc::arc::StoredMembers listed = vpc::arc::stored_members(bytes, vpc::arc::Format::arj);
  fuzz::check(listed.readable == t.readable, "both readers walk the same headers");
  fuzz::check(listed.members.size() == t.members.size(), "both readers find the same members");
  for (size_t i = 0; i < t.members.size(); ++i) {
    fuzz::check(listed.members[i].name == t.members[i].name, "both readers name the members alike");
    const std::string_view d = listed.members[i].data;
    fuzz::check(d.empty() || (d.data() >= bytes.data() && d.data() + d.size() <= bytes.data() + size),
                "a member's data lies inside the archive");
  }
  return 0;
}
