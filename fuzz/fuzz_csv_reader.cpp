// Reads every record of the input and counts them again; the two passes must agree, every
// failing record must carry one of the reader's two record texts, and the whole reading must
// be the one a plain byte-by-byte reading of the input gives (tests/platform/csv), over the
// reader's own buffer and over the smallest one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/csv/csv_reader.hpp"
#include "platform/value/text.hpp"
#include "reference_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::fuzz::MemoryFile file(data, size);
  auto reader = qv::csv::Reader::open(file.path());
  if (!reader) std::abort();
  std::uint64_t read = 0;
  auto header = reader->read_header();
  if (header) {
    for (const auto& field : *header)
      if (!qv::text::is_valid_utf8(field)) std::abort();
  } else if (!header.error().message.starts_with("CSV parse error: record 0 (line ")) {
    std::abort();
  }
  std::size_t width = header ? header->size() : 0;
  qv::csv::Record record;
  qv::Error error;
  for (;;) {
    const qv::csv::Next next = reader->next(record, error);
    if (next == qv::csv::Next::end) break;
    ++read;
    if (next == qv::csv::Next::error) {
      const std::string_view text = error.message;
      if (!text.starts_with("CSV error: record ") && !text.starts_with("CSV parse error: record ")) std::abort();
      continue;
    }
    if (header && record.size() != width) std::abort();
    for (const auto& field : record)
      if (!qv::text::is_valid_utf8(field)) std::abort();
  }
  auto again = qv::csv::Reader::open(file.path());
  if (!again) std::abort();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (qv::csv::reference::read_all(*again) != qv::csv::reference::read_bytes(input)) std::abort();
  auto counter = qv::csv::Reader::open(file.path());
  if (!counter) std::abort();
  if (counter->count_remaining() != read) std::abort();
  // Over the smallest buffer nearly every record, quote pair and sequence crosses a buffer
  // end; the reading and the count must not change.
  auto small = qv::csv::Reader::open_with_buffer_for_testing(file.path(), 64);
  if (!small || qv::csv::reference::read_all(*small) != qv::csv::reference::read_bytes(input)) std::abort();
  auto small_counter = qv::csv::Reader::open_with_buffer_for_testing(file.path(), 64);
  if (!small_counter || small_counter->count_remaining() != read) std::abort();
  return 0;
}
