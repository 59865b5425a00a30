#include "lib/import_run.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <utility>
#include <vector>

#include "lib/lookup_cache.hpp"
#include "lib/payloads.hpp"
#include "lib/row_source.hpp"
#include "odoo/odoo_calls.hpp"
#include "platform/value/text.hpp"

namespace qv {

namespace {

// How one value of every row is made: from which cell of the row, and through which lookup
// table.
struct ValueSource {
  bool has_lookup;
  const LookupTable* table;  // null with a lookup: no table, every value empty
};

// One run of `start_import`: log-in, lookups, counting and the making of batches. Lives on
// the run's own task and is touched by nothing else; the batches leave through the
// pipeline.
class ImportRun {
 public:
  ImportRun(shell::AppHandle& app, BatchTaskBody batch_task, std::uint64_t batch_size)
      : app_(app), batch_task_(std::move(batch_task)), batch_size_(batch_size) {}

  Result<void> run(odoo::OdooConfig config, const std::string& file_path, const std::optional<std::string>& sheet,
                   std::string model, const Mapping& mapping);

 private:
  Result<void> fill_cache(const Mapping& mapping);
  void prepare_sources(const std::vector<ActiveMapping>& active);
  Result<void> send_rows(const RowSource& source, BatchPipeline& pipeline);

  // The text of one value of the row: the cell's, or the record id of its lookup written
  // into `digits`.
  [[nodiscard]] static std::string_view value_text(const ValueSource& source, std::string_view text,
                                                   std::span<char, 24> digits);
  void row_added(BatchPipeline& pipeline);
  [[nodiscard]] BatchRows new_batch(BatchPipeline& pipeline) const;

  // Before any batch has been sent the error list is empty.
  void emit(double progress, std::string_view message, std::uint64_t current = 0, std::uint64_t total = 0) {
    emit_progress(app_, progress, message, current, total, no_errors_);
  }

  shell::AppHandle& app_;
  BatchTaskBody batch_task_;
  const std::uint64_t batch_size_;
  const ErrorList no_errors_;

  std::shared_ptr<const odoo::OdooClient> client_;
  std::int64_t uid_ = 0;
  LookupCache cache_;
  std::vector<ActiveMapping> active_;
  std::vector<std::string> columns_;  // the header of each value, in field-list order
  std::vector<ValueSource> sources_;  // by value, in field-list order

