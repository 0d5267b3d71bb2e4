// The call-argument reader against the general JSON library: same verdict, same value and types.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "shell/json_reader.hpp"

namespace {

bool same_json(const vb::shell::Json& a, const vb::shell::Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array() || a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (a.is_object() && ia.key() != ib.key()) return false;
      if (!same_json(ia.value(), ib.value())) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  return a == b;
}

}  // namespace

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
