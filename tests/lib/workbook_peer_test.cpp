// Workbooks written by openpyxl, an XLSX implementation independent of ours, in both date
// systems and under many number formats, imported through the command-runner against the
// stand-in server: each value the server receives must be what openpyxl itself reads in
// that cell (tests/lib/workbook_peer.py), but for the cases where the two differ on purpose.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "engine_test_helpers.hpp"
#include "runner_pipe.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using test::json;

// Runs the peer script; its answer is {"workbooks": [{"path", "cases": {case: text}}]}.
Value openpyxl_texts(const test::TempDir& dir) {
  const std::string command =
      std::string("/usr/bin/python3 '") + QV_TEST_WORKBOOK_PEER + "' '" + dir.path().string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return json(text);
}

// Where our texts and openpyxl's reading of the same cell differ by design.
struct Difference {
  const char* workbook;
  const char* name;
  const char* ours;
  const char* openpyxl;
};
const Difference differences[] = {
    // Excel's 29 February 1900 never was; openpyxl counts it as the 28th again.
    {"dates-1900.xlsx", "serial 60 under a date format", "60", "1900-02-28"},
    // No date past the year 9999: we keep the serial, openpyxl makes the cell an error.
    {"dates-1900.xlsx", "serial past 9999 under a date format", "2958466", "#VALUE!"},
    // We round to the second before taking the date; openpyxl keeps milliseconds and cuts.
    {"dates-1900.xlsx", "serial a hair before midnight under a date format", "2024-01-02", "2024-01-01"},
    {"dates-1900.xlsx", "serial a hair before midnight under a date-time format", "2024-01-02 00:00:00",
     "2024-01-01 23:59:59"},
    // openpyxl reads any serial below 1 as a time of day, even under a date format.
    {"dates-1904.xlsx", "serial 0 under a date format", "1904-01-01", "time 00:00:00"},
};

const Difference* difference_of(const std::string& workbook, const std::string& name) {
  for (const auto& d : differences)
    if (workbook.ends_with(d.workbook) && name == d.name) return &d;
  return nullptr;
}

TEST(WorkbookPeer, ImportSendsWhatOpenpyxlReads) {
  test::TempDir dir;
  test::FakeOdooServer server;
  const Value peer = openpyxl_texts(dir);
  ASSERT_TRUE(peer.contains("workbooks")) << peer.dump();
  ASSERT_EQ(peer["workbooks"].size(), 2u);
  const Value mapping = json(R"({"case": {"odoo_field": "name"}, "value": {"odoo_field": "x"}})");

  std::size_t differences_seen = 0;
  for (const auto& workbook : peer["workbooks"]) {
    const std::string path = workbook["path"].get<std::string>();
    const std::size_t calls_before = server.load_calls().size();
    const auto output =
        test::run_runner(dir, "start_import", test::import_args(server, path, mapping, 1000, "Data").dump());
    EXPECT_EQ(output.exit_code, 0) << path;
    ASSERT_FALSE(output.lines.empty()) << path;
    EXPECT_EQ(output.lines.back(), "resolve null") << path;

    std::map<std::string, std::string> received;  // case name to the text the server got
    const auto calls = server.load_calls();
    for (std::size_t i = calls_before; i < calls.size(); ++i) {
      for (auto& row : test::rows_by_field(calls[i])) received[row["name"]] = row["x"];
    }
    const auto& cases = workbook["cases"];
    EXPECT_EQ(received.size(), cases.size()) << path;
    for (const auto& [name, openpyxl] : cases.items()) {
      const auto ours = received.find(name);
      ASSERT_NE(ours, received.end()) << path << ": " << name;
      if (const Difference* d = difference_of(path, name)) {
        ++differences_seen;
        EXPECT_EQ(ours->second, d->ours) << path << ": " << name;
        EXPECT_EQ(openpyxl.get<std::string>(), d->openpyxl) << path << ": " << name;
      } else {
        EXPECT_EQ(ours->second, openpyxl.get<std::string>()) << path << ": " << name;
      }
    }
  }
  EXPECT_EQ(differences_seen, std::size(differences));
}

}  // namespace
}  // namespace qv
