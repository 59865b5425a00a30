/*
 * Gives the two kinds of row source behind one interface, chosen by open_row_source from the path
 * alone. The CSV source opens a fresh reader for each call and does its own header-to-column
 * matching and record loop, reporting unreadable records to the visitor. The workbook source hands
 * every call to the sheet functions and carries a scan memo from the row count to the pass that
 * follows it.
 */
#include "lib/row_source.hpp"

#include <algorithm>
#include <utility>

namespace qv {
namespace {

class CsvRows final : public RowSource {
 public:
  explicit CsvRows(std::string path) : path_(std::move(path)) {}

  Result<std::vector<std::string>> sheet_names() const override { return std::vector<std::string>{"CSV Data"}; }

  Result<std::vector<std::string>> headers() const override {
    auto reader = open_csv_reader(path_);
    if (!reader) return std::unexpected(std::move(reader.error()));
    return reader->read_header();
  }

  Result<std::uint64_t> count_rows() const override {
    // A new reader on each call keeps nothing between calls, so the count and the pass each read
    // the file from the start.
    auto reader = open_csv_reader(path_);
    if (!reader) return std::unexpected(std::move(reader.error()));
    return reader->count_remaining();
  }

  Result<void> read_rows(const std::vector<std::string>& columns, const RowVisitor& visitor) const override {
    auto reader = open_csv_reader(path_);
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto headers = reader->read_header();
    if (!headers) return std::unexpected(std::move(headers.error()));
    // A header that several columns share is the leftmost one's.
    std::vector<std::optional<std::size_t>> positions;
    positions.reserve(columns.size());
    for (const auto& column : columns) {
      // std::find stops at the first match; a header that is not found keeps no position and
      // yields the empty text in every row.
      const auto it = std::find(headers->begin(), headers->end(), column);
      positions.push_back(it == headers->end() ? std::nullopt
                                               : std::optional(static_cast<std::size_t>(it - headers->begin())));
    }

    // The views point into record, which the next call of reader->next overwrites, so a visitor
    // must copy any text it keeps past its row call.
    std::vector<std::string_view> texts(columns.size());
    csv::Record record;
    Error error;
    for (;;) {
      const csv::Next next = reader->next(record, error);
      if (next == csv::Next::end) return {};
      if (next == csv::Next::error) {
        if (auto go_on = visitor.unreadable(error); !go_on) return go_on;
        continue;
      }
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto& position = positions[i];
        // A short record gives the empty text for its missing trailing cells rather than failing.
        texts[i] = position && *position < record.size() ? std::string_view(record[*position]) : std::string_view();
      }
      visitor.row(RowCells(texts, {}));
    }
  }

  bool applies_outcomes_while_reading() const override { return true; }

 private:
  std::string path_;
};

class SheetRows final : public RowSource {
 public:
  SheetRows(std::string path, std::optional<std::string> sheet) : path_(std::move(path)), sheet_(std::move(sheet)) {}

  Result<std::vector<std::string>> sheet_names() const override { return list_sheet_names(path_); }
  Result<std::vector<std::string>> headers() const override { return read_sheet_headers(path_, sheet_); }
  Result<std::uint64_t> count_rows() const override { return count_sheet_rows(path_, sheet_, &memo_); }

  Result<void> read_rows(const std::vector<std::string>& columns, const RowVisitor& visitor) const override {
    // Only visitor.row is passed, because a workbook has no unreadable records to report.
    return for_each_sheet_row_cells(path_, sheet_, columns, visitor.row, &memo_);
  }

  bool applies_outcomes_while_reading() const override { return false; }

 private:
  std::string path_;
  std::optional<std::string> sheet_;
  // The count's scan, for the pass over the rows that follows it: a source is used by one
  // thread at a time.
  mutable SheetScanMemo memo_;
};

}  // namespace

std::unique_ptr<const RowSource> open_row_source(const std::string& path, const std::optional<std::string>& sheet) {
  if (is_csv_path(path)) return std::make_unique<CsvRows>(path);
  return std::make_unique<SheetRows>(path, sheet);
}

}  // namespace qv
