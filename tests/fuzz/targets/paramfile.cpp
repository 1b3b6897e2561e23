// The parameter file's 90 items: any bytes end in success or one of the two run-time errors.
#include "tests/fuzz/targets/check.h"
#include "zembra/paramfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zembra::Settings settings;
  const int rc = zembra::parse_parameters(fuzz::bytes_of(data, size), settings);
  fuzz::check(rc == 0 || rc == 6 || rc == 62, "the reading ends in 0, error 6 or error 62");
  (void)zembra::number_value(fuzz::bytes_of(data, size));
  return 0;
}
