// Reads the built program back and checks its header and every resource table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "pe_image.hpp"

namespace vb::win32_test {
namespace {

// Resource type numbers as stored in the first level of the resource directory; find and the
// expected list below match on them.
constexpr std::uint32_t kIcon = 3, kIconGroup = 14, kVersion = 16, kManifest = 24;
constexpr std::uint32_t kEnglishUs = 0x0409;

// Parses the program once per test process; a read or parse failure is recorded as a non-fatal
// failure and an empty PeImage is returned, so each later test fails on missing resources rather
// than crashing.
const PeImage& program() {
  static const PeImage image = [] {
    auto bytes = read_file_bytes(VB_PROGRAM_PATH);
    EXPECT_TRUE(bytes) << bytes.error();
    auto parsed = read_pe_image(bytes ? *bytes : std::vector<std::uint8_t>{});
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : PeImage{};
  }();
  return image;
}

// Returns the first resource with this type and name, in any language, or null when there is none.
const PeResource* find(std::uint32_t type, std::uint32_t name) {
  for (const PeResource& r : program().resources) {
    if (r.type == type && r.name == name) return &r;
  }
  return nullptr;
}

// Little-endian reads with no bounds check: callers check the buffer's size first, as the
// icon-group and fixed-part tests do with ASSERT_EQ.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// Turns byte pairs into UTF-16 units; a trailing odd byte is dropped, so 5 bytes give 2 units.
std::u16string utf16(const std::vector<std::uint8_t>& b) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char16_t>(u16(b, i)));
  return s;
}

TEST(ExecutableHeader, GraphicalRelocatableHardenedWindows6) {
  const PeHeader& h = program().header;
  EXPECT_EQ(h.machine, 0x8664);  // x86-64
  EXPECT_EQ(h.subsystem, 2);     // graphical: no console window
  EXPECT_EQ(h.dll_characteristics, 0x8160);
  EXPECT_EQ(h.characteristics & 0x0001, 0);  // relocations kept
  EXPECT_GT(h.base_relocations_size, 0u);
  EXPECT_NE(h.characteristics & 0x0020, 0);  // large addresses
  // Comparing std::tie with make_tuple checks major and minor together, so a failure prints both.
  EXPECT_EQ(std::tie(h.major_os_version, h.minor_os_version), std::make_tuple(6, 0));
  EXPECT_EQ(std::tie(h.major_subsystem_version, h.minor_subsystem_version), std::make_tuple(6, 0));
}

TEST(ExecutableResources, ExactlyTheFourKindsInEnglishUs) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  for (const PeResource& r : program().resources) {
    EXPECT_EQ(r.language, kEnglishUs) << "type " << r.type << " name " << r.name;
    found.emplace_back(r.type, r.name);
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {kIcon, 1}, {kIcon, 2},          {kIcon, 3},    {kIcon, 4},    {kIcon, 5},
      {kIcon, 6}, {kIconGroup, 32512}, {kVersion, 1}, {kManifest, 1}};
  // found follows the file's directory order, walked depth-first, so the expected list must match
  // that order exactly as well as its contents.
  EXPECT_EQ(found, expected);
}

TEST(ExecutableResources, IconGroupListsTheSixPngImagesInOrder) {
  struct Row {
    int side;
    std::uint8_t written;
  };
  // Sides in the group's order; the 256-pixel image is written as 0 because the width and height
  // bytes cannot hold 256.
  const Row rows[] = {{32, 32}, {16, 16}, {24, 24}, {48, 48}, {64, 64}, {256, 0}};
  const PeResource* group = find(kIconGroup, 32512);
  ASSERT_NE(group, nullptr);
  const std::vector<std::uint8_t>& d = group->data;
  // A 6-byte header (reserved 0, type 1, count 6) followed by six 14-byte entries, 90 bytes in
  // all.
  ASSERT_EQ(d.size(), 6u + 6 * 14);
  EXPECT_EQ(u16(d, 0), 0);
  EXPECT_EQ(u16(d, 2), 1);
  EXPECT_EQ(u16(d, 4), 6);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("image " + std::to_string(rows[i].side));
    // Entry i starts at 6 + 14 * i, so 34 for the third; its bytes 8 to 11 hold the image size and
    // bytes 12 to 13 its icon id, which must be i + 1.
    const std::size_t e = 6 + i * 14;
    EXPECT_EQ(d[e], rows[i].written);
    EXPECT_EQ(d[e + 1], rows[i].written);
    EXPECT_EQ(d[e + 2], 0);  // colour count
    EXPECT_EQ(d[e + 3], 0);
    EXPECT_EQ(u16(d, e + 4), 1);   // planes
    EXPECT_EQ(u16(d, e + 6), 32);  // bits per pixel
    EXPECT_EQ(u16(d, e + 12), i + 1);

    const PeResource* image = find(kIcon, static_cast<std::uint32_t>(i + 1));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(u32(d, e + 8), image->data.size());
    // Each icon is compared byte for byte with the source tree's icons/png/<side>.png.
    auto png = read_file_bytes(std::string(VB_SOURCE_DIR) + "/icons/png/" +
                               std::to_string(rows[i].side) + ".png");
    ASSERT_TRUE(png) << png.error();
    EXPECT_TRUE(image->data == *png) << "the icon is not the PNG file as it is";
    // An RGBA PNG of that side: signature, IHDR width and height, depth 8, colour type 6.
    ASSERT_GE(image->data.size(), 26u);
    // Only the second signature byte is checked; offsets 16 and 20 hold the IHDR width and height
    // in big-endian, 24 the bit depth and 25 the colour type.
    EXPECT_EQ(image->data[1], 'P');
    auto be32 = [&](std::size_t at) {
      return (std::uint32_t{image->data[at]} << 24) | (std::uint32_t{image->data[at + 1]} << 16) |
             (std::uint32_t{image->data[at + 2]} << 8) | image->data[at + 3];
    };
    EXPECT_EQ(be32(16), static_cast<std::uint32_t>(rows[i].side));
    EXPECT_EQ(be32(20), static_cast<std::uint32_t>(rows[i].side));
    EXPECT_EQ(image->data[24], 8);
    EXPECT_EQ(image->data[25], 6);
  }
}

