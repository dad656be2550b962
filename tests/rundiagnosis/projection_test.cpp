/*
 * Checks the projection that reduces a run's JSON file to its listed fields, or refuses the file
 * as a whole. A single loop goes through a table of source name, record flag, input bytes and
 * expected text. The comparison is exact, so sorted keys, indentation, dropped fields and
 * redaction are all checked at once.
 */
#include "rundiagnosis/projection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::rundiagnosis {
namespace {

struct ProjectionCase {
    std::string_view source;
    // When set, the bytes are treated as a run record whatever the source is called, as the row
    // named "anything" shows.
    bool record;
    std::string_view bytes;
    std::optional<std::string_view> projected;  // none: refused
};

TEST(RunFileProjection, KeepsTheListedFieldsOfTheirTypesWithSortedKeys) {
    // A field of the wrong type is dropped without failing the file: iteration "3" is a string and
    // goes, ceiling 4 stays. An empty findings array is kept, an empty object in its place is not.
    // The whole file is refused when it is not a JSON object, when its source is not a known one,
    // or when a record's schema_version is anything but the integer 10, so 10.0 and "10" fail.
    const std::vector<ProjectionCase> cases{
        {"state.json", false, R"({"run_id":"r","iteration":"3","ceiling":4,"extra":1})",
         "{\n  \"ceiling\": 4,\n  \"run_id\": \"r\"\n}"},
        {"1-developer/spec.json", false, R"({"scope":5})", "{}"},
        {"1-developer/spec.json", false, R"({"scope":{}})", "{\n  \"scope\": {}\n}"},
        {"1-developer/spec.json", false,
         R"({"acceptance_criteria":[1,{"id":"A1","other":true}],"scope":{"files":["a",2],"x":1}})",
         "{\n  \"acceptance_criteria\": [\n    {\n      \"id\": \"A1\"\n    }\n  ],\n  \"scope\": {\n    "
         "\"files\": [\n"
         "      \"a\"\n    ]\n  }\n}"},
        {"2-reviewer/verdict.json", false, R"({"verdict":"REJECT","findings":{}})",
         "{\n  \"verdict\": \"REJECT\"\n}"},
        {"2-reviewer/verdict.json", false, R"({"verdict":"REJECT","findings":[]})",
         "{\n  \"findings\": [],\n  \"verdict\": \"REJECT\"\n}"},
        {"2-reviewer/verdict.json", false, R"({"findings":[{"summary":"uses Bearer abc123","line":7}]})",
         "{\n  \"findings\": [\n    {\n      \"line\": 7,\n      \"summary\": \"uses Bearer [REDACTED]\"\n   "
         " }\n  ]\n}"},
        {"2-reviewer/verdict.json", false, "[1]", std::nullopt},
        {"2-reviewer/report.json", false, "not json", std::nullopt},
        {"notes.json", false, "{}", std::nullopt},
        {"record.json", true, R"({"schema_version":11})", std::nullopt},
        {"record.json", true, R"({"schema_version":10.0})", std::nullopt},
        {"record.json", true, R"({"schema_version":"10"})", std::nullopt},
        {"record.json", true, R"({"run_id":"r"})", std::nullopt},
        {"record.json", true,
         R"({"schema_version":10,"context_roots":["/private/marker"],"toolchain":[{"tool":"go","pinned":true,"mismatch":"no"}]})",
         "{\n  \"schema_version\": 10,\n  \"toolchain\": [\n    {\n      \"pinned\": true,\n      \"tool\": "
         "\"go\"\n    }\n  ]\n}"},
        {"anything", true, R"({"schema_version":10})", "{\n  \"schema_version\": 10\n}"},
    };
    for (const auto& c : cases) {
        auto projected = project_run_file(c.source, c.record, c.bytes);
        // A refused row has no text to compare, so the loop moves on before the result is
        // dereferenced.
        if (!c.projected) {
            EXPECT_FALSE(projected) << c.source << " " << c.bytes;
            continue;
        }
        ASSERT_TRUE(projected) << c.source << " " << c.bytes;
        EXPECT_EQ(*projected, *c.projected) << c.source << " " << c.bytes;
    }
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
