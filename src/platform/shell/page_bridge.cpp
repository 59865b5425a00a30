/*
 * Carries the page's calls into the application, and the answers and events back out as scripts
 * run in the web view. A parsed message gets an OpenCall stamped with the current document count
 * and passes the permission check. It then goes either to the shell's own "plugin:" commands or to
 * the application's handler, together with a Responder. Responders post their answer to the main
 * thread through a CallKeeper; the call's `claimed` flag lets only the first answer through, and
 * deliver_answer drops answers meant for a replaced document. on_page_started must run for each
 * new document so that the count, the listeners and the held events reset.
 */
#include "platform/shell/page_bridge.hpp"

#include <algorithm>
#include <optional>

#include "platform/shell/shell_arguments.hpp"
#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace qv::shell {
namespace {

// Placeholders are set only when the object is missing. The shell's resolve, reject and event
// scripts then always find functions to call, and running this again never overwrites handlers the
// page has installed.
constexpr std::string_view kBridgeScript = R"js((() => {
  // The page installs its own resolve, reject and event on this object before its first call.
  if (!window.__qv_ipc) window.__qv_ipc = { resolve() {}, reject() {}, event() {} };
})();)js";

// A quoted, escaped JSON string literal, so an event name can be embedded in a script.
std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Reads a message only as far as its top-level "id": the call a text that breaks off later
// still names. Keeps the last id read before the text stops being JSON.
class IdReader {
 public:
  // sax_parse stops at the first parse_error, and `id_` keeps whatever was read up to there. For
  // example, "{\"id\":7,\"cmd\":" still yields 7, while "{\"id\":0}", "{\"id\":-3}" or an id only
  // inside a nested object yields none.
  [[nodiscard]] static std::optional<std::uint64_t> read(std::string_view text) {
    IdReader reader;
    Value::sax_parse(text.begin(), text.end(), &reader);
    return reader.id_;
  }

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Value::number_integer_t) { return value(); }
  bool number_unsigned(Value::number_unsigned_t number) {
    // depth_ is 1 inside the top-level object. A zero id clears one read earlier, just as
    // handle_message refuses an id of 0. A later top-level "id" overwrites an earlier one.
    if (depth_ == 1 && at_id_) id_ = number == 0 ? std::nullopt : std::optional(number);
    return value();
  }
  bool number_float(Value::number_float_t, const Value::string_t&) { return value(); }
  bool string(Value::string_t&) { return value(); }
  bool binary(Value::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Value::string_t& name) {
    at_id_ = depth_ == 1 && name == "id";
    return true;
  }
  // Returning false ends the parse; the id read so far stands.
  bool parse_error(std::size_t, const std::string&, const Value::exception&) { return false; }

 private:
  bool value() {
    at_id_ = false;
    return true;
  }
  // Clearing at_id_ first means an object or array given as the "id" never counts as one.
  bool open() {
    value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool at_id_ = false;  // the value that comes next is the message's "id"
  std::optional<std::uint64_t> id_;
};

// Holds an open call on behalf of its Responder: the first answer claims the call and is sent
// to the main thread; a Responder dropped without answering still settles the call there.
class CallKeeper {
 public:
  CallKeeper(std::weak_ptr<PageBridge> bridge, std::shared_ptr<MainThread> main_thread,
             std::shared_ptr<PageBridge::OpenCall> call)
      : bridge_(std::move(bridge)), main_thread_(std::move(main_thread)), call_(std::move(call)) {}
  CallKeeper(const CallKeeper&) = delete;
  CallKeeper& operator=(const CallKeeper&) = delete;

