// The small records other areas read or write: stored task delivery, the engine's profile ids,
// usage events and build progress events.
#include <gtest/gtest.h>

#include "buildproject/progress_event.h"
#include "plugins/usage_events.h"
#include "runs/profile_ids.h"
#include "support/temp_home.h"
#include "tasks/delivery_state.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace tarnwick::testing;

// --- Stored task delivery ------------------------------------------------------------------------

TEST(DeliveryState, ReadsWithDefaultsAndKeepsUnknownMembers) {
    // Blanks around the object are allowed, and an object with no members is a valid state:
    // delivery off and no threads.
    auto empty = tasks::stored_from_json_text(" {} ");
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_FALSE(empty->enabled);
    EXPECT_TRUE(empty->threads.empty());

    // Thread t1 is empty and must get its defaults, while t2 sets everything. Its watermark is the
    // largest unsigned 64-bit value, which a detour through a double would round.
    auto full = tasks::stored_from_json_text(R"({"enabled": true, "since": [1],
        "threads": {"t1": {}, "t2": {"listening": true, "watermark": 18446744073709551615, "note": {"b": 1}}}})");
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_TRUE(full->enabled);
    // Unknown members are kept at two levels, here beside "threads" and below inside a single
    // thread, each in the record it was found in.
    EXPECT_EQ(full->other.at("since"), json::parse("[1]"));
    EXPECT_FALSE(full->threads.at("t1").listening);
    EXPECT_EQ(full->threads.at("t1").watermark, 0u);
    EXPECT_TRUE(full->threads.at("t2").listening);
    EXPECT_EQ(full->threads.at("t2").watermark, 18446744073709551615ull);
    EXPECT_EQ(full->threads.at("t2").other.at("note"), json::parse(R"({"b": 1})"));
}

TEST(DeliveryState, RefusesTheWholeFileForOneBadMember) {
    struct Case {
        std::string text, error;
    };
    // The third watermark is one more than the largest value accepted in the test above, so it
    // must be refused and not wrapped to 0 or rounded. A null is not taken as absent either:
    // "enabled" may be left out, but it may not be null.
    for (const auto& [text, error] : std::vector<Case>{
             {R"({"threads": {"t": {"watermark": -1}}})", "watermark"},
             {R"({"threads": {"t": {"watermark": 2.5}}})", "watermark"},
             {R"({"threads": {"t": {"watermark": 18446744073709551616}}})", "watermark"},
             {R"({"enabled": null})", "enabled"},
             {R"({"threads": {"t": {"listening": 1}}})", "listening"},
             {R"({"threads": []})", "threads"},
             {R"({"threads": {"t": 3}})", "StoredThread"},
             {R"([])", "expected struct Stored"},
             {R"({"enabled": true, "enabled": false})", "duplicate field `enabled`"},
             {R"({"threads": {"t": {"watermark": 1, "watermark": 2}}})", "duplicate field `watermark`"},
             {R"({} {})", "parse error"},
         }) {
        auto read = tasks::stored_from_json_text(text);
        ASSERT_FALSE(read) << text;
        // Only a part of the message is compared, enough to show that the right member was blamed.
        EXPECT_NE(read.error().message().find(error), std::string::npos)
            << text << " -> " << read.error().message();
    }
    // Unknown members given twice keep their last value.
    auto read = tasks::stored_from_json_text(R"({"x": 1, "x": 2, "threads": {"t": {"y": 1, "y": 2}}})");
    ASSERT_TRUE(read) << read.error().message();
    // Known members given twice are refused above; only unknown ones are this lenient, at the top
    // and inside a thread.
    EXPECT_EQ(read->other.at("x"), 2);
    EXPECT_EQ(read->threads.at("t").other.at("y"), 2);
}

