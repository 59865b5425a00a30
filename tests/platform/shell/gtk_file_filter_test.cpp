// The open-file dialog's filters as GTK applies them: a file shows when its name ends in one
// of the filter's extensions, whatever the letter case, as the commands accept it.

#include <gtest/gtest.h>

#include "platform/shell/gtk_file_filter.hpp"

namespace qv::shell {
namespace {

bool shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info) != FALSE;
}

TEST(GtkFileFilter, ShowsTheExtensionsInAnyCase) {
  const auto filter = make_gtk_file_filter({"Data files", {"csv", "xlsx"}});
  EXPECT_STREQ(gtk_file_filter_get_name(filter.get()), "Data files");
  struct Case {
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {"rows.csv", true},   {"DATA.CSV", true}, {"Book.XLSX", true},  {"mixed.cSv", true},
      {"a.b.Xlsx", true},   {".csv", true},     {"notes.txt", false}, {"rows.csv.bak", false},
      {"rows.csvx", false}, {"rowscsv", false}, {"book.xls", false},  {"csv", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shows(filter.get(), c.name), c.shown) << c.name;
}

TEST(GtkFileFilter, AFilterWithoutExtensionsShowsNothing) {
  const auto filter = make_gtk_file_filter({"Nothing", {}});
  EXPECT_FALSE(shows(filter.get(), "rows.csv"));
}

}  // namespace
}  // namespace qv::shell
