// System services: adapter test, program directory, drives and the existence test.
#include "uikit/system.h"

namespace kit {

int adaptertype(Kit& k) {
  if (k.adapter != 0) return k.adapter;
  int code;
  vpc::Regs r;
  r.ax = 0x1A00;
  k.m.int10(r);
  if (r.al() == 0x1A) {
    code = r.bl() < 0x0D ? 4 : 0;
  } else {
    r = {};
    r.ax = 0x1200;
    r.bx = 0x0010;
    k.m.int10(r);
    if (r.bl() != 0x10) {
      code = 3;
    } else {
      switch ((k.m.int11() >> 4) & 3) {
        case 0: code = 0; break;
        case 3: code = 1; break;
        default: code = 2; break;
      }
    }
  }
  if (code != 0) k.adapter = code;
  return code;
}

int isvga(Kit& k) { return adaptertype(k) == 4 ? -1 : 0; }

std::string progdir(Kit& k) {
  auto& m = k.m;
  const uint16_t psp = m.dos().psp_segment();
  const uint16_t env = m.peekw(psp, 0x2C);
  // The end of the environment strings is the first zero word.
  uint32_t i = 0;
  bool found = false;
  for (uint32_t steps = 0; steps < 65535; ++steps, ++i) {
    if (m.peekw(env, i) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return {};
  uint32_t p = i + 4;  // the zero word and the count word
  std::string path;
  size_t last_backslash = std::string::npos;
  for (uint32_t n = 0; n < 65535; ++n, ++p) {
    const uint8_t c = m.peek(env, p);
    if (c == 0 || c == ' ') break;
    if (c == '\\') last_backslash = path.size();
    path += static_cast<char>(c);
  }
  if (last_backslash == std::string::npos) return {};
  return path.substr(0, last_backslash + 1);
}

std::string getdrive(Kit& k) {
  std::string d(1, static_cast<char>('A' + k.m.dos().current_drive()));
  return d + ":";
}

void setdrive(Kit& k, std::string_view d) {
  if (d.empty()) return;
  char c = d[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'Z') k.m.dos().set_drive(c - 'A');
}

int findfirst(Kit& k, std::string_view pattern) {
  std::string s(pattern);
  if (k.options.search_spec_limit != 0 && s.size() > k.options.search_spec_limit) s.resize(k.options.search_spec_limit);
  const auto zero = s.find('\0');
  if (zero != std::string::npos) s.resize(zero);  // DOS takes the name up to its zero
  const bool hit = k.m.dos().find_first(s, 0x37).has_value();
  k.search_error = hit ? 0 : -1;
  return hit ? -1 : 0;
}

}  // namespace kit
