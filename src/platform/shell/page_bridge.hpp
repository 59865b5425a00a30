#pragma once
// The shell's side of the page protocol: page messages in, answers and events out.
//
// A message is the JSON text {id, cmd, args}. Every message with a usable id (read before the
// text stops being JSON, if it does) is answered exactly once, with
// window.__qv_ipc.resolve(id, value) or window.__qv_ipc.reject(id, text), always on the main
// thread and only to the document that asked. Events go to the listeners
// the page registered with "plugin:event|listen"; events emitted before the page's first
// message are held back until then, and dropped if another document replaces it first.
//
// All members run on the main thread. The AppHandle and the Responders it creates may be used
// from any thread: they only post work to the main thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/backend.hpp"
#include "platform/shell/command_request.hpp"
#include "platform/shell/shell.hpp"

namespace qv::shell {

class PageBridge final : public PageHost, public std::enable_shared_from_this<PageBridge> {
 public:
  PageBridge(Context context, CommandHandler handler, std::vector<std::unique_ptr<Plugin>> plugins,
             std::shared_ptr<Backend> backend);

  void on_page_message(std::string_view text, std::string_view page_uri) override;
  void on_page_started() override;
  [[nodiscard]] std::optional<ServedAsset> serve(std::string_view request_path) override;

  [[nodiscard]] const Context& context() const { return context_; }
  [[nodiscard]] std::shared_ptr<AppHandle> app_handle();

  // One open call of the page. `claimed` turns true once, by whoever answers first.
  struct OpenCall {
    std::uint64_t id;
    std::uint64_t page;  // the document that asked
    std::string name;
    std::atomic<bool> claimed{false};
  };

  void deliver_answer(const OpenCall& call, const Responder::Answer& answer);
  void deliver_event(const std::string& name, const std::string& payload_json);

 private:
  struct Listener {
    std::string event;
    std::uint64_t handler;
  };

  void handle_message(Value message, std::string_view page_uri);
  void handle_shell_command(std::string_view name, Value args, Responder responder);
  [[nodiscard]] std::shared_ptr<OpenCall> open_call(std::uint64_t id) const;  // of the current document
  void answer_now(const std::shared_ptr<OpenCall>& call, Responder::Answer answer);
  Responder responder_for(const std::shared_ptr<OpenCall>& call);

  void run_in_page(std::string script);

  void listen(const Value& args, Responder responder);
  void unlisten(const Value& args, Responder responder);

  Context context_;
  CommandHandler handler_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<Backend> backend_;
  std::shared_ptr<MainThread> main_thread_;
  std::shared_ptr<AppHandle> app_handle_;

  std::uint64_t page_ = 0;   // counts documents; answers for an earlier one are dropped
  bool page_ready_ = false;  // the current document has sent its first message
  std::vector<std::pair<std::string, std::string>> held_events_;
  std::map<std::uint64_t, Listener> listeners_;  // by event id
  std::uint64_t last_event_id_ = 0;
};

}  // namespace qv::shell
