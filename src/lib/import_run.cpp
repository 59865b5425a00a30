#include "lib/import_run.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <utility>
#include <vector>

#include "lib/file_sources.hpp"
#include "lib/lookup_cache.hpp"
#include "lib/payloads.hpp"
#include "odoo/odoo_calls.hpp"
#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace qv {

namespace {

// How one value of every row is made: from which cell, and through which lookup table.
struct ValueSource {
  const std::string* header;
  bool has_lookup;
  const LookupTable* table;             // null with a lookup: no table, every value empty
  std::optional<std::size_t> position;  // CSV only: the leftmost header equal to `header`
};

// A workbook member as the text sent to the server.
std::string workbook_value_text(const Value& row, const std::string& header) { return row_member_text(row, header); }

// One run of `start_import`. Lives on the run's own task and is touched by nothing else:
// batch tasks get shares of the client, the model and the field list, and their results
// come back only through their handles.
class ImportRun {
 public:
  ImportRun(shell::AppHandle& app, BatchTaskBody batch_task, std::uint64_t batch_size)
      : app_(app), batch_task_(std::move(batch_task)), batch_size_(batch_size) {}

  Result<void> run(odoo::OdooConfig config, const std::string& file_path, const std::optional<std::string>& sheet,
                   std::string model, const Mapping& mapping);

 private:
  // A started batch and the file rows it holds.
  struct StartedBatch {
    runtime::JoinHandle<BatchOutcome> handle;
    std::uint64_t first_row = 0;  // file row of its first row: the header is row 1
    std::uint64_t row_count = 0;
  };

  Result<void> fill_cache(const Mapping& mapping);
  void prepare_sources(const std::vector<ActiveMapping>& active);
  Result<std::uint64_t> count_rows(const std::string& file_path, const std::optional<std::string>& sheet) const;
  Result<void> send_csv_rows(const std::string& file_path);
  Result<void> send_workbook_rows(const std::string& file_path, const std::optional<std::string>& sheet);

  void add_value(const ValueSource& source, std::string_view text);
  void row_added();
  [[nodiscard]] BatchRows new_batch() const;
  void start_batch(BatchRows rows);
  void sweep();
  void final_drain();
  void apply(StartedBatch& batch, bool in_sweep);

  void emit(double progress, std::string_view message, std::uint64_t current = 0, std::uint64_t total = 0) {
    emit_progress(app_, progress, message, current, total, errors_);
  }
  [[nodiscard]] double progress() const {
    return static_cast<double>(processed_) / static_cast<double>(total_) * 0.8 + 0.2;
  }

  shell::AppHandle& app_;
  BatchTaskBody batch_task_;
  const std::uint64_t batch_size_;

  std::shared_ptr<const odoo::OdooClient> client_;
  std::int64_t uid_ = 0;
  std::shared_ptr<const std::string> model_;
  std::shared_ptr<const std::vector<std::string>> fields_;
  LookupCache cache_;
  std::vector<ActiveMapping> active_;
  std::vector<ValueSource> sources_;

