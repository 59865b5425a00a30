#pragma once
// What the shell is told about the program it hosts: identity, the window, security settings,
// icons, the permission list and the page's files. Built once at start and never changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/shell/page_assets.hpp"
#include "platform/shell/permissions.hpp"

namespace qv::shell {

// One window as the configuration declares it. Settings the program leaves unset keep the
// shell's defaults.
struct WindowConfig {
  std::string label;
  std::string url;  // relative to the page's own origin
  std::string title;
  int width = 800;
  int height = 600;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool focus = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;  // the shell's own handling of dropped files
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool browser_extensions_enabled = false;
};

// An address as its parts, enough to tell a well-formed development address.
struct Url {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers without leading zeros.
[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);
// "scheme://host[:port]/path"; the port defaults by scheme (http 80, https 443).
[[nodiscard]] Result<Url> parse_url(std::string_view text);

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;  // the page's build output, relative to the native project
  Url dev_url;                // the page's development server; never used by the shipped program
  std::vector<WindowConfig> windows;
  std::optional<std::string> content_security_policy;  // none: documents are served unchanged
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string crate_name;
  std::string authors;
  std::string description;
};

// An 8-bit RGBA image, rows from top to bottom.
struct Image {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct Context {
  AppConfig config;
  PermissionList permissions;
  PageAssets assets;
  PackageInfo package_info;
  Image default_window_icon;
};

}  // namespace qv::shell