  // Nothing is posted if an answer already claimed the call.
  ~CallKeeper() {
    if (call_->claimed.load()) return;
    // Posted rather than answered here: the keeper also dies when the application's handler
    // declines a request, and the shell's own "not found" answer, given on the main thread
    // right after the handler returns, must come first.
    main_thread_->dispatch([bridge = bridge_, call = call_] {
      // This claim runs on the main thread, so a synchronous answer_now given there first wins.
      if (call->claimed.exchange(true)) return;
      if (auto alive = bridge.lock()) {
        alive->deliver_answer(*call, {false, "Command " + call->name + " ended without an answer"});
      }
    });
  }

  void answer(Responder::Answer answer) {
    // The claim is made on the answering thread, so a second answer is dropped at once instead of
    // being posted.
    if (call_->claimed.exchange(true)) return;
    main_thread_->dispatch([bridge = bridge_, call = call_, answer = std::move(answer)] {
      if (auto alive = bridge.lock()) alive->deliver_answer(*call, answer);
    });
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  std::shared_ptr<MainThread> main_thread_;
  std::shared_ptr<PageBridge::OpenCall> call_;
};

class BridgeAppHandle final : public AppHandle {
 public:
  BridgeAppHandle(std::weak_ptr<PageBridge> bridge, std::shared_ptr<MainThread> main_thread)
      : bridge_(std::move(bridge)), main_thread_(std::move(main_thread)) {}

  // Returns false only once the bridge is already gone. A bridge destroyed after this point leaves
  // the posted event to be dropped by the failed lock.
  bool emit(std::string_view name, std::string payload_json) override {
    if (bridge_.expired()) return false;
    main_thread_->dispatch([bridge = bridge_, name = std::string(name), payload = std::move(payload_json)] {
      if (auto alive = bridge.lock()) alive->deliver_event(name, payload);
    });
    return true;
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  std::shared_ptr<MainThread> main_thread_;
};

}  // namespace

std::string_view bridge_script() { return kBridgeScript; }

// main_thread_ is read from backend_, which must be initialized first; the header declares
// backend_ before main_thread_.
PageBridge::PageBridge(Context context, CommandHandler handler, std::vector<std::unique_ptr<Plugin>> plugins,
                       std::shared_ptr<Backend> backend)
    : context_(std::move(context)),
      handler_(handler),
      plugins_(std::move(plugins)),
      backend_(std::move(backend)),
      main_thread_(backend_->main_thread()) {}

// Created once and reused. weak_from_this is empty unless the bridge is owned by a shared_ptr, and
// in that case every emit returns false.
std::shared_ptr<AppHandle> PageBridge::app_handle() {
  if (!app_handle_) app_handle_ = std::make_shared<BridgeAppHandle>(weak_from_this(), main_thread_);
  return app_handle_;
}

std::optional<ServedAsset> PageBridge::serve(std::string_view request_path) {
  const std::string key = asset_key(request_path);
  auto body = context_.assets.get(key);
  if (!body) return std::nullopt;
  return ServedAsset{std::move(*body), std::string(content_type(key))};
}

// Raising page_ makes deliver_answer drop every answer to a call of the old document.
// last_event_id_ is not reset, so event ids are never reused across documents.
void PageBridge::on_page_started() {
  ++page_;
  page_ready_ = false;
  listeners_.clear();
  // Held for the document that just went away, which never asked for them.
  held_events_.clear();
}

void PageBridge::on_page_message(std::string_view text, std::string_view page_uri) {
  // The document counts as ready once it has sent any message, even one that is not JSON.
  const bool first = !page_ready_;
  page_ready_ = true;
  if (auto message = parse_json(text)) {
    handle_message(std::move(*message), page_uri);
  } else if (const auto id = IdReader::read(text)) {
    // The text is not JSON but still names a call, so that call is rejected rather than left
    // pending.
    answer_now(open_call(*id), {false, "invalid message: the text is not JSON"});
  }
  if (first) {
    // Held events are flushed after the first message is handled. A listener that this very
    // message registered through "plugin:event|listen" therefore receives them.
    for (auto& [name, payload] : std::exchange(held_events_, {})) deliver_event(name, payload);
  }
}

void PageBridge::handle_message(Value message, std::string_view page_uri) {
  // Without a usable id there is no promise to settle.
  if (!message.is_object()) return;
  const auto id = message.find("id");
  // Messages without an unsigned, nonzero id are dropped silently.
  if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) return;

