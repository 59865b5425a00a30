#pragma once
// The CSV reader: comma separator, double-quote quoting (a doubled quote stands for one),
// no escape or comment character, records ending at CR, LF or CR LF, blank lines skipped,
// a UTF-8 byte-order mark skipped at the very start, the first record as header, strict
// field counts against the header, no trimming, strict UTF-8 per field. It streams through
// an 8 KiB buffer with plain sequential reads, so any readable file (a pipe too) will do.
// A record that breaks a rule is reported in its place and reading goes on after it.
// One reader belongs to one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.hpp"

namespace qv::csv {

using Record = std::vector<std::string>;

enum class Next { record, error, end };

class Reader {
 public:
  // Opens the file for reading. Error text: the system's description of the failure and
  // " (os error {errno})", e.g. "No such file or directory (os error 2)".
  [[nodiscard]] static Result<Reader> open(const std::string& path);
  // Test hook: the same reader over a smaller buffer (rounded down to whole 64-byte blocks,
  // at least one), so that tests put bytes at the buffer's ends without writing large files.
  [[nodiscard]] static Result<Reader> open_with_buffer_for_testing(const std::string& path, std::size_t buffer_bytes);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The header record's fields (empty for an empty file), or its error. Only as first read.
  [[nodiscard]] Result<Record> read_header();

  // The next data record into `record` (its storage is reused), an error for a failing
  // record into `error`, or the end. Passes over the header record when it was not read.
  // After an I/O failure has been reported once, the reader reports the end.
  [[nodiscard]] Next next(Record& record, Error& error);

  // The number of records from here to the end, failing ones included (an I/O failure
  // counts once and ends the count). Does not build records.
  [[nodiscard]] std::uint64_t count_remaining();

 private:
  struct State;
  explicit Reader(std::unique_ptr<State> state);
  [[nodiscard]] static Result<Reader> open_with_buffer(const std::string& path, std::size_t buffer_bytes);
  std::unique_ptr<State> state_;
};

}  // namespace qv::csv
