/*
 * Decides whether a caller may run a command. check looks the command key up in the denied and
 * allowed maps, then tries each grant of that key against the caller's origin and its webview or
 * window label, matched as glob patterns with fnmatch.
 */
#include "platform/shell/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <string>

namespace qv::shell {
namespace {

bool matches_any(const std::vector<std::string>& patterns, std::string_view label) {
  const std::string text(label);
  return std::ranges::any_of(patterns,
                             [&](const std::string& p) { return ::fnmatch(p.c_str(), text.c_str(), 0) == 0; });
}

bool grant_matches(const CommandGrant& grant, const Caller& caller) {
  if (grant.execution_context != caller.origin) return false;
  return matches_any(grant.webview_patterns, caller.webview_label) ||
         matches_any(grant.window_patterns, caller.window_label);
}

}  // namespace

bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

std::size_t PermissionList::grant_count() const {
  std::size_t count = 0;
  for (const auto& [key, grants] : allowed) count += grants.size();
  return count;
}

Result<void> PermissionList::check(std::string_view name, const Caller& caller) const {
  // A bare command name is let through without any lookup unless has_app_permissions is set.
  if (!is_plugin_command(name) && !has_app_permissions) return {};

  bool granted = false;
  // An entry in denied refuses the command whatever grants allowed holds for it.
  if (!denied.contains(name)) {
    if (auto entry = allowed.find(name); entry != allowed.end()) {
      granted = std::ranges::any_of(entry->second, [&](const CommandGrant& g) { return grant_matches(g, caller); });
    }
  }
  if (granted) return {};
  return fail("Command " + std::string(name) + " not allowed by ACL");
}

}  // namespace qv::shell
