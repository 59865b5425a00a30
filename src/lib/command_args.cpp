/*
 * Reads a command's arguments out of its JSON object by key, turning every failure into the
 * shell's argument error for that key and command. An absent key fails with the missing-key error,
 * and a reader's failure is wrapped as the reason. read_run_arguments reads the five run arguments
 * one after another and returns the first failure it meets.
 */
#include "lib/command_args.hpp"

#include "platform/shell/command_request.hpp"
#include "platform/value/json_read.hpp"

namespace qv {

const Value* CommandArgs::find(std::string_view key) const {
  // An argument value that is not an object makes every key absent, so required keys report
  // themselves missing rather than failing on type.
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error CommandArgs::missing_key(std::string_view key) const { return shell::missing_argument_error(key, command_); }

Error CommandArgs::wrap(std::string_view key, Error reason) const {
  return shell::argument_error(key, command_, std::move(reason));
}

Result<std::string> CommandArgs::string(std::string_view key) const { return required(key, json::read_string); }

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  const Value* value = find(key);
  // An absent key is not an error here: it gives none instead of the missing-key error that
  // required would give.
  if (value == nullptr) return std::optional<std::string>{};
  auto result = json::read_optional_string(*value);
  if (!result) return std::unexpected(wrap(key, std::move(result.error())));
  return result;
}

Result<std::uint64_t> CommandArgs::u64(std::string_view key) const { return required(key, json::read_u64); }

Result<odoo::OdooConfig> CommandArgs::odoo_config(std::string_view key) const {
  return required(key, odoo::read_odoo_config);
}

// The first failing key stops the reading, so a call lacking both filePath and model reports only
// filePath.
Result<RunArguments> read_run_arguments(const CommandArgs& in) {
  auto config = in.odoo_config("odooConfig");
  if (!config) return std::unexpected(std::move(config.error()));
  auto file_path = in.string("filePath");
  if (!file_path) return std::unexpected(std::move(file_path.error()));
  auto sheet = in.optional_string("sheetName");
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  auto model = in.string("model");
  if (!model) return std::unexpected(std::move(model.error()));
  auto mapping = in.required("mapping", read_mapping);
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  return RunArguments{std::move(*config), std::move(*file_path), std::move(*sheet), std::move(*model),
                      std::move(*mapping)};
}

}  // namespace qv
