// The packed page's streams through the built-in decoder, for builds without a system one.
#include "brotli/brotli_decoder.hpp"
#include "shell/assets/asset_decoder.hpp"

namespace vb::shell {

std::optional<std::vector<std::uint8_t>> decode_stored_asset(std::span<const std::uint8_t> stored) {
  return brotli::brotli_decode(stored);
}

}  // namespace vb::shell
