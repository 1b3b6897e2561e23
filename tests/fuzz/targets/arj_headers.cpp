// The ARJ main header and the chain of member headers, each checked by its CRC.
#include "archivers/member_times.h"
#include "tests/fuzz/targets/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vpc::arc::MemberTimes t = vpc::arc::read_arj_times(fuzz::bytes_of(data, size));
  fuzz::check(t.members.size() * 34 <= size, "each member needs a header of its own");
  for (const auto& m : t.members) fuzz::check(m.name.find('\\') == std::string::npos, "names use '/'");
  return 0;
}