  std::uint64_t total_ = 0;
  std::uint64_t rows_read_ = 0;
  std::uint64_t processed_ = 0;
  std::uint64_t failed_rows_ = 0;  // rows of the batches that were not (or may not be) stored
  ErrorList errors_;
  std::shared_ptr<runtime::Semaphore> permits_ = runtime::make_semaphore(MAX_PARALLEL_BATCHES);
  std::uint64_t rows_started_ = 0;  // rows handed to batch tasks so far
  std::deque<StartedBatch> handles_;  // started and not yet applied, oldest first
  BatchRows batch_;
  std::size_t text_bytes_per_row_ = 0;  // of the last full batch: the room to reserve for text
  bool sweeps_ = false;  // CSV only: results are applied between batches
};

Result<void> ImportRun::run(odoo::OdooConfig config, const std::string& file_path,
                            const std::optional<std::string>& sheet, std::string model, const Mapping& mapping) {
  client_ = odoo::make_client(std::move(config));
  auto uid = odoo::xmlrpc_authenticate(*client_);
  if (!uid) return fail(uid.error().message);
  uid_ = *uid;
  emit(0.05, "Authenticated. Preparing...");

  if (auto cached = fill_cache(mapping); !cached) return cached;

  active_ = active_mappings(mapping);
  fields_ = std::make_shared<const std::vector<std::string>>(field_list(active_));
  model_ = std::make_shared<const std::string>(std::move(model));
  prepare_sources(active_);

  auto total = count_rows(file_path, sheet);
  if (!total) return fail(total.error().message);
  total_ = *total;
  emit(0.2, "Found " + std::to_string(total_) + " records. Starting streaming import...", 0, total_);

  sweeps_ = is_csv_path(file_path);
  auto sent = sweeps_ ? send_csv_rows(file_path) : send_workbook_rows(file_path, sheet);
  if (!sent) return sent;

  final_drain();
  // Warnings of stored rows are listed but do not make the run a failure; a batch that was
  // not stored does, and the summary says how many rows that left out.
  const std::string summary =
      failed_rows_ == 0 ? "✅ Import Complete! " + std::to_string(total_) + " records imported successfully."
                        : "⚠️ Import finished with " + std::to_string(errors_.size()) + " errors out of " +
                              std::to_string(total_) + " records. " + std::to_string(failed_rows_) +
                              " records were not imported.";
  emit(1.0, summary, total_, total_);
  return {};
}

Result<void> ImportRun::fill_cache(const Mapping& mapping) {
  for (const auto& [header, entry] : mapping) {
    if (!entry.lookup) continue;
    emit(0.1, "Caching lookup: " + header + "...");
    auto table = load_lookup_table(*client_, uid_, *entry.lookup);
    if (!table) return fail("Lookup failed for " + entry.lookup->model + ": " + table.error().message);
    emit(0.15, "Cached " + std::to_string(table->size()) + " entries for " + header);
    cache_.insert_or_assign(header, std::move(*table));
  }
  return {};
}

void ImportRun::prepare_sources(const std::vector<ActiveMapping>& active) {
  sources_.clear();
  for (const auto& entry : active) {
    ValueSource source{&entry.header, entry.mapping.lookup.has_value(), nullptr, std::nullopt};
    if (source.has_lookup) {
      const auto table = cache_.find(entry.header);
      if (table != cache_.end()) source.table = &table->second;
    }
    sources_.push_back(source);
  }
}

Result<std::uint64_t> ImportRun::count_rows(const std::string& file_path,
                                            const std::optional<std::string>& sheet) const {
  if (!is_csv_path(file_path)) return count_sheet_rows(file_path, sheet);
  auto reader = open_csv_reader(file_path);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return reader->count_remaining();
}

void ImportRun::add_value(const ValueSource& source, std::string_view text) {
  if (!source.has_lookup) {
    batch_.add_cell(text);
    return;
  }
  // No table, or no such key: the empty text, and no message. The cell is trimmed as the
  // validation trims it, so a value it found is found here too.
  if (source.table != nullptr) {
    const auto match = source.table->find(text::trim_white_space(text));
    if (match != source.table->end()) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, match->second).ptr;
      batch_.add_cell(std::string_view(digits, static_cast<std::size_t>(end - digits)));
      return;
    }
  }
  batch_.add_cell({});
}

BatchRows ImportRun::new_batch() const {
  // Room for a whole batch, but never for more rows than the file can still give: a batch
  // size far beyond the file must not reserve memory for rows that will never come.
  const std::uint64_t remaining = total_ > rows_read_ ? total_ - rows_read_ : 0;
  const auto rows = static_cast<std::size_t>(std::min(batch_size_, remaining));
  BatchRows batch;
  batch.reserve(rows, sources_.size(), rows * text_bytes_per_row_);
  return batch;
}

void ImportRun::row_added() {
  batch_.end_row();
  ++rows_read_;
  if (batch_.size() < batch_size_) return;
  text_bytes_per_row_ = batch_.text_bytes() / batch_.size();
  BatchRows full = std::exchange(batch_, new_batch());
  start_batch(std::move(full));
  if (sweeps_) sweep();
}

void ImportRun::start_batch(BatchRows rows) {
  auto job = std::make_shared<BatchJob>();
  job->row_count = rows.size();
  const std::uint64_t first_row = rows_started_ + 2;
  rows_started_ += job->row_count;
  job->rows = std::move(rows);
  job->uid = uid_;
  job->client = client_;
  job->model = model_;
  job->fields = fields_;
  // With three batches in flight the reading of the file pauses here.
  job->permit = permits_->acquire();
  // The runtime copies its jobs, so the move-only job travels behind a shared pointer.
  const std::uint64_t row_count = job->row_count;
  handles_.push_back({runtime::spawn([body = batch_task_, job] { return body(std::move(*job)); }), first_row, row_count});
}

void ImportRun::sweep() {
  std::deque<StartedBatch> unfinished;
  for (auto& batch : handles_) {
    if (batch.handle.is_finished()) {
      apply(batch, true);
    } else {
      unfinished.push_back(std::move(batch));
    }
  }
  handles_ = std::move(unfinished);
}

