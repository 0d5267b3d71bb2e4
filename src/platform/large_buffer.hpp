#pragma once
// Buffers for whole notes: fresh memory is paid page by page on first touch, so a buffer of many
// megabytes asks the system for large pages where it has them.

#include <cstddef>
#include <string>

namespace vb::platform {

// `buffer.reserve(capacity)`, then large pages for that memory when the system offers them.
// Throws what reserve throws.
void reserve_large(std::string& buffer, std::size_t capacity);

}  // namespace vb::platform
