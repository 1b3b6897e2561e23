// The decoder of the LZH family shared by LZH and ARJ members: blocks of Huffman-coded
// literals, match lengths and distances into the bytes already unpacked. Every table and run
// length read from the data is checked before use, so damaged data fails and never reads or
// writes out of bounds.
#include "archivers/lzh_unpack.h"

#include <array>
#include <vector>

namespace vpc::arc {
namespace {

constexpr int kLiterals = 256;
constexpr int kThreshold = 3;                                 // the shortest match
constexpr int kCodes = kLiterals + 256 + 2 - kThreshold;      // literals and match lengths: 510
constexpr int kCodeBits = 9;
constexpr int kLengthCodes = 19;                              // the code lengths' own code
constexpr int kLengthCodeBits = 5;
constexpr int kMaxDistanceCodes = 17;

// Bits of the packed data, most significant first, taken into a 64-bit buffer a byte at a
// time; past the end it reads zero bits. `overrun` says whether more bits were taken than the
// data holds (beyond the two bytes the scheme reads ahead).
class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) { refill(); }
  uint32_t peek() const { return static_cast<uint32_t>(buffer_ >> 48); }  // the next 16 bits
  void fill(int n) {  // takes n (at most 16) bits
    buffer_ <<= n;
    held_ -= n;
    taken_ += static_cast<size_t>(n);
    if (held_ < 16) refill();
  }
  uint32_t get(int n) {
    if (n == 0) return 0;
    const uint32_t v = peek() >> (16 - n);
    fill(n);
    return v;
  }
  bool overrun() const { return taken_ > data_.size() * 8 + 16; }

 private:
  void refill() {
    while (held_ <= 56) {
      const uint64_t byte = at_ < data_.size() ? static_cast<uint8_t>(data_[at_]) : 0;
      ++at_;
      buffer_ |= byte << (56 - held_);
      held_ += 8;
    }
  }
  std::string_view data_;
  size_t at_ = 0, taken_ = 0;
  uint64_t buffer_ = 0;
  int held_ = 0;
};

// A canonical Huffman code: a table of the first `table_bits` bits, and a tree below it for
// longer codes.
struct Code {
  std::vector<uint16_t> table;
  std::vector<uint8_t> lengths;
  int table_bits = 0;
};

struct Tree {
  std::array<uint16_t, 2 * kCodes> left{}, right{};
};

// Builds the table of `code` from its lengths; false when they make no complete code.
bool make_table(Code& code, int table_bits, Tree& tree) {
  const int n = static_cast<int>(code.lengths.size());
  code.table_bits = table_bits;
  code.table.assign(size_t{1} << table_bits, 0);
  std::array<uint32_t, 18> count{}, start{}, weight{};
  for (uint8_t len : code.lengths) {
    if (len > 16) return false;
    ++count[len];
  }
  start[1] = 0;
  for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
  if (start[17] != (1u << 16)) return false;
  const int jut = 16 - table_bits;
  for (int i = 1; i <= table_bits; ++i) {
    start[i] >>= jut;
    weight[i] = 1u << (table_bits - i);
  }
  for (int i = table_bits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);
  int avail = n;
  const uint32_t mask = 1u << (15 - table_bits);
  for (int ch = 0; ch < n; ++ch) {
    const int len = code.lengths[ch];
    if (len == 0) continue;
    const uint32_t next = start[len] + weight[len];
    if (len <= table_bits) {
      if (next > code.table.size()) return false;
      for (uint32_t i = start[len]; i < next; ++i) code.table[i] = static_cast<uint16_t>(ch);
    } else {
      uint32_t k = start[len];
      uint16_t* p = &code.table[k >> jut];
      for (int i = len - table_bits; i > 0; --i) {
        if (*p == 0) {
          if (avail >= 2 * kCodes) return false;
          tree.left[avail] = tree.right[avail] = 0;
          *p = static_cast<uint16_t>(avail++);
        }
        p = (k & mask) ? &tree.right[*p] : &tree.left[*p];
        k <<= 1;
      }
      *p = static_cast<uint16_t>(ch);
    }
    start[len] = next;
  }
  return true;
}

// The next symbol of `code`: its table by the leading bits, then the tree.
int decode(BitReader& in, const Code& code, const Tree& tree) {
  const int n = static_cast<int>(code.lengths.size());
  int j = code.table[in.peek() >> (16 - code.table_bits)];
  uint32_t mask = 1u << (15 - code.table_bits);
  while (j >= n) {
    if (mask == 0) return -1;
    j = (in.peek() & mask) ? tree.right[j] : tree.left[j];
    mask >>= 1;
  }
  in.fill(code.lengths[j]);
  return j;
}

// A single symbol's code: `bits` bits give the symbol every position decodes to.
void single_symbol(Code& code, int symbols, int symbol, int table_bits) {
  code.lengths.assign(symbols, 0);
  code.table_bits = table_bits;
  code.table.assign(size_t{1} << table_bits, static_cast<uint16_t>(symbol));
}