  auto call = open_call(id->get<std::uint64_t>());
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    answer_now(call, {false, "invalid message: `cmd` must be a command name"});
    return;
  }
  call->name = cmd->get<std::string>();
  // Moved, never copied: a copy recurses once per level of nesting, and the page decides how
  // deep its arguments go. Freeing them does not recurse.
  Value args = Value::object();
  // Missing args default to an empty object.
  if (const auto args_entry = message.find("args"); args_entry != message.end()) args = std::move(*args_entry);

  // There is a single window. The first configured window's label stands for both labels of the
  // caller, so config.windows must not be empty.
  const std::string& label = context_.config.windows.front().label;
  // The page URI decides whether the permission check sees a local or a remote caller.
  const Caller caller{label, label, is_page_origin(page_uri) ? ExecutionContext::local : ExecutionContext::remote};
  if (auto allowed = context_.permissions.check(call->name, caller); !allowed) {
    answer_now(call, {false, allowed.error().message});
    return;
  }

  // handle_shell_command takes such names apart after the "plugin:" prefix.
  if (is_plugin_command(call->name)) {
    handle_shell_command(call->name, std::move(args), responder_for(call));
    return;
  }
  CommandRequest request{call->name, std::move(args), label, label, app_handle(), responder_for(call)};
  // If the handler declines, answer_now claims the call right here. The CallKeeper's posted
  // fallback then finds it already claimed.
  if (!handler_(std::move(request))) answer_now(call, {false, command_not_found_text(call->name)});
}

// "plugin:window|minimize" splits into group "window" and command "minimize". Without a "|", the
// command is empty and no window or event command matches.
void PageBridge::handle_shell_command(std::string_view name, Value args, Responder responder) {
  const std::string_view key = name.substr(std::string_view("plugin:").size());
  const std::size_t bar = key.find('|');
  const std::string_view group = key.substr(0, bar);
  const std::string_view command = bar == std::string_view::npos ? std::string_view{} : key.substr(bar + 1);

  if (group == "window") {
    using Operation = void (Backend::*)();
    static constexpr std::pair<std::string_view, Operation> kOperations[] = {
        {"start_dragging", &Backend::start_dragging},
        {"minimize", &Backend::minimize},
        {"maximize", &Backend::maximize},
        {"toggle_maximize", &Backend::toggle_maximize},
        {"close", &Backend::close},
    };
    for (const auto& [operation_name, operation] : kOperations) {
      if (command != operation_name) continue;
      auto label = string_argument(args, "label", command);
      if (!label) return responder.reject(label.error().message);
      // Only the one window the shell has can be targeted.
      if (*label != context_.config.windows.front().label) return responder.reject("window not found");
      (backend_.get()->*operation)();
      return responder.resolve("null");
    }
  } else if (group == "event") {
    if (command == "listen") return listen(args, std::move(responder));
    if (command == "unlisten") return unlisten(args, std::move(responder));
  } else {
    // Plugins are tried in order. One that declines hands args and responder back through its
    // PluginCall, so a later plugin of the same name can still take the call.
    for (const auto& plugin : plugins_) {
      if (plugin->name() != group) continue;
      PluginCall call{std::string(command), std::move(args), std::move(responder), *backend_};
      if (plugin->handle(call)) return;
      args = std::move(call.args);
      responder = std::move(call.responder);
    }
  }
  // Also reached for unknown window and event commands.
  responder.reject("Command " + std::string(name) + " is not implemented by this shell");
}

