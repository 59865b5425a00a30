/*
 * Finds a named member of a command's argument object and reads it as a string or an unsigned
 * 64-bit number. A missing member, or arguments that are not an object, give
 * missing_argument_error; a member of the wrong kind gives argument_error wrapping the reader's
 * error.
 */
#include "platform/shell/shell_arguments.hpp"

#include "platform/value/json_read.hpp"

namespace qv::shell {

// The returned pointer points into args and is valid only as long as args is.
Result<const Value*> argument(const Value& args, std::string_view key, std::string_view command) {
  if (args.is_object()) {
    if (auto found = args.find(key); found != args.end()) return &*found;
  }
  return std::unexpected(missing_argument_error(key, command));
}

Result<std::string> string_argument(const Value& args, std::string_view key, std::string_view command) {
  auto value = argument(args, key, command);
  if (!value) return std::unexpected(value.error());
  auto text = json::read_string(**value);
  if (!text) return std::unexpected(argument_error(key, command, text.error()));
  return text;
}

Result<std::uint64_t> u64_argument(const Value& args, std::string_view key, std::string_view command) {
  auto value = argument(args, key, command);
  if (!value) return std::unexpected(value.error());
  auto number = json::read_u64(**value);
  if (!number) return std::unexpected(argument_error(key, command, number.error()));
  return number;
}

}  // namespace qv::shell