// The code of the code lengths, or of the distances: `count_bits` bits give how many lengths
// follow, each in three bits or a run of ones; after the `skip_after`-th, two bits give how
// many lengths of zero follow.
bool read_small_code(BitReader& in, Code& code, Tree& tree, int symbols, int count_bits, int skip_after) {
  const int n = static_cast<int>(in.get(count_bits));
  if (n == 0) {
    const int symbol = static_cast<int>(in.get(count_bits));
    if (symbol >= symbols) return false;
    single_symbol(code, symbols, symbol, 8);
    return true;
  }
  if (n > symbols) return false;
  code.lengths.assign(symbols, 0);
  int i = 0;
  while (i < n) {
    int c = static_cast<int>(in.peek() >> 13);
    if (c == 7) {
      uint32_t mask = 1u << 12;
      while (mask & in.peek()) {
        mask >>= 1;
        ++c;
      }
      if (c > 16) return false;
    }
    in.fill(c < 7 ? 3 : c - 3);
    code.lengths[i++] = static_cast<uint8_t>(c);
    if (i == skip_after) {
      int zeros = static_cast<int>(in.get(2));
      if (i + zeros > symbols) return false;
      while (zeros-- > 0) code.lengths[i++] = 0;
    }
  }
  return make_table(code, 8, tree);
}

// The code of literals and match lengths, its lengths coded by `lengths`.
bool read_literal_code(BitReader& in, Code& code, Tree& tree, const Code& lengths, const Tree& length_tree) {
  const int n = static_cast<int>(in.get(kCodeBits));
  if (n == 0) {
    const int symbol = static_cast<int>(in.get(kCodeBits));
    if (symbol >= kCodes) return false;
    single_symbol(code, kCodes, symbol, 12);
    return true;
  }
  if (n > kCodes) return false;
  code.lengths.assign(kCodes, 0);
  int i = 0;
  while (i < n) {
    int c = decode(in, lengths, length_tree);
    if (c < 0) return false;
    if (c <= 2) {
      int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(in.get(4)) + 3 : static_cast<int>(in.get(kCodeBits)) + 20;
      if (i + zeros > kCodes) return false;
      while (zeros-- > 0) code.lengths[i++] = 0;
    } else {
      code.lengths[i++] = static_cast<uint8_t>(c - 2);
    }
  }
  return make_table(code, 12, tree);
}

bool unpack(std::string_view packed, int distance_codes, int distance_bits, uint32_t size, std::string& out) {
  out.resize(size);
  char* const o = out.data();
  size_t n = 0;  // bytes unpacked so far
  BitReader in(packed);
  Code lengths, literals, distances;
  Tree length_tree, literal_tree, distance_tree;
  uint32_t block_left = 0;
  while (n < size) {
    if (block_left == 0) {
      block_left = in.get(16);
      if (block_left == 0) return false;
      if (!read_small_code(in, lengths, length_tree, kLengthCodes, kLengthCodeBits, 3)) return false;
      if (!read_literal_code(in, literals, literal_tree, lengths, length_tree)) return false;
      if (!read_small_code(in, distances, distance_tree, distance_codes, distance_bits, -1)) return false;
    }
    --block_left;
    const int c = decode(in, literals, literal_tree);
    if (c < 0) return false;
    if (c < kLiterals) {
      o[n++] = static_cast<char>(c);
    } else {
      const size_t length = static_cast<size_t>(c - kLiterals + kThreshold);
      int d = decode(in, distances, distance_tree);
      if (d < 0) return false;
      if (d != 0) d = static_cast<int>((1u << (d - 1)) + in.get(d - 1));
      const size_t distance = static_cast<size_t>(d) + 1;
      if (distance > n || n + length > size) return false;
      // Byte by byte: a match may overlap the bytes it makes.
      for (size_t from = n - distance, k = 0; k < length; ++k) o[n + k] = o[from + k];
      n += length;
    }
    if (in.overrun()) return false;  // the data ended long before the bytes did
  }
  return true;
}

}  // namespace

std::optional<bool> lzh_unpack(std::string_view packed, std::string_view method, uint32_t size, std::string& out) {
  if (method == "-lh5-") return unpack(packed, 14, 4, size, out);
  if (method == "-lh6-") return unpack(packed, 16, 5, size, out);
  if (method == "-lh7-") return unpack(packed, kMaxDistanceCodes, 5, size, out);
  return std::nullopt;
}

std::optional<bool> arj_unpack(std::string_view packed, std::string_view method, uint32_t size, std::string& out) {
  if (method == "1" || method == "2" || method == "3") return unpack(packed, kMaxDistanceCodes, 5, size, out);
  return std::nullopt;
}

}  // namespace vpc::arc
