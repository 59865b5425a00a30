#pragma once
// Reading the arguments of the shell's own commands, with the same error text the
// application's commands use: "invalid args `{key}` for command `{command}`: {reason}".

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"
#include "platform/value/value.hpp"

namespace qv::shell {

[[nodiscard]] Error argument_error(std::string_view key, std::string_view command, const Error& reason);

// The member `key` of the argument object; missing is "command {command} missing required key {key}".
[[nodiscard]] Result<const Value*> argument(const Value& args, std::string_view key, std::string_view command);
[[nodiscard]] Result<std::string> string_argument(const Value& args, std::string_view key, std::string_view command);
[[nodiscard]] Result<std::uint64_t> u64_argument(const Value& args, std::string_view key, std::string_view command);

}  // namespace qv::shell
