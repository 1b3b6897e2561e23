// Host texts presented as DOS texts (VPC_TEXT=host): line feeds get their carriage return and
// UTF-8 characters become code-page-437 bytes, across any split of the file into reads.
#pragma once
#include <string>
#include <string_view>

namespace vpc {

// Fed the file's bytes in order, in pieces of any size: a line feed that does not follow a
// carriage return is given as CR LF; a valid UTF-8 sequence as its code-page-437 byte, or "?"
// when the code page lacks the character (or its byte is CR or Ctrl-Z, which would change the
// text's lines; the glyph of LF stays an ordinary character); a
// byte-order mark at the start is dropped; every other byte passes unchanged.
class DosTextConverter {
 public:
  // Appends the converted form of `bytes` to `out`; an unfinished UTF-8 sequence at the end is
  // held for the next piece.
  void feed(std::string_view bytes, std::string& out);
  // The end of the file: held bytes pass unchanged.
  void finish(std::string& out);

 private:
  std::string held_;      // the start of a UTF-8 sequence cut by the end of a piece
  bool after_cr_ = false;  // the last byte given was a carriage return
  bool at_start_ = true;   // nothing has been given yet
};

}  // namespace vpc
