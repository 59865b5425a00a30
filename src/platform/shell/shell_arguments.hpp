#pragma once
// Reading the arguments of the shell's own commands, with the same error texts the
// application's commands use (argument_error, missing_argument_error).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.hpp"
#include "platform/shell/command_request.hpp"
#include "platform/value/value.hpp"

namespace qv::shell {

// The member `key` of the argument object; missing is missing_argument_error.
[[nodiscard]] Result<const Value*> argument(const Value& args, std::string_view key, std::string_view command);
[[nodiscard]] Result<std::string> string_argument(const Value& args, std::string_view key, std::string_view command);
[[nodiscard]] Result<std::uint64_t> u64_argument(const Value& args, std::string_view key, std::string_view command);

}  // namespace qv::shell
