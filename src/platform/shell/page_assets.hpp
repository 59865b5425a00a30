#pragma once
// The page's files, stored inside the executable as Brotli streams and served by path.
// Immutable: every member may be used from any thread at once; each look-up decompresses
// into a buffer of its own.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// One stored file: its path ("/index.html") and its bytes as one Brotli stream.
struct StoredAsset {
  std::string_view path;
  std::span<const unsigned char> stored;
};

enum class CspKind { script, style };

// A content-security hash source such as 'sha256-...' for one inline or bundled script.
struct CspHash {
  CspKind kind;
  std::string text;

  friend bool operator==(const CspHash&, const CspHash&) = default;
};

class PageAssets {
 public:
  PageAssets() = default;
  // `files` is any order of distinct paths; the stored bytes must outlive the assets
  // (the built-in table lives in the executable's read-only data).
  PageAssets(std::vector<StoredAsset> files, std::vector<CspHash> global_csp_hashes,
             std::map<std::string, std::vector<CspHash>, std::less<>> document_csp_hashes = {});

  // The plain bytes of the file whose path equals `key` exactly (case-sensitive), or none
  // when there is no such file or its stream does not decompress completely.
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const;

  // Every file with its stored (compressed) bytes, in table order.
  [[nodiscard]] std::span<const StoredAsset> files() const { return files_; }

  // The hash sources for the document at `path`: its own, then the global ones.
  [[nodiscard]] std::vector<CspHash> csp_hashes(std::string_view path) const;

 private:
  std::vector<StoredAsset> files_;  // sorted by path
  std::vector<CspHash> global_csp_hashes_;
  std::map<std::string, std::vector<CspHash>, std::less<>> document_csp_hashes_;
};

// The asset key for a request path of the page's own origin: one trailing "/" dropped,
// percent escapes decoded, "index.html" for an empty path, a single leading "/".
[[nodiscard]] std::string asset_key(std::string_view request_path);

// The content type the shell serves a file with, by its extension.
[[nodiscard]] std::string_view content_type(std::string_view key);

// Decompresses one whole Brotli stream, reading and writing at most 4,096 bytes a step;
// none when the stream is cut short or invalid. `capacity_hint` sizes the first buffer.
[[nodiscard]] std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream,
                                                           std::size_t capacity_hint);

}  // namespace qv::shell
