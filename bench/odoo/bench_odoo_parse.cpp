// Reading a search_read reply of 100,000 records in the form Odoo's marshaller writes it
// (one element per line), as a lookup read of a large model gives; and the answer to one
// stored batch of 1,000 rows, as a load answer and as a reply read whole.
#include <benchmark/benchmark.h>

#include <string>

#include "odoo/xmlrpc_parse.hpp"

namespace {

constexpr int kRecords = 100'000;

std::string make_reply() {
  std::string body = "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n";
  for (int i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(i);
    body += "<value><struct>\n<member>\n<name>id</name>\n<value><int>" + n +
            "</int></value>\n</member>\n<member>\n<name>name</name>\n<value><string>Produk &amp; Jasa " + n +
            "</string></value>\n</member>\n<member>\n<name>default_code</name>\n<value><string>SKU-" + n +
            "</string></value>\n</member>\n<member>\n<name>active</name>\n<value><boolean>1</boolean></value>\n"
            "</member>\n</struct></value>\n";
  }
  body += "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  return body;
}

void BM_ParseSearchRead(benchmark::State& state) {
  const std::string reply = make_reply();
  // One untimed read first: the first read of a process also pays for the kernel handing
  // out fresh pages (about twice the time on this machine), the figure is for the reads after.
  static_cast<void>(qv::odoo::parse_xmlrpc_response(reply));
  for (auto _ : state) {
    qv::Result<qv::Value> records = qv::odoo::parse_xmlrpc_response(reply);
    if (!records || records->size() != kRecords) state.SkipWithError("reply not read");
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_ParseSearchRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);

constexpr int kBatchRows = 1000;

std::string make_load_answer() {
  std::string body =
      "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n<member>\n"
      "<name>ids</name>\n<value><array><data>\n";
  for (int i = 0; i < kBatchRows; ++i) body += "<value><int>" + std::to_string(1'000'000 + i) + "</int></value>\n";
  body +=
      "</data></array></value>\n</member>\n<member>\n<name>messages</name>\n<value><array><data>\n"
      "</data></array></value>\n</member>\n</struct></value>\n</param>\n</params>\n</methodResponse>\n";
  return body;
}

void BM_ReadLoadAnswer(benchmark::State& state) {
  const std::string reply = make_load_answer();
  for (auto _ : state) {
    qv::Result<qv::odoo::LoadReply> answer = qv::odoo::parse_load_response(reply);
    if (!answer || answer->id_count != kBatchRows) state.SkipWithError("reply not read");
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatchRows);
}
BENCHMARK(BM_ReadLoadAnswer);

void BM_ReadLoadAnswerWhole(benchmark::State& state) {
  const std::string reply = make_load_answer();
  for (auto _ : state) {
    qv::Result<qv::Value> answer = qv::odoo::parse_xmlrpc_response(reply);
    if (!answer || (*answer)["ids"].size() != kBatchRows) state.SkipWithError("reply not read");
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBatchRows);
}
BENCHMARK(BM_ReadLoadAnswerWhole);

}  // namespace

BENCHMARK_MAIN();