TEST(ExecutableResources, VersionBlockFixedPart) {
  const PeResource* version = find(kVersion, 1);
  ASSERT_NE(version, nullptr);
  auto root = read_version_block(version->data);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->key, u"VS_VERSION_INFO");
  const std::vector<std::uint8_t>& f = root->value;
  // The fixed part is 13 consecutive 32-bit fields, 52 bytes, checked in the order of the table
  // below at offsets 0, 4 and so on up to 48.
  ASSERT_EQ(f.size(), 52u);
  const std::pair<const char*, std::uint32_t> fields[] = {{"signature", 0xFEEF04BD},
                                                          {"structure version", 0x10000},
                                                          {"file version high", 1},
                                                          {"file version low", 0},
                                                          {"product version high", 1},
                                                          {"product version low", 0},
                                                          {"flags mask", 0x3F},
                                                          {"flags", 0},
                                                          {"os", 0x40004},
                                                          {"type", 1},
                                                          {"subtype", 0},
                                                          {"date high", 0},
                                                          {"date low", 0}};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(u32(f, i * 4), fields[i].second) << fields[i].first;
  }
}

TEST(ExecutableResources, VersionBlockStringTableAndTranslation) {
  const PeResource* version = find(kVersion, 1);
  ASSERT_NE(version, nullptr);
  auto root = read_version_block(version->data);
  ASSERT_TRUE(root) << root.error();
  // The root must hold exactly StringFileInfo first and VarFileInfo second.
  ASSERT_EQ(root->children.size(), 2u);

  const VersionNode& strings = root->children[0];
  EXPECT_EQ(strings.key, u"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const VersionNode& table = strings.children[0];
  EXPECT_EQ(table.key, u"000004b0");
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"CompanyName", u"zelvanto"},
      {u"FileDescription", u"Zelvanto Vorbeline"},
      {u"FileVersion", u"0.1.0"},
      {u"ProductName", u"Zelvanto Vorbeline"},
      {u"ProductVersion", u"0.1.0"}};
  std::vector<std::pair<std::u16string, std::u16string>> found;
  for (const VersionNode& s : table.children) {
    // Type 1 marks a text value; version_node has already dropped its terminating NUL, so utf16
    // yields the bare string.
    EXPECT_EQ(s.type, 1);
    found.emplace_back(s.key, utf16(s.value));
  }
  EXPECT_EQ(found, expected);

  const VersionNode& vars = root->children[1];
  EXPECT_EQ(vars.key, u"VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, u"Translation");
  // The Translation value is compared as raw bytes, not decoded.
  EXPECT_EQ(vars.children[0].value, (std::vector<std::uint8_t>{0x00, 0x00, 0xB0, 0x04}));
}

TEST(ExecutableResources, ManifestIsTheOneLineCommonControlsBinding) {
  const PeResource* manifest = find(kManifest, 1);
  ASSERT_NE(manifest, nullptr);
  const std::string text(manifest->data.begin(), manifest->data.end());
  // The manifest must match this single line byte for byte, with no XML declaration, whitespace or
  // trailing newline.
  EXPECT_EQ(text,
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
            "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
            "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
            "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
            "</dependentAssembly></dependency></assembly>");
}

}  // namespace
}  // namespace vb::win32_test
