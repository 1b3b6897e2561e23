// Unpacking LZH-packed member data in memory: LZH's -lh5-, -lh6- and -lh7- and ARJ's methods
// 1 to 3, which share one scheme (sliding dictionary, Huffman-coded blocks).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vpc::arc {

// Unpacks `packed` into `out`, expecting `size` bytes. Nothing when `method` is not one of
// these; false when the data is damaged or does not unpack to exactly `size` bytes.
std::optional<bool> lzh_unpack(std::string_view packed, std::string_view method, uint32_t size, std::string& out);
std::optional<bool> arj_unpack(std::string_view packed, std::string_view method, uint32_t size, std::string& out);

}  // namespace vpc::arc
