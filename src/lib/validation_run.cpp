#include "lib/validation_run.hpp"

#include "lib/file_sources.hpp"
#include "odoo/odoo_calls.hpp"
#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace qv {

namespace {

// A column of the file whose cells are checked against its lookup table.
struct TestedColumn {
  const ActiveMapping* entry;
  std::optional<std::size_t> position;  // CSV only: the first header equal to the column's
};

std::vector<TestedColumn> tested_columns(const std::vector<ActiveMapping>& active) {
  std::vector<TestedColumn> columns;
  for (const auto& entry : active) {
    if (entry.mapping.lookup) columns.push_back({&entry, std::nullopt});
  }
  return columns;
}

struct ScanResult {
  std::uint64_t rows = 0;
  std::vector<std::string> messages;
};

// A file that cannot be opened, or whose header cannot be read, is scanned as empty.
ScanResult scan_csv(const std::string& path, std::vector<TestedColumn> columns, const LookupCache& cache) {
  ScanResult scan;
  auto reader = open_csv_reader(path);
  if (!reader) return scan;
  auto headers = reader->read_header();
  if (!headers) return scan;
  for (auto& column : columns) {
    for (std::size_t i = 0; i < headers->size(); ++i) {
      if ((*headers)[i] == column.entry->header) {
        column.position = i;
        break;
      }
    }
  }
  csv::Record record;
  Error error;
  for (;;) {
    const csv::Next next = reader->next(record, error);
    if (next == csv::Next::end) break;
    const std::uint64_t row = scan.rows + 2;
    ++scan.rows;
    if (next == csv::Next::error) {
      // The import would stop at this record, after the batches before it were stored.
      if (scan.messages.size() < kMaxValidationMessages)
        scan.messages.push_back("[Baris " + std::to_string(row) + "] Baris tidak dapat dibaca: " + error.message);
      continue;
    }
    for (const auto& column : columns) {
      if (!column.position || *column.position >= record.size()) continue;
      check_lookup_value(row, column.entry->header, record[*column.position], *column.entry->mapping.lookup, cache,
                         scan.messages);
    }
  }
  return scan;
}

// A workbook cell as the validation tests it, in the text the import sends: texts and
// numbers only, a boolean is never looked up.
std::string workbook_cell_text(const Value& row, std::string_view header) {
  const auto it = row.find(header);
  if (it == row.end() || it->is_boolean()) return {};
  return row_member_text(row, header);
}

// A workbook that cannot be read is scanned as empty. Rows are streamed, so what a sheet
// that fails part way had given is dropped.
ScanResult scan_workbook(const std::string& path, const std::optional<std::string>& sheet,
                         const std::vector<TestedColumn>& columns, const LookupCache& cache) {
  ScanResult scan;
  auto read = for_each_sheet_row(path, sheet, [&](const Value& row) {
    const std::uint64_t number = scan.rows + 2;
    ++scan.rows;
    for (const auto& column : columns) {
      check_lookup_value(number, column.entry->header, workbook_cell_text(row, column.entry->header),
                         *column.entry->mapping.lookup, cache, scan.messages);
    }
  });
  if (!read) return {};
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
  if (!uid) return std::unexpected(Error(uid.error().message));

  ValidationResult result;
  const auto active = active_mappings(mapping);
  // One condition that no record meets: only whether the model can be read, with every
  // field the mapping writes, matters. The server refuses to read a field it lacks.
  Array probe_domain;
  probe_domain.emplace_back(Array{"id", "=", 0});
  if (auto probe = odoo::xmlrpc_search_read(*client, *uid, model, std::move(probe_domain), model_field_names(active));
      !probe) {
    result.errors.push_back("Model target Odoo '" + model + "' gagal divalidasi. Cek penulisan, detail: " +
                            probe.error().message);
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

  auto columns = tested_columns(active);
  ScanResult scan = is_csv_path(file_path) ? scan_csv(file_path, std::move(columns), cache)
                                           : scan_workbook(file_path, sheet, columns, cache);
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
