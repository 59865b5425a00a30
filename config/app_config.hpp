#pragma once
// The program's built-in configuration: identity, the one window, security settings, icons
// and the permission list, all fixed when the program is built. Nothing here reads a file,
// the registry or the environment.

#include <string_view>

#include "config/version.hpp"
#include "platform/error/error.hpp"
#include "platform/shell/app_context.hpp"

namespace qv::config {

inline constexpr std::string_view kProductName = "Quorvane";
inline constexpr std::string_view kIdentifier = "com.kelvora.quorvane";

// The two settings that are parsed while the context is assembled.
struct ParsedSettings {
  std::string_view version = kVersion;
  std::string_view dev_url = "http://localhost:5173/";
};

[[nodiscard]] shell::AppConfig app_config(const shell::Url& dev_url);
[[nodiscard]] shell::PermissionList permission_list();
// The 32 x 32 RGBA image of the application icon, the same pixels as in icons/32x32.png.
[[nodiscard]] shell::Image window_icon();

// Assembles the application context around the page's files. Fails only when one of the
// parsed settings does not parse, which the built-in values never do.
[[nodiscard]] Result<shell::Context> generate_context(shell::PageAssets assets, const ParsedSettings& settings = {});

}  // namespace qv::config
