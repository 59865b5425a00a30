/*
 * Builds and runs the shell. Builder gathers the plugins and the command handler; build checks
 * that plugin names are unique and that exactly one window is configured, then moves the context,
 * handler and plugins into a shared PageBridge that the App keeps along with the backend. App::run
 * creates that one window through the backend, passing the bridge, and then blocks in the
 * backend's event loop.
 */
#include "platform/shell/shell.hpp"

#include <set>

#include "platform/shell/page_bridge.hpp"

namespace qv::shell {
namespace {

// The builder's handler until the application installs its own: it takes nothing.
bool decline_command(CommandRequest) { return false; }

}  // namespace

App::App(std::shared_ptr<PageBridge> bridge, std::shared_ptr<Backend> backend)
    : bridge_(std::move(bridge)), backend_(std::move(backend)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

Result<void> App::run() {
  const Context& context = bridge_->context();
  // front() is the only window, since build refuses any other count.
  if (auto created = backend_->create_window(context.config.windows.front(), context.default_window_icon, *bridge_);
      !created) {
    return fail("Failed to setup app: " + created.error().message);
  }
  backend_->run_event_loop();
  return {};
}

std::shared_ptr<AppHandle> App::handle() const { return bridge_->app_handle(); }

Builder::Builder() : handler_(&decline_command) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = handler;
  return *this;
}

Result<App> Builder::build(Context context, std::shared_ptr<Backend> backend) {
  std::set<std::string_view> names;
  for (const auto& plugin : plugins_) {
    if (!names.insert(plugin->name()).second) {
      return fail("plugin `" + std::string(plugin->name()) + "` is registered more than once");
    }
  }
  if (context.config.windows.size() != 1) {
    return fail("the shell shows exactly one window; the configuration declares " +
                std::to_string(context.config.windows.size()));
  }
  auto bridge = std::make_shared<PageBridge>(std::move(context), handler_, std::move(plugins_), backend);
  // Leaves the builder with an empty, known plugin list after the move, so a second build starts
  // from nothing.
  plugins_.clear();
  return App(std::move(bridge), std::move(backend));
}

}  // namespace qv::shell
