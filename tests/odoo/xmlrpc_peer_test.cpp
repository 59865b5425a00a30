// Python's stdlib xmlrpc as an independent peer: it must read every request the client
// writes back to the values sent, and every reply it writes must read to its values here.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "odoo/odoo_calls.hpp"
#include "odoo/xmlrpc_parse.hpp"
#include "packed_table.hpp"
#include "platform/value/json_write.hpp"
#include "reply_texts.hpp"
#include "test_json.hpp"

namespace qv::odoo {
namespace {

// Runs the peer in `mode` with `input` on its standard input; its output lines.
std::vector<std::string> run_peer(const char* mode, const std::string& input) {
  // mkstemp rewrites the trailing XXXXXX of this array in place, so the path must be a writable
  // array. The request text travels through this file because popen with "r" only reads the peer's
  // output.
  char path[] = "/tmp/qv-xmlrpc-peer-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // The descriptor is closed at once and the file is reopened by name. The temporary ofstream
  // flushes and closes at the end of its full expression, so the file is complete before the peer
  // starts.
  close(fd);
  std::ofstream(path, std::ios::binary) << input;
  // The interpreter, the peer script and the mode form one shell command, and the shell redirects
  // the temporary file to the peer's standard input.
  const std::string command = std::string(QV_TEST_PYTHON) + " " + QV_TEST_XMLRPC_PEER + " " + mode + " < " + path;
  std::FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  char buffer[65536];
  std::size_t got = 0;
  while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  // pclose gives the peer's exit status, so any nonzero exit fails the test with the command
  // shown. A failed popen is reported as -1 instead.
  EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0) << command;
  unlink(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only newline-terminated lines are kept; a trailing fragment without a newline is dropped.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

using qv::test::json;
using test::load_text;
using test::typed_text;

// This string holds each XML-special character, a ready-made entity, CDATA markers, a tab, a
// newline, multi-byte UTF-8, an emoji and U+2028. Every string field built from it therefore has
// to survive escaping and encoding.
const std::string kHostile = "a&b<c>d &amp; \"q\" 'a' ]]> <![CDATA[x]]> tab\there\nline Ünï 😀 \u2028";

TEST(PythonPeer, ReadsEveryRequestBackToTheValuesSent) {
  // The database name, username and password each carry markup too, so every authenticated request
  // escapes them.
  const OdooClient client{"http://h", kHostile + "db", "ad<min>&", kHostile, nullptr};
  const std::vector<std::string> fields = {"name", kHostile, "partner_id/id"};
  // The rows include an empty cell, a numeric-looking cell that must stay a string, and a row with
  // no cells at all.
  const Rows rows = {{kHostile, "", "5.0"}, {"<", ">", "&"}, {}};
  const test::PackedTable packed(rows);
  Object condition_struct;
  condition_struct.emplace(kHostile, Value(Array{Value(1), Value(nullptr)}));
  // 9223372036854775808 is 2^63, one past the largest signed 64-bit value, so it cannot travel as
  // a signed integer.
  condition_struct.emplace("big", Value(std::uint64_t{9223372036854775808ULL}));
  // The domain mixes a string, a negative integer outside the 32-bit range, a small double, a
  // boolean, a null and a struct nested in the list.
  const Array domain = {
      Value(Array{Value("name"), Value("ilike"), Value(kHostile)}),
      Value(Array{Value("id"), Value(">"), Value(std::int64_t{-5000000000})}),
      Value(Array{Value("ratio"), Value("<"), Value(0.000001)}),
      Value(Array{Value("active"), Value("="), Value(true)}),
      Value(Array{Value("parent_id"), Value("="), Value(nullptr)}),
      Value(condition_struct),
  };

  struct Request {
    const char* name;
    std::string text;
    const char* method;
    Value params;
  };
  // What Python must read: null travels as false, an unsigned integer beyond the signed
  // range as a double.
  Object read_struct;
  read_struct.emplace(kHostile, Value(Array{Value(1), Value(false)}));
  read_struct.emplace("big", Value(9223372036854775808.0));
  const Value read_domain = Value(Array{
      Value(Array{Value("name"), Value("ilike"), Value(kHostile)}),
      Value(Array{Value("id"), Value(">"), Value(std::int64_t{-5000000000})}),
      Value(Array{Value("ratio"), Value("<"), Value(0.000001)}),
      Value(Array{Value("active"), Value("="), Value(true)}),
      Value(Array{Value("parent_id"), Value("="), Value(false)}),
      Value(read_struct),
  });
  // Python reads lists of strings back as arrays, so the expected fields and rows are rebuilt here
  // as arrays of string Values.
  Array read_fields;
  for (const std::string& field : fields) read_fields.emplace_back(field);
  Array read_rows;
  for (const Row& row : rows) {
    Array cells;
    for (const std::string& cell : row) cells.emplace_back(cell);
    read_rows.emplace_back(std::move(cells));
  }
  // Each entry pairs the XML the client writes with a name for messages, the method Python must
  // report, and the parameter list it must read. For search_read, the domain is wrapped in the
  // positional array and the fields in a keyword struct. The packed-table load must read exactly
  // like the load from plain rows.
  const Request requests[] = {
      {"authenticate", authenticate_request(client), "authenticate",
       Value(Array{Value(client.db), Value(client.username), Value(client.password), Value(Array{})})},
      {"search_read", search_read_request(client, -1, kHostile, domain, fields), "execute_kw",
       Value(Array{Value(client.db), Value(-1), Value(client.password), Value(kHostile), Value("search_read"),
                   Value(Array{read_domain}), Value(Object{{"fields", Value(read_fields)}})})},
      {"load", load_request(client, 7, "res.partner", fields, rows), "execute_kw",
       Value(Array{Value(client.db), Value(7), Value(client.password), Value("res.partner"), Value("load"),
                   Value(Array{Value(read_fields), Value(read_rows)})})},
      {"load from a packed table", load_request(client, 7, "res.partner", fields, packed.view()), "execute_kw",
       Value(Array{Value(client.db), Value(7), Value(client.password), Value("res.partner"), Value("load"),
                   Value(Array{Value(read_fields), Value(read_rows)})})},
  };

  std::string input;
  // Each request is followed by a NUL byte. The peer answers with one JSON line per request, so
  // the line count must equal the request count.
  for (const Request& request : requests) input += request.text + '\0';
  const std::vector<std::string> lines = run_peer("loads", input);
  ASSERT_EQ(lines.size(), std::size(requests));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Value read = json(lines[i]);
    // An "error" key marks a request the peer failed to parse; the raw line is printed with it.
    ASSERT_FALSE(read.contains("error")) << requests[i].name << ": " << lines[i];
    EXPECT_EQ(read["method"], requests[i].method) << requests[i].name;
    EXPECT_EQ(typed_text(read["params"]), typed_text(requests[i].params)) << requests[i].name;
  }
}

TEST(PythonPeer, RepliesItWritesReadToTheirValues) {
  // With empty input in dumps mode, the peer writes one JSON line per reply. Each line carries a
  // name and the reply's XML, plus either the value or the fault string.
  const std::vector<std::string> lines = run_peer("dumps", "");
  ASSERT_FALSE(lines.empty());
  // These are the messages the client must make of each fault the peer writes. Two faults map to
  // fixed texts. The others end with a detail-log heading, after which the peer's own fault string
  // is appended.
  const std::map<std::string, std::string> fault_texts = {
      {"access denied", "Akses Ditolak: Cek Username dan Password Anda."},
      {"missing database", "Database yang Anda isi tidak ditemukan (does not exist)."},
      {"traceback", "ValueError: bad & <worse>\n\n📝 DETAIL LOG:\n"},
      {"hostile fault", "line Ünï 😀\n\n📝 DETAIL LOG:\n"},
  };
  std::size_t faults = 0;
  for (const std::string& line : lines) {
    const Value reply = json(line);
    const std::string name = reply["name"].get<std::string>();
    const Result<Value> value = parse_xmlrpc_response(reply["xml"].get<std::string>());
    if (reply.contains("fault")) {
      ++faults;
      ASSERT_FALSE(value.has_value()) << name;
      // at() throws for a fault name missing from the map, which fails the test.
      std::string expected = fault_texts.at(name);
      if (expected.ends_with("DETAIL LOG:\n")) expected += reply["fault"].get<std::string>();
      EXPECT_EQ(value.error().message, expected) << name;
      continue;
    }
    ASSERT_TRUE(value.has_value()) << name << ": " << value.error().message;
    EXPECT_EQ(typed_text(*value), typed_text(reply["value"])) << name;
  }
  // The count ensures every expected fault appeared, not just that each fault seen was correct.
  EXPECT_EQ(faults, fault_texts.size());
}

// A load answer's own reading of every reply Python writes tells what Python's value tells,
// and fails as the general reader does; Python's stored batch is read without the tree.
TEST(PythonPeer, RepliesItWritesReadAsLoadAnswers) {
  // This reads the same peer output as the previous test, this time through the load reader.
  const std::vector<std::string> lines = run_peer("dumps", "");
  ASSERT_FALSE(lines.empty());
  bool stored_batch = false;
  for (const std::string& line : lines) {
    const Value reply = json(line);
    const std::string name = reply["name"].get<std::string>();
    const std::string xml = reply["xml"].get<std::string>();
    // For a fault, the load reader must give the general reader's error message. For a value,
    // load_reply_of turns the peer's value into the load reply the load reader must match.
    const std::string expected =
        reply.contains("fault") ? parse_xmlrpc_response(xml).error().message : load_text(load_reply_of(reply["value"]));
    EXPECT_EQ(load_text(parse_load_response(xml)), expected) << name;
    if (name == "load answer") {
      stored_batch = true;
      // The stored batch must read as 1000 ids with no messages, and read_plain_load_response must
      // accept it.
      EXPECT_EQ(expected, "1000 ids, messages []");
      EXPECT_TRUE(read_plain_load_response(xml).has_value());
    }
  }
  // This fails if the peer wrote no reply named "load answer".
  EXPECT_TRUE(stored_batch);
}

}  // namespace
}  // namespace qv::odoo
