#pragma once
// The handler of the application's own commands: the six command names, matched exactly.
// Runs on the main thread and never waits: each command runs as a detached task.

#include "platform/shell/command_request.hpp"

namespace qv {

// True when `request.name` is one of the six commands; the request then lives on in the
// command's task, which answers through its responder. False (request released unanswered)
// for any other name.
bool dispatch_command(shell::CommandRequest request);

}  // namespace qv
