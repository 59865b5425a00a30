#pragma once
// Which of the shell's and plugins' commands a page may call. The list is resolved when the
// program is built: at run time it is only a map from command key to grants, consulted once
// per page message. Immutable after construction; const members may be used from any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/value/value.hpp"

namespace qv::shell {

// Where the calling content came from: the shell's own embedded page, or anything else.
enum class ExecutionContext { local, remote };

// One permission of one command for one kind of content.
struct CommandGrant {
  ExecutionContext execution_context = ExecutionContext::local;
  std::vector<std::string> window_patterns;   // glob patterns over window labels
  std::vector<std::string> webview_patterns;  // glob patterns over webview labels
  std::optional<std::size_t> scope_ref;       // index into PermissionList::command_scopes

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// The entries a plugin's scope allows and denies (for the file-system plugin: paths).
struct Scope {
  std::vector<Value> allow;
  std::vector<Value> deny;
};

// Who sends a command: the page's window and webview labels and where its content came from.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  ExecutionContext origin = ExecutionContext::local;
};

// The capability of the window in resolved form. Command keys are "plugin:{plugin}|{command}"
// for the shell's and plugins' commands; the application's own commands have bare names.
struct PermissionList {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::vector<Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;
  bool has_app_permissions = false;  // whether the application's own commands are listed too

  [[nodiscard]] std::size_t grant_count() const;

  // Whether `caller` may run the command `name`. A "plugin:" command (or, when
  // has_app_permissions is set, any command) needs at least one matching grant and no entry
  // in `denied`; the refusal is "Command {name} not allowed by ACL".
  [[nodiscard]] Result<void> check(std::string_view name, const Caller& caller) const;
};

[[nodiscard]] bool is_plugin_command(std::string_view name);

}  // namespace qv::shell
