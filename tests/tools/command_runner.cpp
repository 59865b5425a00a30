// command-runner NAME: runs one of the six commands in-process through the same dispatch as
// the window. Reads the argument object's JSON from standard input; writes one line per
// event, "event <name> <payload JSON>", then "resolve <answer JSON>" or
// "reject <text as a JSON string>", and exits 0. Any other line is the program's own
// output. Integration and benchmark scripts drive the engine through it.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

#include "lib/dispatcher.hpp"
#include "platform/value/json_write.hpp"

namespace {

// Lines from the command's threads are written whole, one at a time, and flushed at once.
class LineWriter {
 public:
  void write(std::string line) {
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class PrintingApp final : public qv::shell::AppHandle {
 public:
  explicit PrintingApp(LineWriter& out) : out_(out) {}
  bool emit(std::string_view name, std::string payload_json) override {
    std::string line = "event ";
    line.append(name).append(" ").append(payload_json);
    out_.write(std::move(line));
    return true;
  }

 private:
  LineWriter& out_;
};

std::string rejection_line(std::string_view text) {
  std::string line = "reject ";
  qv::json::append_string(line, text);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: command-runner NAME < arguments.json\n");
    return 2;
  }
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto args = qv::parse_json(input);
  if (!args) {
    std::fprintf(stderr, "command-runner: the arguments are not JSON: %s\n", args.error().message.c_str());
    return 2;
  }

  LineWriter out;
  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;

  qv::shell::CommandRequest request;
  request.name = argv[1];
  request.args = std::move(*args);
  request.webview_label = "main";
  request.window_label = "main";
  request.app = std::make_shared<PrintingApp>(out);
  request.responder = qv::shell::Responder([&](qv::shell::Responder::Answer answer) {
    out.write(answer.resolved ? "resolve " + answer.body : rejection_line(answer.body));
    {
      std::lock_guard lock(mutex);
      answered = true;
    }
    answered_cv.notify_all();
  });

  if (!qv::dispatch_command(std::move(request))) {
    out.write(rejection_line(qv::shell::command_not_found_text(argv[1])));
  } else {
    std::unique_lock lock(mutex);
    answered_cv.wait(lock, [&] { return answered; });
  }
  std::fflush(stdout);
  // Batch tasks abandoned by an early end may still be running; like closing the window,
  // ending the process ends them.
  std::_Exit(0);
}
