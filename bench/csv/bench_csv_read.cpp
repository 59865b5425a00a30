// Times one pass of the CSV reader over a file, the way the file commands and the import
// run use it: `count` counts the data records (count_file_rows), `read` hands out every
// record with its checks as views (validation and import runs), `records` copies every
// record's texts into strings as well (the header and the tests' way).
//
// usage: bench_csv_read FILE count|read|records
// prints: records=N errors=E seconds=S MB/s=R

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/csv/csv_reader.hpp"

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  if (mode != "count" && mode != "read" && mode != "records") {
    std::fprintf(stderr, "usage: %s FILE count|read|records\n", argv[0]);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  auto reader = qv::csv::Reader::open(argv[1]);
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().message.c_str());
    return 1;
  }
  std::uint64_t records = 0;
  std::uint64_t errors = 0;
  std::uint64_t bytes = 0;
  const auto read_all = [&](auto& record) {
    if (auto header = reader->read_header(); !header) ++errors;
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
  };
  if (mode == "count") {
    records = reader->count_remaining();
  } else if (mode == "read") {
    qv::csv::FieldViews fields;
    read_all(fields);
  } else {
    qv::csv::Record record;
    read_all(record);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("records=%llu errors=%llu field_bytes=%llu seconds=%.4f\n", static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(errors), static_cast<unsigned long long>(bytes), seconds);
  return 0;
}
