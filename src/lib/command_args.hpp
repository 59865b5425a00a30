#pragma once
// Reading a command's arguments by key, with the shell's argument error text:
// "invalid args `{key}` for command `{command}`: {reason}", the reason being
// "command {command} missing required key {key}" for an absent key and otherwise the JSON
// reader's message. Also the form every command answers in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/mapping.hpp"
#include "odoo/odoo_client.hpp"
#include "platform/value/value.hpp"

namespace qv {

// What a command gives the page: the JSON text of its answer, or the rejection text as the
// error's message.
using CommandAnswer = Result<std::string>;

// The argument object of one command call. Holds a reference: the object must outlive it.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Value& args) : command_(command), args_(args) {}

  [[nodiscard]] Result<std::string> string(std::string_view key) const;
  // Absent or null: none.
  [[nodiscard]] Result<std::optional<std::string>> optional_string(std::string_view key) const;
  [[nodiscard]] Result<std::uint64_t> u64(std::string_view key) const;
  [[nodiscard]] Result<odoo::OdooConfig> odoo_config(std::string_view key) const;

  // A required argument read by `reader`, whose error message becomes the reason.
  template <class Reader>
  [[nodiscard]] auto required(std::string_view key, Reader&& reader) const
      -> decltype(reader(std::declval<const Value&>())) {
    const Value* value = find(key);
    if (value == nullptr) return std::unexpected(missing_key(key));
    auto result = reader(*value);
    if (!result) return std::unexpected(wrap(key, std::move(result.error())));
    return result;
  }

 private:
  [[nodiscard]] const Value* find(std::string_view key) const;
  [[nodiscard]] Error missing_key(std::string_view key) const;
  [[nodiscard]] Error wrap(std::string_view key, Error reason) const;

  std::string_view command_;
  const Value& args_;
};

// The arguments validate_import and start_import share, read in their order: odooConfig,
// filePath, sheetName, model, mapping.
struct RunArguments {
  odoo::OdooConfig config;
  std::string file_path;
  std::optional<std::string> sheet;
  std::string model;
  Mapping mapping;
};
[[nodiscard]] Result<RunArguments> read_run_arguments(const CommandArgs& in);

}  // namespace qv
