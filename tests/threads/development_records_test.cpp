// Development records as stored: the key order they are written in, the keys of newer writers that
// survive a rename and a change of pieces, and the reading rules of the three nested records.
#include "threads/developments/development_checks.h"
#include "threads/developments/development_requests.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "core/path_text.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::HasSubstr;

// Each test runs against real files under the home that TempHome sets up, so a check can compare
// the text on disk as well as the returned record. A test first writes a record by hand, as
// another program might have left it, then lets a rename, a change of pieces or a read work on it
// through the developments folder.
class DevelopmentRecords : public tarnwick::testing::TempHome {
protected:
    fs::path folder() const { return app::developments_dir().value(); }
    // The name comes from the id the test passes, which need not be the id inside the record; one
    // test below depends on the two being different.
    fs::path file(const std::string& id) const { return folder() / (id + ".json"); }

    projects::ProjectRegistry projects_;
};

// Reads the expected text whole, line breaks and indentation included. A file that cannot be
// opened gives an empty string instead of an error, so a wrong name shows up as a comparison
// against nothing.
std::string golden(const std::string& name) {
    std::ifstream in(fs::path(tarnwick::testing::source_dir()) / "tests/threads/golden" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Unknown keys stand at the top level and inside a root and a thread. In the compact answer at the
// end alpha and zeta follow createdAt in sorted order, while zeta keeps its own inner order, b
// before a. The nested "later" keys do not appear in that answer.
TEST_F(DevelopmentRecords, KeysOfNewerWritersSurviveARenameInSortedOrderAfterCreatedAt) {
    // Written by someone else: keys in another order, unknown ones first, no description.
    write_file(file("dev-1"),
               R"({"zeta":{"b":2,"a":[true]},"createdAt":"2025-03-14T09:26:53Z","alpha":[1,"x",null],
        "threads":[{"role":"writer","id":"t-1","instructions":"/src/.worktrees/app/dev-login/.agent/writer.md",
                    "later":1}],
        "roots":[{"branch":"dev/login","role":"governed","repo":"/src/app","worktree":"/src/.worktrees/app/dev-login",
                  "later":{"x":1}}],
        "artifact":"F-7","setId":"pair","name":"Login","id":"dev-1"})");
    // The result is kept for the last check. It is a copy from before the changes of pieces below,
    // so it shows the record with the new name and no pieces.
    auto renamed = rename_development(projects_, "dev-1", "Login, segunda vuelta");
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(read_file(file("dev-1")), golden("development_renamed.json"));

    // A change of pieces and back keeps them as well.
    ASSERT_TRUE(set_development_pieces(projects_, "dev-1", {"P-1"}));
    // The raw string carries the line breaks and the two-space steps of indentation, so this pins
    // the layout of the stored file as well as the value.
    EXPECT_THAT(read_file(file("dev-1")), HasSubstr(R"("pieces": [
    "P-1"
  ],)"));
    // An empty list has to take the key away altogether. If "pieces": [] stayed behind, the file
    // would no longer equal the golden text of the plain rename.
    ASSERT_TRUE(set_development_pieces(projects_, "dev-1", {}));
    EXPECT_EQ(read_file(file("dev-1")), golden("development_renamed.json"));

    // The command's answer is the same record in compact form.
    EXPECT_EQ(
        development_to_json(*renamed),
        R"({"id":"dev-1","name":"Login, segunda vuelta","description":"","setId":"pair","artifact":"F-7",)"
        R"("roots":[{"repo":"/src/app","worktree":"/src/.worktrees/app/dev-login","role":"governed",)"
        R"("branch":"dev/login"}],"threads":[{"id":"t-1","role":"writer","instructions":)"
        R"("/src/.worktrees/app/dev-login/.agent/writer.md"}],"createdAt":"2025-03-14T09:26:53Z",)"
        R"("alpha":[1,"x",null],"zeta":{"b":2,"a":[true]}})");
}

// The name is stored without trimming and without a check for emptiness, unlike the pieces, which
// are trimmed.
TEST_F(DevelopmentRecords, RenamingStoresTheNameAsGivenUnderTheStoredId) {
    // The stored id differs from the file's name: the record goes back under its own id.
    write_file(file("old-name"), R"({"id":"real","name":"N"})");
    // The lookup goes by the file name old-name, the write by the stored id real, so the result is
    // found in real.json.
    auto renamed = rename_development(projects_, "old-name", "");
    ASSERT_TRUE(renamed) << renamed.error().message();
    // Shows which keys a minimal record gets: description and createdAt are written even when
    // empty, while setId, artifact, roots, threads and pieces are left out when they have no
    // value.
    EXPECT_EQ(read_file(file("real")),
              "{\n  \"id\": \"real\",\n  \"name\": \"\",\n  \"description\": \"\",\n"
              "  \"createdAt\": \"\"\n}");
    // The second rename can find "real" only because the first one wrote the file under that id.
    ASSERT_TRUE(rename_development(projects_, "real", "  spaced  "));
    EXPECT_THAT(read_file(file("real")), HasSubstr(R"("name": "  spaced  ")"));

    // A rename needs a stored record. For an unknown id it answers an error that quotes the id,
    // and it creates no record.
    auto missing = rename_development(projects_, "nobody", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "development 'nobody' does not exist in this installation.");
    // No temporary is left behind by the writes.
    for (const auto& entry : fs::directory_iterator(folder()))
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
}

// Pieces behave as an ordered list, not as a set: order and repeats are kept, and only blank
// entries go.
TEST_F(DevelopmentRecords, PiecesAreTrimmedBlankOnesDroppedAndRepeatsKept) {
    write_file(file("d"), R"({"id":"d","name":"D","pieces":["old"]})");
    // Traced: " a " becomes "a", "" is dropped, "b" stays, and the last "a" is kept although it
    // repeats the first, which gives a, b, a.
    auto set = set_development_pieces(projects_, "d", {" a ", "", "b", "a"});
    ASSERT_TRUE(set) << set.error().message();
    EXPECT_EQ(set->pieces, (std::vector<std::string>{"a", "b", "a"}));
    // Reads the file again, so the returned record and the stored one are known to agree.
    EXPECT_EQ(read_development(folder(), "d")->pieces, set->pieces);
    // A list of nothing but blanks and a list with no entries must end the same way. The second
    // round runs on a record whose pieces the first has already cleared, so clearing twice is
    // covered too.
    for (const auto& blank : {std::vector<std::string>{" ", "\t"}, std::vector<std::string>{}}) {
        auto cleared = set_development_pieces(projects_, "d", blank);
        ASSERT_TRUE(cleared);
        // Cleared means that the optional holds no value, which is different from holding an empty
        // list; that is why the key vanishes from the file.
        EXPECT_FALSE(cleared->pieces);
        EXPECT_THAT(read_file(file("d")), ::testing::Not(HasSubstr("pieces")));
    }
}

// An id becomes part of a path, so it has to be a single file name. Reading, renaming and setting
// pieces each take an id from the caller, and each is tried with every id in the list.
TEST_F(DevelopmentRecords, IdsThatLeaveTheFolderNameNoRecord) {
    // A well-formed record outside the developments folder. If "../threads/x" were simply joined
    // to the folder, it would lead here and the record would read without trouble, so a refusal
    // can only come from the check of the id.
    write_file(quorrel_home() / "threads" / "x.json", R"({"id":"x","name":"X"})");
    write_file(file("d"), R"({"id":"d","name":"D"})");
    for (const std::string id : {"../threads/x", "..\\d", "a/b", "..", ".", ""}) {
        EXPECT_FALSE(read_development(folder(), id)) << id;
        auto renamed = rename_development(projects_, id, "taken");
        ASSERT_FALSE(renamed) << id;
        EXPECT_EQ(renamed.error().kind_name(), "developmentMissing") << id;
        EXPECT_FALSE(set_development_pieces(projects_, id, {"p"})) << id;
    }
    // The same text as written at the start shows that neither the rename to "taken" nor the
    // pieces reached this file.
    EXPECT_EQ(read_file(quorrel_home() / "threads" / "x.json"), R"({"id":"x","name":"X"})");
}

// Each text is read and written back in compact form, so one comparison covers the values, the
// defaults that were filled in and the order of the keys.
TEST_F(DevelopmentRecords, ReadingRules) {
    struct Case {
        std::string text;
        std::string written;  // the compact form after reading, or "" when it must not read
    };
    // Rules to keep: null for pieces or roots counts as absent, but a null description is refused.
    // An empty pieces list is kept as read, though setting one removes the key. A repeated unknown
    // key takes its last value, while a repeated known key is refused. Roots and threads may be
    // positional arrays; the development itself may not. Role names are case-sensitive, and only
    // white space may surround the record.
    const std::vector<Case> cases = {
        {R"({"id":"d","name":"n"})", R"({"id":"d","name":"n","description":"","createdAt":""})"},
        {R"({"id":"d","name":"n","pieces":null,"roots":null})",
         R"({"id":"d","name":"n","description":"","createdAt":""})"},
        {R"({"id":"d","name":"n","pieces":[]})",
         R"({"id":"d","name":"n","description":"","pieces":[],"createdAt":""})"},
        {R"({"id":"d","name":"n","zeta":1,"zeta":2})",
         R"({"id":"d","name":"n","description":"","createdAt":"","zeta":2})"},
        {R"({"id":"d","name":"n","threads":[["t","writer"]]})",
         R"({"id":"d","name":"n","description":"","threads":[{"id":"t","role":"writer"}],"createdAt":""})"},
        {R"({"id":"d","name":"n","roots":[["/r","/w","governance","b"]]})",
         R"({"id":"d","name":"n","description":"","roots":[{"repo":"/r","worktree":"/w","role":"governance","branch":"b"}],"createdAt":""})"},
        {" \n\t{\"id\":\"d\",\"name\":\"n\"}\r\n ",
         R"({"id":"d","name":"n","description":"","createdAt":""})"},
        {R"({"id":"d","name":"n","name":"m"})", ""},
        {R"({"name":"n"})", ""},
        {R"({"id":"d"})", ""},
        {R"({"id":"d","name":"n","description":null})", ""},
        {R"({"id":"d","name":"n","roots":[{"repo":"/r","worktree":"/w","role":"Governance","branch":"b"}]})",
         ""},
        {R"({"id":"d","name":"n","roots":[{"repo":"/r","worktree":"/w","role":"governed"}]})", ""},
        {R"(["d","n"])", ""},
        {R"({"id":"d","name":"n"} x)", ""},
    };
    for (const auto& c : cases) {
        auto read = parse_development_record(c.text);
        // The empty text can mark a refusal because a record that reads is written with at least
        // its braces.
        if (c.written.empty()) {
            EXPECT_FALSE(read) << c.text;
            continue;
        }
        ASSERT_TRUE(read) << c.text << ": " << read.error().message();
        EXPECT_EQ(development_to_json(*read), c.written) << c.text;
    }
    // The table shows only that these texts are refused; here the message must also name the key
    // at fault.
    auto twice = parse_development_record(R"({"id":"d","name":"n","name":"m"})");
    EXPECT_THAT(twice.error().message(), HasSubstr("duplicate field `name`"));
    EXPECT_THAT(parse_development_record(R"({"name":"n"})").error().message(),
                HasSubstr("missing field `id`"));
}

// The governance root is found by its role and not by its position: here it is the second of two.
TEST_F(DevelopmentRecords, GovernanceRootAndLabel) {
    auto development =
        parse_development_record(
            R"({"id":"d","name":"  ","roots":[["/app","/w1","governed","b"],["/gov","/w2","governance","b"]]})")
            .value();
    EXPECT_EQ(development_governance_root(development), "/gov");
    // A name of blanks alone counts as no name, so the label falls back to the id. Any other name
    // is used as it stands, with the double space inside it.
    EXPECT_EQ(development_label(development), "d");
    development.name = "Login  form";
    EXPECT_EQ(development_label(development), "Login  form");
    // Takes away /gov, the only governance root. The governed root that is left must not be
    // offered in its place.
    development.roots->pop_back();
    EXPECT_FALSE(development_governance_root(development));
}

// The object form may leave out artifact and task, and it ignores unknown keys such as extra. The
// array form goes by position and needs all five places, with null where there is no value.
TEST(DevelopmentCreateRecord, ObjectAndArrayFormsAndTheirRefusals) {
    using nlohmann::json;
    auto object = read_development_create(
        json::parse(R"({"projectId":"p","name":"N","description":"","artifact":null,"extra":[1]})"));
    ASSERT_TRUE(object) << object.error().message();
    EXPECT_EQ(object->project_id, "p");
    EXPECT_FALSE(object->artifact);
    EXPECT_FALSE(object->task);
    auto array = read_development_create(json::parse(R"(["p","N","d",null,7])"));
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->description, "d");
    EXPECT_EQ(array->task, 7u);

    // The second text is looked for as a part of the message. Numbers are not converted to fit:
    // 1.5 is not cut to 1, and -1 is refused because the task is unsigned.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"projectId":"p","name":"N"})", "missing field `description`"},
        {R"(["p","N","d"])", "invalid length 3, expected struct DevelopmentCreate with 5 elements"},
        {R"(["p","N","d",null,1,2])", "invalid length 6, expected struct DevelopmentCreate with 5 elements"},
        {R"("p")", "invalid type: string \"p\", expected struct DevelopmentCreate"},
        {R"({"projectId":"p","name":"N","description":null})", "invalid type: null, expected a string"},
        {R"({"projectId":"p","name":"N","description":"","task":1.5})", "invalid type: floating point"},
        {R"({"projectId":"p","name":"N","description":"","task":-1})",
         "invalid value: integer `-1`, expected u64"},
    };
    for (const auto& [text, message] : refused) {
        auto read = read_development_create(json::parse(text));
        ASSERT_FALSE(read) << text;
        EXPECT_THAT(read.error().message(), HasSubstr(message)) << text;
    }
}

