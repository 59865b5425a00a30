// Times the workbook side of the file sources on one file, as the commands use it:
//   bench_xlsx FILE count   the data rows, as count_file_rows answers them
//   bench_xlsx FILE read    every row object, built and visited one at a time
// Prints the answer and the seconds taken on standard error.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/file_sources.hpp"

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[2]) != "count" && std::string(argv[2]) != "read")) {
    std::fprintf(stderr, "usage: %s FILE count|read\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t rows = 0;
  std::uint64_t values = 0;
  if (std::string(argv[2]) == "count") {
    auto counted = qv::count_sheet_rows(path, std::nullopt);
    if (!counted) {
      std::fprintf(stderr, "error: %s\n", counted.error().message.c_str());
      return 1;
    }
    rows = *counted;
  } else {
    auto read = qv::for_each_sheet_row(path, std::nullopt, [&](const qv::Value& row) {
      ++rows;
      for (const auto& [key, value] : row.items())
        if (!value.is_null()) ++values;
    });
    if (!read) {
      std::fprintf(stderr, "error: %s\n", read.error().message.c_str());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows %llu values %llu\n", static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(values));
  std::fprintf(stderr, "%.3f s\n", seconds);
  return 0;
}
