#pragma once
// `start_import`: the batched import of one file into one Odoo model. The run logs in,
// reads every lookup model, counts the rows, then reads them again and hands them in
// batches to its BatchPipeline, which keeps at most MAX_PARALLEL_BATCHES batch tasks with a
// `load` call outstanding. It reports its course with "import-progress" events and ends with a summary
// event whose progress is exactly 1.0.
//
// The run's counters, error list and task handles belong to the run's own task; batch tasks
// share only the client, the model name and the field list, read-only, and give their
// results back through their handles.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/batch_pipeline.hpp"
#include "lib/command_args.hpp"
#include "lib/mapping.hpp"
#include "odoo/odoo_client.hpp"
#include "platform/shell/command_request.hpp"

namespace qv {

// Answers nothing when the whole run ended with its summary event; otherwise the text the
// run ended with. Batch tasks started before an early end go on; their outcomes are
// dropped unread.
[[nodiscard]] Result<void> run_import(shell::AppHandle& app, odoo::OdooConfig config, const std::string& file_path,
                                      const std::optional<std::string>& sheet, std::string model,
                                      const Mapping& mapping, std::uint64_t batch_size);

// Arguments `odooConfig`, `filePath`, `sheetName`, `model`, `mapping`, `batchSize`;
// answers null once the run has ended.
[[nodiscard]] CommandAnswer start_import_command(shell::AppHandle& app, const Value& args);

// Test-only: run_import with every batch task's body replaced by `batch_task`, so that
// tests can make a task end abnormally (throw) or hold it back. Never used by the program.
[[nodiscard]] Result<void> run_import_with_batch_task_for_testing(shell::AppHandle& app, odoo::OdooConfig config,
                                                                  const std::string& file_path,
                                                                  const std::optional<std::string>& sheet,
                                                                  std::string model, const Mapping& mapping,
                                                                  std::uint64_t batch_size, BatchTaskBody batch_task);

}  // namespace qv
