// The list of marked files: every line an entry, exactly as written, at most 5000.
#include "tests/fuzz/targets/check.h"
#include "zembra/filelist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zembra::FileList list = zembra::parse_file_list(fuzz::bytes_of(data, size));
  fuzz::check(list.entries.size() <= size + 1, "no more entries than lines");
  fuzz::check(list.too_long || list.entries.size() <= 5000, "a list within the limit holds at most 5000 entries");
  size_t chars = 0;
  for (const auto& e : list.entries) chars += e.size();
  fuzz::check(chars <= size, "entries are text of the file");
  return 0;
}
