#pragma once
// What the shell hands to the application's command handler: one page command with its
// arguments, the application handle for events, and the responder that answers the page.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/value/value.hpp"

namespace qv::shell {

// The texts a page command may be answered with whichever side answers it (the shell, the
// application's commands, the command-runner), each written here once.

// The answer to a command name that nothing handles.
[[nodiscard]] inline std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// "invalid args `{key}` for command `{command}`: {reason}", the reason kept as the cause.
[[nodiscard]] inline Error argument_error(std::string_view key, std::string_view command, Error reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason.message);
  return Error(std::move(text), std::move(reason));
}

// An argument error whose reason is "command {command} missing required key {key}".
[[nodiscard]] inline Error missing_argument_error(std::string_view key, std::string_view command) {
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  return argument_error(key, command, Error(std::move(reason)));
}

// The application as a command sees it: events go to every page and native listener.
// Implementations are safe to call from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the event `name` with a payload that is already JSON text. Returns false when the
  // event could not be delivered; callers treat events as best effort.
  virtual bool emit(std::string_view name, std::string payload_json) = 0;
};

// Answers one page call exactly once: resolve with JSON text, or reject with a text.
// Further calls after the first answer are ignored. May be called from any thread.
class Responder {
 public:
  struct Answer {
    bool resolved;  // true: body is the JSON text of the value; false: body is the rejection text
    std::string body;
  };
  using Callback = std::function<void(Answer)>;

  Responder() = default;
  explicit Responder(Callback callback) : callback_(std::move(callback)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;

  void resolve(std::string json) { answer({true, std::move(json)}); }
  void reject(std::string text) { answer({false, std::move(text)}); }

 private:
  void answer(Answer a) {
    if (auto callback = std::exchange(callback_, nullptr)) callback(std::move(a));
  }
  Callback callback_;
};

struct CommandRequest {
  std::string name;           // as the page sent it
  Value args;                 // the argument object as the page sent it
  std::string webview_label;  // the calling page
  std::string window_label;   // and its window
  std::shared_ptr<AppHandle> app;
  Responder responder;
};

// The application's command handler: takes the request and says whether it handled it.
// When it returns false the shell rejects the call with command_not_found_text.
using CommandHandler = bool (*)(CommandRequest request);

}  // namespace qv::shell
