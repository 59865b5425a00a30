#pragma once
// Owners of the GLib, GObject and GDK handles the GTK backend holds. No raw unref or free of
// these types outside this header; WebKit's own boxed values are in webkit_handles.hpp.

#include <gdk/gdk.h>
#include <glib-object.h>

#include <memory>

namespace qv::shell {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
// A strong reference to a GObject of type T.
template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
using GBytesRef = std::unique_ptr<GBytes, GBytesUnref>;

struct GdkEventDeleter {
  void operator()(GdkEvent* event) const noexcept { gdk_event_free(event); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventDeleter>;

}  // namespace qv::shell
