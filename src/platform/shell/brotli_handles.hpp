#pragma once
// The owner of a Brotli decoder's state, which the page files are decompressed with.

#include <brotli/decode.h>

#include <memory>

namespace qv::shell {

struct BrotliDecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using BrotliDecoder = std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter>;

}  // namespace qv::shell
