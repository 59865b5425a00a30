#pragma once
// The batches of one import run on their way to the server and back: at most
// MAX_PARALLEL_BATCHES batch tasks hold a permit at once, each started batch keeps its
// handle until its outcome is applied, oldest first, to the run's error list, its count of
// stored rows and its "import-progress" events.
//
// Owned and used by the run's own task only; the batch tasks share the target read-only and
// give their outcomes back through their handles.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/batch_task.hpp"
#include "lib/payloads.hpp"
#include "odoo/odoo_client.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/command_request.hpp"

namespace qv {

inline constexpr std::size_t MAX_PARALLEL_BATCHES = 3;

// What a batch task runs: import_batch_task, or a stand-in of the tests.
using BatchTaskBody = std::function<BatchOutcome(BatchJob)>;

// Where every batch of a run goes, shared read-only with the batch tasks.
struct BatchTarget {
  std::shared_ptr<const odoo::OdooClient> client;
  std::int64_t uid = 0;
  std::shared_ptr<const std::string> model;
  std::shared_ptr<const std::vector<std::string>> fields;
};

class BatchPipeline {
 public:
  // `total` is the run's row count, against which progress is told; `applies_while_reading`
  // says whether outcomes are applied between batches or only when the run finishes.
  BatchPipeline(shell::AppHandle& app, BatchTaskBody body, BatchTarget target, std::uint64_t batch_size,
                std::uint64_t total, bool applies_while_reading);

  // Empty rows to fill for the next batch, with the room of a finished batch when one is kept.
  [[nodiscard]] BatchRows spare_rows() { return shelf_->take_rows(); }
  // Starts a task for a full batch once a permit is free (so with every permit out, the
  // reading of the file pauses here), then applies the outcomes already finished when the
  // pipeline applies them while reading.
  void send_full(BatchRows rows);
  // Starts a task for the last rows, when there are any, then waits for every started batch
  // and applies its outcome, oldest first.
  void finish(BatchRows rest);

  [[nodiscard]] const ErrorList& errors() const { return errors_; }
  // Rows of the batches that were not (or may not have been) stored.
  [[nodiscard]] std::uint64_t failed_rows() const { return failed_rows_; }

 private:
  // A started batch and the file rows it holds.
  struct StartedBatch {
    runtime::JoinHandle<BatchOutcome> handle;
    std::uint64_t first_row = 0;  // file row of its first row: the header is row 1
    std::uint64_t row_count = 0;
  };

  void start(BatchRows rows);
  void sweep();
  void apply(StartedBatch& batch, bool in_sweep);

  shell::AppHandle& app_;
  BatchTaskBody body_;
  BatchTarget target_;
  const std::uint64_t batch_size_;
  const std::uint64_t total_;
  const bool applies_while_reading_;

  std::shared_ptr<runtime::Semaphore> permits_ = runtime::make_semaphore(MAX_PARALLEL_BATCHES);
  std::shared_ptr<BatchShelf> shelf_ = std::make_shared<BatchShelf>(MAX_PARALLEL_BATCHES);
  std::deque<StartedBatch> handles_;  // started and not yet applied, oldest first
  std::uint64_t rows_started_ = 0;    // rows handed to batch tasks so far
  std::uint64_t processed_ = 0;
  std::uint64_t failed_rows_ = 0;
  ErrorList errors_;
};

}  // namespace qv
