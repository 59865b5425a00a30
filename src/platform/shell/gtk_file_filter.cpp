#include "platform/shell/gtk_file_filter.hpp"

#include <string>

namespace qv::shell {
namespace {

// GTK's patterns match letters exactly, and a file named "DATA.CSV" is as much a CSV file
// to the commands as "data.csv". Each letter becomes a bracket of both cases: a plain pattern
// still, which a desktop portal's dialog understands as well.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      pattern += c;
      continue;
    }
    const char base = lower ? 'a' : 'A';
    pattern += '[';
    pattern += static_cast<char>(c - base + 'a');
    pattern += static_cast<char>(c - base + 'A');
    pattern += ']';
  }
  return pattern;
}

}  // namespace

GObjectRef<GtkFileFilter> make_gtk_file_filter(const FileFilter& filter) {
  GObjectRef<GtkFileFilter> gtk_filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
  gtk_file_filter_set_name(gtk_filter.get(), filter.name.c_str());
  for (const std::string& extension : filter.extensions) {
    gtk_file_filter_add_pattern(gtk_filter.get(), any_case_pattern(extension).c_str());
  }
  return gtk_filter;
}

}  // namespace qv::shell
