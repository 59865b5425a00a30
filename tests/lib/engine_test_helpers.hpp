#pragma once
// Helpers shared by the engine's integration tests: argument objects, CSV texts and a
// compact view of recorded progress events.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fake_odoo_server.hpp"
#include "recording_app.hpp"
#include "test_json.hpp"

namespace qv::test {

// One "import-progress" event, as the page would read it.
struct Progress {
  double progress = 0;  // NaN when the payload held null
  std::string message;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::vector<std::string> errors;

  bool operator==(const Progress& other) const {
    return progress == other.progress && message == other.message && current == other.current && total == other.total &&
           errors == other.errors;
  }
  friend std::ostream& operator<<(std::ostream& out, const Progress& p) {
    out << "{" << p.progress << ", \"" << p.message << "\", " << p.current << ", " << p.total << ", [";
    for (const auto& e : p.errors) out << "\"" << e << "\" ";
    return out << "]}";
  }
};

inline std::vector<Progress> progress_events(const RecordingApp& app) {
  std::vector<Progress> events;
  for (const auto& event : app.events()) {
    EXPECT_EQ(event.name, "import-progress");
    const Value& v = event.value;
    Progress p;
    p.progress = v["progress"].is_null() ? std::numeric_limits<double>::quiet_NaN() : v["progress"].get<double>();
    p.message = v["message"].get<std::string>();
    p.current = v["current"].get<std::uint64_t>();
    p.total = v["total"].get<std::uint64_t>();
    p.errors = v["errors"].get<std::vector<std::string>>();
    events.push_back(std::move(p));
  }
  return events;
}

// A CSV text of a header and `rows` records made by `cells(i)`.
template <class Cells>
std::string csv_text(const std::string& header, std::size_t rows, Cells cells) {
  std::string text = header + "\n";
  for (std::size_t i = 0; i < rows; ++i) text += cells(i) + "\n";
  return text;
}

// The arguments of start_import (without batchSize when it is negative) or validate_import.
inline Value import_args(const FakeOdooServer& server, const std::string& path, const Value& mapping,
                         std::int64_t batch_size = 1000, Value sheet = "CSV Data") {
  Value args{{"odooConfig", server.config_json()},
             {"filePath", path},
             {"sheetName", std::move(sheet)},
             {"model", "res.partner"},
             {"mapping", mapping}};
  if (batch_size >= 0) args["batchSize"] = static_cast<std::uint64_t>(batch_size);
  return args;
}

// The rows of a load call keyed by field name, so that tests do not depend on the order of
// the mapping.
inline std::vector<std::map<std::string, std::string>> rows_by_field(const LoadCall& call) {
  std::vector<std::map<std::string, std::string>> rows;
  for (const auto& row : call.rows) {
    EXPECT_EQ(row.size(), call.fields.size());
    std::map<std::string, std::string> keyed;
    for (std::size_t i = 0; i < row.size() && i < call.fields.size(); ++i) keyed[call.fields[i]] = row[i];
    rows.push_back(std::move(keyed));
  }
  return rows;
}

}  // namespace qv::test
