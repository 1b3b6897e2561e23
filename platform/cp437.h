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

// Writes the UTF-8 form of a code point (1 to 4 bytes) to `out`; gives its length.
size_t encode_utf8(char32_t c, char* out);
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

// The letters of the code page that have both cases, one bit each: every user of case folding
// names the letters it folds (the programs' sets differ by design from the DOS names' one).
namespace case_letters {
constexpr unsigned kAUmlaut = 1u << 0;   // 84h ä / 8Eh Ä
constexpr unsigned kOUmlaut = 1u << 1;   // 94h ö / 99h Ö
constexpr unsigned kUUmlaut = 1u << 2;   // 81h ü / 9Ah Ü
constexpr unsigned kEAcute = 1u << 3;    // 82h é / 90h É
constexpr unsigned kARing = 1u << 4;     // 86h å / 8Fh Å
constexpr unsigned kCCedilla = 1u << 5;  // 87h ç / 80h Ç
constexpr unsigned kAe = 1u << 6;        // 91h æ / 92h Æ
constexpr unsigned kNTilde = 1u << 7;    // A4h ñ / A5h Ñ
constexpr unsigned kAll = 0xFFu;
}  // namespace case_letters

// a-z to A-Z, and the lower-case letters of `letters` to their upper-case partners.
uint8_t cp437_upper(uint8_t byte, unsigned letters);
std::string cp437_upper(std::string_view text, unsigned letters);
// A-Z to a-z, and the upper-case letters of `letters` to their lower-case partners.
uint8_t cp437_lower(uint8_t byte, unsigned letters);
std::string cp437_lower(std::string_view text, unsigned letters);

// DOS case folding for name comparison: every letter with an upper-case partner.
uint8_t dos_upper(uint8_t byte);
std::string dos_upper(std::string_view text);

}  // namespace vpc
