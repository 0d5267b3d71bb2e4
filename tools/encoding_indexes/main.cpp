// Writes the indexes of the web's encoding standard (pointer -> code point) as a C++ source, read
// out of the build machine's ICU converters and mended where their tables differ from the
// standard's, so every system decodes the legacy encodings by the same tables.
//
//   vb_encoding_indexes --output encoding_indexes.cpp

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/generated_source.hpp"
#include "encoding_indexes/single_byte_encodings.hpp"

namespace {

using Index = std::vector<char32_t>;  // by pointer; 0 where the index has no code point

// One pointer's bytes in the converter's encoding.
using PointerBytes = std::string (*)(std::uint32_t pointer);

// The one code point `bytes` decode to, or 0.
char32_t decode_one(UConverter* converter, const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  UChar units[8];
  const int32_t n =
      ucnv_toUChars(converter, units, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return 0;
  if (n == 1 && (units[0] < 0xD800 || units[0] > 0xDFFF)) return units[0];
  if (n == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
      units[1] <= 0xDFFF) {
    return 0x10000 + ((char32_t{units[0]} - 0xD800) << 10) + (char32_t{units[1]} - 0xDC00);
  }
  return 0;
}

bool read_index(const char* converter_name, std::uint32_t size, PointerBytes bytes_of,
                Index& index) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(converter_name, &status);
  if (U_FAILURE(status) || converter == nullptr) {
    std::fprintf(stderr, "vb_encoding_indexes: ICU has no converter %s\n", converter_name);
    return false;
  }
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  index.assign(size, 0);
  for (std::uint32_t pointer = 0; pointer < size; ++pointer) {
    index[pointer] = decode_one(converter, bytes_of(pointer));
  }
  ucnv_close(converter);
  return true;
}

std::string byte_pair(unsigned lead, unsigned trail) {
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string append_index_array(std::string_view name, const Index& index) {
  std::string out = "constexpr char32_t " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < index.size(); ++i) {
    out += (i % 12 == 0) ? "\n   " : "";
    char buf[16];
    std::snprintf(buf, sizeof buf, " 0x%X,", static_cast<unsigned>(index[i]));
    out += buf;
  }
  out += "\n};\n\n";
  return out;
}

// ISO-8859-16 is missing from some converter sets; its upper half, written out.
constexpr char16_t kIso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

struct Fix {
  std::uint32_t pointer;
  char32_t code_point;  // 0: the standard's index has none there
};

// Where ICU's tables differ from the standard's indexes (pointer, code point; 0 for none): the
// Thai and Greek pages' vendor additions, KOI8-U's Belarusian letters, a Hebrew point ICU lacks,
// the IBM rows ICU puts in JIS X 0212, gb18030's 2022 mappings, and the Hong Kong characters
// that ICU still gives as private-use code points.
struct Fixes {
  const char* index;
  std::initializer_list<Fix> fixes;
};
const Fixes kFixes[] = {
    {"koi8-u",
     {
         {46, 0x45E},
         {62, 0x40E},
     }},
    {"windows-874",
     {
         {91, 0x0},
         {92, 0x0},
         {93, 0x0},
         {94, 0x0},
         {124, 0x0},
         {125, 0x0},
         {126, 0x0},
         {127, 0x0},
     }},
    {"windows-1253",
     {
         {42, 0x0},
     }},
    {"windows-1255",
     {
         {74, 0x5BA},
     }},
    {"jis0212",
     {
         {7708, 0x0}, {7709, 0x0}, {7710, 0x0}, {7711, 0x0}, {7712, 0x0}, {7713, 0x0}, {7714, 0x0},
         {7715, 0x0}, {7716, 0x0}, {7717, 0x0}, {7718, 0x0}, {7719, 0x0}, {7720, 0x0}, {7721, 0x0},
         {7722, 0x0}, {7723, 0x0}, {7724, 0x0}, {7725, 0x0}, {7726, 0x0}, {7727, 0x0}, {7730, 0x0},
     }},
    {"gb18030",
     {
         {6555, 0x3000},  {7182, 0xFE10},  {7183, 0xFE12},  {7184, 0xFE11},  {7185, 0xFE13},
         {7186, 0xFE14},  {7187, 0xFE15},  {7188, 0xFE16},  {7201, 0xFE17},  {7202, 0xFE18},
         {7208, 0xFE19},  {23775, 0x9FB4}, {23783, 0x9FB5}, {23788, 0x9FB6}, {23789, 0x9FB7},
         {23795, 0x9FB8}, {23812, 0x9FB9}, {23829, 0x9FBA}, {23845, 0x9FBB},
     }},
    {"big5",
     {
         {1008, 0x9F97},  {1016, 0x9F96},  {1099, 0x31C0},  {1100, 0x31C1},  {1101, 0x31C2},
         {1102, 0x31C3},  {1103, 0x31C4},  {1105, 0x31C5},  {1108, 0x31C6},  {1109, 0x31C7},
         {1112, 0x31C8},  {1114, 0x31C9},  {1115, 0x31CA},  {1116, 0x31CB},  {1117, 0x31CC},
         {1119, 0x31CD},  {1120, 0x31CE},  {1170, 0x23DA},  {1171, 0x23DB},  {1730, 0x9FA6},
         {1772, 0x9FA7},  {1779, 0x9FA8},  {1812, 0x9FA9},  {1814, 0x9FAA},  {1816, 0x9FAB},
         {1821, 0x9FAC},  {1844, 0x9FAD},  {1845, 0x9FAE},  {1847, 0x9FAF},  {1866, 0x9FB2},
         {1892, 0x9FB3},  {2082, 0x7BB8},  {2088, 0x7C06},  {2103, 0x7CCE},  {2114, 0x7DD2},
         {2123, 0x7E1D},  {2148, 0x8005},  {2151, 0x8028},  {2221, 0x83C1},  {2239, 0x84A8},
         {2244, 0x840F},  {2303, 0x89A6},  {2304, 0x89A9},  {2354, 0x8D77},  {2400, 0x90FD},
         {2413, 0x92B9},  {2477, 0x975C},  {2498, 0x97FF},  {2605, 0x9F16},  {2673, 0x8503},
         {2746, 0x5159},  {2747, 0x515B},  {2748, 0x515D},  {2749, 0x515E},  {2771, 0x936E},
         {2780, 0x7479},  {2990, 0x6D67},  {3087, 0x799B},  {3259, 0x9097},  {3301, 0x975D},
         {3436, 0x701E},  {3451, 0x5B28},  {4136, 0x7201},  {4138, 0x77D7},  {4141, 0x7E87},
         {4182, 0x99D6},  {4206, 0x91D4},  {4220, 0x60DE},  {4230, 0x6FB6},  {4241, 0x8F36},
         {4258, 0x4FBB},  {4273, 0x71DF},  {4279, 0x9104},  {4282, 0x9DF0},  {4294, 0x83CF},
         {4329, 0x5C10},  {4330, 0x79E3},  {4349, 0x5A67},  {4419, 0x8F0B},  {4422, 0x7B51},
         {4494, 0x62D0},  {4624, 0x6062},  {4694, 0x75F9},  {4708, 0x6C4A},  {4742, 0x9B2E},
         {4748, 0x9F17},  {4815, 0x50ED},  {4828, 0x5F0C},  {4902, 0x880F},  {4922, 0x62CE},
         {4982, 0x7468},  {4992, 0x7162},  {4997, 0x7250},  {5432, 0x2400},  {5433, 0x2401},
         {5434, 0x2402},  {5435, 0x2403},  {5436, 0x2404},  {5437, 0x2405},  {5438, 0x2406},
         {5439, 0x2407},  {5440, 0x2408},  {5441, 0x2409},  {5442, 0x240A},  {5443, 0x240B},
         {5444, 0x240C},  {5445, 0x240D},  {5446, 0x240E},  {5447, 0x240F},  {5448, 0x2410},
         {5449, 0x2411},  {5450, 0x2412},  {5451, 0x2413},  {5452, 0x2414},  {5453, 0x2415},
         {5454, 0x2416},  {5455, 0x2417},  {5456, 0x2418},  {5457, 0x2419},  {5458, 0x241A},
         {5459, 0x241B},  {5460, 0x241C},  {5461, 0x241D},  {5462, 0x241E},  {5463, 0x241F},
         {5464, 0x2421},  {10942, 0x5EF4}, {10946, 0x65E0}, {10948, 0x7676}, {10950, 0x96B6},
         {10957, 0x3003}, {10958, 0x4EDD}, {11204, 0x31CF}, {11210, 0x9FB0}, {11212, 0x9FB1},
         {19028, 0x5029}, {19035, 0x507D}, {19088, 0x5305}, {19096, 0x5344}, {19112, 0x537F},
         {19162, 0x5605}, {19240, 0x5A77}, {19299, 0x5E75}, {19305, 0x5ED0}, {19326, 0x5F58},
         {19355, 0x60A4}, {19398, 0x6490}, {19439, 0x6674}, {19454, 0x675E}, {19553, 0x6C9C},
         {19554, 0x6E1D}, {19557, 0x6E2F}, {19611, 0x716E}, {19643, 0x732A}, {19672, 0x745C},
         {19697, 0x74E9}, {19748, 0x7809},
     }},
};

// The standard's indexes for these map nothing to private use: ICU's private-use code points
// there stand for characters the standard maps elsewhere or not at all.
bool drops_private_use(std::string_view index) {
  return index == "jis0208" || index == "euc-kr" || index == "big5";
}

void mend(std::string_view name, Index& index) {
  if (drops_private_use(name)) {
    for (char32_t& cp : index) {
      if (cp >= 0xE000 && cp <= 0xF8FF) cp = 0;
    }
  }
  for (const Fixes& fixes : kFixes) {
    if (name != fixes.index) continue;
    for (const Fix& fix : fixes.fixes) index.at(fix.pointer) = fix.code_point;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "--output") {
    std::fprintf(stderr, "usage: vb_encoding_indexes --output FILE\n");
    return 2;
  }
  std::string out =
      "// Generated by vb_encoding_indexes from the build machine's ICU tables; do not edit.\n"
      "#include \"chat/encoding/encoding_index.hpp\"\n\n"
      "namespace vb::chat {\nnamespace {\n\n";
  std::vector<std::pair<std::string, std::string>> names;  // index name, array name
  const auto add = [&](const std::string& name, Index index) {
    mend(name, index);
    std::string array = "k";
    for (const char c : name) array += (c == '-') ? '_' : c;
    out += append_index_array(array, index);
    names.emplace_back(name, array);
  };

  // Single-byte encodings: pointer = byte - 0x80.
  for (const auto& encoding : vb::encoding_indexes::kSingleByteEncodings) {
    if (encoding.converter == nullptr) continue;
    Index index;
    if (!read_index(
            encoding.converter, 128,
            [](std::uint32_t pointer) { return std::string(1, static_cast<char>(0x80 + pointer)); },
            index)) {
      return 1;
    }
    add(encoding.index, index);
  }

  Index iso_8859_16(128, 0);
  for (unsigned b = 0x80; b < 0xA0; ++b) iso_8859_16[b - 0x80] = b;
  for (unsigned b = 0xA0; b < 0x100; ++b) iso_8859_16[b - 0x80] = kIso8859_16High[b - 0xA0];
  add("iso-8859-16", iso_8859_16);

  Index jis0208;
  // Shift_JIS bytes reach the whole pointer space, the extension rows included.
  if (!read_index(
          "windows-31j", 11104,
          [](std::uint32_t pointer) {
            const unsigned lead = pointer / 188;
            const unsigned trail = pointer % 188;
            return byte_pair(lead + (lead < 0x1F ? 0x81 : 0xC1),
                             trail + (trail < 0x3F ? 0x40 : 0x41));
          },
          jis0208)) {
    return 1;
  }
  add("jis0208", jis0208);

  Index jis0212;
  if (!read_index(
          "EUC-JP", 94 * 94,
          [](std::uint32_t pointer) {
            return "\x8F" + byte_pair(pointer / 94 + 0xA1, pointer % 94 + 0xA1);
          },
          jis0212)) {
    return 1;
  }
  add("jis0212", jis0212);

  Index euc_kr;
  if (!read_index(
          "windows-949", 126 * 190,
          [](std::uint32_t pointer) {
            return byte_pair(pointer / 190 + 0x81, pointer % 190 + 0x41);
          },
          euc_kr)) {
    return 1;
  }
  add("euc-kr", euc_kr);

  Index big5;
  if (!read_index(
          "Big5-HKSCS", 126 * 157,
          [](std::uint32_t pointer) {
            const unsigned trail = pointer % 157;
            return byte_pair(pointer / 157 + 0x81, trail + (trail < 0x3F ? 0x40 : 0x62));
          },
          big5)) {
    return 1;
  }
  add("big5", big5);

  Index gb18030;
  if (!read_index(
          "gb18030", 126 * 190,
          [](std::uint32_t pointer) {
            const unsigned trail = pointer % 190;
            return byte_pair(pointer / 190 + 0x81, trail + (trail < 0x3F ? 0x40 : 0x41));
          },
          gb18030)) {
    return 1;
  }
  add("gb18030", gb18030);

  // Four-byte gb18030 below U+10000: the runs in which code points follow pointers.
  Index four_byte;
  if (!read_index(
          "gb18030", 39420,
          [](std::uint32_t pointer) {
            return std::string{static_cast<char>(pointer / 12600 + 0x81),
                               static_cast<char>(pointer % 12600 / 1260 + 0x30),
                               static_cast<char>(pointer % 1260 / 10 + 0x81),
                               static_cast<char>(pointer % 10 + 0x30)};
          },
          four_byte)) {
    return 1;
  }
  out += "constexpr GbRange kGb18030Ranges[] = {";
  std::size_t ranges = 0;
  for (std::uint32_t pointer = 0; pointer < four_byte.size(); ++pointer) {
    if (four_byte[pointer] == 0) continue;
    if (pointer > 0 && four_byte[pointer - 1] != 0 &&
        four_byte[pointer] == four_byte[pointer - 1] + 1) {
      continue;
    }
    out += (ranges++ % 4 == 0) ? "\n   " : "";
    char buf[40];
    std::snprintf(buf, sizeof buf, " {%u, 0x%X},", pointer,
                  static_cast<unsigned>(four_byte[pointer]));
    out += buf;
  }
  out += "\n};\n\n";

  out +=
      "struct Named {\n  std::string_view name;\n  std::span<const char32_t> index;\n};\n\n"
      "constexpr Named kIndexes[] = {\n";
  for (const auto& [name, array] : names) out += "    {\"" + name + "\", " + array + "},\n";
  out +=
      "};\n\n}  // namespace\n\n"
      "std::span<const char32_t> encoding_index(std::string_view name) {\n"
      "  for (const Named& named : kIndexes) {\n"
      "    if (named.name == name) return named.index;\n"
      "  }\n"
      "  return {};\n"
      "}\n\n"
      "std::span<const GbRange> gb18030_ranges() {\n  return kGb18030Ranges;\n}\n\n"
      "}  // namespace vb::chat\n";
  if (auto written = vb::tools::write_file_atomically(argv[2], out); !written) {
    std::fprintf(stderr, "vb_encoding_indexes: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
