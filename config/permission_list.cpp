// The one capability of the window `main`, for the page's own (local) content, resolved into
// command keys. It grants:
//   core:default          the default sets of core:path, event, window, webview, app, image,
//                         resources, menu and tray
//   core:window:default   once more by itself, so its commands carry two identical grants
//   core:window:allow-{close,minimize,maximize,toggle-maximize,start-dragging}
//   dialog:default        allow-ask, allow-confirm, allow-message, allow-save, allow-open
//   fs:default            create-app-specific-dirs, read-app-specific-dirs-recursive, deny-default
//   shell:default         allow-open
// Nothing is denied, and the application's own commands are not listed.

#include <initializer_list>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace qv::config {
namespace {

struct GrantedGroup {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
  std::size_t grants;  // identical grants per command
};

// The fs keys scope-app-index and scope-app-recursive name scopes, not commands: granted, they
// make nothing callable.
const GrantedGroup kGranted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"},
     1},
    {"dialog", {"ask", "confirm", "message", "open", "save"}, 1},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, 1},
    {"fs",
     {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
      "scope-app-index", "scope-app-recursive"},
     1},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, 1},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     1},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}, 1},
    {"resources", {"close"}, 1},
    {"shell", {"open"}, 1},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     1},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}, 1},
    // core:window:default, reached through core:default and once directly.
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "theme",
      "title"},
     2},
    // The five window permissions granted one by one.
    {"window", {"close", "maximize", "minimize", "start_dragging", "toggle_maximize"}, 1},
};

}  // namespace

shell::PermissionList permission_list() {
  const shell::CommandGrant grant{
      .execution_context = shell::ExecutionContext::local,
      .window_patterns = {"main"},
      .webview_patterns = {},
      .scope_ref = std::nullopt,
  };
  shell::PermissionList list;
  for (const GrantedGroup& group : kGranted) {
    for (std::string_view command : group.commands) {
      std::string key = "plugin:" + std::string(group.plugin) + "|" + std::string(command);
      list.allowed.emplace(std::move(key), std::vector<shell::CommandGrant>(group.grants, grant));
    }
  }
  list.global_scopes.emplace("fs", shell::Scope{});
  list.has_app_permissions = false;
  return list;
}

}  // namespace qv::config
