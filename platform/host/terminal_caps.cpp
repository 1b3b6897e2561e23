// Terminal capabilities: the start-up questions, the reader that takes their answers out of the
// input, and the choice of graphics.
#include "platform/host/terminal_caps.h"

#include <charconv>
#include <cstring>
#include <vector>

namespace vpc {
namespace {

constexpr size_t kLongestAnswer = 256;  // longer "answers" are input, not answers

// The numbers of a CSI parameter string such as "6;16;8"; empty on anything else.
std::vector<int> numbers_of(std::string_view params) {
  std::vector<int> out;
  size_t at = 0;
  while (at <= params.size()) {
    const size_t end = std::min(params.find(';', at), params.size());
    int v = 0;
    const auto* first = params.data() + at;
    const auto* last = params.data() + end;
    if (first == last || std::from_chars(first, last, v).ptr != last) return {};
    out.push_back(v);
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string caps_query() {
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty graphics: a 1x1 image, query only
         "\x1b_Ga=t,i=32,s=1,v=1,t=d,f=24,q=2;AAAA\x1b\\"      // a 1x1 image stored, silently,
         "\x1b_Ga=f,r=1,i=32,s=1,v=1,t=d,f=24;AAAA\x1b\\"      // its frame edited (answered),
         "\x1b_Ga=d,d=I,i=32,q=2\x1b\\"                       // and deleted again
         "\x1b[16t"                                    // cell size in pixels
         "\x1b[14t"                                    // text area size in pixels
         "\x1b[c";                                     // primary device attributes
}

void CapsReader::feed(std::string_view bytes) {
  for (const char b : bytes) {
    if (pending_.empty()) {
      if (b == '\x1b')
        pending_ += b;
      else
        other_ += b;
      continue;
    }
    pending_ += b;
    const char kind = pending_.size() > 1 ? pending_[1] : 0;
    if (pending_.size() == 2) {
      if (kind == '\x1b') {  // Esc Esc: the first one was a key of its own
        other_ += '\x1b';
        pending_.resize(1);
      } else if (kind != '[' && kind != '_') {
        other_ += pending_;
        pending_.clear();
      }
      continue;
    }
    bool ended = false;
    if (kind == '[') {
      ended = static_cast<unsigned char>(b) >= 0x40 && static_cast<unsigned char>(b) <= 0x7E;
    } else {  // APC: ends with ST (Esc \) or BEL
      ended = b == '\a' || (b == '\\' && pending_[pending_.size() - 2] == '\x1b');
    }
    if (ended) {
      take_sequence(pending_);
      pending_.clear();
    } else if (pending_.size() > kLongestAnswer) {
      other_ += pending_;
      pending_.clear();
    }
  }
}

void CapsReader::take_sequence(std::string_view seq) {
  if (seq[1] == '_') {
    // Every graphics answer is taken out; OK for the query's id means kitty graphics, OK for the
    // frame edit's id that images can be edited in place.
    const std::string_view body = seq.substr(2);
    if (!body.empty() && body[0] == 'G') {
      const size_t semicolon = body.find(';');
      const std::string_view keys = body.substr(1, semicolon == std::string_view::npos ? 0 : semicolon - 1);
      const std::string_view message = semicolon == std::string_view::npos ? "" : body.substr(semicolon + 1);
      if (message.starts_with("OK")) {
        auto has_key = [&](std::string_view key) {
          for (size_t at = 0; at <= keys.size();) {
            const size_t end = std::min(keys.find(',', at), keys.size());
            if (keys.substr(at, end - at) == key) return true;
            at = end + 1;
          }
          return false;
        };
        if (has_key("i=31")) caps_.kitty = true;
        if (has_key("i=32")) caps_.kitty_frames = true;
      }
      return;
    }
    other_ += seq;
    return;
  }
  const char final_byte = seq.back();
  std::string_view params = seq.substr(2, seq.size() - 3);
  if (final_byte == 'c' && !params.empty() && params[0] == '?') {
    for (int v : numbers_of(params.substr(1)))
      if (v == 4) caps_.sixel = true;
    caps_.answered = true;
    return;
  }
  if (final_byte == 't') {
    const std::vector<int> v = numbers_of(params);
    if (v.size() == 3 && (v[0] == 6 || v[0] == 4) && v[1] > 0 && v[2] > 0) {
      (v[0] == 6 ? caps_.cell_height : caps_.window_height) = v[1];
      (v[0] == 6 ? caps_.cell_width : caps_.window_width) = v[2];
      return;
    }
  }
  other_ += seq;  // a key such as an arrow: the key decoder's business
}

bool CapsReader::answer_begun() const {
  const std::string_view p = pending_;
  return p.starts_with("\x1b[?") || p.starts_with("\x1b_G") || p.starts_with("\x1b[6;") || p.starts_with("\x1b[4;");
}

void CapsReader::finish() {
  other_ += pending_;
  pending_.clear();
}

std::string CapsReader::take_other() {
  std::string out;
  out.swap(other_);
  return out;
}

std::optional<GraphicsKind> graphics_override(const char* value) {
  if (!value) return std::nullopt;
  if (std::strcmp(value, "sixel") == 0) return GraphicsKind::sixel;
  if (std::strcmp(value, "kitty") == 0) return GraphicsKind::kitty;
  if (std::strcmp(value, "cells") == 0) return GraphicsKind::cells;
  return std::nullopt;
}

GraphicsKind choose_graphics(std::optional<GraphicsKind> override_kind, const TerminalCaps& caps) {
  if (override_kind) return *override_kind;
  if (caps.kitty && caps.kitty_frames) return GraphicsKind::kitty;
  if (caps.sixel) return GraphicsKind::sixel;
  return GraphicsKind::cells;
}

CellSize cell_size_of(const TerminalCaps& caps, int rows, int cols, int ws_xpixel, int ws_ypixel) {
  if (caps.cell_width > 0 && caps.cell_height > 0) return {caps.cell_width, caps.cell_height};
  if (rows > 0 && cols > 0) {
    if (caps.window_width >= cols && caps.window_height >= rows)
      return {caps.window_width / cols, caps.window_height / rows};
    if (ws_xpixel >= cols && ws_ypixel >= rows) return {ws_xpixel / cols, ws_ypixel / rows};
  }
  return {};
}

}  // namespace vpc
