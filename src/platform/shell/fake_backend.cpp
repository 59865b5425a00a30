/*
 * Stands in for the page and the window in tests: create_window keeps the host that load_page,
 * post_message and request then forward to, and before it they do nothing. Work dispatched from
 * any thread waits in a mutex-guarded queue until run_pending drains it on the caller's thread,
 * including work queued by work that ran.
 */
#include "platform/shell/fake_backend.hpp"

#include "platform/value/text.hpp"

namespace qv::shell {

void FakeBackend::Queue::dispatch(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
}

// Pops one item under the lock without running it, so run_pending calls work with the lock
// released and that work may dispatch more.
std::optional<std::function<void()>> FakeBackend::Queue::take() {
  std::lock_guard lock(mutex_);
  if (work_.empty()) return std::nullopt;
  auto work = std::move(work_.front());
  work_.pop_front();
  return work;
}

// The constructing thread counts as the main thread; eval tallies calls from any other.
FakeBackend::FakeBackend() : main_thread_id_(std::this_thread::get_id()) {}

Result<void> FakeBackend::create_window(const WindowConfig& window, const Image&, PageHost& host) {
  if (window_failure_) return fail(*window_failure_);
  window_ = window;
  host_ = &host;
  // Creation loads the first document, so the host sees on_page_started as it would from the real
  // view.
  load_page();
  return {};
}

void FakeBackend::load_page() {
  if (host_ != nullptr) host_->on_page_started();
}

void FakeBackend::post_message(std::string message, std::string page_uri) {
  if (host_ != nullptr) host_->on_page_message(message, page_uri);
}

std::optional<ServedAsset> FakeBackend::request(std::string_view path) {
  if (host_ == nullptr) return std::nullopt;
  return host_->serve(path);
}

std::size_t FakeBackend::run_pending() {
  std::size_t ran = 0;
  while (auto work = queue_->take()) {
    (*work)();
    ++ran;
  }
  return ran;
}

void FakeBackend::eval(std::string_view script) {
  if (std::this_thread::get_id() != main_thread_id_) ++scripts_off_main_thread_;
  if (text::is_valid_utf8(script)) scripts_.emplace_back(script);
}

void FakeBackend::open_file(OpenFileOptions options, std::move_only_function<void(std::optional<std::string>)> done) {
  last_dialog_ = std::move(options);
  // The real dialog answers from the main loop, after the call that opened it.
  auto answer = std::make_shared<std::move_only_function<void(std::optional<std::string>)>>(std::move(done));
  // std::function needs a copyable closure, hence the shared_ptr around the move-only callback;
  // the answer is captured now, so a later answer_dialogs_with leaves this dialog unchanged.
  queue_->dispatch([answer, path = dialog_answer_] { (*answer)(path); });
}

}  // namespace qv::shell
