#include "context/page_api_scripts.hpp"

#include <array>

#include "shell/page_scripts.hpp"

namespace vb::context {

std::span<const std::string_view> page_api_scripts() {
  // The texts are the shell's constant data; only the list is the context's.
  static const std::array<std::string_view, 2> scripts = {shell::global_api_script(),
                                                          shell::dialog_api_script()};
  return scripts;
}

}  // namespace vb::context
