/*
 * Pins the JSON form of a thread record: which texts parse, which are refused and with what
 * message, and the exact text written back. Records are built from JSON text, then checked through
 * their fields, the indented file text of render_thread_record_file or the compact text of
 * thread_record_to_json_text. Two tests go through write_thread_record and look at the result on
 * disk in a temporary folder. The last ones cover roles read from JSON and the wire text of event
 * payloads. No state is shared between tests, so their order does not matter.
 */
#include "threads/record.h"

#include <unistd.h>

#include <gmock/gmock.h>

#include "support/temp_home.h"
#include "threads/announce.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;
using ::testing::HasSubstr;

// A failed parse is recorded as a non-fatal failure and an empty record is returned, because the
// fatal ASSERT macros cannot be used in a function that returns a value. The streamed message is
// evaluated only when the expectation fails, so error() is not called on a good result.
ThreadRecord parsed(std::string_view text) {
    auto record = parse_thread_record(text);
    EXPECT_TRUE(record) << record.error().message();
    return record ? *record : ThreadRecord{};
}

// One read followed by one write, so a comparison with expected file text checks both directions
// at once.
std::string rewritten(std::string_view text) { return render_thread_record_file(parsed(text)).value(); }

TEST(ThreadRecord, FullRecordRoundTripsInTheFixedOrder) {
    // The text is compared byte for byte, so the two-space indent counts. The literal opens
    // directly with the brace and closes directly after it, which means no newline at either end.
    const std::string file = R"({
  "id": "t1",
  "name": "Fix login",
  "description": "the form",
  "roots": [
    {
      "repo": "/src/app",
      "worktree": "/src/.worktrees/app/fix-login",
      "role": "governed"
    },
    {
      "repo": "/src/gov",
      "worktree": "/src/.worktrees/gov/fix-login",
      "role": "governance"
    }
  ],
  "agentProfileId": "claude",
  "sessionId": "s-1",
  "developmentId": "d1",
  "role": "writer",
  "branch": "fix-login",
  "state": "progress",
  "startedAt": "2024-01-02T00:00:00Z",
  "createdAt": "2024-01-01T00:00:00Z",
  "alpha": {
    "z": 1,
    "a": [
      true,
      null
    ]
  },
  "zeta": "kept"
})";
    // Read in another order, with the unknown members reversed; written back in the fixed order.
    const std::string shuffled = R"({"zeta":"kept","createdAt":"2024-01-01T00:00:00Z","state":"progress",
      "alpha":{"z":1,"a":[true,null]},"startedAt":"2024-01-02T00:00:00Z","branch":"fix-login","role":"writer",
      "developmentId":"d1","sessionId":"s-1","agentProfileId":"claude",
      "roots":[{"repo":"/src/app","worktree":"/src/.worktrees/app/fix-login","role":"governed","extra":1},
               {"role":"governance","repo":"/src/gov","worktree":"/src/.worktrees/gov/fix-login"}],
      "description":"the form","name":"Fix login","id":"t1"})";
    // At the top level zeta is read before alpha but written after it, while z and a inside alpha
    // keep the order they were read in. The first root's "extra" is gone from the expected text:
    // unknown members survive at the top level of a record, not inside a root.
    EXPECT_EQ(rewritten(shuffled), file);
    // Text already in the fixed order is a fixed point: reading and writing it back changes no
    // byte.
    EXPECT_EQ(rewritten(file), file);

    auto record = parsed(file);
    EXPECT_EQ(record.state, ThreadState::progress);
    EXPECT_EQ(record.roots.at(1).role, Role::governance);
    EXPECT_EQ(thread_branch(record), "fix-login");
    // The compact form follows the same member order as the file. Checking the start and the end
    // is enough to see the known members first and the unknown ones last.
    EXPECT_THAT(
        thread_record_to_json_text(record),
        ::testing::StartsWith(R"({"id":"t1","name":"Fix login","description":"the form","roots":[{"repo":)"));
    EXPECT_THAT(thread_record_to_json_text(record),
                ::testing::EndsWith(R"("alpha":{"z":1,"a":[true,null]},"zeta":"kept"})"));
}

