#include "lib/batch_task.hpp"

#include <cstring>
#include <limits>
#include <optional>

#include "platform/value/text.hpp"

namespace qv {

namespace {

std::optional<std::int64_t> message_record(const Value& message) {
  const auto it = message.find("record");
  if (it == message.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto record = it->get<std::uint64_t>();
    if (record > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(record);
  }
  return it->get<std::int64_t>();
}

std::string text_member(const Value& message, std::string_view name, std::string_view fallback) {
  const auto it = message.find(name);
  if (it != message.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

std::string message_text(const Value& message, const BatchRows& rows) {
  std::string text;
  const std::optional<std::int64_t> record = message_record(message);
  if (record) text.append("[Row ").append(std::to_string(*record)).append("] ");
  text.append(text_member(message, "type", "error"))
      .append(": ")
      .append(text_member(message, "message", "Unknown error"));
  if (record) {
    text += ' ';
    if (*record >= 0 && static_cast<std::uint64_t>(*record) < rows.size()) {
      text.append("| Data: ").append(text::debug_list(rows.row(static_cast<std::size_t>(*record))));
    }
  }
  return text;
}

}  // namespace

void BatchRows::reserve(std::size_t rows, std::size_t width, std::size_t text_bytes) {
  text_.reserve(text_bytes);
  ends_.reserve(rows * width);
  row_ends_.reserve(rows);
}

void BatchRows::add_row(std::span<const std::string_view> cells) {
  std::size_t bytes = 0;
  for (const auto cell : cells) bytes += cell.size();
  std::size_t at = text_.size();
  text_.resize(at + bytes);
  for (const auto cell : cells) {
    if (!cell.empty()) std::memcpy(text_.data() + at, cell.data(), cell.size());
    at += cell.size();
    ends_.push_back(at);
  }
  end_row();
}

void BatchRows::clear() {
  text_.clear();
  ends_.clear();
  row_ends_.clear();
}

odoo::Row BatchRows::row(std::size_t index) const {
  odoo::Row cells;
  const std::size_t count = cell_count(index);
  cells.reserve(count);
  for (std::size_t column = 0; column < count; ++column) cells.emplace_back(cell(index, column));
  return cells;
}

odoo::Rows BatchRows::to_rows() const {
  odoo::Rows rows;
  rows.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) rows.push_back(row(i));
  return rows;
}

BatchRows BatchRows::from_rows(const odoo::Rows& rows) {
  BatchRows batch;
  for (const auto& cells : rows) {
    for (const auto& cell : cells) batch.add_cell(cell);
    batch.end_row();
  }
  return batch;
}

BatchOutcome batch_outcome(const Result<odoo::LoadReply>& reply, const BatchRows& rows, std::uint64_t row_count) {
  if (!reply) return {row_count, {"Batch error: " + reply.error().message}, BatchFate::unanswered};
  const Value& messages = reply->messages;
  if (!messages.is_array()) return {row_count, {}, BatchFate::stored};
  BatchOutcome outcome{row_count, {}, BatchFate::stored};
  bool any_error = false;
  for (const Value& message : messages) {
    if (!message.is_object()) continue;
    outcome.errors.push_back(message_text(message, rows));
    // A message without a text type is shown as an error, so it counts as one.
    any_error = any_error || text_member(message, "type", "error") == "error";
  }
  if (outcome.errors.empty()) return outcome;
  // Warnings come with the ids of the rows that were stored all the same; an error makes
  // the server roll the whole call back and answer no ids.
  const bool stored = reply->id_count > 0 && !any_error;
  if (!stored) outcome.fate = BatchFate::rejected;
  return outcome;
}

BatchShelf::BatchShelf(std::size_t capacity) : capacity_(capacity) {
  rows_.reserve(capacity);
  buffers_.reserve(capacity);
}

BatchRows BatchShelf::take_rows() {
  std::lock_guard guard(mutex_);
  if (rows_.empty()) return {};
  BatchRows rows = std::move(rows_.back());
  rows_.pop_back();
  return rows;
}

odoo::CallBuffers BatchShelf::take_call_buffers() {
  std::lock_guard guard(mutex_);
  if (buffers_.empty()) return {};
  odoo::CallBuffers buffers = std::move(buffers_.back());
  buffers_.pop_back();
  return buffers;
}

void BatchShelf::keep(BatchRows rows, odoo::CallBuffers buffers) noexcept {
  rows.clear();
  std::lock_guard guard(mutex_);
  // The room was reserved, so these never allocate.
  if (rows_.size() < capacity_) rows_.push_back(std::move(rows));
  if (buffers_.size() < capacity_) buffers_.push_back(std::move(buffers));
}

BatchOutcome import_batch_task(BatchJob job) {
  // The request is written straight from the batch, on the task's own thread; the batch
  // stays with the task and supplies the row data of the reply's messages.
  auto reply = odoo::xmlrpc_load(*job.client, job.uid, *job.model, *job.fields, job.rows, job.buffers);
  // Given back before the reply is read, so the next batch can be sent meanwhile.
  job.permit.release();
  BatchOutcome outcome = batch_outcome(reply, job.rows, job.row_count);
  if (job.shelf) job.shelf->keep(std::move(job.rows), std::move(job.buffers));
  return outcome;
}

}  // namespace qv
