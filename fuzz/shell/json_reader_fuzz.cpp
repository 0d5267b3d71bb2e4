// The call-argument reader against the general JSON library: same verdict, same value and types.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "same_json.hpp"
#include "shell/json_reader.hpp"

using vb::shell::testing::same_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto expected = vb::shell::Json::parse(text.begin(), text.end(), nullptr, false);
  const auto got = vb::shell::read_json(text);
  // The library takes a NUL byte for the end of the text; the reader refuses it.
  if (text.find('\0') != std::string_view::npos) {
    if (got.has_value()) std::abort();
    return 0;
  }
  if (got.has_value() == expected.is_discarded()) std::abort();
  if (got.has_value() && !same_json(*got, expected)) std::abort();
  return 0;
}