TEST(DeliveryState, StartUpReadLogsAnUnreadableFileInSpanishAndStartsEmpty) {
    TempDir dir;
    ::testing::internal::CaptureStderr();
    // No file is the normal first start, so it must leave the log empty.
    auto missing = tasks::load_delivery_state_at_start(dir.path() / "delivery.json");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(missing.threads.empty());

    // Valid JSON of the wrong type: the text parses, so the log has to name the field and not a
    // parse error.
    write_file(dir.path() / "delivery.json", R"({"enabled": "yes"})");
    ::testing::internal::CaptureStderr();
    auto broken = tasks::load_delivery_state_at_start(dir.path() / "delivery.json");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(broken.enabled);
    // The prefix, the path and the Spanish wording are all compared exactly; what follows the
    // field's name is left open.
    EXPECT_TRUE(log.starts_with("[delivery] " + (dir.path() / "delivery.json").string() +
                                " no se puede leer; se arranca sin ninguna escucha: field `enabled`"))
        << log;
}

// --- The engine's profile ids ----------------------------------------------------------------------

TEST(ProfileIds, IdsInDocumentOrderFromEitherForm) {
    struct Case {
        std::string text;
        std::vector<std::string> ids;
    };
    // The order b, a, c shows that the ids are taken as they stand in the text; a plain
    // nlohmann::json object would sort them to a, b, c. The profiles' values may be anything, null
    // or a number included. A "profiles" member nested inside another one is not picked up, and a
    // one-element array stands for the object, its element being the profiles.
    for (const auto& [text, ids] : std::vector<Case>{
             {R"({"profiles": {}})", {}},
             {R"({"profiles": {"b": {"x": [1, {"y": 2}]}, "a": null, "c": 3}, "default": "b"})",
              {"b", "a", "c"}},
             {R"({"other": {"profiles": {"z": 1}}, "profiles": {"q": {}}})", {"q"}},
             {R"([{"b": {}, "a": {}}])", {"b", "a"}},
         }) {
        auto read = runs::ids_from_json_text(text);
        ASSERT_TRUE(read) << text << " -> " << read.error().message();
        EXPECT_EQ(read->profiles, ids) << text;
    }
}

TEST(ProfileIds, RefusedAnswers) {
    // Brackets nested 200 deep inside one profile. Profile values are otherwise ignored, but they
    // are still read, and a limit on depth turns such an answer into an error.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    struct Case {
        std::string text, error;
    };
    // Repeats are refused at both levels, and the two have their own messages: a repeated id names
    // that id, a repeated "profiles" names the field. The array form must have exactly one
    // element, so none and two are both errors.
    for (const auto& [text, error] : std::vector<Case>{
             {R"({"profiles": {"a": 1, "b": 2, "a": 1}})", "two profiles share the id `a`"},
             {R"([{"a": {}, "a": {}}])", "two profiles share the id `a`"},
             {R"({"profiles": {}, "profiles": {}})", "duplicate field `profiles`"},
             {R"({"default": "a"})", "missing field `profiles`"},
             {R"({"profiles": ["a", "b"]})", "expected an object of profiles by id"},
             {R"([])", "invalid length 0"},
             {R"([{}, {}])", "invalid length 2"},
             {R"("profiles")", "expected struct Ids"},
             {R"({"profiles": {"a": {]}})", "parse error"},
             {R"({"profiles": {}} x)", "parse error"},
             {R"({"profiles": {"a": )" + deep + "}}", "recursion limit"},
         }) {
        auto read = runs::ids_from_json_text(text);
        ASSERT_FALSE(read) << text;
        // A refused answer yields no ids at all, even when good ones came before the fault, as
        // with "a" and "b" in the first case.
        EXPECT_NE(read.error().message().find(error), std::string::npos)
            << text << " -> " << read.error().message();
    }
}

// --- Usage events ----------------------------------------------------------------------------------

