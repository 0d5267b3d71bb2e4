#pragma once
// A small reader of 64-bit PE images: the header fields and the resource tree, enough to check
// what the build wrote into the program's executable.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vb::win32_test {

struct PeHeader {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t optional_magic = 0;
  std::uint16_t major_os_version = 0;
  std::uint16_t minor_os_version = 0;
  std::uint16_t major_subsystem_version = 0;
  std::uint16_t minor_subsystem_version = 0;
  std::uint16_t subsystem = 0;
  std::uint16_t dll_characteristics = 0;
  std::uint32_t base_relocations_size = 0;
};

struct PeResource {
  std::uint32_t type = 0;  // numeric types only; a named type is skipped
  std::uint32_t name = 0;  // numeric names only
  std::uint32_t language = 0;
  std::vector<std::uint8_t> data;
};

struct PeImage {
  PeHeader header;
  std::vector<PeResource> resources;  // in the tree's order: type, then name, then language
};

vb::Result<PeImage> read_pe_image(const std::vector<std::uint8_t>& bytes);
vb::Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);

// One node of a version block: key, value bytes (text values as UTF-16 without the NUL unit),
// children.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;  // 1 for text, 0 for binary
  std::vector<std::uint8_t> value;
  std::vector<VersionNode> children;
};

vb::Result<VersionNode> read_version_block(const std::vector<std::uint8_t>& bytes);

}  // namespace vb::win32_test
