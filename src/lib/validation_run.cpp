#include "lib/validation_run.hpp"

#include "lib/row_source.hpp"
#include "odoo/odoo_calls.hpp"
#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace qv {

namespace {

struct ScanResult {
  std::uint64_t rows = 0;
  std::vector<std::string> messages;
};

// A file that cannot be read (opened, its header or a workbook part) is scanned as empty:
// rows are streamed, so what a sheet that fails part way had given is dropped.
ScanResult scan_rows(const RowSource& source, const std::vector<ActiveMapping>& active, const LookupCache& cache) {
  std::vector<const ActiveMapping*> tested;
  std::vector<std::string> columns;
  for (const auto& entry : active) {
    if (!entry.mapping.lookup) continue;
    tested.push_back(&entry);
    columns.push_back(entry.header);
  }
  ScanResult scan;
  RowVisitor visitor;
  visitor.row = [&](const RowCells& row) {
    const std::uint64_t number = scan.rows + 2;
    ++scan.rows;
    for (std::size_t i = 0; i < tested.size(); ++i) {
      // Booleans are never looked up: the import sends them as they are.
      const std::string_view cell = row.is_boolean(i) ? std::string_view() : row.text(i);
      check_lookup_value(number, tested[i]->header, cell, *tested[i]->mapping.lookup, cache, scan.messages);
    }
  };
  visitor.unreadable = [&](const Error& error) -> Result<void> {
    const std::uint64_t number = scan.rows + 2;
    ++scan.rows;
    // The import would stop at this record, after the batches before it were stored.
    if (scan.messages.size() < kMaxValidationMessages)
      scan.messages.push_back("[Baris " + std::to_string(number) + "] Baris tidak dapat dibaca: " + error.message);
    return {};
  };
  if (!source.read_rows(columns, visitor)) return {};
  return scan;
}

}  // namespace

void check_lookup_value(std::uint64_t row, std::string_view column, std::string_view cell, const LookupConfig& lookup,
                        const LookupCache& cache, std::vector<std::string>& errors) {
  const std::string_view value = text::trim_white_space(cell);
  if (value.empty()) return;
  if (find_lookup(cache, column, value)) return;
  if (errors.size() >= kMaxValidationMessages) return;
  std::string message = "[Baris ";
  message.append(std::to_string(row))
      .append("] Nilai '")
      .append(value)
      .append("' tidak ditemukan di database Odoo (Model '")
      .append(lookup.model)
      .append("', Field '")
      .append(lookup.key_field)
      .append("')");
  errors.push_back(std::move(message));
}

Result<ValidationResult> validate_import(odoo::OdooConfig config, const std::string& file_path,
                                         const std::optional<std::string>& sheet, const std::string& model,
                                         const Mapping& mapping) {
  const auto client = odoo::make_client(std::move(config));
  auto uid = odoo::xmlrpc_authenticate(*client);
  if (!uid) return std::unexpected(std::move(uid.error()));

  ValidationResult result;
  const auto active = active_mappings(mapping);
  // One condition that no record meets: only whether the model can be read, with every
  // field the mapping writes, matters. The server refuses to read a field it lacks.
  Array probe_domain;
  probe_domain.emplace_back(Array{"id", "=", 0});
  if (auto probe = odoo::xmlrpc_search_read(*client, *uid, model, std::move(probe_domain), model_field_names(active));
      !probe) {
    result.errors.push_back("Model target Odoo '" + model +
                            "' gagal divalidasi. Cek penulisan, detail: " + probe.error().message);
  }

  LookupCache cache;
  for (const auto& [header, entry] : mapping) {
    if (!entry.lookup) continue;
    auto table = load_lookup_table(*client, *uid, *entry.lookup);
    if (!table) {
      result.errors.push_back("Lookup Model '" + entry.lookup->model + "' (untuk kolom '" + header +
                              "') gagal diakses. Detail: " + table.error().message);
      continue;
    }
    cache.insert_or_assign(header, std::move(*table));
  }
  if (!result.errors.empty()) return result;

  ScanResult scan = scan_rows(*open_row_source(file_path, sheet), active, cache);
  result.total_rows = scan.rows;
  result.errors = std::move(scan.messages);
  return result;
}

CommandAnswer validate_import_command(const Value& args) {
  const CommandArgs in("validate_import", args);
  auto run = read_run_arguments(in);
  if (!run) return std::unexpected(std::move(run.error()));

  auto result = validate_import(std::move(run->config), run->file_path, run->sheet, run->model, run->mapping);
  if (!result) return std::unexpected(std::move(result.error()));
  return validation_result_to_json(*result);
}

}  // namespace qv