void PageBridge::listen(const Value& args, Responder responder) {
  auto event = string_argument(args, "event", "listen");
  if (!event) return responder.reject(event.error().message);
  auto handler = u64_argument(args, "handler", "listen");
  if (!handler) return responder.reject(handler.error().message);
  // Event ids start at 1 and only increase.
  const std::uint64_t event_id = ++last_event_id_;
  // `handler` is the page's own callback number, passed back as the first argument of
  // window.__qv_ipc.event.
  listeners_.emplace(event_id, Listener{std::move(*event), *handler});
  responder.resolve(std::to_string(event_id));
}

void PageBridge::unlisten(const Value& args, Responder responder) {
  auto event = string_argument(args, "event", "unlisten");
  if (!event) return responder.reject(event.error().message);
  auto event_id = u64_argument(args, "eventId", "unlisten");
  if (!event_id) return responder.reject(event_id.error().message);
  // A listener is removed only when both the id and the event name match. An unknown id still
  // resolves null.
  if (auto listener = listeners_.find(*event_id); listener != listeners_.end() && listener->second.event == *event) {
    listeners_.erase(listener);
  }
  responder.resolve("null");
}

// The call is stamped with the current document.
std::shared_ptr<PageBridge::OpenCall> PageBridge::open_call(std::uint64_t id) const {
  auto call = std::make_shared<OpenCall>();
  call->id = id;
  call->page = page_;
  return call;
}

// Every copy of the Responder shares one keeper. The keeper's fallback runs when the last copy is
// destroyed.
Responder PageBridge::responder_for(const std::shared_ptr<OpenCall>& call) {
  auto keeper = std::make_shared<CallKeeper>(weak_from_this(), main_thread_, call);
  return Responder([keeper](Responder::Answer answer) { keeper->answer(std::move(answer)); });
}

// For answers given synchronously on the main thread. The claim keeps a keeper from answering the
// same call again.
void PageBridge::answer_now(const std::shared_ptr<OpenCall>& call, Responder::Answer answer) {
  if (call->claimed.exchange(true)) return;
  deliver_answer(*call, answer);
}

void PageBridge::deliver_answer(const OpenCall& call, const Responder::Answer& answer) {
  // A call opened under document 3 and answered after navigation to document 4 is dropped here.
  if (call.page != page_) return;  // that document is gone; its promise with it
  // A resolve body is already JSON and is inserted raw, with empty meaning null, as in
  // resolve(7,{"a":1}). A reject body is plain text, escaped into a JSON string, as in
  // reject(7,"window not found").
  std::string script = answer.resolved ? "window.__qv_ipc.resolve(" : "window.__qv_ipc.reject(";
  script += std::to_string(call.id);
  script += ',';
  if (answer.resolved) {
    script += answer.body.empty() ? "null" : answer.body;
  } else {
    json::append_string(script, answer.body);
  }
  script += ')';
  run_in_page(std::move(script));
}

void PageBridge::run_in_page(std::string script) {
  // The web view drops a script that is not UTF-8 without a word, and the call it answers
  // would never settle. Bytes that are not UTF-8 can only stand inside the JSON texts, so
  // replacing them keeps the script whole.
  if (!text::is_valid_utf8(script)) script = text::replace_invalid_utf8(script);
  backend_->eval(script);
}

void PageBridge::deliver_event(const std::string& name, const std::string& payload_json) {
  // Before the document's first message, events are queued in order.
  if (!page_ready_) {
    held_events_.emplace_back(name, payload_json);
    return;
  }
  // Each listener of that event gets a script of its own, for example
  // event(12,{"event":"tick","id":3,"payload":null}).
  for (const auto& [event_id, listener] : listeners_) {
    if (listener.event != name) continue;
    std::string script = "window.__qv_ipc.event(" + std::to_string(listener.handler) +
                         ",{\"event\":" + json_text(name) + ",\"id\":" + std::to_string(event_id) +
                         ",\"payload\":" + (payload_json.empty() ? std::string("null") : payload_json) + "})";
    run_in_page(std::move(script));
  }
}

}  // namespace qv::shell
