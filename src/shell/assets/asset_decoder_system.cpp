// The packed page's streams through the system's brotli decoder.
#include <brotli/decode.h>

#include <algorithm>

#include "shell/assets/asset_decoder.hpp"

namespace vb::shell {

// Streams the whole input through the decoder; the buffer starts at the stored size and doubles.
std::optional<std::vector<std::uint8_t>> decode_stored_asset(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;

  std::vector<std::uint8_t> out(stored.size());
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;

  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    if (written == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 256));
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    written = out.size() - available_out;
  }
  BrotliDecoderDestroyInstance(state);

  // NEEDS_MORE_INPUT means the stream was cut short; bytes after the end are corruption too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace vb::shell
