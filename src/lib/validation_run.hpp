#pragma once
// `validate_import`: checks against the server and the file that the target model and every
// lookup model can be read and that every lookup cell names an existing record. Changes
// nothing; its findings are advice and block nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_args.hpp"
#include "lib/lookup_cache.hpp"
#include "lib/mapping.hpp"
#include "lib/payloads.hpp"
#include "odoo/odoo_client.hpp"

namespace qv {

// At most this many not-found messages are listed; the scan still counts every row.
inline constexpr std::size_t kMaxValidationMessages = 100;

// Fails only when the log-in fails (with its outermost text); every other problem is a
// text in the result.
[[nodiscard]] Result<ValidationResult> validate_import(odoo::OdooConfig config, const std::string& file_path,
                                                       const std::optional<std::string>& sheet,
                                                       const std::string& model, const Mapping& mapping);

// The check of one lookup cell: the trimmed text, when not empty and not a key of the
// column's table, adds a not-found message while `errors` holds fewer than 100 entries.
void check_lookup_value(std::uint64_t row, std::string_view column, std::string_view cell, const LookupConfig& lookup,
                        const LookupCache& cache, std::vector<std::string>& errors);

// Arguments `odooConfig`, `filePath`, `sheetName`, `model`, `mapping`; answers a
// ValidationResult.
[[nodiscard]] CommandAnswer validate_import_command(const Value& args);

}  // namespace qv
