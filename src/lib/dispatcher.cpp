#include "lib/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "lib/file_commands.hpp"
#include "lib/import_run.hpp"
#include "lib/login_command.hpp"
#include "lib/validation_run.hpp"
#include "platform/runtime/runtime.hpp"

namespace qv {

namespace {

// Events of a request that came without an application handle go nowhere.
class NoEvents final : public shell::AppHandle {
 public:
  bool emit(std::string_view, std::string) override { return false; }
};

using CommandBody = CommandAnswer (*)(shell::CommandRequest& request);

struct Command {
  std::string_view name;
  CommandBody body;
};

CommandAnswer run_start_import(shell::CommandRequest& request) {
  if (request.app) return start_import_command(*request.app, request.args);
  NoEvents nowhere;
  return start_import_command(nowhere, request.args);
}

constexpr std::array<Command, 6> kCommands{{
    {"get_file_sheets", [](shell::CommandRequest& r) { return get_file_sheets_command(r.args); }},
    {"get_file_headers", [](shell::CommandRequest& r) { return get_file_headers_command(r.args); }},
    {"count_file_rows", [](shell::CommandRequest& r) { return count_file_rows_command(r.args); }},
    {"authenticate", [](shell::CommandRequest& r) { return authenticate_command(r.args); }},
    {"validate_import", [](shell::CommandRequest& r) { return validate_import_command(r.args); }},
    {"start_import", run_start_import},
}};

// The page is shown an error's outermost message only; the whole chain of causes goes to
// standard error, one line per failure, so that a short text such as "Cannot open Excel
// file" leaves a trace of why. One write, so lines of commands failing at once never mix.
void write_error_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void report_failure(const std::string& command, const Error& error) {
  std::string line = command + " failed: " + error.message;
  for (const Error* cause = error.cause.get(); cause != nullptr; cause = cause->cause.get())
    line.append(": ").append(cause->message);
  write_error_line(std::move(line));
}

// A command that ended by an exception: the page and standard error get the same text.
void reject_abnormal_end(shell::CommandRequest& request, std::string text) {
  write_error_line(text);
  request.responder.reject(std::move(text));
}

// Runs on the command's own task and answers the page exactly once, whatever happens.
void run_command(CommandBody body, shell::CommandRequest& request) {
  try {
    CommandAnswer answer = body(request);
    if (answer) {
      request.responder.resolve(std::move(*answer));
    } else {
      report_failure(request.name, answer.error());
      request.responder.reject(std::move(answer.error().message));
    }
  } catch (const std::exception& e) {
    reject_abnormal_end(request, "command " + request.name + " failed: " + e.what());
  } catch (...) {
    reject_abnormal_end(request, "command " + request.name + " failed");
  }
}

}  // namespace

bool dispatch_command(shell::CommandRequest request) {
  const auto command =
      std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == request.name; });
  if (command == kCommands.end()) return false;
  // The runtime copies its jobs; the request (with its move-only responder) rides along
  // behind a shared pointer.
  auto owned = std::make_shared<shell::CommandRequest>(std::move(request));
  const CommandBody body = command->body;
  if (!runtime::spawn_detached([owned, body] { run_command(body, *owned); })) {
    owned->responder.reject("command " + owned->name + " could not be started");
  }
  return true;
}

}  // namespace qv
