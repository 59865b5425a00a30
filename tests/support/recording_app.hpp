#pragma once
// Test doubles of the shell's side of a command: an application handle that records every
// event, and a way to run a command through the dispatcher and wait for its answer.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/command_request.hpp"
#include "platform/value/value.hpp"

namespace qv::test {

struct RecordedEvent {
  std::string name;
  std::string payload;  // the JSON text as emitted
  Value value;          // the same, parsed
};

// Records events in the order they were emitted; safe from any thread.
class RecordingApp final : public shell::AppHandle {
 public:
  bool emit(std::string_view name, std::string payload_json) override;
  [[nodiscard]] std::vector<RecordedEvent> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;  // guarded by mutex_
};

struct CommandOutcome {
  bool handled = false;   // what dispatch_command returned
  bool answered = false;  // an answer came before the time-out
  bool resolved = false;
  std::string body;  // JSON text of the answer, or the rejection text
};

// Runs `name` through dispatch_command with `app` and waits for the answer.
[[nodiscard]] CommandOutcome dispatch_and_wait(const std::string& name, Value args,
                                               std::shared_ptr<shell::AppHandle> app = nullptr,
                                               std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace qv::test
