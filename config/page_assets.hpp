#pragma once
// The page's files as the build embedded them (the page's build output, each file one
// Brotli stream), with the content-security hash of its script.

#include "platform/shell/page_assets.hpp"

namespace qv::config {

// Cheap: wraps tables in the executable's read-only data; nothing is decompressed here.
[[nodiscard]] shell::PageAssets embedded_page_assets();

}  // namespace qv::config
