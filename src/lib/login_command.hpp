#pragma once
// `authenticate`: logs in once with the page's settings and answers the user id.

#include "lib/command_args.hpp"

namespace qv {

// Argument `config` (an OdooConfig). Answers the user id as a JSON integer, or rejects with
// the log-in error's outermost text. Makes one client, used for one call and then released.
[[nodiscard]] CommandAnswer authenticate_command(const Value& args);

}  // namespace qv
