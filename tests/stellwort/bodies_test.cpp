/*
 * Pins the JSON texts written for the server and the readers shared around them. The request
 * bodies and the escaping are compared with literals; the specification projection is also
 * compared with what a python3 process computes for the same document, digest included. The last
 * test covers version folder names and the lenient reading of members. Since all comparisons are
 * on text, key order counts as much as content.
 */
#include "stellwort/bodies.h"
#include "stellwort/shared.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/digest.h"
#include "support/temp_home.h"

namespace tarnwick::stellwort {
namespace {

TEST(ServerBodies, EachBodyIsWrittenByteForByte) {
    struct Golden {
        std::string written;
        std::string expected;
    };
    // Absent values follow two rules. A run's summary, maxIterations and skills, or a
    // specification's title, leave no key at all, while an initiative's priority and project are
    // written as null. The initiative creation is also the request here whose keys come out
    // sorted: with only id and title set it gives id, priority, project, title, and an empty
    // description is kept because it is set. Criteria keep the order they were given in, C2 before
    // C1.
    const Golden cases[] = {
        {write_request_body(RunCloseRequest{"INFRA_FAILURE", std::nullopt}), R"({"state":"INFRA_FAILURE"})"},
        {write_request_body(RunCloseRequest{"ESCALATED", "cancelled by the user"}),
         R"({"state":"ESCALATED","summary":"cancelled by the user"})"},
        {write_request_body(InitiativeUpdateRequest{7, "T", "D", "planned", std::nullopt, std::nullopt}),
         R"({"edition":7,"title":"T","description":"D","state":"planned","priority":null,"project":null})"},
        {write_request_body(SpecificationCreateRequest{"SPEC-1", std::nullopt, "gov", "git@x:r.git",
                                                       "specs/a.md", "SPECIFICATION"}),
         R"({"title":"SPEC-1","domain":"gov","repository":"git@x:r.git","path":"specs/a.md","kind":"SPECIFICATION"})"},
        {write_request_body(VersionPublishRequest{"abc", "h", {}}),
         R"({"commit":"abc","bodyHash":"h","criteria":[]})"},
        {write_request_body(VersionPublishRequest{"abc", "h", {{"C2", "b"}, {"C1", "a"}}}),
         R"({"commit":"abc","bodyHash":"h","criteria":[{"id":"C2","text":"b"},{"id":"C1","text":"a"}]})"},
        {write_request_body(TaskCreateRequest{"s1", 3, "gov", "T-1 do it"}),
         R"({"specificationId":"s1","versionNumber":3,"domain":"gov","summary":"T-1 do it"})"},
        {write_request_body(RunStartRequest{"t1", "abc", std::nullopt, std::nullopt}),
         R"({"taskId":"t1","baseCommit":"abc"})"},
        {write_request_body(RunStartRequest{"t1", "abc", 4, std::vector<RunSkill>{{"dev", "s1", -2}}}),
         R"({"taskId":"t1","baseCommit":"abc","maxIterations":4,"skills":[{"role":"dev","specificationId":"s1","versionNumber":-2}]})"},
        {write_request_body(TokenRegistrationRequest{"worker", "p1", "ab12"}),
         R"({"scope":"worker","principalId":"p1","sha256":"ab12"})"},
        {write_request_body(InitiativeArchiveRequest{0}), R"({"edition":0})"},
        {write_request_body(InitiativeArchiveRequest{-5}), R"({"edition":-5})"},
        {write_request_body(InitiativeCreateRequest{.id = "i1", .title = "T"}),
         R"({"id":"i1","priority":null,"project":null,"title":"T"})"},
        {write_request_body(InitiativeCreateRequest{"i1", "T", "", "done", "low", "git@x:r.git"}),
         R"({"description":"","id":"i1","priority":"low","project":"git@x:r.git","state":"done","title":"T"})"},
        {json_write_escaped_string("q\" b\\ t\t e\x1b d\x7f /é"), "\"q\\\" b\\\\ t\\t e\\u001b d\x7f /é\""},
        {write_sorted_value(
             nlohmann::ordered_json::parse(R"({"b":{"z":1,"a":[{"y":0,"x":1}]},"a":"\u0001","B":null})")),
         R"({"B":null,"a":"\u0001","b":{"a":[{"x":1,"y":0}],"z":1}})"},
        {specification_projection_text("", {}), R"({"body":"","criteria":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

// The projection must be the bytes another program computes for the same document.
TEST(ServerBodies, TheProjectionTextAndItsDigestMatchPythonsCompactSortedDump) {
    struct Document {
        std::string body;
        std::vector<Criterion> criteria;
    };
    // Each document aims at a spot where two JSON writers may differ: line breaks, DEL beside real
    // control characters, text outside ASCII, and quotes or backslashes, also within an id. The
    // second lists B before A, so sorting the criteria instead of only the keys would show.
    const Document documents[] = {
        {"line one\r\nline two\n", {{"C1", "works"}}},
        {"del \x7f and \x01\x1f controls", {{"B", "tab\there \x01"}, {"A", "second"}}},
        {"non-ASCII: ñandú, 東京, 😀 and a / slash", {}},
        {"quote \" and backslash \\", {{"id\"", "t\\"}}},
    };
    testing::TempDir dir;
    for (const auto& document : documents) {
        // Built with nlohmann's own writer, not the code under test, so an escaping mistake there
        // can't reach both sides of the comparison.
        nlohmann::ordered_json input = {{"body", document.body},
                                        {"criteria", nlohmann::ordered_json::array()}};
        for (const auto& c : document.criteria) input["criteria"].push_back({{"id", c.id}, {"text", c.text}});
        const auto input_path = dir.path() / "input.json";
        std::ofstream(input_path, std::ios::binary) << input.dump();
        // Prints the projection, one line break and the hex digest. ensure_ascii=False keeps ñ as
        // its UTF-8 bytes, and the separators drop the blanks Python puts in by default. Writing
        // to sys.stdout.buffer keeps the locale's encoding out of the bytes.
        const std::string script =
            "import json,hashlib,sys\n"
            "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
            "t=json.dumps(d,ensure_ascii=False,separators=(',',':'),sort_keys=True)\n"
            "sys.stdout.buffer.write(t.encode('utf-8')+b'\\n'+hashlib.sha256(t.encode('utf-8')).hexdigest()."
            "encode())\n";
        const auto script_path = dir.path() / "project.py";
        std::ofstream(script_path) << script;
        std::string out;
        FILE* pipe = ::popen(("python3 " + script_path.string() + " " + input_path.string()).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // A script that failed, or a python3 that isn't there, gives a nonzero status and stops
        // the test here instead of showing up as a confusing text mismatch.
        ASSERT_EQ(::pclose(pipe), 0);
        // The last line break is the separator: the digest is hex, and breaks within the body are
        // escaped in the JSON, so neither part holds a raw one.
        const auto cut = out.rfind('\n');
        ASSERT_NE(cut, std::string::npos);
        const auto text = specification_projection_text(document.body, document.criteria);
        EXPECT_EQ(text, out.substr(0, cut));
        // The digest is taken over the projection alone, without the separator.
        EXPECT_EQ(app::sha256_hex(text), out.substr(cut + 1));
    }
}

}  // namespace
}  // namespace tarnwick::stellwort

namespace tarnwick::stellwort {
namespace {

TEST(ServerShared, VersionFolderNamesAndMemberTexts) {
    struct Case {
        const char* name;
        std::optional<std::array<std::uint32_t, 3>> version;
    };
    // Two or three parts are read, and a missing patch counts as 0. A plus sign before digits is
    // accepted, but not alone as in "+.1". 4294967295 is the largest 32-bit value, so one more
    // gives nothing rather than wrapping to 0.
    const Case cases[] = {
        {"1.2", std::array<std::uint32_t, 3>{1, 2, 0}},
        {"1.2.3", std::array<std::uint32_t, 3>{1, 2, 3}},
        {"+1.+2", std::array<std::uint32_t, 3>{1, 2, 0}},
        {"4294967295.0", std::array<std::uint32_t, 3>{4294967295u, 0, 0}},
        {"4294967296.0", std::nullopt},
        {"1", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..2", std::nullopt},
        {"1.-2", std::nullopt},
        {"1.2a", std::nullopt},
        {"+.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = parse_version_dir_name(c.name);
        // Stops at the first disagreement, so *c.version below is read only when both sides hold a
        // value.
        ASSERT_EQ(read.has_value(), c.version.has_value()) << c.name;
        if (read) {
            EXPECT_EQ((std::array<std::uint32_t, 3>{read->major, read->minor, read->patch}), *c.version)
                << c.name;
        }
    }
    const auto value = nlohmann::json::parse(R"({"a":"x","b":1})");
    EXPECT_EQ(json_member_text(value, "a"), "x");
    // A number, a missing key and a value that is no object all read as empty text, so the caller
    // can't tell them apart from a member that is "".
    EXPECT_EQ(json_member_text(value, "b"), "");
    EXPECT_EQ(json_member_text(value, "c"), "");
    EXPECT_EQ(json_member_text(nlohmann::json::array(), "a"), "");
    std::string out = "[";
    json_push_string("v\x0b", out);
    EXPECT_EQ(out, "[\"v\\u000b\"");
}

}  // namespace
}  // namespace tarnwick::stellwort
