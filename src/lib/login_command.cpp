/*
 * Handles the `authenticate` command: reads the `config` argument, logs in over XML-RPC and
 * answers the user id as decimal text, or the first error met.
 */
#include "lib/login_command.hpp"

#include "odoo/odoo_calls.hpp"

namespace qv {

CommandAnswer authenticate_command(const Value& args) {
  const CommandArgs in("authenticate", args);
  auto config = in.odoo_config("config");
  if (!config) return std::unexpected(std::move(config.error()));
  const auto client = odoo::make_client(std::move(*config));
  auto uid = odoo::xmlrpc_authenticate(*client);
  if (!uid) return std::unexpected(std::move(uid.error()));
  return std::to_string(*uid);
}

}  // namespace qv
