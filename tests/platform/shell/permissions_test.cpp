// The window's permission list: which commands the page may call, and the shape of the list.

#include <gtest/gtest.h>

#include <string>

#include "config/app_config.hpp"
#include "platform/shell/permissions.hpp"

namespace qv::shell {
namespace {

// Both labels are "main" and the context is local, which matches every configured grant, so a case
// built on kPage is allowed exactly when its command is listed.
const Caller kPage{"main", "main", ExecutionContext::local};

TEST(PermissionList, DecidesEachCommandOfThePage) {
  // The list comes from the application configuration, so any change to the configured capability
  // changes these decisions.
  const PermissionList list = config::permission_list();
  struct Case {
    std::string name;
    Caller caller;
    bool allowed;
  };
  // Matching is exact: "Close" and a trailing space are both denied, and "mainframe" shows that a
  // window pattern of "main" is not a prefix test. Names without the "plugin:" prefix pass
  // whatever the caller is, even remote content in another window.
  const Case cases[] = {
      // The seven calls the page makes.
      {"plugin:window|start_dragging", kPage, true},
      {"plugin:window|minimize", kPage, true},
      {"plugin:window|toggle_maximize", kPage, true},
      {"plugin:window|close", kPage, true},
      {"plugin:dialog|open", kPage, true},
      {"plugin:event|listen", kPage, true},
      {"plugin:event|unlisten", kPage, true},
      // Granted though never called; two identical grants decide as one.
      {"plugin:window|maximize", kPage, true},
      {"plugin:window|is_maximized", kPage, true},
      {"plugin:fs|read_text_file", kPage, true},
      {"plugin:shell|open", kPage, true},
      // Not granted.
      {"plugin:window|set_title", kPage, false},
      {"plugin:fs|write_file", kPage, false},
      {"plugin:fs|remove", kPage, false},
      {"plugin:shell|execute", kPage, false},
      {"plugin:shell|spawn", kPage, false},
      {"plugin:window|Close", kPage, false},
      {"plugin:window|close ", kPage, false},
      // Granted only to local content in the window `main`.
      {"plugin:window|close", {"main", "main", ExecutionContext::remote}, false},
      {"plugin:window|close", {"second", "second", ExecutionContext::local}, false},
      {"plugin:window|close", {"mainframe", "mainframe", ExecutionContext::local}, false},
      // The application's own commands are not governed by the list, known or not.
      {"start_import", kPage, true},
      {"get_file_sheets", {"other", "other", ExecutionContext::remote}, true},
      {"no_such_command", kPage, true},
  };
  for (const Case& c : cases) {
    const Result<void> decision = list.check(c.name, c.caller);
    EXPECT_EQ(decision.has_value(), c.allowed) << c.name << " from " << c.caller.window_label;
    // Reading error() only when the decision really is an error keeps a wrongly allowed case to
    // one failure, without touching an absent error.
    if (!c.allowed && !decision) {
      EXPECT_EQ(decision.error().message, "Command " + c.name + " not allowed by ACL") << c.name;
    }
  }
}

TEST(PermissionList, HoldsTheResolvedCapability) {
  const PermissionList list = config::permission_list();
  // Every key has one or two grants: 82 single keys plus 26 doubled keys give the 134 grants
  // expected here.
  EXPECT_EQ(list.allowed.size(), 108u);
  EXPECT_EQ(list.grant_count(), 134u);
  EXPECT_TRUE(list.denied.empty());
  EXPECT_TRUE(list.command_scopes.empty());
  ASSERT_EQ(list.global_scopes.size(), 1u);
  ASSERT_TRUE(list.global_scopes.contains("fs"));
  EXPECT_TRUE(list.global_scopes.at("fs").allow.empty());
  EXPECT_TRUE(list.global_scopes.at("fs").deny.empty());
  EXPECT_FALSE(list.has_app_permissions);

  // Every grant, single or doubled, must equal this one: local content in the window "main", with
  // the last two fields empty.
  const CommandGrant expected{ExecutionContext::local, {"main"}, {}, std::nullopt};
  std::size_t doubled = 0;
  for (const auto& [key, grants] : list.allowed) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    for (const CommandGrant& grant : grants) EXPECT_EQ(grant, expected) << key;
    if (grants.size() == 2) {
      ++doubled;
      EXPECT_TRUE(key.starts_with("plugin:window|")) << key;
    } else {
      EXPECT_EQ(grants.size(), 1u) << key;
    }
  }
  EXPECT_EQ(doubled, 26u);
}

TEST(PermissionList, DeniedEntryOutweighsGrants) {
  PermissionList list = config::permission_list();
  // The added denial names the same window and context that the allowed entry grants, so the
  // failure shows that a denial is checked over a matching grant.
  list.denied["plugin:window|close"] = {CommandGrant{ExecutionContext::local, {"main"}, {}, std::nullopt}};
  const Result<void> decision = list.check("plugin:window|close", kPage);
  ASSERT_FALSE(decision);
  EXPECT_EQ(decision.error().message, "Command plugin:window|close not allowed by ACL");
}

TEST(PermissionList, WindowPatternsAreGlobs) {
  // Starts from an empty list so that only the one hand-written grant takes part.
  PermissionList list;
  // "main-*" admits "main-2" but not bare "main", because the pattern needs the hyphen. The other
  // label is "x" in both calls, so only the window label differs between them.
  list.allowed["plugin:window|close"] = {CommandGrant{ExecutionContext::local, {"main-*"}, {}, std::nullopt}};
  EXPECT_TRUE(list.check("plugin:window|close", {"main-2", "x", ExecutionContext::local}));
  EXPECT_FALSE(list.check("plugin:window|close", {"main", "x", ExecutionContext::local}));
}

}  // namespace
}  // namespace qv::shell