TEST(ThreadRecord, OptionalMembersAndDefaults) {
    const std::string minimal =
        R"({"id":"a1","name":"n","roots":[],"agentProfileId":"p","sessionId":null,"createdAt":"c"})";
    // Two kinds of absence meet here: a missing description becomes an empty string, while
    // sessionId and state become nullopt.
    auto record = parsed(minimal);
    EXPECT_EQ(record.description, "");
    EXPECT_EQ(record.session_id, std::nullopt);
    EXPECT_EQ(record.state, std::nullopt);
    // With no branch member in the record, its id stands in as the branch name.
    EXPECT_EQ(thread_branch(record), "a1");
    // An absent sessionId and a null one read the same; neither is written. The description is.
    EXPECT_EQ(rewritten(minimal), R"({
  "id": "a1",
  "name": "n",
  "description": "",
  "roots": [],
  "agentProfileId": "p",
  "createdAt": "c"
})");
}

// A state that cannot be understood must neither make the record unreadable nor be lost. The field
// stays nullopt and the raw value is written back with the other unknown members.
TEST(ThreadRecord, StatesThisVersionDoesNotKnowAreKeptAmongTheUnknownMembers) {
    const std::string base =
        R"({"id":"a1","name":"n","roots":[],"agentProfileId":"p","createdAt":"c","beta":2,)";
    struct Case {
        std::string state;
        std::optional<ThreadState> known;
        std::string written_tail;  // what follows createdAt in the compact form
    };
    // A known state is written before createdAt, so only beta follows. An unknown one lands after
    // beta, in its raw form. {"stopped":null} counts as the state stopped, whereas
    // {"done":1,"x":2} does not count as done and is kept whole.
    for (const auto& c : std::vector<Case>{
             {R"("done")", ThreadState::done, R"("beta":2})"},
             {R"({"stopped":null})", ThreadState::stopped, R"("beta":2})"},
             {R"("paused")", std::nullopt, R"("beta":2,"state":"paused"})"},
             {"null", std::nullopt, R"("beta":2,"state":null})"},
             {"7", std::nullopt, R"("beta":2,"state":7})"},
             {R"({"done":1,"x":2})", std::nullopt, R"("beta":2,"state":{"done":1,"x":2}})"},
         }) {
        auto record = parsed(base + R"("state":)" + c.state + "}");
        EXPECT_EQ(record.state, c.known) << c.state;
        EXPECT_THAT(thread_record_to_json_text(record),
                    ::testing::EndsWith(R"("createdAt":"c",)" + c.written_tail))
            << c.state;
    }
    // Setting a state on such a record writes the key once, in its known place.
    auto record = parsed(base + R"("state":"paused"})");
    // Two things have to happen here: the field is set and the kept raw value is dropped. If
    // "paused" stayed among the unknown members, the text would end with a second state key after
    // beta.
    set_thread_state(record, ThreadState::done);
    EXPECT_THAT(thread_record_to_json_text(record),
                ::testing::EndsWith(R"("state":"done","createdAt":"c","beta":2})"));
}

TEST(ThreadRecord, SpecLevelIsDroppedOnTheNextWrite) {
    // specLevel is the exception to the rule that unknown top-level members are kept: the record
    // still parses, but the member is not written again.
    auto record =
        parsed(R"({"id":"a1","name":"n","roots":[],"agentProfileId":"p","createdAt":"c","specLevel":3})");
    EXPECT_THAT(thread_record_to_json_text(record), ::testing::Not(HasSubstr("specLevel")));
}

TEST(ThreadRecord, ADeletionMarkCarriesTheAnswersAndRoundTrips) {
    auto record = parsed(R"({"id":"a1","name":"n","roots":[],"agentProfileId":"p","createdAt":"c",)"
                         R"("deleting":{"confirmDirty":true,"confirmUnmerged":false}})");
    // Fatal on purpose, since the next line dereferences the optional.
    ASSERT_TRUE(record.deleting);
    EXPECT_EQ(*record.deleting, (DeletionMark{true, false}));
    EXPECT_THAT(thread_record_to_json_text(record),
                HasSubstr(R"("createdAt":"c","deleting":{"confirmDirty":true,"confirmUnmerged":false})"));
    EXPECT_FALSE(
        parsed(R"({"id":"a1","name":"n","roots":[],"agentProfileId":"p","createdAt":"c"})").deleting);
    // Unlike an unknown state, a malformed deletion mark makes the whole record unreadable. The
    // mark has to be an object, and a text such as "yes" is not taken as a flag.
    for (const char* mark : {R"("deleting":true)", R"("deleting":{"confirmDirty":"yes"})"}) {
        auto refused =
            parse_thread_record(R"({"id":"a","name":"n","roots":[],"agentProfileId":"p","createdAt":"c",)" +
                                std::string(mark) + "}");
        EXPECT_FALSE(refused) << mark;
    }
}

