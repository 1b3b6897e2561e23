// Code page 437: the glyph each byte shows, and the one place where DOS bytes and host UTF-8 meet.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vpc {

// The character a screen shows for a byte (0x00 shows as a blank, 0xFF as a no-break space).
char32_t cp437_glyph(uint8_t byte);
// The glyph of a byte as UTF-8 text.
const std::string& cp437_glyph_utf8(uint8_t byte);
// The byte that stands for a character, where the code page has one. Control code points
// U+0001..U+001F and U+007F map to themselves; the glyphs of those bytes map to them too.
std::optional<uint8_t> cp437_from_unicode(char32_t c);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);
// Decodes one UTF-8 sequence at the front of `in`; returns the code point and its length,
// or nothing when the bytes are not a complete, valid sequence.
std::optional<std::pair<char32_t, size_t>> decode_utf8(std::string_view in);

// Host text (UTF-8) to DOS bytes: converted when it is valid UTF-8 and every character has a
// code-page-437 form; otherwise its bytes pass unchanged.
std::string dos_from_host(std::string_view host);
// DOS bytes to host text: bytes below 0x80 stay, the others become their UTF-8 characters;
// a text that is already valid UTF-8 holding a character the code page lacks (one that passed
// unchanged the other way) keeps its bytes.
std::string host_from_dos(std::string_view dos);

// DOS case folding of one byte for name comparison: a-z and the code-page-437 lower-case
// letters that have an upper-case partner become upper case.
uint8_t dos_upper(uint8_t byte);
std::string dos_upper(std::string_view text);

}  // namespace vpc
