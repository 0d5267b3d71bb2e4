/*
 * Parses a 64-bit Windows executable held in memory into the header fields and resources the tests
 * check, and separately parses a version-information block into a tree. read_pe_image reads fixed
 * header offsets, builds the section table and hands the resource root's file offset to
 * ResourceWalk, which flattens the type/name/language tree into PeResource entries. Callers check
 * ranges with has before reading through Bytes.
 */
#include "pe_image.hpp"

#include <fstream>
#include <iterator>

namespace vb::win32_test {
namespace {

// Bounds-checked little-endian reads over the whole file.
class Bytes {
 public:
  explicit Bytes(const std::vector<std::uint8_t>& data) : data_(data) {}

  // Written as two comparisons so that offset + count cannot overflow: with 100 bytes, has(96, 8)
  // fails because 8 > 4.
  bool has(std::size_t offset, std::size_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::uint32_t u32(std::size_t offset) const {
    return static_cast<std::uint32_t>(u16(offset)) |
           (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
  }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  // Only a reference is held, so the vector must outlive the Bytes and any walk that uses it.
  const std::vector<std::uint8_t>& data_;
};

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t virtual_size;
  std::uint32_t raw_offset;
  std::uint32_t raw_size;
};

// Uses the first section whose span, the larger of its virtual and raw sizes, covers the address;
// a section at 0x1000 stored at file offset 0x400 maps 0x1234 to 0x634.
vb::Result<std::size_t> file_offset(const std::vector<Section>& sections, std::uint32_t rva) {
  for (const Section& s : sections) {
    const std::uint32_t span = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
    if (rva >= s.virtual_address && rva - s.virtual_address < span) {
      return std::size_t{s.raw_offset} + (rva - s.virtual_address);
    }
  }
  return vb::fail("address outside every section");
}

struct ResourceWalk {
  const Bytes& bytes;
  const std::vector<Section>& sections;
  std::size_t root;  // file offset of the resource section's root directory
  std::vector<PeResource>& out;

