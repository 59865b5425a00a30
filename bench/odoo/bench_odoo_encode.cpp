// Writing the rows of one load batch: 5,000 rows of 10 cells, the largest batch size the
// page offers, with the cell texts an import of partners typically carries.
#include <benchmark/benchmark.h>

#include <string>

#include "odoo/odoo_calls.hpp"
#include "odoo/xmlrpc_encode.hpp"

namespace {

// Five thousand rows of ten cells; every seventh row (r = 0, 7, 14, …) names a company with an
// ampersand, so the encoder's XML escaping runs on some cells but not on most.
qv::odoo::Rows make_batch() {
  qv::odoo::Rows rows;
  rows.reserve(5000);
  for (int r = 0; r < 5000; ++r) {
    const std::string n = std::to_string(r);
    rows.push_back({"Partner " + n, "partner" + n + "@example.com", "+62 21 555 " + n, "Jl. Sudirman No. " + n,
                    "Jakarta", "12190", "ID", n + ".0", r % 7 == 0 ? "PT Maju & Sejahtera" : "PT Maju Jaya",
                    "base.main_company"});
  }
  return rows;
}

// Sums the raw cell lengths, which the cell_bytes counter sets beside fragment_bytes to show how
// much markup the encoding adds.
std::size_t text_bytes(const qv::odoo::Rows& rows) {
  std::size_t bytes = 0;
  for (const auto& row : rows)
    for (const auto& cell : row) bytes += cell.size();
  return bytes;
}

void BM_EncodeRows(benchmark::State& state) {
  const qv::odoo::Rows rows = make_batch();
  std::size_t written = 0;
  for (auto _ : state) {
    std::string fragment = qv::odoo::encode_rows(rows);
    written = fragment.size();
    benchmark::DoNotOptimize(fragment.data());
  }
  // The rate counts output bytes: the last fragment's size times the iterations, each fragment
  // having the same size because the rows never change.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
  state.counters["cell_bytes"] = static_cast<double>(text_bytes(rows));
  state.counters["fragment_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_EncodeRows)->Unit(benchmark::kMillisecond);

void BM_LoadRequest(benchmark::State& state) {
  const qv::odoo::Rows rows = make_batch();
  const qv::odoo::OdooClient client{"http://localhost:8069", "odoo", "admin", "admin", nullptr};
  // Ten field names, one for each cell of a row.
  const std::vector<std::string> fields = {"name", "email",         "phone", "street",    "city",
                                           "zip",  "country_id/id", "ref",   "parent_id", "company_id/id"};
  std::size_t written = 0;
  for (auto _ : state) {
    // The whole request is built around the same batch, so comparing this case with BM_EncodeRows
    // shows what the rest of the call costs.
    std::string request = qv::odoo::load_request(client, 2, "res.partner", fields, rows);
    written = request.size();
    benchmark::DoNotOptimize(request.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_LoadRequest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
