// The parameter file @@_@@.tmp: 90 items of three kinds read in a fixed order into the run
// settings, as a pure parser over the file's bytes, and its reading from disk.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "zembra/state.h"

namespace zembra {

constexpr int kParameterItems = 90;

// One DOS text line at `pos`: the text up to the CR (or the end); the CR and an LF right after
// it are consumed.
std::string dos_line(std::string_view data, size_t& pos);

// The value of a number item's text: the leading part that forms a decimal number (sign,
// digits, point and fraction), 0 when there is none.
double number_value(std::string_view text);

// Reads items 1 to 90 from `data` (the bytes before any Ctrl-Z) into `out`, in order. Returns
// 0, or the run-time error that stopped the reading (62 when the data ends before item 90,
// 6 when an integer item lies outside -32768..32767); the items before it are set.
int parse_parameters(std::string_view data, Settings& out);

// Reads the file at the DOS path into the run settings; `archive_dir` takes item 10.
void read_parameter_file(State& st, const std::string& path);

}  // namespace zembra