  // Each directory: 16-byte header, then named entries, then numbered entries, 8 bytes each.
  vb::Status<> directory(std::size_t offset, int depth, PeResource path) {
    // Depth 0 lists types, 1 names and 2 languages; deeper nesting is rejected, which also bounds
    // the recursion.
    if (depth > 2 || !bytes.has(offset, 16)) return vb::fail("bad resource directory");
    const std::size_t count = std::size_t{bytes.u16(offset + 12)} + bytes.u16(offset + 14);
    if (!bytes.has(offset + 16, count * 8)) return vb::fail("bad resource directory");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = offset + 16 + i * 8;
      const std::uint32_t id = bytes.u32(entry);
      const std::uint32_t target = bytes.u32(entry + 4);
      if (id & 0x80000000u) continue;  // a named entry: this build writes none
      PeResource here = path;
      (depth == 0 ? here.type : depth == 1 ? here.name : here.language) = id;
      const bool is_directory = (target & 0x80000000u) != 0;
      // The high bit of the target marks a subdirectory: levels 0 and 1 must point only to
      // directories, and level 2 only to data entries.
      if (is_directory != (depth < 2)) return vb::fail("unexpected resource tree shape");
      if (is_directory) {
        if (auto r = directory(root + (target & 0x7FFFFFFFu), depth + 1, here); !r) return r;
        continue;
      }
      const std::size_t leaf = root + target;
      if (!bytes.has(leaf, 16)) return vb::fail("bad resource data entry");
      // A data entry holds the data's virtual address and then its size; the address is mapped
      // through the sections before copying.
      auto at = file_offset(sections, bytes.u32(leaf));
      const std::uint32_t size = bytes.u32(leaf + 4);
      if (!at || !bytes.has(*at, size)) return vb::fail("resource data outside the file");
      here.data.assign(bytes.data().begin() + static_cast<std::ptrdiff_t>(*at),
                       bytes.data().begin() + static_cast<std::ptrdiff_t>(*at + size));
      out.push_back(std::move(here));
    }
    return vb::Unit{};
  }
};

std::size_t align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// A node is a 16-bit total length, value length and type, a NUL-terminated UTF-16 key, padding to
// 4, the value, more padding, then children until its length is used up; end bounds it within its
// parent.
vb::Result<VersionNode> version_node(const Bytes& bytes, std::size_t offset, std::size_t end) {
  if (!bytes.has(offset, 6) || offset + 6 > end) return vb::fail("bad version node");
  const std::size_t length = bytes.u16(offset);
  const std::size_t value_length = bytes.u16(offset + 2);
  VersionNode node;
  node.type = bytes.u16(offset + 4);
  const std::size_t node_end = offset + length;
  if (length < 6 || node_end > end) return vb::fail("bad version node length");
  std::size_t at = offset + 6;
  for (;; at += 2) {
    if (at + 2 > node_end) return vb::fail("unterminated version key");
    const char16_t unit = bytes.u16(at);
    if (unit == 0) break;
    node.key.push_back(unit);
  }
  at = align4(at + 2);
  // A text value counts UTF-16 units (with its NUL); a binary one counts bytes.
  std::size_t value_bytes = node.type == 1 ? value_length * 2 : value_length;
  if (at + value_bytes > node_end) return vb::fail("version value past its node");
  if (node.type == 1 && value_bytes >= 2 && bytes.u16(at + value_bytes - 2) == 0) {
    node.value.assign(bytes.data().begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.data().begin() + static_cast<std::ptrdiff_t>(at + value_bytes - 2));
  } else {
    node.value.assign(bytes.data().begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.data().begin() + static_cast<std::ptrdiff_t>(at + value_bytes));
  }
  at = align4(at + value_bytes);
  // Each child's own length, rounded up to 4, gives the next child's offset; a child that does not
  // fit inside node_end fails the whole parse.
  while (at < node_end) {
    auto child = version_node(bytes, at, node_end);
    if (!child) return child;
    const std::size_t child_length = bytes.u16(at);
    node.children.push_back(std::move(*child));
    at = align4(at + child_length);
  }
  return node;
}

}  // namespace

vb::Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return vb::fail("cannot open " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

vb::Result<PeImage> read_pe_image(const std::vector<std::uint8_t>& data) {
  const Bytes bytes(data);
  if (!bytes.has(0, 64) || bytes.u16(0) != 0x5A4D) return vb::fail("no DOS header");
  // The 32-bit value at 0x3C gives the offset of the PE signature, which the 20-byte file header
  // follows.
  const std::size_t pe = bytes.u32(0x3C);
  if (!bytes.has(pe, 24) || bytes.u32(pe) != 0x00004550) return vb::fail("no PE signature");

  PeImage image;
  PeHeader& h = image.header;
  h.machine = bytes.u16(pe + 4);
  const std::size_t section_count = bytes.u16(pe + 6);
  const std::size_t optional_size = bytes.u16(pe + 20);
  h.characteristics = bytes.u16(pe + 22);
  const std::size_t opt = pe + 24;
  // The optional header has 112 bytes of fixed fields plus 16 data directories of 8 bytes; the
  // resource entry is directory 2, and base relocations are directory 5, whose size is its second
  // word.
  if (!bytes.has(opt, optional_size) || optional_size < 112 + 16 * 8) {
    return vb::fail("short optional header");
  }
  h.optional_magic = bytes.u16(opt);
  if (h.optional_magic != 0x20B) return vb::fail("not a 64-bit image");
  h.major_os_version = bytes.u16(opt + 40);
  h.minor_os_version = bytes.u16(opt + 42);
  h.major_subsystem_version = bytes.u16(opt + 48);
  h.minor_subsystem_version = bytes.u16(opt + 50);
  h.subsystem = bytes.u16(opt + 68);
  h.dll_characteristics = bytes.u16(opt + 70);
  const std::uint32_t resource_rva = bytes.u32(opt + 112 + 2 * 8);
  h.base_relocations_size = bytes.u32(opt + 112 + 5 * 8 + 4);

  std::vector<Section> sections;
  const std::size_t table = opt + optional_size;
  if (!bytes.has(table, section_count * 40)) return vb::fail("short section table");
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t s = table + i * 40;
    // Each 40-byte section header holds the virtual size at +8, the address at +12, the raw size
    // at +16 and the raw offset at +20, reordered here to match Section's fields.
    sections.push_back({bytes.u32(s + 12), bytes.u32(s + 8), bytes.u32(s + 20), bytes.u32(s + 16)});
  }
  if (resource_rva == 0) return image;
  auto root = file_offset(sections, resource_rva);
  if (!root) return vb::fail(root.error());
  ResourceWalk walk{bytes, sections, *root, image.resources};
  if (auto r = walk.directory(*root, 0, {}); !r) return vb::fail(r.error());
  return image;
}

vb::Result<VersionNode> read_version_block(const std::vector<std::uint8_t>& data) {
  const Bytes bytes(data);
  return version_node(bytes, 0, data.size());
}

}  // namespace vb::win32_test