void ImportRun::final_drain() {
  while (!handles_.empty()) {
    StartedBatch batch = std::move(handles_.front());
    handles_.pop_front();
    apply(batch, false);
  }
}

void ImportRun::apply(StartedBatch& batch, bool in_sweep) {
  auto result = batch.handle.join();
  // Which rows of the file a failed batch leaves out, so the user can send them again.
  const auto rows_left_out = [&](std::string_view tail) {
    failed_rows_ += batch.row_count;
    errors_.push_back("Rows " + std::to_string(batch.first_row) + "-" +
                      std::to_string(batch.first_row + batch.row_count - 1) + " of the file " + std::string(tail));
  };
  constexpr std::string_view unanswered = "may not have been imported: the batch got no valid answer.";
  if (!result) {
    errors_.push_back("Task panic: " + result.error().text);
    rows_left_out(unanswered);
  } else if (result->succeeded()) {
    for (auto& text : result->errors) errors_.push_back(std::move(text));
    processed_ += result->row_count;
  } else {
    for (auto& text : result->errors) errors_.push_back(std::move(text));
    rows_left_out(result->fate == BatchFate::rejected ? "were not imported: the server rejected the whole batch."
                                                      : unanswered);
    // A sweep meets only full batches; the drain counts no row of a failed batch.
    if (in_sweep) processed_ += batch_size_;
  }
  emit(progress(), "Importing... " + std::to_string(processed_) + "/" + std::to_string(total_), processed_, total_);
}

Result<void> ImportRun::send_csv_rows(const std::string& file_path) {
  auto reader = open_csv_reader(file_path);
  if (!reader) return fail(reader.error().message);
  auto headers = reader->read_header();
  if (!headers) return fail(headers.error().message);
  for (auto& source : sources_) {
    const auto it = std::find(headers->begin(), headers->end(), *source.header);
    if (it != headers->end()) source.position = static_cast<std::size_t>(it - headers->begin());
  }

  batch_ = new_batch();
  csv::Record record;
  Error error;
  for (;;) {
    const csv::Next next = reader->next(record, error);
    if (next == csv::Next::end) break;
    if (next == csv::Next::error) return fail(error.message);
    for (const auto& source : sources_) {
      const bool present = source.position && *source.position < record.size();
      add_value(source, present ? std::string_view(record[*source.position]) : std::string_view());
    }
    row_added();
  }
  if (!batch_.empty()) start_batch(std::exchange(batch_, {}));
  return {};
}

Result<void> ImportRun::send_workbook_rows(const std::string& file_path, const std::optional<std::string>& sheet) {
  batch_ = new_batch();
  auto read = for_each_sheet_row(file_path, sheet, [&](const Value& object) {
    for (const auto& source : sources_) add_value(source, workbook_value_text(object, *source.header));
    row_added();
  });
  if (!read) return fail(read.error().message);
  if (!batch_.empty()) start_batch(std::exchange(batch_, {}));
  return {};
}

Result<void> run_with(shell::AppHandle& app, BatchTaskBody batch_task, odoo::OdooConfig config,
                      const std::string& file_path, const std::optional<std::string>& sheet, std::string model,
                      const Mapping& mapping, std::uint64_t batch_size) {
  ImportRun run(app, std::move(batch_task), batch_size);
  return run.run(std::move(config), file_path, sheet, std::move(model), mapping);
}

}  // namespace

Result<void> run_import(shell::AppHandle& app, odoo::OdooConfig config, const std::string& file_path,
                        const std::optional<std::string>& sheet, std::string model, const Mapping& mapping,
                        std::uint64_t batch_size) {
  return run_with(app, import_batch_task, std::move(config), file_path, sheet, std::move(model), mapping, batch_size);
}

Result<void> run_import_with_batch_task_for_testing(shell::AppHandle& app, odoo::OdooConfig config,
                                                    const std::string& file_path,
                                                    const std::optional<std::string>& sheet, std::string model,
                                                    const Mapping& mapping, std::uint64_t batch_size,
                                                    BatchTaskBody batch_task) {
  return run_with(app, std::move(batch_task), std::move(config), file_path, sheet, std::move(model), mapping,
                  batch_size);
}

CommandAnswer start_import_command(shell::AppHandle& app, const Value& args) {
  const CommandArgs in("start_import", args);
  auto run = read_run_arguments(in);
  if (!run) return std::unexpected(std::move(run.error()));
  auto batch_size = in.u64("batchSize");
  if (!batch_size) return std::unexpected(std::move(batch_size.error()));

  auto ran = run_import(app, std::move(run->config), run->file_path, run->sheet, std::move(run->model), run->mapping,
                        *batch_size);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::string("null");
}

}  // namespace qv
