// The archiver programs' command lines: the bytes split at NUL into argument words, read by
// each of the five parsers.
#include "archivers/commands.h"
#include "tests/fuzz/targets/check.h"

// An error excuses a parser from naming a known command; without one, the command must be found in
// that program's letters. Results that are cast to void are run only for crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  const std::string_view bytes = fuzz::bytes_of(data, size);
  // Running while at equals size keeps empty words: no input gives one empty word, and "a\0" gives
  // "a" and then "", since at goes 0, 2, 3.
  for (size_t at = 0; at <= size;) {
    // Without a further NUL, find returns npos and min turns it into size, so the last word ends
    // with the input.
    const size_t end = std::min(bytes.find('\0', at), size);
    args.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  using namespace vpc::arc;
  const ArjCommand arj = parse_arj(args);
  fuzz::check(!arj.error.empty() || std::string_view("amufdyrtxelv").find(arj.command) != std::string_view::npos,
              "arj: a known command or an error");
  const LhaCommand lha = parse_lha(args);
  fuzz::check(!lha.error.empty() || std::string_view("amuftslvxe").find(lha.command) != std::string_view::npos,
              "lha: a known command or an error");
  const PkzipCommand pkzip = parse_pkzip(args);
  fuzz::check(!pkzip.error.empty() || std::string_view("amufdv").find(pkzip.action) != std::string_view::npos,
              "pkzip: a known action or an error");
  const PkunzipCommand pkunzip = parse_pkunzip(args);
  fuzz::check(!pkunzip.error.empty() || std::string_view("xtv").find(pkunzip.action) != std::string_view::npos,
              "pkunzip: a known action or an error");
  (void)parse_zip2exe(args);
  for (const auto& w : args) {
    const DosWord d = split_dos_word(w);
    // The sizes must add up exactly, so a separator has to stay in one of the two parts.
    fuzz::check(d.dir.size() + d.name.size() == w.size(), "a file word splits into folder and name");
    (void)with_default_extension(w, ".arj");
    (void)with_extension(w, ".exe");
  }
  return 0;
}
