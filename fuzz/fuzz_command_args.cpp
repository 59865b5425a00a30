// The argument reading of the commands: any JSON text must give values or the reader's
// error texts, never a crash; the JSON writer's text of any value must read back as the
// same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/command_args.hpp"
#include "lib/mapping.hpp"
#include "odoo/odoo_client.hpp"
#include "platform/value/json_read.hpp"
#include "platform/value/json_write.hpp"

namespace {

template <class T>
void check_argument_error(const qv::Result<T>& result, std::string_view command) {
  if (result) return;
  const std::string prefix = "invalid args `";
  const std::string_view text = result.error().message;
  if (!text.starts_with(prefix) ||
      text.find("` for command `" + std::string(command) + "`: ") == std::string_view::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = qv::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const qv::Value& value = *parsed;
  (void)qv::odoo::read_odoo_config(value);
  (void)qv::read_mapping(value);
  (void)qv::json::found_text(value);
  (void)qv::json::read_u64(value);

  const std::string written = qv::json::write(value);
  auto again = qv::parse_json(written);
  if (!again || *again != value) std::abort();

  for (const std::string_view command : {"start_import", "validate_import"}) {
    const qv::CommandArgs args(command, value);
    check_argument_error(args.odoo_config("odooConfig"), command);
    check_argument_error(args.string("filePath"), command);
    check_argument_error(args.optional_string("sheetName"), command);
    check_argument_error(args.string("model"), command);
    check_argument_error(args.required("mapping", qv::read_mapping), command);
    check_argument_error(args.u64("batchSize"), command);
  }
  return 0;
}