TEST(ThreadRecord, UnreadableRecords) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Messages are matched as substrings, so the position or context around them may vary. A plain
    // nlohmann parse silently keeps the last of two equal keys, so the duplicate cases, one at the
    // top level and one inside a root, need a check of their own. The cases near the end show that
    // exactly one JSON value is allowed: both " x" and a second "{}" after the record are refused.
    for (
        const auto& c : std::vector<Case>{
            {R"({"name":"n","roots":[],"agentProfileId":"p","createdAt":"c"})", "missing field `id`"},
            {R"({"id":"a","name":"n","agentProfileId":"p","createdAt":"c"})", "missing field `roots`"},
            {R"({"id":"a","name":"n","roots":[],"createdAt":"c"})", "missing field `agentProfileId`"},
            {R"({"id":"a","name":"n","roots":[],"agentProfileId":"p"})", "missing field `createdAt`"},
            {R"({"id":"a","id":"b","name":"n","roots":[],"agentProfileId":"p","createdAt":"c"})",
             "duplicate field `id`"},
            {R"({"id":"a","name":"n","roots":[{"repo":"r","repo":"s","worktree":"w","role":"governed"}],"agentProfileId":"p","createdAt":"c"})",
             "duplicate field `repo`"},
            {R"({"id":5,"name":"n","roots":[],"agentProfileId":"p","createdAt":"c"})",
             "invalid type: integer `5`, expected a string at field `id`"},
            {R"({"id":"a","name":"n","roots":[],"agentProfileId":"p","sessionId":true,"createdAt":"c"})",
             "expected a string at field `sessionId`"},
            {R"({"id":"a","name":"n","roots":[{"repo":"r","role":"governed"}],"agentProfileId":"p","createdAt":"c"})",
             "missing field `worktree`"},
            {R"({"id":"a","name":"n","roots":[{"repo":"r","worktree":"w","role":"owner"}],"agentProfileId":"p","createdAt":"c"})",
             "unknown variant `owner`, expected `governance` or `governed`"},
            {R"({"id":"a","name":"n","roots":["r"],"agentProfileId":"p","createdAt":"c"})",
             "expected struct Root"},
            {R"(["not","a","record"])", "expected struct RawThread"},
            {R"({"id":"a","name":"n","roots":[],"agentProfileId":"p","createdAt":"c"} x)", "line 1"},
            {R"({"id":"a","name":"n","roots":[],"agentProfileId":"p","createdAt":"c"}{})", "parse error"},
            {"{", "parse error at line 1"},
        }) {
        auto record = parse_thread_record(c.text);
        ASSERT_FALSE(record) << c.text;
        EXPECT_THAT(record.error().message(), HasSubstr(c.message)) << c.text;
    }
    // Trailing white space is fine.
    EXPECT_TRUE(
        parse_thread_record("{\"id\":\"a\",\"name\":\"n\",\"roots\":[],\"agentProfileId\":\"p\","
                            "\"createdAt\":\"c\"} \t\r\n"));
}

TEST(ThreadRecord, WritingCreatesTheFolderAndReplacesTheWholeFile) {
    TempDir dir;
    // Neither "maker" nor "threads" exists yet, so the write has to create both levels.
    const auto folder = dir.path() / "maker" / "threads";
    auto record =
        parsed(R"({"id":"a1","name":"Ñandú","roots":[],"agentProfileId":"p","createdAt":"c","z":1})");
    ASSERT_TRUE(write_thread_record(folder, "a1", record));
    const auto text = read_file(folder / "a1.json");
    EXPECT_EQ(text, render_thread_record_file(record).value());
    // The file ends at the closing brace, with no newline after it.
    EXPECT_TRUE(text.ends_with("}"));
    EXPECT_THAT(text, HasSubstr("\"name\": \"Ñandú\""));
    EXPECT_EQ(parsed(text), record);

    record.name = "second";
    ASSERT_TRUE(write_thread_record(folder, "a1", record));
    EXPECT_EQ(parsed(read_file(folder / "a1.json")).name, "second");
    // Nothing but the record is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(ThreadRecord, IdsThatAreNotOnePlainNameNeverBecomeFileNames) {
    TempDir dir;
    const auto folder = dir.path() / "threads";
    auto record = parsed(R"({"id":"a1","name":"n","roots":[],"agentProfileId":"p","createdAt":"c"})");
    // The last id needs its explicit length of 3: built from the bare literal, the string would
    // stop at the zero byte and become "a", a plain name.
    for (const std::string& id :
         std::vector<std::string>{"../escape", "a/b", "..", ".", "", "a\\b", std::string("a\0b", 3)}) {
        // The file name comes from this argument, not from the record, whose own id "a1" is a
        // plain name. The refusal can therefore only be caused by the argument.
        auto written = write_thread_record(folder, id, record);
        ASSERT_FALSE(written) << id;
        EXPECT_EQ(written.error().kind_name(), "ioError");
    }
    // Joined to the folder, "../escape" would have landed here, one level up.
    EXPECT_FALSE(fs::exists(dir.path() / "escape.json"));
    // The folder is still absent after seven refused writes, so the id has to be checked before
    // any folder is created.
    EXPECT_FALSE(fs::exists(folder));
}

