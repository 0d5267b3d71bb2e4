#pragma once
// The program's packed local page, generated from page/ at build time.

#include "shell/assets/asset_provider.hpp"

namespace vb::context {

const shell::AssetTable& packed_local_page();

}  // namespace vb::context
