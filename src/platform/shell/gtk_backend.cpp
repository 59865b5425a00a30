#include "platform/shell/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/shell/gtk_file_filter.hpp"
#include "platform/shell/gtk_handles.hpp"
#include "platform/shell/webkit_handles.hpp"

#ifndef QV_SHELL_AUTOMATION
#define QV_SHELL_AUTOMATION 0
#endif

namespace qv::shell {
namespace {

constexpr char kScheme[] = "app";  // the scheme of kPageOrigin

constexpr char kPageStoppedText[] =
    "The page stopped working and cannot be shown again.\nClose this window and start Quorvane again.";

// GLib's default main context is the window's loop; g_idle_add_full may be called from any
// thread and frees the closure through its destroy notify whether or not it ran.
class GlibMainThread final : public MainThread {
 public:
  void dispatch(std::function<void()> work) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

GdkModifierType button_mask(guint button) {
  switch (button) {
    case 1: return GDK_BUTTON1_MASK;
    case 2: return GDK_BUTTON2_MASK;
    case 3: return GDK_BUTTON3_MASK;
    case 4: return GDK_BUTTON4_MASK;
    default: return GDK_BUTTON5_MASK;
  }
}

class GtkBackend final : public Backend {
 public:
  GtkBackend() = default;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  ~GtkBackend() override {
    if (window_ != nullptr) {
      g_signal_handlers_disconnect_by_data(window_, this);
      g_signal_handlers_disconnect_by_data(view_, this);
      gtk_widget_destroy(window_);
    }
    if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    if (web_context_) g_signal_handlers_disconnect_by_data(web_context_.get(), this);
  }

  std::shared_ptr<MainThread> main_thread() override { return main_thread_; }

  Result<void> create_window(const WindowConfig& window, const Image& icon, PageHost& host) override {
    // Without arguments GTK learns no program name; the window's class (and so the
    // desktop file's StartupWMClass) and the web view's data folders are named after it.
    if (g_get_prgname() == nullptr) g_set_prgname(program_invocation_short_name);
    if (!gtk_init_check(nullptr, nullptr)) {
      return fail("cannot open the display: set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland)");
    }
    host_ = &host;

    web_context_.reset(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, &GtkBackend::on_request, this, nullptr);
    // The page's own origin is a secure context, as a local origin is to any browser: the
    // clipboard interface the page copies its messages with exists only in one.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context_.get()),
                                                          kScheme);
#if QV_SHELL_AUTOMATION
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&GtkBackend::on_automation_started), this);
#endif

    content_manager_.reset(webkit_user_content_manager_new());
    const std::string script(bridge_script());
    const WebKitUserScriptRef user_script(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                                 nullptr));
    webkit_user_content_manager_add_script(content_manager_.get(), user_script.get());
    g_signal_connect(content_manager_.get(), "script-message-received::ipc", G_CALLBACK(&GtkBackend::on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler(content_manager_.get(), "ipc")) {
      return fail("the page's message handler could not be registered");
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window_);
    gtk_window_set_title(gtk_window, window.title.c_str());
    gtk_window_set_default_size(gtk_window, window.width, window.height);
    gtk_window_set_resizable(gtk_window, window.resizable);
    gtk_window_set_decorated(gtk_window, window.decorations);
    gtk_window_set_deletable(gtk_window, window.closable);
    gtk_window_set_skip_taskbar_hint(gtk_window, window.skip_taskbar);
    gtk_window_set_keep_above(gtk_window, window.always_on_top);
    gtk_window_set_keep_below(gtk_window, window.always_on_bottom);
    gtk_window_set_focus_on_map(gtk_window, window.focus);
    if (!icon.rgba.empty()) set_icon(icon);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);

