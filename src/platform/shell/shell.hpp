#pragma once
// The desktop web-view shell: one window whose content is the embedded page, the page's
// commands routed to the shell itself, to its plugins or to the application's handler, and
// application events delivered to the page.
//
// Build an App with a Builder (plugins in order, the command handler, the context, a
// backend), then run it on the main thread. The App and everything it owns live on the main
// thread; the AppHandle and Responders it hands out may be used from any thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/command_request.hpp"

namespace qv::shell {

// One call of a plugin command, on the main thread.
struct PluginCall {
  std::string command;  // the part after "|", e.g. "open"
  Value args;
  Responder responder;
  Backend& backend;
};

// A plugin of the shell: a name ("dialog") and the commands it implements. A command that
// the permission list grants but no plugin implements is rejected by the shell.
class Plugin {
 public:
  virtual ~Plugin() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // Takes the call when the plugin implements call.command, answering through the responder
  // it moves out of the call, now or later; false (call untouched) for any other command.
  [[nodiscard]] virtual bool handle(PluginCall& call) = 0;
};

class PageBridge;

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Creates the configured window and runs the event loop until it is closed. A window that
  // cannot be created is "Failed to setup app: {reason}".
  [[nodiscard]] Result<void> run();

  // Application events from the program's own side (any thread).
  [[nodiscard]] std::shared_ptr<AppHandle> handle() const;

 private:
  friend class Builder;
  App(std::shared_ptr<PageBridge> bridge, std::shared_ptr<Backend> backend);

  std::shared_ptr<PageBridge> bridge_;
  std::shared_ptr<Backend> backend_;
};

class Builder {
 public:
  Builder();

  // Plugins are consulted in the order they were registered; each name at most once.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // The handler of every command whose name does not begin with "plugin:". Without one,
  // every such command is "Command {name} not found".
  Builder& invoke_handler(CommandHandler handler);

  // Fails when a plugin name was registered twice or the context has no window.
  [[nodiscard]] Result<App> build(Context context, std::shared_ptr<Backend> backend);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
};

// The plugins this program registers, each with its default settings.
[[nodiscard]] std::unique_ptr<Plugin> make_shell_open_plugin();  // "shell"
[[nodiscard]] std::unique_ptr<Plugin> make_dialog_plugin();      // "dialog": open
[[nodiscard]] std::unique_ptr<Plugin> make_fs_plugin();          // "fs"

}  // namespace qv::shell
