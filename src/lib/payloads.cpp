/*
 * Writes the progress event and the validation answer as JSON text by appending to one string. An
 * import's error list is kept both as texts and as ready-escaped array items, so each event only
 * copies them. emit_progress joins the two: it wraps the list's items in the progress layout and
 * sends the event.
 */
#include "lib/payloads.hpp"

#include "platform/value/json_write.hpp"

namespace qv {

namespace {

void append_u64(std::string& out, std::uint64_t value) { out += std::to_string(value); }

// The one layout of the progress payload; `error_items` is already JSON text.
std::string progress_json(double progress, std::string_view message, std::uint64_t current, std::uint64_t total,
                          std::string_view error_items) {
  std::string out;
  // The 96 bytes are an estimate for the fixed names and the numbers; escaping may still make the
  // string grow.
  out.reserve(96 + message.size() + error_items.size());
  out += "{\"progress\":";
  json::append_double(out, progress);
  out += ",\"message\":";
  json::append_string(out, message);
  out += ",\"current\":";
  append_u64(out, current);
  out += ",\"total\":";
  append_u64(out, total);
  out += ",\"errors\":[";
  out += error_items;
  out += "]}";
  return out;
}

// Separates items with commas and adds nothing for an empty list, so an empty list gives
// "errors":[].
void append_string_items(std::string& out, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    json::append_string(out, texts[i]);
  }
}

}  // namespace

std::string import_progress_to_json(const ImportProgress& record) {
  std::string items;
  append_string_items(items, record.errors);
  return progress_json(record.progress, record.message, record.current, record.total, items);
}

std::string validation_result_to_json(const ValidationResult& result) {
  std::string out = "{\"total_rows\":";
  append_u64(out, result.total_rows);
  out += ",\"errors\":[";
  append_string_items(out, result.errors);
  out += "]}";
  return out;
}

void ErrorList::push_back(std::string text) {
  // The comma goes before each text but the first, so the items never need trimming.
  if (!texts_.empty()) json_items_ += ',';
  json::append_string(json_items_, text);
  texts_.push_back(std::move(text));
}

void emit_progress(shell::AppHandle& app, double progress, std::string_view message, std::uint64_t current,
                   std::uint64_t total, const ErrorList& errors) {
  // Events are best effort: a page that misses one gets the whole list with the next.
  try {
    (void)app.emit(kImportProgressEvent, progress_json(progress, message, current, total, errors.json_items()));
  } catch (...) {
  }
}

}  // namespace qv
