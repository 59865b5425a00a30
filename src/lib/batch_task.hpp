#pragma once
// The task that sends one batch of an import run with `load` and turns the reply into a
// BatchOutcome. It owns its rows and its permit; the client, the model name and the field
// list are shared read-only with the run and the other batch tasks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "odoo/odoo_calls.hpp"
#include "platform/runtime/runtime.hpp"

namespace qv {

// The rows of one batch, each a list of texts in the order of the field list, held in one
// block: the cell texts one after another and where each cell and row ends. Collecting a
// batch this way costs no allocation per row or cell, and the batch task writes the request
// straight from the block (odoo::PackedRows) on its own thread, so no memory passes between
// threads row by row. Filled by the run, then owned by one batch task; never shared.
class BatchRows {
 public:
  BatchRows() = default;
  // Room for `rows` rows of `width` cells and `text_bytes` bytes of cell text.
  void reserve(std::size_t rows, std::size_t width, std::size_t text_bytes);

  void add_cell(std::string_view text) {
    text_.append(text);
    ends_.push_back(text_.size());
  }
  // Closes the row whose cells were added since the last call.
  void end_row() { row_ends_.push_back(ends_.size()); }
  // Adds a whole row: the same as add_cell for each cell and end_row, with the text grown
  // once for the row instead of once per cell.
  void add_row(std::span<const std::string_view> cells);
  // No rows; the memory stays for the next rows.
  void clear();

  [[nodiscard]] std::size_t size() const { return row_ends_.size(); }
  [[nodiscard]] bool empty() const { return row_ends_.empty(); }
  [[nodiscard]] std::size_t text_bytes() const { return text_.size(); }
  [[nodiscard]] std::size_t cell_count(std::size_t row) const { return packed().cell_count(row); }
  [[nodiscard]] std::string_view cell(std::size_t row, std::size_t column) const { return packed().cell(row, column); }
  [[nodiscard]] odoo::PackedRows packed() const { return {text_, ends_, row_ends_}; }

  [[nodiscard]] odoo::Row row(std::size_t index) const;
  [[nodiscard]] odoo::Rows to_rows() const;
  [[nodiscard]] static BatchRows from_rows(const odoo::Rows& rows);

 private:
  // Empty after a move: no rows.
  std::string text_;
  std::vector<std::size_t> ends_;      // end of each cell in text_
  std::vector<std::size_t> row_ends_;  // one past each row's last cell, in ends_
};

// What became of a batch on the server. `load` runs a call in one transaction: a call
// whose reply reports an error stores none of its rows.
enum class BatchFate : std::uint8_t {
  stored,      // the rows were stored (perhaps with warnings)
  rejected,    // the server answered and stored none of the rows
  unanswered,  // no valid answer came: whether the rows were stored is unknown
};

// The row count the task was given, and the texts made from the reply's messages or the
// call's failure (in the order made). A failed batch always has at least one text; a
// stored one has texts only for the warnings the server sent with it.
struct BatchOutcome {
  std::uint64_t row_count = 0;
  std::vector<std::string> errors;
  BatchFate fate = BatchFate::stored;

  [[nodiscard]] bool succeeded() const { return fate == BatchFate::stored; }
};

// The memory of finished batches, kept for the run's next ones: the rows and the request
// and answer texts of a batch keep their room from batch to batch, so a run allocates them
// about once per batch in flight instead of once per batch. Shared by a run and its batch
// tasks; safe on any thread.
class BatchShelf {
 public:
  // Keeps at most `capacity` of each; what comes beyond that is freed.
  explicit BatchShelf(std::size_t capacity);

  // Kept rows (emptied) or new ones.
  [[nodiscard]] BatchRows take_rows();
  // Kept buffers or new ones.
  [[nodiscard]] odoo::CallBuffers take_call_buffers();
  void keep(BatchRows rows, odoo::CallBuffers buffers) noexcept;

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<BatchRows> rows_;             // guarded by mutex_; room for capacity_ reserved
  std::vector<odoo::CallBuffers> buffers_;  // guarded by mutex_; room for capacity_ reserved
};

// Everything one batch task is given; it takes all of it over.
struct BatchJob {
  BatchRows rows;
  odoo::CallBuffers buffers;
  std::shared_ptr<BatchShelf> shelf;  // where the rows and buffers go when done; none: freed
  std::uint64_t row_count = 0;
  std::int64_t uid = 0;
  std::shared_ptr<const odoo::OdooClient> client;
  std::shared_ptr<const std::string> model;
  std::shared_ptr<const std::vector<std::string>> fields;
  runtime::Permit permit;  // given back as soon as the load call has returned
};

// Sends the batch and reads the reply. Never fails on its own: every failure is a
// BatchOutcome failure.
[[nodiscard]] BatchOutcome import_batch_task(BatchJob job);

// The outcome of a load call for the batch `rows` (the reply reading of import_batch_task).
[[nodiscard]] BatchOutcome batch_outcome(const Result<odoo::LoadReply>& reply, const BatchRows& rows,
                                         std::uint64_t row_count);

}  // namespace qv
