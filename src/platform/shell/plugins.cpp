// The three plugins the program registers. Of their commands only the open-file dialog is
// implemented: the page calls nothing else of them, and every other command the permission
// list grants is rejected by the shell as not implemented.

#include <string>

#include "platform/shell/shell.hpp"
#include "platform/shell/shell_arguments.hpp"
#include "platform/value/json_read.hpp"
#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace qv::shell {
namespace {

class CommandlessPlugin final : public Plugin {
 public:
  explicit CommandlessPlugin(std::string_view name) : name_(name) {}
  [[nodiscard]] std::string_view name() const override { return name_; }
  [[nodiscard]] bool handle(PluginCall&) override { return false; }

 private:
  std::string_view name_;
};

// {filters: [{name, extensions: [text...]}...]}; the rest of the options (multiple,
// directory, title) do not change this dialog, which always chooses one existing file.
Result<OpenFileOptions> read_open_options(const Value& options) {
  OpenFileOptions read;
  if (!options.is_object()) return std::unexpected(json::invalid_type(options, "struct OpenDialogOptions"));
  const auto filters = options.find("filters");
  if (filters == options.end() || filters->is_null()) return read;
  if (!filters->is_array()) return std::unexpected(json::invalid_type(*filters, "a sequence"));
  for (const Value& filter : *filters) {
    if (!filter.is_object()) return std::unexpected(json::invalid_type(filter, "struct DialogFilter"));
    FileFilter entry;
    const auto name = filter.find("name");
    if (name == filter.end()) return std::unexpected(json::missing_field("name"));
    auto name_text = json::read_string(*name);
    if (!name_text) return std::unexpected(name_text.error());
    entry.name = std::move(*name_text);
    const auto extensions = filter.find("extensions");
    if (extensions == filter.end()) return std::unexpected(json::missing_field("extensions"));
    if (!extensions->is_array()) return std::unexpected(json::invalid_type(*extensions, "a sequence"));
    for (const Value& extension : *extensions) {
      auto text = json::read_string(extension);
      if (!text) return std::unexpected(text.error());
      entry.extensions.push_back(std::move(*text));
    }
    read.filters.push_back(std::move(entry));
  }
  return read;
}

class DialogPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "dialog"; }

  bool handle(PluginCall& call) override {
    if (call.command != "open") return false;
    Responder responder = std::move(call.responder);
    auto options = argument(call.args, "options", "open");
    if (!options) {
      responder.reject(options.error().message);
      return true;
    }
    auto read = read_open_options(**options);
    if (!read) {
      responder.reject(argument_error("options", "open", read.error()).message);
      return true;
    }
    call.backend.open_file(std::move(*read), [responder =
                                                  std::move(responder)](std::optional<std::string> path) mutable {
      if (!path) return responder.resolve("null");
      // The page holds texts, not bytes: a path that is not UTF-8 could not come back to
      // the commands that open it.
      if (!text::is_valid_utf8(*path)) {
        return responder.reject("The path of the chosen file is not valid UTF-8, so it cannot be opened: " +
                                text::replace_invalid_utf8(*path) +
                                ". Rename the folder or the file, or move the file elsewhere, and choose it again.");
      }
      std::string json;
      json::append_string(json, *path);
      responder.resolve(std::move(json));
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_shell_open_plugin() { return std::make_unique<CommandlessPlugin>("shell"); }
std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }
std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<CommandlessPlugin>("fs"); }

}  // namespace qv::shell
