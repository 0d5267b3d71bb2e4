// Any bytes in any legacy encoding decode to well-formed UTF-8, and a byte sequence never makes a
// decoder read outside its input or its index.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chat/encoding/web_encoding.hpp"
#include "text/utf8_lossy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kEncodings[] = {
      "gb18030",   "GBK",         "Big5",        "EUC-KR",        "EUC-JP",
      "Shift_JIS", "ISO-2022-JP", "windows-874", "windows-1255",  "ISO-8859-8-I",
      "KOI8-U",    "UTF-16BE",    "UTF-16LE",    "x-user-defined"};
  if (size < 1) return 0;
  const std::string_view encoding = kEncodings[data[0] % std::size(kEncodings)];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = vb::chat::decode_web_text(bytes, encoding);
  if (vb::text::utf8_lossy(text) != text) std::abort();
  return 0;
}
