// Times one pass of the CSV reader over a file, the way the file commands and the import
// run use it: `count` counts the data records (count_file_rows), `read` builds every
// record with its checks (validation and import runs).
//
// usage: bench_csv_read FILE count|read
// prints: records=N errors=E seconds=S MB/s=R

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/csv/csv_reader.hpp"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "count") != 0 && std::strcmp(argv[2], "read") != 0)) {
    std::fprintf(stderr, "usage: %s FILE count|read\n", argv[0]);
    return 2;
  }
  const bool counting = std::strcmp(argv[2], "count") == 0;
  const auto started = std::chrono::steady_clock::now();
  auto reader = qv::csv::Reader::open(argv[1]);
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().message.c_str());
    return 1;
  }
  std::uint64_t records = 0;
  std::uint64_t errors = 0;
  std::uint64_t bytes = 0;
  if (counting) {
    records = reader->count_remaining();
  } else {
    if (auto header = reader->read_header(); !header) ++errors;
    qv::csv::Record record;
    qv::Error error;
    for (;;) {
      const qv::csv::Next next = reader->next(record, error);
      if (next == qv::csv::Next::end) break;
      if (next == qv::csv::Next::error) {
        ++errors;
        continue;
      }
      ++records;
      for (const auto& field : record) bytes += field.size();  // keeps the work from being optimised away
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("records=%llu errors=%llu field_bytes=%llu seconds=%.4f\n", static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(errors), static_cast<unsigned long long>(bytes), seconds);
  return 0;
}
