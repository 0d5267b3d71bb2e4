// The call-argument reader against the general JSON library: same verdict, same value and types,
// and a refusal exactly when a value nests deeper than the limit. An input whose first byte is
// below 32 is wrapped in 505 to 520 levels first, so every run crosses the limit both ways.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "same_json.hpp"
#include "shell/json_reader.hpp"

using vb::shell::kJsonTooDeep;
using vb::shell::kMaxJsonDepth;
using vb::shell::testing::json_text_depth;
using vb::shell::testing::same_json;

namespace {

std::string wrapped(std::uint8_t selector, std::string_view inner) {
  const std::size_t levels = 505 + (selector & 15);
  const bool objects = (selector & 16) != 0;
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string owned;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] < 32) {
    owned = wrapped(data[0], text.substr(1));
    text = owned;
  }
  const auto expected = vb::shell::Json::parse(text.begin(), text.end(), nullptr, false);
  const auto got = vb::shell::read_json(text);
  // Refused as too deep only when the text opens that deep before it goes wrong.
  if (!got && got.error() == kJsonTooDeep && json_text_depth(text) <= kMaxJsonDepth) std::abort();
  // The library takes a NUL byte for the end of the text; the reader refuses it.
  if (text.find('\0') != std::string_view::npos) {
    if (got.has_value()) std::abort();
    return 0;
  }
  if (expected.is_discarded()) {
    if (got.has_value()) std::abort();
    return 0;
  }
  if (json_text_depth(text) > kMaxJsonDepth) {
    if (got.has_value() || got.error() != kJsonTooDeep) std::abort();
    return 0;
  }
  if (!got.has_value() || !same_json(*got, expected)) std::abort();
  return 0;
}