// The development comes first and the thread second, in one line of compact text.
TEST_F(DevelopmentRecords, AWrappedThreadIsWrittenAsCompactText) {
    WrappedThread wrapped{
        parse_development_record(R"({"id":"d","name":"D"})").value(),
        ThreadRecord{.id = "t", .name = "T", .agent_profile_id = "p", .development_id = "d"}};
    auto text = write_wrapped_thread(wrapped);
    ASSERT_TRUE(text) << text.error().message();
    // Only the beginning is compared, enough to pin the order of the two parts without tying this
    // test to every field of a thread.
    EXPECT_TRUE(text->starts_with(
        R"({"development":{"id":"d","name":"D","description":"","createdAt":""},"thread":{"id":"t")"))
        << *text;
    // A worktree whose name is not UTF-8 goes as its path text.
    wrapped.development.roots = std::vector<DevelopmentRoot>{{Role::governed, "/r", "/w\xff", "b"}};
    // The byte 0xff never occurs in UTF-8, so the raw path could not stand in JSON text. Parsing
    // the answer also shows that it is valid JSON.
    auto odd = write_wrapped_thread(wrapped);
    ASSERT_TRUE(odd) << odd.error().message();
    EXPECT_EQ(nlohmann::json::parse(*odd)["development"]["roots"][0]["worktree"],
              app::path_to_text("/w\xff"));
    // Any other text that is not UTF-8 cannot be written.
    wrapped.thread.name = "T\xff";
    auto bad = write_wrapped_thread(wrapped);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
}

