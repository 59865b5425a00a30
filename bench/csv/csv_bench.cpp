// The CSV reader's hot paths: counting records, reading every record, and the two byte
// loops under them. The reader cases run over a 100,000-row file written to the temporary
// directory at start-up (same shape as make_csv.py's: ten columns, some quoted with
// separators, doubled quotes and line breaks, a little non-ASCII text).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/csv/byte_scan.hpp"
#include "platform/csv/csv_reader.hpp"

namespace {

// Builds the CSV text in memory; the fixed seed and the fixed order of draws from random give the
// same 100,000 rows on every run.
std::string make_rows(std::size_t rows) {
  std::mt19937 random(42);
  const char* words[] = {"kabel", "baut", "lampu", "pipa", "cat", "semen", "kayu", "besi", "kaca", "M\xC3\xBCller"};
  const auto phrase = [&](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += ' ';
      out += words[random() % 10];
    }
    return out;
  };
  std::string out = "id,name,email,city,amount,date,code,note,active,description\r\n";
  for (std::size_t i = 1; i <= rows; ++i) {
    std::string note = phrase(2 + random() % 5);
    // About one note in ten becomes a quoted field holding a separator, a line break and
    // multi-byte text, so that record spans two physical lines; of the rest, a fresh draw quotes
    // about one in ten (9% overall) with doubled quotes inside.
    if (random() % 10 == 0) note = "\"" + note + ",\n\xE2\x82\xAC" + std::to_string(random() % 99) + "\"";
    else if (random() % 10 == 0) note = "\"" + note + ", ukuran \"\"besar\"\"\"";
    std::string description = phrase(4 + random() % 6);
    // Three descriptions in ten become quoted fields with two separators inside.
    if (random() % 10 < 3) description = "\"" + description + ", " + phrase(1) + ", " + phrase(1) + "\"";
    out += std::to_string(i) + "," + phrase(2) + "," + phrase(1) + "@example.co.id,Jakarta," +
           std::to_string(random() % 99999) + ".25,2024-05-17,PRD-" + std::to_string(random() % 999999) + "," + note +
           ",true," + description + "\r\n";
  }
  return out;
}

// The file is written once, on first use, and shared by every reader case; the process id in its
// name keeps runs going at the same time apart, and the exit hook deletes it.
const std::string& bench_file() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / ("qv-csv-bench-" + std::to_string(::getpid()) + ".csv");
    const std::string rows = make_rows(100'000);
    // Binary mode writes the CR LF endings byte for byte.
    std::ofstream(file, std::ios::binary).write(rows.data(), static_cast<std::streamsize>(rows.size()));
    std::atexit([] { std::filesystem::remove(bench_file()); });
    return file.string();
  }();
  return path;
}

void BM_CountRemaining(benchmark::State& state) {
  const std::string& path = bench_file();
  // Bytes processed are the file size per iteration, so the reported rate is file megabytes per
  // second; opening the reader sits inside the timed loop.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    auto reader = qv::csv::Reader::open(path);
    benchmark::DoNotOptimize(reader->count_remaining());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CountRemaining)->Unit(benchmark::kMillisecond);

void BM_ReadEveryRecord(benchmark::State& state) {
  const std::string& path = bench_file();
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  qv::csv::Record record;
  qv::Error error;
  for (auto _ : state) {
    auto reader = qv::csv::Reader::open(path);
    std::uint64_t records = 0;
    while (reader->next(record, error) != qv::csv::Next::end) ++records;
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReadEveryRecord)->Unit(benchmark::kMillisecond);

void BM_ValidUtf8Prefix(benchmark::State& state) {
  // state.range(0): one non-ASCII character in every so many bytes (0: none)
  std::string text;
  for (int i = 0; text.size() < 4096; ++i) {
    text += "Jl. Sudirman No. " + std::to_string(i) + ", ";
    // The check is per segment, not per byte: with Arg(1) every segment of about twenty bytes gets
    // the two-byte sequence, and with Arg(8) every eighth segment does.
    if (state.range(0) != 0 && i % state.range(0) == 0) text += "\xC3\xA9";
  }
  for (auto _ : state) benchmark::DoNotOptimize(qv::csv::detail::valid_utf8_prefix(text.data(), text.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ValidUtf8Prefix)->Arg(0)->Arg(1)->Arg(8);

void BM_FindFirstOf(benchmark::State& state) {
  // state.range(0): the distance to the byte looked for
  const std::string text = std::string(static_cast<std::size_t>(state.range(0)), 'x') + ",";
  unsigned high_bits = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        qv::csv::detail::find_first_of(text.data(), text.data() + text.size(), ',', '\n', '\r', high_bits));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FindFirstOf)->Arg(8)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
