#pragma once
// A backend without a window system, for tests: it plays the page (posting messages,
// loading documents, requesting files) and records what the shell did to the window and
// which scripts it ran. Main-thread work is queued and runs only when the test says so,
// on the test's thread, which is this backend's main thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/backend.hpp"

namespace qv::shell {

class FakeBackend final : public Backend {
 public:
  FakeBackend();

  // --- the page's side
  // Loads a new document (as the real web view does at start and on reload).
  void load_page();
  void post_message(std::string message, std::string page_uri = std::string(kPageOrigin) + "/index.html");
  [[nodiscard]] std::optional<ServedAsset> request(std::string_view path);

  // --- the main loop
  // Runs the queued main-thread work until none is left; returns how many items ran.
  std::size_t run_pending();

  // --- what happened
  // The scripts run in the page. As in WebKitGTK, one that is not UTF-8 does not run.
  [[nodiscard]] const std::vector<std::string>& scripts() const { return scripts_; }
  [[nodiscard]] const std::vector<std::string>& window_operations() const { return window_operations_; }
  [[nodiscard]] bool window_created() const { return host_ != nullptr; }
  [[nodiscard]] const WindowConfig& window() const { return window_; }
  [[nodiscard]] int scripts_off_main_thread() const { return scripts_off_main_thread_; }
  // The options of the last dialog shown, and the answer the next one gives (none: cancel).
  [[nodiscard]] const std::optional<OpenFileOptions>& last_dialog() const { return last_dialog_; }
  void answer_dialogs_with(std::optional<std::string> path) { dialog_answer_ = std::move(path); }
  // Makes create_window fail with this reason.
  void fail_window_creation(std::string reason) { window_failure_ = std::move(reason); }

  // --- Backend
  std::shared_ptr<MainThread> main_thread() override { return queue_; }
  Result<void> create_window(const WindowConfig& window, const Image& icon, PageHost& host) override;
  void run_event_loop() override {}
  void eval(std::string_view script) override;
  void start_dragging() override { window_operations_.emplace_back("start_dragging"); }
  void minimize() override { window_operations_.emplace_back("minimize"); }
  void maximize() override { window_operations_.emplace_back("maximize"); }
  void toggle_maximize() override { window_operations_.emplace_back("toggle_maximize"); }
  void close() override { window_operations_.emplace_back("close"); }
  void open_file(OpenFileOptions options, std::move_only_function<void(std::optional<std::string>)> done) override;

 private:
  class Queue final : public MainThread {
   public:
    void dispatch(std::function<void()> work) override;
    std::optional<std::function<void()>> take();

   private:
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;  // guarded by mutex_
  };

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::thread::id main_thread_id_;
  PageHost* host_ = nullptr;
  WindowConfig window_;
  std::vector<std::string> scripts_;
  std::vector<std::string> window_operations_;
  int scripts_off_main_thread_ = 0;
  std::optional<OpenFileOptions> last_dialog_;
  std::optional<std::string> dialog_answer_;
  std::optional<std::string> window_failure_;
};

}  // namespace qv::shell
