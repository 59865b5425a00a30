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
    bool resolved;     // true: body is the JSON text of the value; false: body is the rejection text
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
  std::string name;              // as the page sent it
  Value args;                    // the argument object as the page sent it
  std::string webview_label;     // the calling page
  std::string window_label;      // and its window
  std::shared_ptr<AppHandle> app;
  Responder responder;
};

// The application's command handler: takes the request and says whether it handled it.
// When it returns false the shell rejects the call with "Command {name} not found".
using CommandHandler = bool (*)(CommandRequest request);

}  // namespace qv::shell
