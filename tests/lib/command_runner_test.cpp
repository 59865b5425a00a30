// The command-runner tool, driven as scripts drive it: arguments on standard input, one line
// per event and a last answer line on standard output.

#include <gtest/gtest.h>

#include "engine_test_helpers.hpp"
#include "runner_pipe.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using test::json;
using test::run_runner;

// Each test gets a fresh temporary directory for input files and a fake server whose config JSON
// is embedded in the authenticate, validate and import inputs.
class CommandRunnerTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::FakeOdooServer server_;
};

// Each row runs the tool once with a command name and its standard-input text and compares the
// full list of output lines: any events first as "event <name> <json>", then exactly one "resolve
// <json>" or "reject <quoted message>" line.
TEST_F(CommandRunnerTest, AnswersOfTheSixCommands) {
  const std::string csv = dir_.write("data.csv", "Name,Qty\na,1\nb,2\n");
  const std::string book = dir_.file("book.xlsx");
  ASSERT_TRUE(
      test::write_workbook(book, json(R"([{"title":"S1","rows":[["H","I"],[1,2]]},{"title":"S2","rows":[["x"]]}])")));
  // Maps the CSV column Name to the field name with no lookup; the validate case and the import
  // case both use it.
  const std::string mapping = R"({"Name":{"odoo_field":"name","lookup":null}})";
  const std::string config = server_.config_json().dump();
  // A .csv path gives the single sheet name CSV Data from its extension alone. Counting sheet S1
  // prints a detected-headers line before the answer. A two-row CSV import emits four progress
  // events, at 0.05, 0.2 and twice 1.0, then resolves null. Start_import shows that command names
  // are case-sensitive.
  const struct {
    const char* command;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"get_file_sheets", R"({"path":")" + book + R"("})", {R"(resolve ["S1","S2"])"}},
      {"get_file_sheets", R"({"path":"x.csv"})", {R"(resolve ["CSV Data"])"}},
      {"get_file_sheets",
       R"({})",
       {R"(reject "invalid args `path` for command `get_file_sheets`: command get_file_sheets missing required key path")"}},
      {"get_file_headers", R"({"path":")" + csv + R"(","sheetName":"CSV Data"})", {R"(resolve ["Name","Qty"])"}},
      {"get_file_headers",
       R"({"path":")" + book + R"(","sheetName":7})",
       {R"(reject "invalid args `sheetName` for command `get_file_headers`: invalid type: integer `7`, expected a string")"}},
      {"count_file_rows", R"({"path":")" + csv + R"("})", {"resolve 2"}},
      {"count_file_rows",
       R"({"path":")" + book + R"(","sheetName":"S1"})",
       {"📝 Detected Headers: [\"H\", \"I\"]", "resolve 1"}},
      {"count_file_rows",
       R"({"path":")" + dir_.file("gone.csv") + R"("})",
       {R"x(reject "No such file or directory (os error 2)")x"}},
      {"authenticate", R"({"config":)" + config + "}", {"resolve 2"}},
      {"authenticate",
       R"({"config":{"url":"u"}})",
       {R"(reject "invalid args `config` for command `authenticate`: missing field `db`")"}},
      {"validate_import",
       R"({"odooConfig":)" + config + R"(,"filePath":")" + csv +
           R"(","sheetName":"CSV Data","model":"res.partner","mapping":)" + mapping + "}",
       {R"(resolve {"total_rows":2,"errors":[]})"}},
      {"validate_import",
       R"({"odooConfig":)" + config + R"(,"filePath":")" + csv + R"(","model":"m","mapping":[]})",
       {R"(reject "invalid args `mapping` for command `validate_import`: invalid type: sequence, expected a map")"}},
      {"start_import",
       R"({"odooConfig":)" + config + R"(,"filePath":")" + csv +
           R"(","sheetName":null,"model":"res.partner","mapping":)" + mapping + R"(,"batchSize":1000})",
       {R"(event import-progress {"progress":0.05,"message":"Authenticated. Preparing...","current":0,"total":0,"errors":[]})",
        R"(event import-progress {"progress":0.2,"message":"Found 2 records. Starting streaming import...","current":0,"total":2,"errors":[]})",
        R"(event import-progress {"progress":1.0,"message":"Importing... 2/2","current":2,"total":2,"errors":[]})",
        R"(event import-progress {"progress":1.0,"message":"✅ Import Complete! 2 records imported successfully.","current":2,"total":2,"errors":[]})",
        "resolve null"}},
      {"start_import",
       R"({"odooConfig":)" + config + R"(,"filePath":")" + csv +
           R"(","model":"res.partner","mapping":{},"batchSize":-1})",
       {R"(reject "invalid args `batchSize` for command `start_import`: invalid value: integer `-1`, expected u64")"}},
      {"Start_import", "{}", {R"(reject "Command Start_import not found")"}},
  };
  for (const auto& c : cases) {
    const auto output = run_runner(dir_, c.command, c.input);
    // Argument and command failures still exit 0, because the failure is carried by the reject
    // line rather than the exit code.
    EXPECT_EQ(output.exit_code, 0) << c.command << " " << c.input;
    EXPECT_EQ(output.lines, c.lines) << c.command << " " << c.input;
  }
}

TEST_F(CommandRunnerTest, InputThatIsNotJsonIsAUsageError) {
  // Text that is not JSON fails before any command runs, giving exit code 2 and no output at all,
  // not even a reject line.
  const auto output = run_runner(dir_, "get_file_sheets", "{not json");
  EXPECT_EQ(output.exit_code, 2);
  EXPECT_TRUE(output.lines.empty());
}

}  // namespace
}  // namespace qv
