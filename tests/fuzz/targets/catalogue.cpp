// The message catalogue in both languages (the first byte picks one, or an unknown one).
#include "tests/fuzz/targets/check.h"
#include "zembra/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const languages[] = {"deu", "eng", "fra"};
  const std::string_view bytes = fuzz::bytes_of(data + 1, size - 1);
  const zembra::Catalogue cat = zembra::parse_catalogue(bytes, languages[data[0] % 3]);
  for (const auto& msg : cat.msg) fuzz::check(msg.size() <= bytes.size(), "a message is a line of the file");
  return 0;
}
