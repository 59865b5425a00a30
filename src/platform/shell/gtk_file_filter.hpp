#pragma once
// The open-file dialog's filters in GTK's form.

#include <gtk/gtk.h>

#include "platform/shell/backend.hpp"
#include "platform/shell/gtk_handles.hpp"

namespace qv::shell {

// A filter named as `filter` that shows the files whose names end in "." and one of its
// extensions, ASCII letters matching in either case.
[[nodiscard]] GObjectRef<GtkFileFilter> make_gtk_file_filter(const FileFilter& filter);

}  // namespace qv::shell
