/*
 * Lets tests observe a command. RecordingApp stores each emitted event under its mutex, with the
 * raw JSON and its parse. dispatch_and_wait sends a request through dispatch_command and blocks
 * until its responder fires or the time-out passes.
 */
#include "recording_app.hpp"

#include "lib/dispatcher.hpp"

namespace qv::test {

// A payload that does not parse is kept as text with a null value, and emit reports success either
// way.
bool RecordingApp::emit(std::string_view name, std::string payload_json) {
  auto parsed = parse_json(payload_json);
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), payload_json, parsed ? std::move(*parsed) : Value()});
  return true;
}

std::vector<RecordedEvent> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

CommandOutcome dispatch_and_wait(const std::string& name, Value args, std::shared_ptr<shell::AppHandle> app,
                                 std::chrono::seconds timeout) {
  struct Mailbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<shell::Responder::Answer> answer;
  };
  // The mailbox is shared with the responder, so an answer that comes after a time-out is stored
  // in it even when this function has already returned.
  auto mailbox = std::make_shared<Mailbox>();
  shell::CommandRequest request;
  request.name = name;
  request.args = std::move(args);
  request.webview_label = "main";
  request.window_label = "main";
  request.app = std::move(app);
  request.responder = shell::Responder([mailbox](shell::Responder::Answer answer) {
    {
      std::lock_guard lock(mailbox->mutex);
      mailbox->answer = std::move(answer);
    }
    mailbox->cv.notify_all();
  });
  CommandOutcome outcome;
  outcome.handled = dispatch_command(std::move(request));
  if (!outcome.handled) return outcome;
  std::unique_lock lock(mailbox->mutex);
  // On time-out, handled stays true, answered stays false and body stays empty.
  if (!mailbox->cv.wait_for(lock, timeout, [&] { return mailbox->answer.has_value(); })) return outcome;
  outcome.answered = true;
  outcome.resolved = mailbox->answer->resolved;
  outcome.body = mailbox->answer->body;
  return outcome;
}

}  // namespace qv::test
