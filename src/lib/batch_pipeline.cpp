/*
 * Runs an import's batches as runtime tasks and folds their outcomes into progress events, errors
 * and row counts. send_full starts one full batch and, when outcomes are applied while reading,
 * sweeps the finished ones; finish starts the remainder and then joins every batch still held, in
 * start order. start stamps each batch with its first file row and gives it a permit, recycled
 * buffers from the shelf and the shared target.
 */
#include "lib/batch_pipeline.hpp"

#include <string_view>
#include <utility>

namespace qv {

BatchPipeline::BatchPipeline(shell::AppHandle& app, BatchTaskBody body, BatchTarget target, std::uint64_t batch_size,
                             std::uint64_t total, bool applies_while_reading)
    : app_(app),
      body_(std::move(body)),
      target_(std::move(target)),
      batch_size_(batch_size),
      total_(total),
      applies_while_reading_(applies_while_reading) {}

void BatchPipeline::send_full(BatchRows rows) {
  start(std::move(rows));
  if (applies_while_reading_) sweep();
}

void BatchPipeline::finish(BatchRows rest) {
  if (!rest.empty()) start(std::move(rest));
  // Joins oldest first, waiting on each task that has not yet finished.
  while (!handles_.empty()) {
    StartedBatch batch = std::move(handles_.front());
    handles_.pop_front();
    apply(batch, false);
  }
}

void BatchPipeline::start(BatchRows rows) {
  auto job = std::make_shared<BatchJob>();
  job->row_count = rows.size();
  // The header is file row 1, so data rows start at row 2: after 1000 rows have been started, the
  // next batch begins at row 1002.
  const std::uint64_t first_row = rows_started_ + 2;
  rows_started_ += job->row_count;
  job->rows = std::move(rows);
  job->buffers = shelf_->take_call_buffers();
  job->shelf = shelf_;
  job->uid = target_.uid;
  job->client = target_.client;
  job->model = target_.model;
  job->fields = target_.fields;
  job->permit = permits_->acquire();
  // The runtime copies its jobs, so the move-only job travels behind a shared pointer.
  const std::uint64_t row_count = job->row_count;
  handles_.push_back({runtime::spawn([body = body_, job] { return body(std::move(*job)); }), first_row, row_count});
}

// Applies only the tasks already finished, so the join in apply does not wait; unfinished batches
// keep their order.
void BatchPipeline::sweep() {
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

void BatchPipeline::apply(StartedBatch& batch, bool in_sweep) {
  auto result = batch.handle.join();
  // Which rows of the file a failed batch leaves out, so the user can send them again.
  const auto rows_left_out = [&](std::string_view tail) {
    failed_rows_ += batch.row_count;
    errors_.push_back("Rows " + std::to_string(batch.first_row) + "-" +
                      std::to_string(batch.first_row + batch.row_count - 1) + " of the file " + std::string(tail));
  };
  constexpr std::string_view unanswered = "may not have been imported: the batch got no valid answer.";
  // A failed join means the task itself failed, so its rows are reported as possibly not imported.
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
  // Stored rows fill the span from 20% to 100%: 500 of 1000 gives 0.5 × 0.8 + 0.2 = 0.6.
  const double progress = static_cast<double>(processed_) / static_cast<double>(total_) * 0.8 + 0.2;
  emit_progress(app_, progress, "Importing... " + std::to_string(processed_) + "/" + std::to_string(total_), processed_,
                total_, errors_);
}

}  // namespace qv
