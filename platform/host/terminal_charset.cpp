// Terminal character sets: the 256 bytes of an 8-bit set decoded once through iconv into
// tables both ways; UTF-8 terminals take the frames as they are.
#include "platform/host/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "platform/cp437.h"

namespace vpc {
namespace {

std::string normalised(std::string name) {
  std::string out;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string TerminalCharset::locale_codeset() {
  // A locale the environment names as UTF-8 (LC_ALL, else LC_CTYPE, else LANG, as the C library
  // picks it) needs no look into the locale files, which would cost the start-up time.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    const std::string name = normalised(value);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, "UTF8") == 0) return "UTF-8";
    break;
  }
  // Only the character type is taken from the environment; the rest stays the C locale's.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  std::string codeset = "UTF-8";
  if (std::setlocale(LC_CTYPE, "")) codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

TerminalCharset::TerminalCharset(const std::string& codeset) {
  const std::string n = normalised(codeset);
  if (n.empty() || n == "UTF8" || n == "ANSIX341968" || n == "ASCII" || n == "USASCII") return;
  iconv_t cd = iconv_open("UTF-8", codeset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  std::array<std::string, 256> table{};
  bool single_byte = true;
  for (int b = 0; b < 256 && single_byte; ++b) {
    char in = static_cast<char>(b);
    char buf[8];
    char* ip = &in;
    char* op = buf;
    size_t il = 1, ol = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      // An undefined byte stands for nothing; an incomplete one means a multibyte set.
      if (errno == EINVAL) single_byte = false;
      continue;
    }
    table[b].assign(buf, static_cast<size_t>(op - buf));
  }
  iconv_close(cd);
  // ASCII has to stay ASCII, or the escape sequences would not reach the terminal.
  for (int b = 0; b < 128 && single_byte; ++b) single_byte = table[b] == std::string(1, static_cast<char>(b));
  if (!single_byte) return;
  utf8_ = false;
  in_ = table;
  for (int b = 255; b >= 128; --b) {
    if (auto d = decode_utf8(in_[b]); d && d->second == in_[b].size()) out_[d->first] = static_cast<char>(b);
  }
}

std::string TerminalCharset::to_terminal(std::string_view text) const {
  if (utf8_) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += text[i++];
      continue;
    }
    const auto d = decode_utf8(text.substr(i));
    if (!d) {
      out += '?';
      ++i;
      continue;
    }
    const auto it = out_.find(d->first);
    out += it == out_.end() ? '?' : it->second;
    i += d->second;
  }
  return out;
}

std::string TerminalCharset::from_terminal(std::string_view bytes) const {
  if (utf8_) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += in_[static_cast<unsigned char>(c)];
  return out;
}

}  // namespace vpc
