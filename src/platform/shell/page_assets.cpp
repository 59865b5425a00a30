/*
 * Serves the page's embedded files. The constructor sorts the table by path so that get can
 * binary-search it, and each hit is decompressed from its Brotli stream into a string of its own.
 * asset_key turns a request path into a key of that table, and content_type picks the served type
 * from the key's extension. csp_hashes joins a document's own hash sources with the global ones.
 */
#include "platform/shell/page_assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/shell/brotli_handles.hpp"
#include "platform/text/percent_decode.hpp"

namespace qv::shell {
namespace {

// The size of each input slice handed to the decoder and of the output buffer drained each round.
constexpr std::size_t kStep = 4096;

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream, std::size_t capacity_hint) {
  BrotliDecoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string plain;
  plain.reserve(capacity_hint);
  std::array<std::uint8_t, kStep> step{};
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = nullptr;

  // The input is fed in slices of up to kStep bytes, and the next slice is handed over only once
  // the decoder has used up the last one. A 10,000-byte stream goes in as 4,096, 4,096 and 1,808
  // bytes. Whatever each round wrote into `step` is appended before the result is looked at, so
  // output from a final SUCCESS round is kept.
  for (;;) {
    if (available_in == 0 && offset < stream.size()) {
      available_in = std::min(kStep, stream.size() - offset);
      next_in = stream.data() + offset;
      offset += available_in;
    }
    std::size_t available_out = step.size();
    std::uint8_t* next_out = step.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    plain.append(reinterpret_cast<const char*>(step.data()), step.size() - available_out);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS: return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Asking for more input after the whole span has been handed over means the stream is
        // truncated.
        if (offset >= stream.size()) return std::nullopt;  // the stream ends before its end mark
        break;
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

PageAssets::PageAssets(std::vector<StoredAsset> files, std::vector<CspHash> global_csp_hashes,
                       std::map<std::string, std::vector<CspHash>, std::less<>> document_csp_hashes)
    : files_(std::move(files)),
      global_csp_hashes_(std::move(global_csp_hashes)),
      document_csp_hashes_(std::move(document_csp_hashes)) {
  // get's lower_bound depends on this order.
  std::ranges::sort(files_, {}, &StoredAsset::path);
}

std::optional<std::string> PageAssets::get(std::string_view key) const {
  const auto entry = std::ranges::lower_bound(files_, key, {}, &StoredAsset::path);
  if (entry == files_.end() || entry->path != key) return std::nullopt;
  // The compressed size is only the first reservation; the string grows past it as the output
  // needs.
  return brotli_decompress(entry->stored, entry->stored.size());
}

std::vector<CspHash> PageAssets::csp_hashes(std::string_view path) const {
  std::vector<CspHash> hashes;
  // The document's own sources come first. Nothing is deduplicated, so a hash listed in both
  // places appears twice.
  if (auto own = document_csp_hashes_.find(path); own != document_csp_hashes_.end()) hashes = own->second;
  hashes.insert(hashes.end(), global_csp_hashes_.begin(), global_csp_hashes_.end());
  return hashes;
}

// The trailing "/" is dropped before decoding, so an escaped "%2F" at the end survives as "/".
// Leading slashes are stripped after decoding. So "/a%20b/" gives "/a b", "/" gives "/index.html",
// and "dir/" gives "/dir", not "/dir/index.html".
std::string asset_key(std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = text::percent_decode(request_path);
  std::string_view rest = path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) rest = "index.html";
  return "/" + std::string(rest);
}

std::string_view content_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".ico", "image/x-icon"},    {".json", "application/json"},
      {".woff2", "font/woff2"},  {".woff", "font/woff"},     {".txt", "text/plain"},      {".wasm", "application/wasm"},
  };
  // The first suffix that matches wins. The match is case-sensitive, so "A.HTML" is served as
  // application/octet-stream.
  for (const auto& [extension, type] : kTypes) {
    if (key.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace qv::shell
