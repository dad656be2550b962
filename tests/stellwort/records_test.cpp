/*
 * Turns JSON bodies into the server's records and checks the outcome: a value, or the message of
 * the first fault with its line and column. The readers used in the big table are wrapped to
 * return one string, so that bodies for different record types can share it. Many bodies start
 * from a valid prefix without its closing brace, to which a case adds members and the brace. The
 * later tests look at the limits on encoding and nesting, at the values as they were kept, and at
 * problem documents, which are checked for success or refusal without a message.
 */
#include "stellwort/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarnwick::stellwort {
namespace {

// "ok", or the reader's message.
template <class T>
std::string outcome(const Result<T>& read) {
    // error() is asked only after a failure, when the result holds one.
    return read ? "ok" : read.error().message();
}

using Reader = std::function<std::string(std::string_view)>;
// The read functions return results of different types; behind a Reader they have one signature.
// For an optional member, null counts as its one appearance, so a second domain is a duplicate.
// For a required member null is a fault at once: archived as null at the front fails in column 16,
// before the valid archived further on is reached.
const Reader specification_reader = [](std::string_view b) { return outcome(read_specification(b)); };
// A page may also be an array with the items in first place. [[]] is an empty page, as the second
// place is optional, but [] lacks the items and fails with length 0.
const Reader specification_page_reader = [](std::string_view b) {
    return outcome(read_specification_page(b));
};
// As an array a task has eight places, of which the fourth and fifth are optional. ["t","s",1]
// ends before them; they count as absent, and the sixth is the first that must be there, so the
// message says length 5 and not 3.
const Reader task_reader = [](std::string_view b) { return outcome(read_task(b)); };
// Columns count through the whole body, not within the item: 10 characters up to the bracket, 99
// of kTask, a comma and the 12 of the repeated name end in column 122.
const Reader task_page_reader = [](std::string_view b) { return outcome(read_task_page(b)); };
// The last of the 14 places is optional, so 13 values make a run. Leaving attribution out is fine,
// but once given, even as {}, it must hold adapter.
const Reader run_reader = [](std::string_view b) { return outcome(read_run(b)); };
// A nested record is checked when it closes: a reference without path is reported at its own
// brace, column 88, although the summary goes on after it.
const Reader version_page_reader = [](std::string_view b) { return outcome(read_version_summary_page(b)); };
// Six places with the last one optional: five texts are a token, four fail with length 4, and a
// seventh value counts as trailing characters.
const Reader token_reader = [](std::string_view b) { return outcome(read_issued_token(b)); };
// Names are matched by case, so PrincipalId is an unknown member that is skipped, and principalId
// is then missing.
const Reader principal_reader = [](std::string_view b) { return outcome(read_principal(b)); };
// 1e3 is a floating number although it is whole. It is reported ahead of the missing createdAt,
// because missing members are looked for only once the object closes.
const Reader initiative_reader = [](std::string_view b) { return outcome(read_initiative(b)); };
const Reader initiative_page_reader = [](std::string_view b) { return outcome(read_initiative_page(b)); };

// The brace is left off so that cases can add members. The text has 122 characters, so an added
// comma stands in column 123; a change of its length shifts the columns expected below.
const std::string kSpec =
    R"({"id":"s1","title":"T","kind":"SPECIFICATION","ownerId":"o","repository":"r","path":"p","archived":false,"createdAt":"now")";
// 99 characters, on which the column of the fault inside a page depends.
const std::string kTask =
    R"({"id":"t1","specificationId":"s1","versionNumber":3,"state":"QUEUED","claimCount":0,"createdAt":"c")";
// 158 characters: the second id, after a comma in column 159, ends in column 163.
const std::string kRun =
    R"({"id":"r1","taskId":"t1","specificationId":"s1","versionNumber":1,"baseCommit":"abc","state":"ACTIVE","iterationsConsumed":0,"maxIterations":5,"startedAt":"s")";
// Holds the six required members of a summary; the other two of its eight are optional and left
// out.
const std::string kSummary =
    R"({"specificationId":"s1","number":1,"reference":{"repository":"r","commit":"c","path":"p"},"bodyHash":"h","publishedAt":"a","publishedBy":"b")";
const std::string kToken =
    R"({"tokenId":"k","clientId":"c","principalId":"p","scope":"client","createdAt":"t")";
// priority and project are left out, the two optional members among the twelve.
const std::string kInitiative =
    R"({"id":"i1","title":"T","description":"D","state":"pending","archived":false,"edition":2,"createdAt":"a","createdBy":"b","updatedAt":"c","updatedBy":"d")";

// A case points at one of the readers above, which live as long as the program, so no function
// object is copied into the table.
struct Case {
    const char* what;
    const Reader* reader;
    std::string body;
    std::string expected;
};

// The column tells how far reading had got. A wrong value is placed at its last character: 3.0 in
// columns 141 to 143 gives 143. A repeated name is placed at its closing quote, a missing member
// at the closing brace or bracket, and trailing characters at the first of them. An empty body
// gives column 0.
TEST(ServerRecords, EachRecordReadsOrNamesItsFirstFaultAndWhereItStands) {
    // Integers must fit a signed 64-bit value: 9223372036854775807 reads, one more is an invalid
    // value, and -9223372036854775808 reads again. -0 is taken as floating -0.0 and so has the
    // wrong type, and a leading plus is no JSON value. Unknown members are skipped, however
    // nested, and may even come twice.
    const Case cases[] = {
        // Specifications.
        {"optional members absent", &specification_reader, kSpec + "}", "ok"},
        {"optional members null", &specification_reader, kSpec + R"(,"domain":null,"currentVersion":null})",
         "ok"},
        {"archived missing", &specification_reader,
         R"({"id":"s","title":"T","kind":"k","ownerId":"o","repository":"r","path":"p","createdAt":"c"})",
         "missing field `archived` at line 1 column 91"},
        {"archived null", &specification_reader,
         R"({"id":"s","title":"T","kind":"k","ownerId":"o","repository":"r","path":"p","archived":null,"createdAt":"c"})",
         "invalid type: null, expected a boolean at line 1 column 90"},
        {"a required member null before its second", &specification_reader,
         R"({"archived":null,)" + kSpec.substr(1) + "}",
         "invalid type: null, expected a boolean at line 1 column 16"},
        {"an optional member twice, first null", &specification_reader,
         kSpec + R"(,"domain":null,"domain":"d"})", "duplicate field `domain` at line 1 column 145"},
        {"the first missing in table order", &specification_reader, R"({"kind":"k","createdAt":"c"})",
         "missing field `id` at line 1 column 28"},
        {"a version with a fraction", &specification_reader, kSpec + R"(,"currentVersion":3.0})",
         "invalid type: floating point `3.0`, expected i64 at line 1 column 143"},
        {"a version as a string", &specification_reader, kSpec + R"(,"currentVersion":"3"})",
         "invalid type: string \"3\", expected i64 at line 1 column 143"},
        {"a negative version", &specification_reader, kSpec + R"(,"currentVersion":-1})", "ok"},
        {"a name in another case is skipped", &specification_reader,
         R"({"ID":"s","title":"T","kind":"k","ownerId":"o","repository":"r","path":"p","archived":true,"createdAt":"c"})",
         "missing field `id` at line 1 column 107"},
        {"a string body", &specification_reader, R"("spec")",
         "invalid type: string \"spec\", expected struct Specification at line 1 column 6"},
        {"an array of four values", &specification_reader, R"(["s","T","k","o"])",
         "invalid length 5, expected struct Specification with 10 elements at line 1 column 17"},
        {"white space after the value", &specification_reader, kSpec + "} \r\n\t", "ok"},
        {"text after the value", &specification_reader, kSpec + "} x",
         "trailing characters at line 1 column 125"},
        {"an empty body", &specification_reader, "", "EOF while parsing a value at line 1 column 0"},
        // Pages.
        {"items null", &specification_page_reader, R"({"items":null})",
         "invalid type: null, expected a sequence at line 1 column 13"},
        {"an empty page", &specification_page_reader, R"({"items":[]})", "ok"},
        {"only the items array", &specification_page_reader, R"([[]])", "ok"},
        {"an empty array", &specification_page_reader, R"([])",
         "invalid length 0, expected struct SpecificationPage with 2 elements at line 1 column 2"},
        {"a page with a fault in an item", &task_page_reader,
         R"({"items":[)" + kTask + R"(,"claimCount":1}]})",
         "duplicate field `claimCount` at line 1 column 122"},
        // Tasks: the i64 edges.
        {"the largest i64", &task_reader, kTask + R"(,"domain":null,"summary":"x"})", "ok"},
        {"2^63-1 reads", &task_reader,
         R"({"id":"t","specificationId":"s","versionNumber":9223372036854775807,"state":"","claimCount":0,"createdAt":"c"})",
         "ok"},
        {"2^63 is an invalid value", &task_reader,
         R"({"id":"t","specificationId":"s","versionNumber":9223372036854775808,"state":"","claimCount":0,"createdAt":"c"})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 67"},
        {"-2^63 reads", &task_reader,
         R"({"id":"t","specificationId":"s","versionNumber":-9223372036854775808,"state":"","claimCount":0,"createdAt":"c"})",
         "ok"},
        {"-0 is a floating -0.0", &task_reader,
         R"({"id":"t","specificationId":"s","versionNumber":-0,"state":"","claimCount":0,"createdAt":"c"})",
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 50"},
        {"a u64 with a sign", &task_reader,
         R"({"id":"t","specificationId":"s","versionNumber":+1,"state":"","claimCount":0,"createdAt":"c"})",
         "expected value at line 1 column 49"},
        {"an array of three values", &task_reader, R"(["t","s",1])",
         "invalid length 5, expected struct Task with 8 elements at line 1 column 11"},
        {"a ninth value", &task_reader, R"(["t","s",1,null,null,"Q",0,"c",9])",
         "trailing characters at line 1 column 32"},
        {"an unknown member twice, nested", &task_reader, kTask + R"(,"x":{"a":[1,{"b":null}]},"x":[[]]})",
         "ok"},
        // Runs.
        {"a run with its optional members absent", &run_reader, kRun + "}", "ok"},
        {"an empty attribution", &run_reader, kRun + R"(,"attribution":{}})",
         "missing field `adapter` at line 1 column 175"},
        {"a run given as 13 values", &run_reader, R"(["r","t","s",1,"b",null,null,"A",0,5,null,null,"s"])",
         "ok"},
        {"a run given as 5 values", &run_reader, R"(["r","t","s",1,"b"])",
         "invalid length 7, expected struct Run with 14 elements at line 1 column 19"},
        {"an empty attribution array", &run_reader, kRun + R"(,"attribution":[]})",
         "invalid length 0, expected struct RunAttribution with 5 elements at line 1 column 175"},
        {"id twice", &run_reader, kRun + R"(,"id":"r2"})", "duplicate field `id` at line 1 column 163"},
        {"a second value after the run", &run_reader, kRun + "} {}",
         "trailing characters at line 1 column 161"},
        // Versions.
        {"a summary page", &version_page_reader, R"({"items":[)" + kSummary + "}]}", "ok"},
        {"a reference without path", &version_page_reader,
         R"({"items":[{"specificationId":"s1","number":1,"reference":{"repository":"r","commit":"c"},"bodyHash":"h","publishedAt":"a","publishedBy":"b"}]})",
         "missing field `path` at line 1 column 88"},
        {"publishedBy null", &version_page_reader,
         R"({"items":[{"specificationId":"s1","number":1,"reference":{"repository":"r","commit":"c","path":"p"},"bodyHash":"h","publishedAt":"a","publishedBy":null}]})",
         "invalid type: null, expected a string at line 1 column 151"},
        {"a summary of four values", &version_page_reader, R"({"items":[["s",1,["r","c","p"],"h"]]})",
         "invalid length 6, expected struct VersionSummary with 8 elements at line 1 column 35"},
        // Identity and tokens.
        {"a token without revokedAt", &token_reader, kToken + "}", "ok"},
        {"revokedAt twice, first null", &token_reader, kToken + R"(,"revokedAt":null,"revokedAt":"x"})",
         "duplicate field `revokedAt` at line 1 column 109"},
        {"createdAt null", &token_reader,
         R"({"tokenId":"k","clientId":"c","principalId":"p","scope":"s","createdAt":null})",
         "invalid type: null, expected a string at line 1 column 76"},
        {"a token of five texts", &token_reader, R"(["k","c","p","s","t"])", "ok"},
        {"a token of four texts", &token_reader, R"(["k","c","p","s"])",
         "invalid length 4, expected struct IssuedToken with 6 elements at line 1 column 17"},
        {"a seventh value", &token_reader, R"(["k","c","p","s","t",null,1])",
         "trailing characters at line 1 column 27"},
        {"a principal lacking everything", &principal_reader, R"({"PrincipalId":"p"})",
         "missing field `principalId` at line 1 column 19"},
        {"a scope that is a number", &principal_reader, R"({"principalId":"p","clientId":"c","scope":1})",
         "invalid type: integer `1`, expected a string at line 1 column 43"},
        // Initiatives.
        {"an initiative with extra members", &initiative_reader, kInitiative + R"(,"more":{"a":[1]}})", "ok"},
        {"an edition with an exponent", &initiative_reader,
         R"({"id":"i1","title":"T","description":"D","state":"pending","archived":false,"edition":1e3})",
         "invalid type: floating point `1000.0`, expected i64 at line 1 column 89"},
        {"an initiative of 11 values", &initiative_reader,
         R"(["i","T","D","s",null,null,false,1,"a","b","c"])",
         "invalid length 11, expected struct Initiative with 12 elements at line 1 column 47"},
        {"a page with an empty cursor", &initiative_page_reader, R"({"items":[],"nextCursor":""})", "ok"},
        {"a page without items", &initiative_page_reader, R"({"nextCursor":"x"})",
         "missing field `items` at line 1 column 18"},
    };
    // The body is printed on failure, so that the column can be counted in it.
    for (const auto& c : cases) EXPECT_EQ((*c.reader)(c.body), c.expected) << c.what << ": " << c.body;
}

TEST(ServerRecords, BodiesThatAreNotUtf8OrNestTooDeepAreRefused) {
    // The body lacks most members of a task as well, but the encoding is the fault that is
    // reported.
    EXPECT_EQ(outcome(read_task(std::string("{\"id\":\"\xff\"}"))), "the answer is not UTF-8");
    // 127 levels are read (the record itself counted); the 128th is refused.
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The record is level 1 and the 126 arrays reach level 127, the last one allowed. The limit
    // holds although deep is an unknown member whose value is thrown away.
    EXPECT_EQ(outcome(read_task(kTask + R"(,"deep":)" + nested(126) + "}")), "ok");
    // Here the 127th bracket would open level 128. It stands after the 99 characters of kTask and
    // the 8 of the comma, name and colon, so the expected column is 234.
    EXPECT_EQ(outcome(read_task(kTask + R"(,"deep":)" + nested(127) + "}")),
              "recursion limit exceeded at line 1 column " + std::to_string(kTask.size() + 8 + 127));
}

// Checks that absent, null and empty stay apart where the record can tell them apart, and that
// texts are not interpreted.
TEST(ServerRecords, ValuesAreKeptAsTheyCame) {
    auto run =
        read_run(kRun + R"(,"skills":[],"attribution":{"adapter":null,"roles":[{"b":1,"a":[true]}],"x":1}})");
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_TRUE(run->skills);
    // An empty list is kept as a list; it is not turned into an absent one.
    EXPECT_TRUE(run->skills->empty());
    ASSERT_TRUE(run->attribution);
    // adapter has to be present, but its value may be any JSON, and null is kept as that value.
    EXPECT_TRUE(run->attribution->adapter.is_null());
    ASSERT_TRUE(run->attribution->roles);
    // b still stands before a, so a role keeps the order of its keys as received.
    EXPECT_EQ(run->attribution->roles->front().dump(), R"({"b":1,"a":[true]})");
    EXPECT_FALSE(run->attribution->instructions);

    auto task = read_task(kTask + R"(,"summary":"line\nbreak \u00e9"})");
    ASSERT_TRUE(task) << task.error().message();
    EXPECT_EQ(task->version_number, 3);
    // The JSON escapes for the line break and the accented letter have been decoded, so the text
    // equals the C++ string with the real characters.
    EXPECT_EQ(task->summary, "line\nbreak \u00e9");
    EXPECT_FALSE(task->domain);

    // A negative edition and a time that is no time are accepted: the reader checks types, not
    // meaning.
    auto page = read_initiative_page(
        R"({"items":[{"id":"i","title":"T","description":"skipped","state":"s","priority":null,"archived":true,"edition":-3,"createdAt":"not a time","createdBy":"b","updatedAt":"c","updatedBy":"d"}],"nextCursor":""})");
    ASSERT_TRUE(page) << page.error().message();
    ASSERT_EQ(page->items.size(), 1u);
    EXPECT_EQ(page->items[0].edition, -3);
    EXPECT_FALSE(page->items[0].priority);
    EXPECT_EQ(page->items[0].created_at, "not a time");
    // The empty cursor is kept as an empty text and not read as an absent one; a caller that pages
    // on has to tell the two apart.
    EXPECT_EQ(page->next_cursor, "");
}

// Reading is strict here as well: a document with one fault gives nothing, not a partly filled
// problem.
TEST(ServerRecords, ProblemDocumentsReadWhole) {
    const std::string minimal =
        R"({"type":"https://x/problems/duplicate-criterion","title":"T","status":409,"correlationId":"c"})";
    auto problem = read_problem(minimal);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code(), "duplicate-criterion");
    EXPECT_FALSE(problem->detail);
    EXPECT_FALSE(problem->fields);

    // Unknown members and white space at the end do no harm, null in detail counts as absent, and
    // the status is any integer, even a negative one.
    auto full = read_problem(
        R"({"type":"urn:x#stale-edition","title":"T","status":-1,"correlationId":"c","fields":[],"detail":null,"currentEdition":4,"extra":{"a":[]}} )");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->code(), "stale-edition");
    EXPECT_EQ(full->status, -1);
    ASSERT_TRUE(full->fields);
    EXPECT_TRUE(full->fields->empty());
    EXPECT_EQ(full->current_edition, 4);

    struct Code {
        const char* type;
        const char* code;
    };
    // The code is what follows the last slash or hash, whichever comes later: a#b/c and a/b#c both
    // give c. A type ending in a slash gives an empty code, and one without either is its own
    // code.
    for (auto [type, code] :
         {Code{"plain", "plain"}, Code{"a/b/", ""}, Code{"a#b/c", "c"}, Code{"a/b#c", "c"}}) {
        auto read = read_problem(std::string(R"({"type":")") + type +
                                 R"(","title":"T","status":1,"correlationId":"c"})");
        ASSERT_TRUE(read) << type;
        EXPECT_EQ(read->code(), code) << type;
    }

    // A status must be written as an integer that fits 64 bits, so 400.0, 4e2 and "400" are
    // refused. Of the arrays, the one with three values lacks the correlationId in sixth place,
    // and the one with 13 has one value more than there are places.
    for (const char* refused : {
             R"({"type":"t","title":"T","status":400,"detail":"d","instance":"i"})",  // no correlationId
             R"({"type":"t","title":"T","title":"U","status":400,"correlationId":"c"})",
             R"({"type":"t","title":"T","status":400.0,"correlationId":"c"})",
             R"({"type":"t","title":"T","status":4e2,"correlationId":"c"})",
             R"({"type":"t","title":"T","status":"400","correlationId":"c"})",
             R"({"type":"t","title":"T","status":9223372036854775808,"correlationId":"c"})",
             R"({"type":"t","title":"T","status":400,"correlationId":"c"} x)",
             R"(["t","T",400])",
             R"(["t","T",400,null,null,"c",null,null,null,null,null,null,13])",
             R"("t")",
             "",
         })
        EXPECT_FALSE(read_problem(refused)) << refused;
    // Six values are enough: the sixth is the last required one, and the places after it count as
    // absent.
    EXPECT_TRUE(read_problem(R"(["t","T",400,null,null,"c"])"));
}

}  // namespace
}  // namespace tarnwick::stellwort
