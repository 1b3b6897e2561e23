// LZH member headers (levels 0, 1 and 2, behind any stub): the walk stays inside the bytes and
// an intact archive's members are all accounted for.
#include "archivers/lzh_index.h"
#include "tests/fuzz/targets/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::bytes_of(data, size);
  const vpc::arc::LzhIndex index = vpc::arc::read_lzh(bytes);
  fuzz::check(index.intact == index.problem.empty(), "a problem is named exactly when the archive is damaged");
  size_t names = 0;
  for (const auto& m : index.members) names += m.name.size();
  // Each member's name comes from its own header bytes (plus a folder of the same header).
  fuzz::check(names <= 2 * size, "member names come from the archive's bytes");
  return 0;
}
