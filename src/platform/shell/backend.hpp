#pragma once
// What a window system does for the shell. One backend per platform (GTK + WebKitGTK here)
// and a fake one for tests; the shell's own logic (messages, permissions, answers, events)
// lives above this line and is the same for all of them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/shell/app_context.hpp"

namespace qv::shell {

// The way onto the thread that runs the window's event loop. Thread-safe, and independent of
// the window's lifetime, so answers and events may be posted from any worker at any time.
class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `work` on the main thread later, never inside this call. The closure is owned by
  // the main thread queue and destroyed there, whether or not it ran.
  virtual void dispatch(std::function<void()> work) = 0;
};

// An answer to one request of the page for a file of its own origin.
struct ServedAsset {
  std::string body;
  std::string content_type;
};

// What the backend calls back into the shell; main thread only.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // A message the page posted, and the address of the document that posted it.
  virtual void on_page_message(std::string_view text, std::string_view page_uri) = 0;
  // A new document replaced the page: its listeners and open calls are gone.
  virtual void on_page_started() = 0;
  // A request of the page's origin (path as requested, e.g. "/assets/x.js"); none: not found.
  [[nodiscard]] virtual std::optional<ServedAsset> serve(std::string_view request_path) = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenFileOptions {
  std::vector<FileFilter> filters;  // offered in this order
};

// Main-thread operations of the one window. Every function except main_thread() and the
// destructor is called on the main thread only.
class Backend {
 public:
  virtual ~Backend() = default;

  [[nodiscard]] virtual std::shared_ptr<MainThread> main_thread() = 0;

  // Creates the window and its web view and starts loading `window.url` of the page's own
  // origin, whose requests and messages go to `host`.
  [[nodiscard]] virtual Result<void> create_window(const WindowConfig& window, const Image& icon, PageHost& host) = 0;
  // Runs the event loop until the window is closed.
  virtual void run_event_loop() = 0;

  // Runs a script in the page; its result is not wanted.
  virtual void eval(std::string_view script) = 0;

  // Moves the window with the pointer, as long as the button that pressed is still down.
  virtual void start_dragging() = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;

  // Shows a native dialog for choosing one existing file; `done` gets the path as the file
  // system gives it (bytes, not always UTF-8), or none when the user cancelled. `done` runs on
  // the main thread, later.
  virtual void open_file(OpenFileOptions options, std::move_only_function<void(std::optional<std::string>)> done) = 0;
};

// The origin of the page's own content, as the backend serves it.
inline constexpr std::string_view kPageOrigin = "app://localhost";

// Whether an address belongs to the page's own origin: "app://localhost" itself (the
// scheme is not one that gives an empty path a "/") or "app://localhost/...", nothing else.
[[nodiscard]] constexpr bool is_page_origin(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view path = uri.substr(kPageOrigin.size());
  return path.empty() || path.starts_with('/');
}

// The script every document of the page gets before any of its own scripts run: it defines
// window.__qv_ipc, on which answers and events arrive.
[[nodiscard]] std::string_view bridge_script();

}  // namespace qv::shell
