#pragma once
// The 121 ways a dictionary word may be altered when a stream refers to it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vb::brotli {

inline constexpr std::size_t kWordTransformCount = 121;

// Appends the word, transformed by transform_id (< kWordTransformCount), to out.
void append_transformed_word(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> word,
                             std::size_t transform_id);

}  // namespace vb::brotli
