// The terminal's conventions as the environment names them: its character set (UTF-8 passes; an
// 8-bit set such as ISO-8859-1 gets the screen in its bytes and its typed bytes as UTF-8), and
// whether it can place the cursor at all.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vpc {

class TerminalCharset {
 public:
  // `codeset` as nl_langinfo(CODESET) names it. UTF-8, the C locale's ASCII, multibyte sets
  // and names iconv does not know are taken as UTF-8, as the terminal most likely is.
  explicit TerminalCharset(const std::string& codeset);
  // The codeset of the process's locale (LC_ALL, LC_CTYPE, LANG).
  static std::string locale_codeset();

  bool utf8() const { return utf8_; }
  // UTF-8 text (escape sequences and glyphs) as the terminal's bytes; a character the set
  // lacks is a "?", so every glyph stays one column.
  std::string to_terminal(std::string_view utf8) const;
  // Bytes the terminal sent, as UTF-8 for the input decoder.
  std::string from_terminal(std::string_view bytes) const;

 private:
  bool utf8_ = true;
  std::array<std::string, 256> in_{};           // byte -> its character as UTF-8
  std::unordered_map<char32_t, char> out_;      // character -> byte
};

// Whether a terminal of this TERM name places the cursor (not "dumb", not unset or empty).
bool terminal_can_address_cursor(const char* term);

}  // namespace vpc
