// System services: adapter test, program directory, current drive and the existence test.
#pragma once
#include <string>
#include <string_view>

#include "uikit/kit.h"

namespace kit {

int adaptertype(Kit& k);   // 0 unknown, 1 MDA, 2 CGA, 3 EGA, 4 VGA or MCGA
int isvga(Kit& k);         // -1 with a VGA, else 0
std::string progdir(Kit& k);
std::string getdrive(Kit& k);
void setdrive(Kit& k, std::string_view d);
int findfirst(Kit& k, std::string_view pattern);  // -1 when an entry matches (mask 0x37), else 0

}  // namespace kit