    // WebKitGTK itself binds no zoom shortcuts, so keyboard zoom stays off without more work.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_manager_.get(), "is-controlled-by-automation",
                                         QV_SHELL_AUTOMATION ? TRUE : FALSE, nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkBackend::on_button_press), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkBackend::on_web_process_terminated), this);
    // A box rather than the view alone, so that a notice can take the view's place.
    content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(content_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), content_);

    const std::string start = std::string(kPageOrigin) + "/" + window.url;
    webkit_web_view_load_uri(view_, start.c_str());

    if (window.maximized) gtk_window_maximize(gtk_window);
    if (window.fullscreen) gtk_window_fullscreen(gtk_window);
    if (window.visible) {
      gtk_widget_show_all(window_);
      if (window.focus) gtk_window_present(gtk_window);
    }
    return {};
  }

  void run_event_loop() override {
    if (window_ != nullptr) gtk_main();
  }

  void eval(std::string_view script) override {
    if (view_ == nullptr || page_stopped_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void start_dragging() override {
    if (window_ == nullptr) return;
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
    if (gdk_window == nullptr || pointer == nullptr) return;
    const guint button = last_press_.button != 0 ? last_press_.button : 1;

    // The page asks only after its press event went through the web process; the user may
    // have let go by then, and a move started without a held button would stick to the pointer.
    GdkModifierType state{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &state);
    if ((state & button_mask(button)) == 0) return;

    gint root_x = 0;
    gint root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(button), root_x, root_y, last_press_.time);
    release_button_in_view(pointer, button, root_x, root_y);
  }

  void minimize() override {
    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
  }
  void maximize() override {
    if (window_ != nullptr) gtk_window_maximize(GTK_WINDOW(window_));
  }
  void toggle_maximize() override {
    if (window_ == nullptr) return;
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  void close() override {
    if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
  }

  void open_file(OpenFileOptions options, std::move_only_function<void(std::optional<std::string>)> done) override {
#if QV_SHELL_AUTOMATION
    // End-to-end tests cannot reach a native dialog through WebDriver; they name the file the
    // dialog would give (empty: the user cancels).
    if (const char* chosen = std::getenv("QV_AUTOMATION_OPEN_FILE")) {
      auto answer = std::make_shared<decltype(done)>(std::move(done));
      std::optional<std::string> path;
      if (*chosen != '\0') path = chosen;
      main_thread_->dispatch([answer, path] { (*answer)(path); });
      return;
    }
#endif
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Open File", window_ != nullptr ? GTK_WINDOW(window_) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    for (const FileFilter& filter : options.filters) {
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), make_gtk_file_filter(filter).get());
    }
    auto* pending = new std::move_only_function<void(std::optional<std::string>)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkBackend::on_dialog_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

 private:
  struct Press {
    guint button = 0;
    guint32 time = GDK_CURRENT_TIME;
    gdouble x = 0;  // in the view
    gdouble y = 0;
  };

  void set_icon(const Image& icon) {
    GBytesRef bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    GObjectRef<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
  }

  // The window manager takes the pointer for the move, so the web view never sees the
  // button go up and would ignore the next press as part of a press already under way.
  void release_button_in_view(GdkDevice* pointer, guint button, gint root_x, gint root_y) {
    GdkWindow* view_window = gtk_widget_get_window(GTK_WIDGET(view_));
    if (view_window == nullptr) return;
    GdkEventPtr release(gdk_event_new(GDK_BUTTON_RELEASE));
    GdkEventButton& event = release->button;
    event.window = GDK_WINDOW(g_object_ref(view_window));  // the event owns one reference
    event.send_event = TRUE;
    event.time = last_press_.time;
    event.x = last_press_.x;
    event.y = last_press_.y;
    event.x_root = root_x;
    event.y_root = root_y;
    event.state = button_mask(button);
    event.button = button;
    gdk_event_set_device(release.get(), pointer);
    gtk_widget_event(GTK_WIDGET(view_), release.get());
  }

  static void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> asset;
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (is_page_origin(uri) && self->host_ != nullptr) asset = self->host_->serve(path != nullptr ? path : "");
    if (!asset) {
      GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file at %s", uri.data()));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    auto* body = new std::string(std::move(asset->body));
    GBytesRef bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body));
    GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
    // The content type above decides how the web view treats the body; the page's own fetches
    // read it from the headers, of which the response has none unless given some.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", asset->content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (self->host_ == nullptr || !jsc_value_is_string(value)) return;
    GText text(jsc_value_to_string(value));
