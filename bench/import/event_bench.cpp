// The event-writing cost of a long import: 1,000 batches, each adding ten message texts,
// each batch followed by one "import-progress" event that carries the whole list. The run
// keeps the list's JSON text as it grows (ErrorList); the comparison case writes every
// event afresh from the record, re-escaping every old text each time.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lib/payloads.hpp"

namespace {

// Takes the payload as the shell would and keeps only its size.
class CountingApp final : public qv::shell::AppHandle {
 public:
  bool emit(std::string_view, std::string payload_json) override {
    bytes += payload_json.size();
    return true;
  }
  std::size_t bytes = 0;
};

std::string message(int batch, int i) {
  return "[Row " + std::to_string(i * 97) + "] error: Invalid value for field \"email\" on record " +
         std::to_string(batch) + " | Data: [\"R" + std::to_string(batch * 1000 + i) +
         "\", \"Customer\", \"c@example.com\", \"Jakarta\", \"Product 7\"]";
}

constexpr int kBatches = 1000;
constexpr int kMessagesPerBatch = 10;

void BM_EventsWithKeptErrorText(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingApp app;
    qv::ErrorList errors;
    for (int batch = 0; batch < kBatches; ++batch) {
      for (int i = 0; i < kMessagesPerBatch; ++i) errors.push_back(message(batch, i));
      qv::emit_progress(app, 0.5, "Importing... " + std::to_string(batch), batch, kBatches, errors);
    }
    bytes = app.bytes;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["payload_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_EventsWithKeptErrorText)->Unit(benchmark::kMillisecond);

void BM_EventsRewrittenEachTime(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingApp app;
    qv::ImportProgress record;
    for (int batch = 0; batch < kBatches; ++batch) {
      for (int i = 0; i < kMessagesPerBatch; ++i) record.errors.push_back(message(batch, i));
      record.progress = 0.5;
      record.message = "Importing... " + std::to_string(batch);
      record.current = static_cast<std::uint64_t>(batch);
      record.total = kBatches;
      (void)app.emit(qv::kImportProgressEvent, qv::import_progress_to_json(record));
    }
    bytes = app.bytes;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["payload_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_EventsRewrittenEachTime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
