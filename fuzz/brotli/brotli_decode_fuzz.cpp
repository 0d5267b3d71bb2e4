// The built-in brotli decoder must agree with the system decoder on every input: same bytes when
// both accept it, and nothing when the system decoder rejects it.

#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "brotli/brotli_decoder.hpp"

namespace {

constexpr std::size_t kLimit = std::size_t{1} << 20;

// Nothing on failure, or when the output would pass the limit (then the answer is unknown).
bool system_decode(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                   bool& over_limit) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  out.assign(kLimit + 1, 0);
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  const BrotliDecoderResult result = BrotliDecoderDecompressStream(
      state, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  out.resize(out.size() - available_out);
  over_limit = result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || out.size() > kLimit;
  return result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto ours = vb::brotli::brotli_decode({data, size}, kLimit);
  std::vector<std::uint8_t> theirs;
  bool over_limit = false;
  const bool accepted = system_decode(data, size, theirs, over_limit);
  if (over_limit) return 0;
  if (ours.has_value() != accepted) std::abort();
  if (ours && *ours != theirs) std::abort();
  return 0;
}
