// DOS date-time stamps of archive headers as host times.
#include "archivers/header_fields.h"

#include <ctime>

namespace vpc::arc {

int64_t from_dos_date_time(uint32_t t) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>((t & 0x1f) * 2);
  tm.tm_min = static_cast<int>((t >> 5) & 0x3f);
  tm.tm_hour = static_cast<int>((t >> 11) & 0x1f);
  tm.tm_mday = static_cast<int>((t >> 16) & 0x1f);
  tm.tm_mon = static_cast<int>((t >> 21) & 0x0f) - 1;
  tm.tm_year = static_cast<int>((t >> 25) & 0x7f) + 80;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace vpc::arc
