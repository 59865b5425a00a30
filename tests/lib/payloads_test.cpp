/*
 * Pins the exact JSON text written for import progress and validation results, and checks that
 * ErrorList's incrementally kept errors array matches a full rewrite after each event. Because
 * strings are compared byte for byte, number formatting, escaping, very large counts and
 * non-finite progress are all fixed here. CapturingApp stands in for the shell: it records each
 * emitted event name and payload and answers with a chosen accept flag, so emit_progress can be
 * driven directly.
 */
#include "lib/payloads.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

TEST(ImportProgressJson, Forms) {
  struct Case {
    const char* name;
    ImportProgress record;
    const char* json;
  };
  // JSON has no NaN literal, so the "not finite" case expects progress to be written as null.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"first event",
       {0.05, "Authenticated. Preparing...", 0, 0, {}},
       R"({"progress":0.05,"message":"Authenticated. Preparing...","current":0,"total":0,"errors":[]})"},
      {"whole progress keeps its point",
       {1.0, "done", 3, 3, {}},
       R"({"progress":1.0,"message":"done","current":3,"total":3,"errors":[]})"},
      {"progress past one half",
       {0.6000000000000001, "Importing... 1000/2000", 1000, 2000, {"a", "b"}},
       R"({"progress":0.6000000000000001,"message":"Importing... 1000/2000","current":1000,"total":2000,"errors":["a","b"]})"},
      {"escapes and emoji",
       {0.2, "say \"hi\"\nthere", 0, 18446744073709551615ull, {"\xE2\x9C\x85 ok\\", "tab\t"}},
       "{\"progress\":0.2,\"message\":\"say \\\"hi\\\"\\nthere\",\"current\":0,\"total\":18446744073709551615,"
       "\"errors\":[\"\xE2\x9C\x85 ok\\\\\",\"tab\\t\"]}"},
      {"not finite", {nan, "x", 0, 0, {}}, R"({"progress":null,"message":"x","current":0,"total":0,"errors":[]})"},
  };
  // The case name is streamed after the comparison so a failure says which form broke.
  for (const auto& c : cases) EXPECT_EQ(import_progress_to_json(c.record), c.json) << c.name;
}

TEST(ValidationResultJson, Forms) {
  // The braced argument is {total_rows, errors}; an empty list must still appear as [] rather than
  // being left out.
  EXPECT_EQ(validation_result_to_json({250, {}}), R"({"total_rows":250,"errors":[]})");
  EXPECT_EQ(validation_result_to_json({0, {"Lookup 'x'", "b\"c"}}),
            R"({"total_rows":0,"errors":["Lookup 'x'","b\"c"]})");
}

// Collects every emit call in order; accept decides the bool returned, which lets tests simulate a
// refused event.
class CapturingApp final : public shell::AppHandle {
 public:
  bool emit(std::string_view name, std::string payload_json) override {
    names.emplace_back(name);
    payloads.push_back(std::move(payload_json));
    return accept;
  }
  bool accept = true;
  std::vector<std::string> names;
  std::vector<std::string> payloads;
};

// The kept array text must be what writing the whole list afresh gives, event after event.
TEST(ErrorList, EventsEqualTheFullWriter) {
  CapturingApp app;
  ErrorList errors;
  std::vector<std::string> all;
  const std::vector<std::string> texts = {"[Row 0] error: bad \"x\" | Data: [\"a\"]", "", "line\nbreak",
                                          "\xF0\x9F\x93\x9D"};
  // Runs texts.size()+1 times (i = 0..4) and emits before pushing, so the first event carries an
  // empty list and the last carries all four texts.
  for (std::size_t i = 0; i <= texts.size(); ++i) {
    emit_progress(app, 0.2, "Importing... ", i, 9, errors);
    // `all` is rewritten in full each time and serves as the reference for the kept array text.
    EXPECT_EQ(app.payloads.back(), import_progress_to_json({0.2, "Importing... ", i, 9, all})) << "after " << i;
    if (i < texts.size()) {
      errors.push_back(texts[i]);
      all.push_back(texts[i]);
    }
  }
  EXPECT_EQ(errors.texts(), all);
  // Each emitted event, whatever its payload, goes out under the same event name.
  for (const auto& name : app.names) EXPECT_EQ(name, "import-progress");
}

TEST(EmitProgress, RefusedEventIsIgnored) {
  CapturingApp app;
  app.accept = false;
  ErrorList errors;
  emit_progress(app, 0.1, "a", 0, 0, errors);
  emit_progress(app, 0.15, "b", 0, 0, errors);
  // Both calls still reach the app after a refusal; emit_progress neither stops nor fails.
  EXPECT_EQ(app.payloads.size(), 2u);
}

}  // namespace
}  // namespace qv