// A state this code does not know must not make the thread unreadable or be lost when the record
// is written again.
TEST(ThreadStateOfARecord, KnownStatesReadAndOthersAreKeptAsTheyWere) {
    struct Case {
        std::string state;
        std::optional<ThreadState> read;
    };
    // A known state may be a plain name or an object with that name as its key and null as its
    // value. With 1 in place of null it no longer counts as known.
    const std::vector<Case> cases = {
        {R"("done")", ThreadState::done}, {R"({"done":null})", ThreadState::done},
        {R"({"done":1})", std::nullopt},  {R"("paused")", std::nullopt},
        {R"(null)", std::nullopt},        {R"(["done"])", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"id":"t","name":"T","roots":[],"agentProfileId":"p","state":)" +
                                 c.state + R"(,"createdAt":""})";
        auto record = parse_thread_record(text);
        ASSERT_TRUE(record) << c.state << ": " << record.error().message();
        EXPECT_EQ(record->state, c.read) << c.state;
        // Written back, the stored value is what it was (a known one as its name).
        const auto written = thread_record_to_json(*record);
        // A known state is written as its plain name, so {"done":null} comes back as "done". For
        // the others dump() must give the text of the table, which works because those texts hold
        // no spaces. A state of null has to be written too, since the lookup needs the key to be
        // there.
        EXPECT_EQ(written["state"].dump(), c.read ? "\"" + std::string(to_text(*c.read)) + "\"" : c.state)
            << c.state;
    }
}

}  // namespace
}  // namespace tarnwick::threads