  std::uint64_t total_ = 0;
  std::uint64_t rows_read_ = 0;
  BatchRows batch_;
  std::size_t text_bytes_per_row_ = 0;  // of the last full batch: the room to reserve for text
};

Result<void> ImportRun::run(odoo::OdooConfig config, const std::string& file_path,
                            const std::optional<std::string>& sheet, std::string model, const Mapping& mapping) {
  client_ = odoo::make_client(std::move(config));
  auto uid = odoo::xmlrpc_authenticate(*client_);
  if (!uid) return std::unexpected(std::move(uid.error()));
  uid_ = *uid;
  emit(0.05, "Authenticated. Preparing...");

  if (auto cached = fill_cache(mapping); !cached) return cached;

  active_ = active_mappings(mapping);
  BatchTarget target{client_, uid_, std::make_shared<const std::string>(std::move(model)),
                     std::make_shared<const std::vector<std::string>>(field_list(active_))};
  prepare_sources(active_);

  const auto source = open_row_source(file_path, sheet);
  auto total = source->count_rows();
  if (!total) return std::unexpected(std::move(total.error()));
  total_ = *total;
  emit(0.2, "Found " + std::to_string(total_) + " records. Starting streaming import...", 0, total_);

  BatchPipeline pipeline(app_, batch_task_, std::move(target), batch_size_, total_,
                         source->applies_outcomes_while_reading());
  if (auto sent = send_rows(*source, pipeline); !sent) return sent;
  pipeline.finish(std::exchange(batch_, {}));

  // Warnings of stored rows are listed but do not make the run a failure; a batch that was
  // not stored does, and the summary says how many rows that left out.
  const ErrorList& errors = pipeline.errors();
  const std::string summary = pipeline.failed_rows() == 0
                                  ? "✅ Import Complete! " + std::to_string(total_) + " records imported successfully."
                                  : "⚠️ Import finished with " + std::to_string(errors.size()) + " errors out of " +
                                        std::to_string(total_) + " records. " + std::to_string(pipeline.failed_rows()) +
                                        " records were not imported.";
  emit_progress(app_, 1.0, summary, total_, total_, errors);
  return {};
}

Result<void> ImportRun::fill_cache(const Mapping& mapping) {
  for (const auto& [header, entry] : mapping) {
    if (!entry.lookup) continue;
    emit(0.1, "Caching lookup: " + header + "...");
    auto table = load_lookup_table(*client_, uid_, *entry.lookup);
    if (!table) {
      // The message already holds the lookup's own text; its causes follow it.
      Error failure("Lookup failed for " + entry.lookup->model + ": " + table.error().message);
      failure.cause = table.error().cause;
      return std::unexpected(std::move(failure));
    }
    emit(0.15, "Cached " + std::to_string(table->size()) + " entries for " + header);
    cache_.insert_or_assign(header, std::move(*table));
  }
  return {};
}

void ImportRun::prepare_sources(const std::vector<ActiveMapping>& active) {
  sources_.clear();
  columns_.clear();
  for (const auto& entry : active) {
    ValueSource source{entry.mapping.lookup.has_value(), nullptr};
    if (source.has_lookup) {
      const auto table = cache_.find(entry.header);
      if (table != cache_.end()) source.table = &table->second;
    }
    sources_.push_back(source);
    columns_.push_back(entry.header);
  }
}

std::string_view ImportRun::value_text(const ValueSource& source, std::string_view text, std::span<char, 24> digits) {
  if (!source.has_lookup) return text;
  // No table, or no such key: the empty text, and no message. The cell is trimmed as the
  // validation trims it, so a value it found is found here too.
  if (source.table != nullptr) {
    if (const auto match = source.table->find(text::trim_white_space(text)); match != source.table->end()) {
      const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), match->second).ptr;
      return {digits.data(), static_cast<std::size_t>(end - digits.data())};
    }
  }
  return {};
}

BatchRows ImportRun::new_batch(BatchPipeline& pipeline) const {
  // Room for a whole batch, but never for more rows than the file can still give: a batch
  // size far beyond the file must not reserve memory for rows that will never come.
  const std::uint64_t remaining = total_ > rows_read_ ? total_ - rows_read_ : 0;
  const auto rows = static_cast<std::size_t>(std::min(batch_size_, remaining));
  BatchRows batch = pipeline.spare_rows();
  batch.reserve(rows, sources_.size(), rows * text_bytes_per_row_);
  return batch;
}

void ImportRun::row_added(BatchPipeline& pipeline) {
  ++rows_read_;
  if (batch_.size() < batch_size_) return;
  text_bytes_per_row_ = batch_.text_bytes() / batch_.size();
  pipeline.send_full(std::exchange(batch_, new_batch(pipeline)));
}

Result<void> ImportRun::send_rows(const RowSource& source, BatchPipeline& pipeline) {
  batch_ = new_batch(pipeline);
  // The row's values, and room for each one's lookup id, kept from row to row.
  std::vector<std::string_view> values(sources_.size());
  std::vector<std::array<char, 24>> digits(sources_.size());
  RowVisitor visitor;
  visitor.row = [&](const RowCells& row) {
    for (std::size_t i = 0; i < sources_.size(); ++i) values[i] = value_text(sources_[i], row.text(i), digits[i]);
    batch_.add_row(values);
    row_added(pipeline);
  };
  // A record that cannot be read ends the run with the reader's text; the batches before it
  // stand.
  visitor.unreadable = [](const Error& error) -> Result<void> { return std::unexpected(error); };
  return source.read_rows(columns_, visitor);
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