TEST(ThreadRecord, TextsThatAreNotUtf8CannotBeSerialised) {
    auto record = parsed(R"({"id":"a1","name":"n","roots":[],"agentProfileId":"p","createdAt":"c"})");
    // The byte 0xff cannot occur in UTF-8. It is put straight into the field, so the failure shows
    // up on writing, as an error result that names the record's id.
    record.name = "bad \xff";
    auto rendered = render_thread_record_file(record);
    ASSERT_FALSE(rendered);
    EXPECT_THAT(rendered.error().message(),
                ::testing::StartsWith("io error: could not serialise record 'a1': "));
}

TEST(ThreadRecord, RolesFromCommandArguments) {
    EXPECT_EQ(role_from_json("governance"), Role::governance);
    EXPECT_EQ(role_from_json(nlohmann::json::parse(R"({"governed":null})")), Role::governed);
    // Names are matched with exact case, and the object form must hold one known role whose value
    // is null: a second member or the value 1 is refused.
    for (auto bad : {R"("owner")", "3", R"({"governed":null,"x":1})", "null", R"({"owner":1})",
                     R"({"governed":1})", R"("Governance")"}) {
        EXPECT_FALSE(role_from_json(nlohmann::json::parse(bad))) << bad;
    }
}

TEST(ThreadRecord, ARootsRoleReadsAsTextOrAsItsOneMemberObject) {
    auto record =
        parsed(R"({"id":"a1","name":"n","roots":[{"repo":"/r","worktree":"/w","role":{"governed":null},)"
               R"("branch":"skipped"}],"agentProfileId":"p","createdAt":"c"})");
    ASSERT_EQ(record.roots.size(), 1u);
    EXPECT_EQ(record.roots[0].role, Role::governed);
    auto rendered = render_thread_record_file(record);
    ASSERT_TRUE(rendered);
    // Whichever form was read, the plain text form is written, so the object form disappears on
    // the next write.
    EXPECT_THAT(*rendered, ::testing::HasSubstr(R"("role": "governed")"));
    // A bad role inside a root refuses the whole record; there is no default role.
    for (auto role : {R"("Governance")", R"({"governed":1})", "null"})
        EXPECT_FALSE(
            parse_thread_record(std::string(R"({"id":"a1","name":"n","roots":[{"repo":"/r","worktree":"/w",)"
                                            R"("role":)") +
                                role + R"(}],"agentProfileId":"p","createdAt":"c"})"))
            << role;
}

TEST(ThreadEvents, PayloadsWriteTheirMembersInOrder) {
    // Member order is part of the payload. Sorted keys would put leftBehind between id and ok in
    // the delete result below, so the JSON type used must keep insertion order.
    EXPECT_EQ(app::to_wire(to_json(ThreadIdList{{"a", "b"}})), R"({"threadIds":["a","b"]})");
    // An empty list is written as [], not left out.
    EXPECT_EQ(app::to_wire(to_json(ThreadIdList{})), R"({"threadIds":[]})");
    EXPECT_EQ(app::to_wire(to_json(ThreadDeleteResult{"t1", false, {"/w/x"}})),
              R"({"id":"t1","ok":false,"leftBehind":["/w/x"]})");
    EXPECT_EQ(to_text(ThreadState::progress), "progress");
    EXPECT_EQ(to_text(ThreadState::stopped), "stopped");
}

}  // namespace
}  // namespace tarnwick::threads
