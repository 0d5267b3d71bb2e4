#pragma once
// Reading the committed files the packed tables are made from.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vb::test {

inline std::vector<std::uint8_t> source_file(const std::string& relative) {
  std::ifstream in(std::string(VB_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace vb::test
