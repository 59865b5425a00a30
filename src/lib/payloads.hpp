#pragma once
// The two payloads that go back to the page: the "import-progress" event and the answer of
// `validate_import`, written as compact JSON with their members in a fixed order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/command_request.hpp"

namespace qv {

inline constexpr std::string_view kImportProgressEvent = "import-progress";

struct ImportProgress {
  double progress = 0;
  std::string message;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::vector<std::string> errors;
};

struct ValidationResult {
  std::uint64_t total_rows = 0;
  std::vector<std::string> errors;
};

// {"progress":..,"message":..,"current":..,"total":..,"errors":[..]}; a non-finite
// progress is written as null.
[[nodiscard]] std::string import_progress_to_json(const ImportProgress& record);
// {"total_rows":..,"errors":[..]}
[[nodiscard]] std::string validation_result_to_json(const ValidationResult& result);

// The error list of an import run. Every event carries the whole list, so the list keeps
// its JSON array text as it grows: each text is escaped once, when it is added, and an
// event only copies the text made so far. Owned by one run; not shared between threads.
class ErrorList {
 public:
  void push_back(std::string text);

  [[nodiscard]] const std::vector<std::string>& texts() const { return texts_; }
  [[nodiscard]] std::size_t size() const { return texts_.size(); }
  [[nodiscard]] bool empty() const { return texts_.empty(); }
  // The escaped texts joined by commas, without the brackets.
  [[nodiscard]] std::string_view json_items() const { return json_items_; }

 private:
  std::vector<std::string> texts_;
  std::string json_items_;
};

// Sends one "import-progress" event with a copy of the message and of the whole list.
// A failure to deliver it is ignored.
void emit_progress(shell::AppHandle& app, double progress, std::string_view message, std::uint64_t current,
                   std::uint64_t total, const ErrorList& errors);

}  // namespace qv
