// The parameter file @@_@@.tmp: number, field and line items read one after the other, the
// integer settings rounded and range-checked, item 12 cut to 12 characters.
#include "zembra/paramfile.h"

#include <cmath>
#include <cstdlib>

#include "platform/runtime_error.h"

namespace zembra {
namespace {

// Reads a fixed sequence of items from the parameter bytes into Settings. item_table says for each
// position how the item is read and which member takes it, ItemReader cuts the texts out of the
// bytes, and parse_parameters joins the two. The reader keeps one position through the whole file,
// so an item read with the wrong kind would shift the ones after it. dos_line also serves the
// catalogue and the file list.
constexpr char kCr = '\r', kLf = '\n', kTab = '\t';

enum class Kind { Number, Real, Field, Line };

// Where an item goes: an integer, a real or a text setting, or nowhere.
struct Item {
  // At most one of the three member pointers is set. With none set the item is still read, to move
  // the position on, and its text is dropped.
  Kind kind;
  int Settings::*integer = nullptr;
  double Settings::*real = nullptr;
  std::string Settings::*text = nullptr;
};

Item num(int Settings::*p = nullptr) { return {Kind::Number, p, nullptr, nullptr}; }
Item real(double Settings::*p = nullptr) { return {Kind::Real, nullptr, p, nullptr}; }
Item field(std::string Settings::*p = nullptr) { return {Kind::Field, nullptr, nullptr, p}; }
Item line(std::string Settings::*p = nullptr) { return {Kind::Line, nullptr, nullptr, p}; }

// The 90 items in reading order.
std::vector<Item> item_table() {
  using S = Settings;
  std::vector<Item> t = {
      num(&S::test_after), num(&S::sfx), num(), num(), num(&S::recurse), num(&S::keep_files),
      field(&S::lha_z1), field(&S::lha_z2), field(&S::lha_z3), field(&S::archive_dir), field(),
      field(&S::file_mask), field(&S::work_dir),
      num(&S::work_dir_flag),                                    // 14
      field(), field(), field(), field(), num(), field(), num(),  // 15 to 21
      num(&S::prerun), field(&S::prerun_program), field(&S::prerun_args),
      field(&S::delete_first),  // 25
  };
  // These 44 lines are read and dropped. They must stay in the table, because an item's meaning
  // depends on its position alone.
  for (int i = 26; i <= 69; ++i) t.push_back(line());
  const std::vector<Item> rest = {
      real(&S::countdown),                                         // 70
      field(), line(), field(), field(), field(),                  // 71 to 75
      num(&S::store_paths), num(&S::opt_z1), num(&S::operation),  // 76 to 78
      num(), field(), field(), num(),                              // 79 to 82
      field(&S::host_program), num(), line(&S::host_args),         // 83 to 85
      field(), field(&S::language), real(), field(),               // 86 to 89
      num(&S::archiver),                                           // 90
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

// Reads items from the bytes of the file; `end` reports reading past the end.
class ItemReader {
 public:
  explicit ItemReader(std::string_view data) : d_(data) {}
  bool at_end() const { return p_ >= d_.size(); }

  // False only when nothing but blanks is left. An item standing directly before a comma is
  // present but empty, and number_value makes it 0. For "12 , 5" the text is "12", and end_of_item
  // takes the blank and the comma.
  bool number(std::string& text) {
    skip_blanks();
    if (at_end()) return false;
    while (!at_end() && d_[p_] != ' ' && d_[p_] != ',' && d_[p_] != kCr) {
      if (d_[p_] != kTab && d_[p_] != kLf) text += d_[p_];
      ++p_;
    }
    end_of_item();
    return true;
  }

  bool field(std::string& text) {
    skip_blanks();
    if (at_end()) return false;
    // Inside quotes commas, CRs and tabs are kept as text. Without quotes a comma or CR ends the
    // field, tabs and LFs are left out, and trailing blanks stay.
    if (d_[p_] == '"') {
      ++p_;
      while (!at_end() && d_[p_] != '"') text += d_[p_++];
      if (!at_end()) ++p_;  // the closing quote
      end_of_item();
      return true;
    }
    while (!at_end() && d_[p_] != ',' && d_[p_] != kCr) {
      if (d_[p_] != kTab && d_[p_] != kLf) text += d_[p_];
      ++p_;
    }
    if (!at_end()) consume_separator();
    return true;
  }

  bool line(std::string& text) {
    if (at_end()) return false;
    text = dos_line(d_, p_);
    return true;
  }

 private:
  void skip_blanks() {
    while (!at_end() && d_[p_] == ' ') ++p_;
  }
  // After a number or a quoted field: blanks, tabs and LFs, then one comma or one line end.
  void end_of_item() {
    while (!at_end() && (d_[p_] == ' ' || d_[p_] == kTab || d_[p_] == kLf)) ++p_;
    if (!at_end() && (d_[p_] == ',' || d_[p_] == kCr)) consume_separator();
  }
  void consume_separator() {
    // Remembered before the step forward, because an LF is taken along only after a CR, not after
    // a comma.
    const bool cr = d_[p_] == kCr;
    ++p_;
    if (cr && !at_end() && d_[p_] == kLf) ++p_;
  }

  std::string_view d_;
  size_t p_ = 0;
};

}  // namespace

// Moves pos forward by at least one whenever data is left, which is what ends the loops of its
// callers. For "ab\r\ncd" at 0 it returns "ab" and leaves pos at 4. An LF without a CR before it
// stays in the text.
std::string dos_line(std::string_view data, size_t& pos) {
  std::string text;
  while (pos < data.size() && data[pos] != kCr) text += data[pos++];
  if (pos < data.size()) {
    ++pos;
    if (pos < data.size() && data[pos] == kLf) ++pos;
  }
  return text;
}

// Copies only sign, digits and point, so strtod never sees an exponent or a word: "-3.5x" gives
// -3.5, "1e3" gives 1, and "." has no digit and gives 0.
double number_value(std::string_view text) {
  size_t i = 0;
  std::string n;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n += text[i++];
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') n += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    n += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') n += text[i++], ++digits;
  }
  if (digits == 0) return 0;
  return std::strtod(n.c_str(), nullptr);
}

int parse_parameters(std::string_view data, Settings& out) {
  static const std::vector<Item> table = item_table();
  ItemReader r(data);
  // The table is indexed by this counter without a check, so kParameterItems must not exceed the
  // number of its entries.
  for (int i = 0; i < kParameterItems; ++i) {
    const Item& item = table[i];
    std::string text;
    bool got = false;
    switch (item.kind) {
      case Kind::Number:
      case Kind::Real: got = r.number(text); break;
      case Kind::Field: got = r.field(text); break;
      case Kind::Line: got = r.line(text); break;
    }
    if (!got) return vpc::err::kInputPastEnd;
    if (item.integer) {
      // Under the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5
      // becomes 4. The range is checked after rounding, so 32767.4 passes and 32767.5 is an
      // overflow.
      const double v = std::nearbyint(number_value(text));
      if (v < -32768 || v > 32767) return vpc::err::kOverflow;
      out.*item.integer = static_cast<int>(v);
    } else if (item.real) {
      out.*item.real = number_value(text);
    } else if (item.text) {
      if (i + 1 == 12 && text.size() > 12) text.resize(12);
      out.*item.text = text;
    }
  }
  return 0;
}

void read_parameter_file(State& st, const std::string& path) {
  std::string data = st.m.dos().open_read(path)->read_all();
  const int error = parse_parameters(data, st.set);
  // Replaces the directory taken from the command line, and does so before the throw. Settings
  // read before an error stay too, so error_report can use host_program if the reading got that
  // far.
  st.archive_dir = st.set.archive_dir;
  if (error != 0) throw vpc::RuntimeError(error);
}

}  // namespace zembra