#if QV_SHELL_AUTOMATION
    if (!self->page_spoke_) note_page_ready();
    self->page_spoke_ = true;
#endif
    const char* page_uri = webkit_web_view_get_uri(self->view_);
    self->host_->on_page_message(text.get(), page_uri != nullptr ? page_uri : "");
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only the page's own documents: a link elsewhere, or a file dropped on the window
        // (which the web view would open as a document), leaves the page as it is.
        if (uri == nullptr || !is_page_origin(uri)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);  // one window
        return TRUE;
      default: return FALSE;
    }
  }

  // Without its web process the view is dead: it keeps its last picture or turns grey, answers
  // nothing, and the page's own title bar, the one way to move or close this frameless window,
  // goes with it. A plain notice with a button takes its place, and the system's frame comes
  // back.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->window_ == nullptr || self->page_stopped_) return;
    self->page_stopped_ = true;
    gtk_widget_hide(GTK_WIDGET(self->view_));

    GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(notice, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(notice, 24);
    gtk_widget_set_margin_end(notice, 24);
    GtkWidget* text = gtk_label_new(kPageStoppedText);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
    GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
    gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_window_close), self->window_);
    gtk_box_pack_start(GTK_BOX(notice), text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(notice), close, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(self->content_), notice, TRUE, TRUE, 0);
    gtk_widget_show_all(notice);
    gtk_widget_grab_focus(close);
    gtk_window_set_decorated(GTK_WINDOW(self->window_), TRUE);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && self->host_ != nullptr) self->host_->on_page_started();
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (event->type == GDK_BUTTON_PRESS) self->last_press_ = Press{event->button, event->time, event->x, event->y};
    return FALSE;  // the page gets the press as usual
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    self->window_ = nullptr;
    self->content_ = nullptr;
    self->view_ = nullptr;
    gtk_main_quit();
  }

  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<std::move_only_function<void(std::optional<std::string>)>> done(
        static_cast<std::move_only_function<void(std::optional<std::string>)>*>(data));
    std::optional<std::string> path;
    {
      const GObjectRef<GtkNativeDialog> owned(dialog);  // the reference open_file made
      if (response == GTK_RESPONSE_ACCEPT) {
        GText chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (chosen) path = chosen.get();
      }
    }
    (*done)(std::move(path));
  }

#if QV_SHELL_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const WebKitApplicationInfoRef info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "Quorvane");
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_create_web_view), data);
  }

  // End-to-end timing: the moment the page first spoke, as nanoseconds of the system clock.
  static void note_page_ready() {
    const char* path = std::getenv("QV_AUTOMATION_READY_FILE");
    if (path == nullptr) return;
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    if (std::FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%lld\n", static_cast<long long>(now.count()));
      std::fclose(file);
    }
  }

  // The session drives the one view there is; it was made controllable at creation.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkBackend*>(data)->view_;
  }
#endif

  std::shared_ptr<GlibMainThread> main_thread_ = std::make_shared<GlibMainThread>();
  PageHost* host_ = nullptr;
  GObjectRef<WebKitWebContext> web_context_;
  GObjectRef<WebKitUserContentManager> content_manager_;
  GtkWidget* window_ = nullptr;    // owned by GTK's list of toplevels until destroyed
  GtkWidget* content_ = nullptr;   // owned by window_
  WebKitWebView* view_ = nullptr;  // owned by content_
  bool page_stopped_ = false;      // the web process ended; the view shows nothing any more
  Press last_press_;
#if QV_SHELL_AUTOMATION
  bool page_spoke_ = false;
#endif
};

}  // namespace

std::shared_ptr<Backend> make_platform_backend() { return std::make_shared<GtkBackend>(); }

}  // namespace qv::shell
