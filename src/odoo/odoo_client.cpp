/*
 * Reads the connection settings from a value of the value model, either an object with the members
 * url, db, username and password or an array of four strings in that order, and builds a shared
 * client from them. make_client moves the settings into an OdooClient that gets its own
 * HttpClient. common_endpoint and object_endpoint join the server address and an XML-RPC path.
 */
#include "odoo/odoo_client.hpp"

#include <array>
#include <utility>

#include "odoo/http_transport.hpp"
#include "platform/value/json_read.hpp"

namespace qv::odoo {
namespace {

constexpr std::string_view kExpectedString = "a string";
constexpr std::array<std::string_view, 4> kFieldNames = {"url", "db", "username", "password"};

// The index follows kFieldNames; any index from 3 up gives the password.
std::string* field_slot(OdooConfig& config, std::size_t index) {
  switch (index) {
    case 0: return &config.url;
    case 1: return &config.db;
    case 2: return &config.username;
    default: return &config.password;
  }
}

// Members with other names are ignored; a known member that is not a string fails at once.
Result<OdooConfig> read_from_object(const Object& members) {
  OdooConfig config;
  std::array<bool, 4> present{};
  // std::map iteration is the value model's key order, which decides which ill-typed
  // member is reported first.
  for (const auto& [key, member] : members) {
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (key != kFieldNames[i]) continue;
      if (!member.is_string()) return std::unexpected(json::invalid_type(member, kExpectedString));
      *field_slot(config, i) = member.get_ref<const std::string&>();
      present[i] = true;
      break;
    }
  }
  // Missing members are reported in kFieldNames order, e.g. with db and password both absent, db
  // is reported.
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (!present[i]) return std::unexpected(json::missing_field(kFieldNames[i]));
  }
  return config;
}

Result<OdooConfig> read_from_array(const Array& elements) {
  OdooConfig config;
  // An ill-typed element is reported before the length, e.g. ["a", 1] fails on its type and ["a",
  // "b"] with length 2.
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (i >= elements.size()) {
      return std::unexpected(json::invalid_length(elements.size(), "struct OdooConfig with 4 elements"));
    }
    if (!elements[i].is_string()) return std::unexpected(json::invalid_type(elements[i], kExpectedString));
    *field_slot(config, i) = elements[i].get_ref<const std::string&>();
  }
  // Checked only after the first four elements passed, so five strings report
  // too_many_elements(5).
  if (elements.size() > kFieldNames.size()) {
    return std::unexpected(json::too_many_elements(elements.size()));
  }
  return config;
}

std::string endpoint(std::string_view url, std::string_view path) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string address;
  address.reserve(url.size() + path.size());
  address.append(url);
  address.append(path);
  return address;
}

}  // namespace

Result<OdooConfig> read_odoo_config(const Value& value) {
  if (value.is_object()) return read_from_object(value.get_ref<const Object&>());
  if (value.is_array()) return read_from_array(value.get_ref<const Array&>());
  return std::unexpected(json::invalid_type(value, "struct OdooConfig"));
}

std::shared_ptr<const OdooClient> make_client(OdooConfig config) {
  auto client = std::make_shared<OdooClient>();
  client->url = std::move(config.url);
  client->db = std::move(config.db);
  client->username = std::move(config.username);
  client->password = std::move(config.password);
  client->http = std::make_shared<HttpClient>();
  return client;
}

std::string common_endpoint(std::string_view url) { return endpoint(url, "/xmlrpc/2/common"); }
std::string object_endpoint(std::string_view url) { return endpoint(url, "/xmlrpc/2/object"); }

}  // namespace qv::odoo
