// The by-name step of the path a removal acts on, and the save's temporary names, on any text: it
// gives the path or a prefix of it, never a path made longer, never one that ends in "." or "..";
// a temporary name is always recognised as one, tied to its own note only, and gives its number
// back.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/removal_path.hpp"
#include "platform/save_temp_name.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool ends_in_dot_part(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == "." || last == "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vb::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto target = posix::trailing_dots_by_name(text);
  if (target) {
    check(text.starts_with(*target));
    check(*target == text || !ends_in_dot_part(*target));
    if (*target != text) {
      check(!target->empty());
      auto again = posix::trailing_dots_by_name(*target);
      check(again && *again == *target);
    }
  }

  std::uint64_t random = 0;
  for (std::size_t i = 0; i < size && i < 8; ++i) random = (random << 8) | data[i];
  const std::string temp = save_temp_name(text, random);
  check(is_save_temp_name(temp));
  check(save_temp_number(temp, text) == random);
  check(!save_temp_number(temp, std::string(text) + "x") || text.size() >= 64);
  return 0;
}
