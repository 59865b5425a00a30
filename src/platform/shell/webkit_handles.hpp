#pragma once
// Owners of the WebKitGTK boxed values the GTK backend makes. WebKit's GObjects (the web
// context, the content manager) are held with GObjectRef from gtk_handles.hpp.

#include <webkit2/webkit2.h>

#include <memory>

namespace qv::shell {

struct WebKitUserScriptUnref {
  void operator()(WebKitUserScript* script) const noexcept { webkit_user_script_unref(script); }
};
using WebKitUserScriptRef = std::unique_ptr<WebKitUserScript, WebKitUserScriptUnref>;

struct WebKitApplicationInfoUnref {
  void operator()(WebKitApplicationInfo* info) const noexcept { webkit_application_info_unref(info); }
};
using WebKitApplicationInfoRef = std::unique_ptr<WebKitApplicationInfo, WebKitApplicationInfoUnref>;

}  // namespace qv::shell
