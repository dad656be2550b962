/*
 * Pins the exact JSON text that event and shared records turn into, and the values and error
 * messages that the readers give back for JSON input. Most writer tests build a table of produced
 * and expected texts and pass it to expect_texts, which compares whole strings, so a moved member,
 * a null in place of a missing one or another escape fails. Event records are mostly written by
 * to_json_text, shared ones by to_json and app::to_wire in member order, and some of these also by
 * to_json_value, whose dump sorts the keys. Reader tests walk through accepted and refused inputs
 * and compare the error text in full. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pending/event_payloads.h"
#include "pending/records.h"

namespace tarnwick::pending {
namespace {

// Both texts are complete strings by the time the table is built, so the record under test may be
// a temporary. The name serves just to tell the cases apart in a failure message.
struct TextCase {
    std::string name;
    std::string actual;
    std::string expected;
};

// Uses EXPECT rather than ASSERT, so one wrong text does not hide the cases after it.
void expect_texts(const std::vector<TextCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Missing values are written in two ways that a reader of the events can tell apart. An exit code
// or a whole status that is missing becomes null, while an unset member inside a status, or an
// unset prompt source, is left out. A status with nothing set is therefore {} and not null.
TEST(EventPayloads, SessionRecordsWriteTheirMembersInOrder) {
    // The members not named here stay unset and must not appear in the text. Whole doubles keep
    // their decimal part, so 1500.0 is not shortened to 1500.
    SessionStatus partial{.model = "opus", .context_used = 1500.0, .work_ms = 250.5};
    // JSON has no NaN or infinity. These members are set, so their keys are still written, with
    // null as the value, unlike unset members, whose keys are missing.
    SessionStatus not_finite{.context_used = std::numeric_limits<double>::quiet_NaN(),
                             .context_size = std::numeric_limits<double>::infinity()};
    // Records are filled by position, so changing the order of a struct's fields affects these
    // initialisers as well as the expected text.
    expect_texts({
        {"output", to_json_text(SessionOutput{"t1", "hello", 1700000000123456}),
         R"({"threadId":"t1","data":"hello","sentAt":1700000000123456})"},
        {"exit with code", to_json_text(SessionCode{"t1", -3}), R"({"threadId":"t1","code":-3})"},
        {"exit without code", to_json_text(SessionCode{"t1", std::nullopt}),
         R"({"threadId":"t1","code":null})"},
        {"presence", to_json_text(AgentPresence{"t1", true}), R"({"threadId":"t1","present":true})"},
        {"hold",
         to_json_text(DeliveryHold{"t1", DeliveryVia::handoff, DeliveryCause::dialog, {"a", "b"}, 1200}),
         R"({"threadId":"t1","via":"handoff","cause":"dialog","detail":["a","b"],"elapsedMs":1200})"},
        {"hold without detail",
         to_json_text(DeliveryHold{"t1", DeliveryVia::thread_prompt, DeliveryCause::timeout, {}, 0}),
         R"({"threadId":"t1","via":"thread_prompt","cause":"timeout","detail":[],"elapsedMs":0})"},
        {"ref", to_json_text(ThreadRef{"t1"}), R"({"threadId":"t1"})"},
        {"waiting", to_json_text(AgentWaitingMark{"t1", true}), R"({"threadId":"t1","waiting":true})"},
        {"working", to_json_text(AgentWorkingMark{"t1", false}), R"({"threadId":"t1","working":false})"},
        {"error", to_json_text(AgentErrorMark{"t1", true}), R"({"threadId":"t1","error":true})"},
        {"status with some members", to_json_text(SessionStatusChange{"t1", partial}),
         R"({"threadId":"t1","status":{"model":"opus","contextUsed":1500.0,"workMs":250.5}})"},
        {"status with no member", to_json_text(SessionStatusChange{"t1", SessionStatus{}}),
         R"({"threadId":"t1","status":{}})"},
        {"no status", to_json_text(SessionStatusChange{"t1", std::nullopt}),
         R"({"threadId":"t1","status":null})"},
        {"numbers not finite", to_json_text(SessionStatusChange{"t1", not_finite}),
         R"({"threadId":"t1","status":{"contextUsed":null,"contextSize":null}})"},
        {"status in member order", to_json_text(SessionStatus{"m", "plan", 1.0, 2.0, "high", 3.0}),
         R"({"model":"m","mode":"plan","contextUsed":1.0,"contextSize":2.0,"effort":"high","workMs":3.0})"},
        {"prompt from the front end",
         to_json_text(PromptSubmitted{"t1", "fix it", PromptVia::user, "2026-03-07T09:05:00Z", std::nullopt}),
         R"({"threadId":"t1","text":"fix it","via":"user","at":"2026-03-07T09:05:00Z"})"},
        {"prompt rebuilt",
         to_json_text(PromptSubmitted{"t1", "x", PromptVia::user, "2026-03-07T09:05:00Z",
                                      PromptSource::reconstructed}),
         R"({"threadId":"t1","text":"x","via":"user","at":"2026-03-07T09:05:00Z","source":"reconstructed"})"},
        {"prompt declared",
         to_json_text(PromptSubmitted{"t1", "x", PromptVia::user, "A", PromptSource::declared}),
         R"({"threadId":"t1","text":"x","via":"user","at":"A","source":"declared"})"},
        {"profile missing", to_json_text(ProfileMissing{"t1", "p9"}),
         R"({"threadId":"t1","profileId":"p9"})"},
    });
}

// Empty lists are written as [] and never dropped, and a refusal that did not happen is written as
// null. Each record keeps its own rule for missing values, so a rule seen in one cannot be carried
// over to another.
TEST(EventPayloads, ThreadProjectAndWorktreeRecords) {
    expect_texts({
        {"state", to_json_text(ThreadStateChange{"t1", ThreadState::not_started}),
         R"({"threadId":"t1","state":"not_started"})"},
        {"state done", to_json_text(ThreadStateChange{"t1", ThreadState::done}),
         R"({"threadId":"t1","state":"done"})"},
        {"opened", to_json_text(ConversationOpened{"c1", {"a"}}),
         R"({"conversationId":"c1","threadIds":["a"]})"},
        {"development deleted", to_json_text(DevelopmentDeleteResult{"d1", true, {}, {"t1", "t2"}}),
         R"({"id":"d1","ok":true,"leftBehind":[],"threadIds":["t1","t2"]})"},
        {"orphans progress", to_json_text(OrphansProgress{"p", OrphanPhase::measuring, 2, 5, "/w/a"}),
         R"({"projectId":"p","phase":"measuring","done":2,"total":5,"path":"/w/a"})"},
        {"orphans finished without refusal",
         to_json_text(OrphansFinished{"p", true, {"/a"}, {}, std::nullopt}),
         R"({"projectId":"p","ok":true,"removed":["/a"],"leftBehind":[],"refusal":null})"},
        {"orphans refused", to_json_text(OrphansFinished{"p", false, {}, {}, "busy"}),
         R"({"projectId":"p","ok":false,"removed":[],"leftBehind":[],"refusal":"busy"})"},
        {"drift", to_json_text(BranchDrift{"/r", "main", "dev"}),
         R"({"root":"/r","expected":"main","actual":"dev"})"},
        {"root", to_json_text(RootRef{"/r"}), R"({"root":"/r"})"},
    });
}

TEST(EventPayloads, RunAndPublicationRecords) {
    // This record is nested in the chain exit below, where its cause must come out as text and its
    // paths as a list.
    NotIntegrated conflict{"task/1",  "main", NotIntegratedCause::conflicted,
                           {"a.txt"}, true,   "merge stopped"};
    // In a run exit the code is present even when it is null, but step and notIntegrated appear
    // only when set: the plain exit ends after code. In the same way failedStep is missing from a
    // publication that succeeded.
    expect_texts({
        {"output", to_json_text(RunOutput{7, "t1", RunKind::drovik, "line\n"}),
         R"({"ordinal":7,"threadId":"t1","kind":"drovik","data":"line\n"})"},
        {"plain exit", to_json_text(RunExit{7, "t1", RunKind::test, 0, std::nullopt, std::nullopt}),
         R"({"ordinal":7,"threadId":"t1","kind":"test","code":0})"},
        {"exit without code",
         to_json_text(RunExit{7, "t1", RunKind::test, std::nullopt, std::nullopt, std::nullopt}),
         R"({"ordinal":7,"threadId":"t1","kind":"test","code":null})"},
        {"chain exit", to_json_text(RunExit{8, "t1", RunKind::drovik, 1, 3u, conflict}),
         R"({"ordinal":8,"threadId":"t1","kind":"drovik","code":1,"step":3,"notIntegrated":)"
         R"({"branch":"task/1","into":"main","cause":"conflicted","paths":["a.txt"],"halfMerged":true,)"
         R"("reason":"merge stopped"}})"},
        {"install line", to_json_text(InstallLine{"ok", OutputStream::stderr_stream}),
         R"({"line":"ok","stream":"stderr"})"},
        {"publication output", to_json_text(PublicationOutput{"/r", "op1", "2026-01-01T00:00:00Z", "x"}),
         R"({"root":"/r","operationId":"op1","startedAt":"2026-01-01T00:00:00Z","data":"x"})"},
        {"publication ok", to_json_text(PublicationFinished{"/r", "op1", "s", true, std::nullopt}),
         R"({"root":"/r","operationId":"op1","startedAt":"s","ok":true})"},
        {"publication failed", to_json_text(PublicationFinished{"/r", "op1", "s", false, "push"}),
         R"({"root":"/r","operationId":"op1","startedAt":"s","ok":false,"failedStep":"push"})"},
    });
}

// Covers enumerators that the record tables above do not write, so their texts are pinned too. The
// text is not always the enumerator's name: stdout_stream gives stdout, without the suffix.
TEST(EventPayloads, EnumerationTexts) {
    EXPECT_EQ(to_text(OutputStream::stdout_stream), "stdout");
    EXPECT_EQ(to_text(OrphanPhase::classifying), "classifying");
    EXPECT_EQ(to_text(OrphanPhase::removing), "removing");
    EXPECT_EQ(to_text(DeliveryVia::automatic), "automatic");
    EXPECT_EQ(to_text(DeliveryCause::exited), "exited");
    EXPECT_EQ(to_text(NotIntegratedCause::refused), "refused");
    EXPECT_EQ(to_text(NotIntegratedCause::failed), "failed");
}

// The two hot records are written by hand; they must escape exactly as the document writer does.
TEST(EventPayloads, HandWrittenTextMatchesTheDocumentWriter) {
    // The samples mix characters that need escaping, valid multi-byte text, and several kinds of
    // broken UTF-8: cut off, overlong, surrogate, above the Unicode range, and continuation bytes
    // without a lead. The second string is built with its length, 24, because the nul inside it
    // would otherwise end it after four characters.
    const std::string samples[] = {
        "plain",
        "quote \" backslash \\ slash /",
        std::string("nul \0 bell \a esc \x1b del \x7f", 24),
        "\b\f\n\r\t",
        "ñandú — 日本 😀",
        "broken \xC3 end",
        "\xE2\x28\xA1",
        "\xF0\x9F\x98",
        "\xED\xA0\x80 surrogate",
        "\xC0\xAF overlong",
        "\xF4\x90\x80\x80 too high",
        "\x80\x80 lone",
    };
    // The two writers are compared only with each other, so an error common to both would pass
    // here; the Escaping test pins literal texts for that reason. Any change to the escaping in
    // one writer has to be made in the other as well.
    for (const auto& s : samples) {
        // The quote in the thread id checks that the id is escaped too, not just the data.
        SessionOutput out{"t\"1", s, 42};
        EXPECT_EQ(to_json_text(out), app::to_wire(to_json(out))) << s;
        RunOutput run{3, "t1", RunKind::test, s};
        EXPECT_EQ(to_json_text(run), app::to_wire(to_json(run))) << s;
    }
}

TEST(EventPayloads, Escaping) {
    expect_texts({
        {"controls", to_json_text(SessionOutput{"t", std::string("a\x1b[0m\x01\tb\n", 9), 0}),
         R"({"threadId":"t","data":"a\u001b[0m\u0001\tb\n","sentAt":0})"},
        {"quotes", to_json_text(ThreadRef{R"(a"b\c)"}), R"({"threadId":"a\"b\\c"})"},
        {"unicode kept", to_json_text(RootRef{"/home/ñ/日本"}), R"({"root":"/home/ñ/日本"})"},
        {"broken utf-8 replaced",
         to_json_text(RootRef{"a\xFF"
                              "b"}),
         "{\"root\":\"a\xEF\xBF\xBD"
         "b\"}"},
        {"truncated sequence", to_json_text(SessionOutput{"t", "x\xE2\x82", 1}),
         "{\"threadId\":\"t\",\"data\":\"x\xEF\xBF\xBD\",\"sentAt\":1}"},
    });
}

TEST(EventPayloads, SentAtIsMicrosecondsAndZeroBefore1970) {
    using namespace std::chrono;
    // The fraction is 123456789 ns, or 123456 whole microseconds; the remaining 789 ns are
    // dropped, not rounded up.
    const auto when = system_clock::time_point(seconds(1700000000) + nanoseconds(123456789));
    EXPECT_EQ(sent_at_micros(when), 1700000000123456);
    // Five seconds before the epoch would be -5000000 microseconds, but the result stops at zero.
    EXPECT_EQ(sent_at_micros(system_clock::time_point(seconds(-5))), 0);
    // One nanosecond before the epoch is the edge case: rounding down without the stop at zero
    // would give -1.
    EXPECT_EQ(sent_at_micros(system_clock::time_point(nanoseconds(-1))), 0);
    // The real clock gives no fixed value, so only a lower bound is checked. A count in seconds or
    // milliseconds would fall far below it.
    EXPECT_GT(sent_at_now(), 1700000000000000);
}

// Shared records follow three rules for a missing value: some members become null, some are left
// out, and lists stay as []. The rule belongs to the member and not to the record, as the bare
// task summary shows.
TEST(SharedRecords, DeclaredOrderAndAbsentMembers) {
    TaskSummary full{"i1", "Title", "open", "high", "core", 12, "2026-01-01T00:00:00Z", "proj", "text"};
    // Priority and project must come out as null, while localProject disappears. The empty
    // description is a value and is still written, and the edition keeps its sign.
    TaskSummary bare{"i2", "T", "open", std::nullopt, std::nullopt, -1, "u", std::nullopt, ""};
    // The error is written as a nested object: the kind, a message with the prefix "io error: ",
    // an empty leftBehind list, and the bare detail again in data under the key "0".
    ChainRepository refused{"repo-a", errors::io_error("disk full"), std::nullopt};
    // Refusal is unset here and trunkBehind is set, the reverse of the record above. The text
    // shows only the one that is set, and neither when both are unset.
    ChainRepository behind{"repo-b", std::nullopt, TrunkBehind{"main", 3, {"gov.md"}}};
    expect_texts({
        {"marks answer", app::to_wire(to_json(AgentMarksAnswer{{{"t1", true, false, true}}})),
         R"({"marks":[{"threadId":"t1","waiting":true,"working":false,"error":true}]})"},
        {"no marks", app::to_wire(to_json(AgentMarksAnswer{})), R"({"marks":[]})"},
        {"bare last run", app::to_wire(to_json(LastRun{true, std::nullopt, std::nullopt, std::nullopt})),
         R"({"resumable":true})"},
        {"full last run", app::to_wire(to_json(LastRun{false, "done", 4, "fast"})),
         R"({"resumable":false,"outcome":"done","iterations":4,"recordedProfile":"fast"})"},
        {"mount", app::to_wire(to_json(ChainMount{"r", "f", "b"})),
         R"({"repository":"r","folder":"f","branch":"b"})"},
        {"declares", app::to_wire(to_json(ChainDeclares{"m", "e"})), R"({"model":"m","effort":"e"})"},
        {"previous run", app::to_wire(to_json(PreviousRun{"ok", std::nullopt})), R"({"outcome":"ok"})"},
        {"previous run counted", app::to_wire(to_json(PreviousRun{"ok", 2})),
         R"({"outcome":"ok","iterations":2})"},
        {"chain repository plain", app::to_wire(to_json(ChainRepository{"repo", std::nullopt, std::nullopt})),
         R"({"identifier":"repo"})"},
        {"chain repository refused", app::to_wire(to_json(refused)),
         R"({"identifier":"repo-a","refusal":{"kind":"ioError","message":"io error: disk full",)"
         R"("leftBehind":[],"data":{"0":"disk full"}}})"},
        {"chain repository behind", app::to_wire(to_json(behind)),
         R"({"identifier":"repo-b","trunkBehind":{"trunk":"main","commits":3,"documents":["gov.md"]}})"},
        {"off branch", app::to_wire(to_json(OffBranch{"a", "b"})), R"({"expected":"a","actual":"b"})"},
        {"review proposal empty", app::to_wire(to_json(ReviewProposal{})),
         R"({"id":null,"severity":null,"criterion":null,"file":null,"summary":null,"approvedBy":null})"},
        {"review proposal", app::to_wire(to_json(ReviewProposal{"r1", "major", "AC-2", "a.rs", "s", "bob"})),
         R"({"id":"r1","severity":"major","criterion":"AC-2","file":"a.rs","summary":"s","approvedBy":"bob"})"},
        {"task summary", app::to_wire(to_json(full)),
         R"({"id":"i1","title":"Title","state":"open","priority":"high","project":"core","edition":12,)"
         R"("updatedAt":"2026-01-01T00:00:00Z","localProject":"proj","description":"text"})"},
        {"task summary bare", app::to_wire(to_json(bare)),
         R"({"id":"i2","title":"T","state":"open","priority":null,"project":null,"edition":-1,)"
         R"("updatedAt":"u","description":""})"},
        {"inspection group",
         app::to_wire(to_json(InspectionGroup{"clippy", {ordered_json{{"severity", 1}, {"message", "m"}}}})),
         R"({"source":"clippy","items":[{"severity":1,"message":"m"}]})"},
    });
}

// The same records are written twice: the desktop form keeps the declared member order, and the
// phone form sorts the keys at every level. The values are the same in both, so a member added to
// one form needs to be added to the other.
TEST(SharedRecords, DesktopAndPhoneForms) {
    // The role object is built with role before display. The desktop text keeps that order, while
    // the phone text turns it round, which shows that the sorting also reaches nested objects.
    RoleSet set{"s1", "Pair", "two roles", {ordered_json{{"role", "coder"}, {"display", "Coder"}}}, true};
    LaunchSetsAnswer answer{"/gov", {set}, {ModelProblem{"m.yaml", "role", "unknown role"}}};
    // The entries are given out of order on purpose: both forms must list p1 before p2 and coder
    // before reviewer. A role with no preselected profile stays in the map with null.
    ProfileChoicesAnswer choices{{{"p2", false}, {"p1", true}},
                                 {{"reviewer", std::nullopt}, {"coder", "p1"}}};
    // The strings are also given unsorted. They come out in byte order, so the capital Z comes
    // before a.key and b.key, in the desktop form as well.
    LanguagePack pack{"es", "Español", {{"b.key", "B"}, {"a.key", "A"}, {"Z", "z"}}};
    expect_texts({
        {"role set desktop", app::to_wire(to_json(set)),
         R"({"id":"s1","name":"Pair","summary":"two roles","roles":[{"role":"coder","display":"Coder"}],)"
         R"("offered":true})"},
        {"role set phone", to_json_value(set).dump(),
         R"({"id":"s1","name":"Pair","offered":true,"roles":[{"display":"Coder","role":"coder"}],)"
         R"("summary":"two roles"})"},
        {"launch sets desktop", app::to_wire(to_json(answer)),
         R"({"governanceRoot":"/gov","sets":[{"id":"s1","name":"Pair","summary":"two roles",)"
         R"("roles":[{"role":"coder","display":"Coder"}],"offered":true}],)"
         R"("problems":[{"file":"m.yaml","what":"role","message":"unknown role"}]})"},
        {"launch sets phone", to_json_value(answer).dump(),
         R"({"governanceRoot":"/gov","problems":[{"file":"m.yaml","message":"unknown role","what":"role"}],)"
         R"("sets":[{"id":"s1","name":"Pair","offered":true,"roles":[{"display":"Coder","role":"coder"}],)"
         R"("summary":"two roles"}]})"},
        {"model problem phone", to_json_value(ModelProblem{"f", "w", "m"}).dump(),
         R"({"file":"f","message":"m","what":"w"})"},
        {"profile choices", app::to_wire(to_json(choices)),
         R"({"installed":{"p1":true,"p2":false},"preselected":{"coder":"p1","reviewer":null}})"},
        {"profile choices phone", to_json_value(choices).dump(),
         R"({"installed":{"p1":true,"p2":false},"preselected":{"coder":"p1","reviewer":null}})"},
        {"language pack", app::to_wire(to_json(pack)),
         R"({"id":"es","name":"Español","strings":{"Z":"z","a.key":"A","b.key":"B"}})"},
        {"language pack phone", to_json_value(pack).dump(),
         R"({"id":"es","name":"Español","strings":{"Z":"z","a.key":"A","b.key":"B"}})"},
    });
}

TEST(SharedRecords, CoordinationErrorKindTexts) {
    // The texts are camelCase while the enumerators use underscores, so a kind of two words such
    // as stale_edition must become staleEdition. A kind added to the enumeration needs its own
    // line here, since nothing checks that the table is complete.
    const std::pair<CoordinationErrorKind, std::string_view> all[] = {
        {CoordinationErrorKind::not_configured, "notConfigured"},
        {CoordinationErrorKind::unauthorized, "unauthorized"},
        {CoordinationErrorKind::forbidden, "forbidden"},
        {CoordinationErrorKind::unreachable, "unreachable"},
        {CoordinationErrorKind::conflict, "conflict"},
        {CoordinationErrorKind::archived, "archived"},
        {CoordinationErrorKind::stale_edition, "staleEdition"},
        {CoordinationErrorKind::not_found, "notFound"},
        {CoordinationErrorKind::refused, "refused"},
    };
    for (auto [kind, text] : all) EXPECT_EQ(to_text(kind), text);
}

// A filter is accepted either as a plain string or as an object with one key whose value is null;
// {"types":null} reads the same as "types".
TEST(Readers, SymbolFilter) {
    using nlohmann::json;
    struct Case {
        std::string input;
        // Unset means that the input must be refused, and only then is the error text compared.
        std::optional<SymbolFilter> read;
        std::string error;
    };
    // The refusals show what is checked: the outer type must be a string or an object, an object
    // must have exactly one key, the name must match in case, and the value must be null. An
    // object with two valid names is still refused for its number of keys.
    for (const auto& c : std::initializer_list<Case>{
             {R"("all")", SymbolFilter::all, ""},
             {R"("types")", SymbolFilter::types, ""},
             {R"({"types":null})", SymbolFilter::types, ""},
             {R"({"all":null})", SymbolFilter::all, ""},
             {R"("Types")", std::nullopt, "unknown variant `Types`, expected `all` or `types`"},
             {R"({"some":null})", std::nullopt, "unknown variant `some`, expected `all` or `types`"},
             {R"({"types":[1]})", std::nullopt, "invalid type: sequence, expected unit"},
             {R"({"types":"x"})", std::nullopt, "invalid type: string \"x\", expected unit"},
             {R"({"all":null,"types":null})", std::nullopt,
              "invalid value: map, expected map with a single key"},
             {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
             {R"(5)", std::nullopt, "invalid type: integer `5`, expected string or map"},
             {R"(null)", std::nullopt, "invalid type: null, expected string or map"},
             {R"(["all"])", std::nullopt, "invalid type: sequence, expected string or map"},
             {R"(true)", std::nullopt, "invalid type: boolean `true`, expected string or map"},
         }) {
        // The reader takes parsed JSON, so each input must be well formed; json::parse throws on
        // malformed text before the reader is called.
        auto read = symbol_filter_from_json(json::parse(c.input));
        if (c.read) {
            // ASSERT ends the test at once on failure, which keeps the next line from reading a
            // value that is not there.
            ASSERT_TRUE(read) << c.input << ": " << read.error();
            EXPECT_EQ(*read, *c.read) << c.input;
        } else {
            ASSERT_FALSE(read) << c.input;
            EXPECT_EQ(read.error(), c.error) << c.input;
        }
    }
}

TEST(Readers, StringListsStopAtTheFirstElementThatIsNotAString) {
    using nlohmann::json;
    // The last two arguments do not affect the reading; they name the field and its owner in the
    // error text. Empty strings are kept as elements.
    auto good = string_list_from_json(json::parse(R"(["a","","ñ"])"), "rows", "table");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (std::vector<std::string>{"a", "", "ñ"}));
    // An empty array is a valid list with no elements, not an error.
    EXPECT_EQ(string_list_from_json(json::array(), "rows", "table").value(), std::vector<std::string>{});
    // One wrong element refuses the whole list, so "a" is not returned from the first input. A
    // bare string is refused as well, and is not taken as a list of one. The message is the same
    // in each case and does not tell which element was wrong.
    for (const char* bad : {R"(["a",1,"b"])", R"([null])", R"([["a"]])", R"("a")"}) {
        auto read = string_list_from_json(json::parse(bad), "rows", "table");
        ASSERT_FALSE(read) << bad;
        EXPECT_EQ(read.error(), "the field rows of table is not made of strings") << bad;
    }
}

TEST(Readers, TomlField) {
    using nlohmann::json;
    // A missing readOnly reads as false, yet it is written back out, so the text can be longer
    // than the input it came from.
    auto plain = toml_field_from_json(json::parse(R"({"key":"k","value":{"kind":"integer","value":3}})"));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->key, "k");
    EXPECT_FALSE(plain->read_only);
    EXPECT_EQ(app::to_wire(to_json(*plain)),
              R"({"key":"k","value":{"kind":"integer","value":3},"readOnly":false})");

    // Members may come in any order, unknown ones are ignored, and the value may be any kind of
    // JSON, here a plain number instead of an object.
    auto locked = toml_field_from_json(json::parse(R"({"readOnly":true,"value":1,"key":"k","other":0})"));
    ASSERT_TRUE(locked) << locked.error();
    EXPECT_TRUE(locked->read_only);

    struct Case {
        std::string input, error;
    };
    // Key and value are required, while readOnly may be missing but must be a boolean when given.
    // The array form is refused, so a field cannot be given by position.
    for (const auto& c : std::initializer_list<Case>{
             {R"({"value":1})", "missing field `key`"},
             {R"({"key":"k"})", "missing field `value`"},
             {R"({"key":5,"value":1})", "invalid type: integer `5`, expected a string"},
             {R"({"key":"k","value":1,"readOnly":"yes"})",
              "invalid type: string \"yes\", expected a boolean"},
             {R"(["k",1])", "invalid type: sequence, expected struct TomlField"},
         }) {
        auto read = toml_field_from_json(json::parse(c.input));
        ASSERT_FALSE(read) << c.input;
        EXPECT_EQ(read.error(), c.error) << c.input;
    }
}

// A parsed JSON object holds one value for each key, so a repeated member is already lost when
// toml_field_from_json sees it. Finding the repeat needs the reader that starts from the text.
TEST(Readers, TomlFieldTextRefusesAMemberGivenTwice) {
    auto twice = toml_field_from_json_text(R"({"key":"a","value":1,"key":"b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate field `key`");
    // Nested objects may repeat the names freely.
    auto nested = toml_field_from_json_text(R"({"key":"a","value":{"key":1,"value":2}})");
    ASSERT_TRUE(nested) << nested.error();
    // The inner key and value belong to the field's value, so they neither count as repeats nor
    // replace the outer key.
    EXPECT_EQ(nested->value, (nlohmann::json{{"key", 1}, {"value", 2}}));
    // Text that is cut off, or that goes on after the object, must come back as an error result
    // and not as an exception.
    EXPECT_FALSE(toml_field_from_json_text(R"({"key":"a",)"));
    EXPECT_FALSE(toml_field_from_json_text(R"({"key":"a","value":1} x)"));
}

}  // namespace
}  // namespace tarnwick::pending