TEST(UsageEvents, ValidAndSkippedEvents) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The order of members does not matter, but the set of them does: a missing one, an extra one
    // or one given twice makes the event invalid. Kinds and values are matched with their case, so
    // "Menu" and "Toolwindow.hidden" fail. "ms" may be left out; if given it must be a whole
    // number from 0 to the largest unsigned 64-bit value.
    for (const auto& [text, valid] : std::vector<Case>{
             {R"({"kind": "action.invoked", "id": "file.open", "via": "menu"})", true},
             {R"({"via": "keymap", "id": "x", "kind": "action.invoked"})", true},
             {R"({"kind": "action.invoked", "id": "file.open"})", false},
             {R"({"kind": "action.invoked", "id": "file.open", "via": "Menu"})", false},
             {R"({"kind": "settings.opened", "page": "appearance"})", true},
             {R"({"kind": "settings.opened", "page": "appearance", "extra": 1})", false},
             {R"({"kind": "app.lifecycle", "phase": "ready"})", true},
             {R"({"kind": "app.lifecycle", "phase": "ready", "ms": 18446744073709551615})", true},
             {R"({"kind": "app.lifecycle", "phase": "ready", "ms": -1})", false},
             {R"({"kind": "app.lifecycle", "phase": "ready", "ms": 1.5})", false},
             {R"({"kind": "app.lifecycle", "phase": "ready", "ms": "5"})", false},
             {R"({"kind": "app.lifecycle", "phase": "starting"})", false},
             {R"({"kind": "toolwindow.shown"})", false},
             {R"({"kind": "toolwindow.hidden", "id": "git"})", true},
             {R"({"kind": "Toolwindow.hidden", "id": "git"})", false},
             {R"({"id": "git"})", false},
             {R"({"kind": "toolwindow.shown", "id": "a", "id": "b"})", false},
             {R"(["action.invoked"])", false},
         }) {
        EXPECT_EQ(plugins::usage_event_from_json_text(text).has_value(), valid) << text;
    }
    // The same reading from JSON that is already parsed. The result is a variant, and the std::get
    // below throws if another kind of event was chosen.
    auto action = plugins::usage_event_from_json(
        json::parse(R"({"kind": "action.invoked", "id": "a", "via": "toolbar"})"));
    ASSERT_TRUE(action);
    EXPECT_EQ(std::get<plugins::ActionInvoked>(*action).via, plugins::ActionVia::toolbar);
}

// The phase may be a plain string or an object with that one name as its key. In the object form
// the value must carry nothing, so null and {} pass and 1 does not; a second key is refused as
// well.
TEST(UsageEvents, TheLifecyclePhaseIsReadyInEitherForm) {
    for (const auto& [text, valid] : std::vector<std::pair<std::string, bool>>{
             {R"("ready")", true},
             {R"({"ready": null})", true},
             {R"({"ready": {}})", true},
             {R"("Ready")", false},
             {R"("started")", false},
             {R"({"ready": null, "other": null})", false},
             {R"({})", false},
             {R"({"ready": 1})", false},
             {R"(null)", false},
             {R"(0)", false},
             {R"(["ready"])", false},
         }) {
        EXPECT_EQ(plugins::read_lifecycle_phase(json::parse(text)).has_value(), valid) << text;
    }
    // A refused phase drops that one event; the batch goes on.
    auto events = plugins::read_usage_batch(
        json::parse(
            R"([{"kind": "app.lifecycle", "phase": {"ready": null}}, {"kind": "app.lifecycle", "phase": "Ready"},
                        {"kind": "toolwindow.shown", "id": "git"}])"),
        5);
    // Three went in and the one with "Ready" was dropped. The first shows that the object form
    // also works inside a whole event.
    EXPECT_EQ(events.size(), 2u);
}

TEST(UsageEvents, BatchReadsTheFirstFiftyAndFillsTheLifecycleTime) {
    json batch = json::array();
    batch.push_back(json::parse(R"({"kind": "app.lifecycle", "phase": "ready"})"));
    batch.push_back(json::parse(R"({"kind": "toolwindow.shown"})"));  // skipped
    batch.push_back(json::parse(R"({"kind": "app.lifecycle", "phase": "ready", "ms": 7})"));
    // Makes 60 entries in all, ten more than are read. After the three above, the first 50 hold 47
    // of these, with ids 0 to 46.
    for (int i = 0; i < 57; ++i) batch.push_back({{"kind", "toolwindow.shown"}, {"id", std::to_string(i)}});
    auto events = plugins::read_usage_batch(batch, 1234);
    ASSERT_EQ(events.size(), 49u);  // 50 read, one of them malformed
    // The time passed in fills only an event that came without one; the next line shows that a
    // given 7 is kept.
    EXPECT_EQ(std::get<plugins::AppLifecycle>(events[0]).ms, 1234u);
    EXPECT_EQ(std::get<plugins::AppLifecycle>(events[1]).ms, 7u);
    // The malformed entry used up one of the 50 places. Had it not counted, one more event would
    // have been read and the last id would be 47.
    EXPECT_EQ(std::get<plugins::ToolwindowShown>(events.back()).id, "46");
}

