// The ZIP central directory and its end record, also behind a stub or with a comment.
#include "archivers/member_times.h"
#include "tests/fuzz/targets/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vpc::arc::MemberTimes t = vpc::arc::read_zip_times(fuzz::bytes_of(data, size));
  fuzz::check(t.members.size() * 46 <= size, "each member needs a directory entry of its own");
  for (const auto& m : t.members) fuzz::check(!m.name.empty() && m.name.back() != '/', "folders are left out");
  return 0;
}
