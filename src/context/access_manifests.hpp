#pragma once
// The program's compiled-in access manifests.

#include <string_view>

#include "shell/access/access_manifest.hpp"

namespace vb::context {

inline constexpr std::string_view kAppPermission = "vorbeline-fs-local";

// The twelve compiled-in manifests.
shell::ManifestMap build_access_manifests();

}  // namespace vb::context