// --- Build progress events -------------------------------------------------------------------------

TEST(ProgressEvents, CompactJsonOfEachVariant) {
    using namespace buildproject;
    struct Case {
        ProgressEvent event;
        std::string json;
    };
    for (
        const auto& [event, text] : std::vector<Case>{
            {progress::Started{"/r", BuildTool::go}, R"({"type":"started","root":"/r","tool":"go"})"},
            {progress::Step{"/r", "Compile", "mvn -q \"compile\""},
             R"({"type":"step","root":"/r","title":"Compile","command":"mvn -q \"compile\""})"},
            {progress::Output{"/r", "line\n"}, R"({"type":"output","root":"/r","text":"line\n"})"},
            {progress::Message{
                 BuildMessage{"/r", Severity::warning, "unused", std::nullopt, std::nullopt, std::nullopt}},
             R"({"type":"message","message":{"root":"/r","severity":"warning","text":"unused","file":null,"line":null,"column":null}})"},
            {progress::Message{BuildMessage{"/r", Severity::error, "bad", "src/a.rs", 4294967295u, 0u}},
             R"({"type":"message","message":{"root":"/r","severity":"error","text":"bad","file":"src/a.rs","line":4294967295,"column":0}})"},
            {progress::Progress{"/r", 0.5f, "half"},
             R"({"type":"progress","root":"/r","fraction":0.5,"text":"half"})"},
            {progress::Progress{"/r", 0.1f, ""},
             R"({"type":"progress","root":"/r","fraction":0.1,"text":""})"},
            {progress::Progress{"/r", std::nullopt, "?"},
             R"({"type":"progress","root":"/r","fraction":null,"text":"?"})"},
            {progress::Progress{"/r", std::nanf(""), "?"},
             R"({"type":"progress","root":"/r","fraction":null,"text":"?"})"},
            {progress::Progress{"/r", -HUGE_VALF, "?"},
             R"({"type":"progress","root":"/r","fraction":null,"text":"?"})"},
        }) {
        auto written = json_write_progress_event(event);
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(*written, text);
        // The expected texts are typed by hand; this checks apart from them that a JSON parser
        // takes the output.
        EXPECT_TRUE(json::accept(*written));
    }
}

TEST(ProgressEvents, ShortestFloatTextAndUnwritableText) {
    using buildproject::shortest_float_text;
    // Whole numbers keep a ".0", so they still read as fractions.
    EXPECT_EQ(shortest_float_text(1.0f), "1.0");
    EXPECT_EQ(shortest_float_text(0.0f), "0.0");
    // The shortest digits that give the same float back: eight here, where the literal has nine.
    // For the same reason 0.1f is written as 0.1 above, and not with the extra digits it would
    // show as a double.
    EXPECT_EQ(shortest_float_text(0.333333343f), "0.33333334");
    // Very small and very large values switch to an exponent, written without a plus sign or
    // leading zeros.
    EXPECT_EQ(shortest_float_text(1e-7f), "1e-7");
    EXPECT_EQ(shortest_float_text(3e20f), "3e20");
    // The lone byte 0xff is not UTF-8, so no JSON string can hold it. The write fails as a whole
    // instead of sending replaced text.
    EXPECT_FALSE(buildproject::json_write_progress_event(buildproject::progress::Output{"/r", "\xff"}));
}

}  // namespace
}  // namespace tarnwick
