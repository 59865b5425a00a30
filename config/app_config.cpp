/*
 * Builds the program's fixed shell configuration: the one main window, the bundle icon list, the
 * window icon taken from pixel data linked into the binary, and the context that bundles these
 * with the page assets and permissions. generate_context parses the version first and the
 * development address second and returns the first failure unchanged, so a context is only built
 * when both parse; app_config takes the already-parsed address from it.
 */
#include "config/app_config.hpp"

#include <cstddef>
#include <cstdint>

extern "C" {
// These two symbols bound the icon's raw pixel bytes, linked in with C linkage; the end symbol
// minus the start gives the byte count used in window_icon.
extern const unsigned char qv_window_icon_rgba[];
extern const unsigned char qv_window_icon_rgba_end[];
}

namespace qv::config {
namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 800;
  window.height = 600;
  window.decorations = false;  // the page draws its own title bar
  window.resizable = true;
  window.maximizable = true;
  window.minimizable = true;
  window.closable = true;
  window.maximized = false;
  window.fullscreen = false;
  window.visible = true;
  window.focus = true;
  window.transparent = false;
  window.shadow = true;
  window.always_on_top = false;
  window.always_on_bottom = false;
  window.skip_taskbar = false;
  window.content_protected = false;
  window.drag_drop_enabled = true;
  window.zoom_hotkeys_enabled = false;
  window.incognito = false;
  window.browser_extensions_enabled = false;
  return window;
}

}  // namespace

shell::AppConfig app_config(const shell::Url& dev_url) {
  shell::AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  config.frontend_dist = "../ui/dist";
  config.dev_url = dev_url;
  config.windows = {main_window()};
  config.content_security_policy = std::nullopt;
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  return config;
}

shell::Image window_icon() {
  constexpr int kSide = 32;
  // At four bytes per RGBA pixel, the range must hold 32 × 32 × 4 = 4,096 bytes to match the side
  // given below.
  const auto size = static_cast<std::size_t>(qv_window_icon_rgba_end - qv_window_icon_rgba);
  return shell::Image{std::vector<std::uint8_t>(qv_window_icon_rgba, qv_window_icon_rgba + size), kSide, kSide};
}

Result<shell::Context> generate_context(shell::PageAssets assets, const ParsedSettings& settings) {
  // The version is checked before the address, so when both are bad only the version's error is
  // returned.
  auto version = shell::parse_semver(settings.version);
  if (!version) return std::unexpected(version.error());
  auto dev_url = shell::parse_url(settings.dev_url);
  if (!dev_url) return std::unexpected(dev_url.error());

  shell::Context context;
  context.config = app_config(*dev_url);
  context.permissions = permission_list();
  context.assets = std::move(assets);
  context.package_info = shell::PackageInfo{
      .name = std::string(kProductName),
      .version = std::move(*version),
      .crate_name = "app",
      .authors = "you",
      .description = "A desktop application",
  };
  context.default_window_icon = window_icon();
  return context;
}

}  // namespace qv::config
