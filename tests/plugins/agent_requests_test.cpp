// The plugin request store over real files: writing, replaying and expiring requests.
#include "plugins/agent_requests.h"

#include <nlohmann/json.hpp>

#include "support/temp_home.h"

namespace tarnwick::plugins {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// One record per line: dump without an indent puts no line break into the text, and plain json
// sorts its keys, which the exact text comparisons below rely on.
std::string line(const json& value) { return value.dump() + "\n"; }

TEST(PluginRequests, WrittenIntoANewFolderAndReadBack) {
    TempDir dir;
    // Neither a nor the folder in it exists yet, so the write has to create both.
    const auto store = dir.path() / "a" / "plugin-requests";
    const auto id = write_plugin_request(
        store, RequestOp::run, json{{"arg", nullptr}, {"command_id", "c"}, {"plugin_id", "p"}}, std::nullopt);
    ASSERT_TRUE(id);
    // A hyphenated UUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(id->size(), 36u);
    const std::string text = read_file(store / (*id + ".jsonl"));
    // The text is checked around the time stamp, which varies. A null arg and a missing thread are
    // both written out as null instead of being left out.
    EXPECT_TRUE(text.starts_with(R"({"args":{"arg":null,"command_id":"c","plugin_id":"p"},"at":")")) << text;
    EXPECT_TRUE(text.ends_with(R"(Z","event":"request","op":"run","thread":null})"
                               "\n"));
    const auto read = read_plugin_request(store, *id);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->op, RequestOp::run);
    EXPECT_FALSE((*read)->outcome || (*read)->taken);
    // A name that is not a UUID and a UUID without a file both read as no request, not as an
    // error, since value() succeeds in both cases.
    EXPECT_EQ(read_plugin_request(store, "../x").value(), std::nullopt);
    EXPECT_EQ(read_plugin_request(store, "0f8fad5b-d9cb-469f-a165-70867728950e").value(), std::nullopt);
    EXPECT_NE(write_plugin_request(store, RequestOp::reload, json{{"id", "p"}}, "t").value(), *id);
}

TEST(PluginRequests, Stamps) {
    EXPECT_EQ(request_stamp(1'769'850'307'042), "2026-01-31T09:05:07.042Z");
    EXPECT_EQ(read_request_stamp("2026-01-31T09:05:07.042Z"), 1'769'850'307'042u);
    // The digits after the point are a fraction of a second, not a count of milliseconds: .5 gives
    // 500. Without a fraction the milliseconds are 0.
    EXPECT_EQ(read_request_stamp("2026-01-31T09:05:07.5Z"), 1'769'850'307'500u);
    EXPECT_EQ(read_request_stamp("2026-01-31T09:05:07Z"), 1'769'850'307'000u);
    // The closing Z is required, and times before 1970 are refused when read, whereas
    // request_stamp turns a negative time into the epoch itself.
    EXPECT_EQ(read_request_stamp("2026-01-31T09:05:07.042"), std::nullopt);
    EXPECT_EQ(read_request_stamp("1969-12-31T23:59:59.000Z"), std::nullopt);
    EXPECT_EQ(request_stamp(-5), "1970-01-01T00:00:00.000Z");
    // The hyphens may be left out, upper case is accepted, and so are braces and the urn:uuid:
    // prefix. Below, one missing digit or an underscore in place of a hyphen is enough to be
    // refused.
    for (std::string_view uuid :
         {"0f8fad5bd9cb469fa16570867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
          "{0f8fad5b-d9cb-469f-a165-70867728950e}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"})
        EXPECT_TRUE(is_uuid_text(uuid)) << uuid;
    for (std::string_view other :
         {"", "../x", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b_d9cb-469f-a165-70867728950e"})
        EXPECT_FALSE(is_uuid_text(other)) << other;
}

TEST(PluginRequests, ReplayTakesTheFirstOutcome) {
    const std::string request = line({{"at", "2026-01-31T09:05:07.042Z"},
                                      {"event", "request"},
                                      {"op", "install"},
                                      {"args", {{"path", "/p"}}},
                                      {"thread", "t"}});
    // Adds the given fields to a result line. Fields left out stay out, which lets a case check
    // how an incomplete result is read.
    const auto result = [](json extra) {
        json base{{"at", "2026-01-31T09:05:08.000Z"}, {"event", "result"}};
        base.update(extra);
        return line(base);
    };
    struct Case {
        std::string bytes;
        std::string state;
    };
    // The first outcome wins: after an expire line, a later done changes nothing. A failed result
    // without kind and message still counts and gives "failed::", but the unknown outcome "maybe"
    // is skipped and the request stays pending. In the fifth case the result precedes its request
    // with junk and an empty line between them, and it still counts.
    for (const auto& [bytes, state] : std::vector<Case>{
             {request, "pending"},
             {request + line({{"event", "expire"}}) + result({{"outcome", "done"}}), "expired"},
             {request + result({{"outcome", "failed"}}) + result({{"outcome", "done"}}), "failed::"},
             {request + result({{"outcome", "maybe"}}), "pending"},
             {result({{"outcome", "rejected"}}) + "not json\n\n" + request, "rejected"},
             {request + result({{"outcome", "done"}, {"info", {{"id", "p"}}}, {"output", "out"}}),
              "done:out"},
         }) {
        const auto record = replay_plugin_agent_requests("id", bytes);
        ASSERT_TRUE(record) << bytes;
        std::string got = "pending";
        if (record->outcome)
            got = std::visit(
                [](const auto& o) -> std::string {
                    using T = std::decay_t<decltype(o)>;
                    // A done result may come without output, which then reads as empty text.
                    if constexpr (std::is_same_v<T, OutcomeDone>) return "done:" + o.output.value_or("");
                    if constexpr (std::is_same_v<T, OutcomeFailed>)
                        return "failed:" + o.kind + ":" + o.message;
                    if constexpr (std::is_same_v<T, OutcomeRejected>) return "rejected";
                    return "expired";
                },
                *record->outcome);
        EXPECT_EQ(got, state) << bytes;
    }
    // A request line that cannot be read makes the whole replay fail, unlike the junk lines above,
    // which are passed over.
    for (const std::string bad : {R"({"at":"2026-01-31T09:05:07.042","event":"request","op":"run"})",
                                  R"({"at":"2026-01-31T09:05:07.042Z","event":"request","op":"delete"})"})
        EXPECT_FALSE(replay_plugin_agent_requests("id", bad + "\n")) << bad;
}

TEST(PluginRequests, ExpiryAfterSixtySecondsUntaken) {
    TempDir dir;
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto file = dir.path() / (id + ".jsonl");
    // The real clock is needed here because expire_plugin_request takes no time as an argument;
    // the age is set through the stamp in the file instead.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Replaces the file with a request filed ms milliseconds ago. A negative value puts the stamp
    // in the future, and such a request must not expire.
    const auto aged = [&](std::int64_t ms, std::string extra = "") {
        write_file(file, line({{"at", request_stamp(now - ms)},
                               {"event", "request"},
                               {"op", "reload"},
                               {"args", {{"id", "p"}}}}) +
                             extra);
    };
    aged(50'000);
    EXPECT_FALSE(expire_plugin_request(dir.path(), id).value());
    aged(-100'000);
    EXPECT_FALSE(expire_plugin_request(dir.path(), id).value());
    // Old enough to expire, but taken. The last line must count even without its line feed, or a
    // claimed request would be expired under its owner.
    aged(100'000, R"({"at":"x","event":"taken","instance":"w"})");  // no line feed at the end
    EXPECT_FALSE(expire_plugin_request(dir.path(), id).value());
    // Being asked is not being taken, so at 61 s this request does expire.
    aged(61'000, R"({"at":"x","event":"asked"})");
    EXPECT_TRUE(expire_plugin_request(dir.path(), id).value());
    EXPECT_TRUE(read_file(file).ends_with("}\n{\"at\":\"") ||
                read_file(file).find("\"event\":\"expire\"}\n") != std::string::npos);
    // The request now has an outcome, so a second call reports false, meaning that it did not
    // expire anything.
    EXPECT_FALSE(expire_plugin_request(dir.path(), id).value());
    // The asked line had no line feed at its end, so the expire line has to start on a line of its
    // own. Joined together, the two would not parse, and neither asked nor the outcome would be
    // read back.
    const auto record = read_plugin_request(dir.path(), id).value();
    ASSERT_TRUE(record && record->outcome);
    EXPECT_TRUE(std::holds_alternative<OutcomeExpired>(*record->outcome));
    EXPECT_TRUE(record->asked);
}

TEST(PluginRequests, TakenOnlyWithinTheWindowAndOnce) {
    TempDir dir;
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto file = dir.path() / (id + ".jsonl");
    // take_plugin_request is given the current time as an argument, so a fixed filing time allows
    // the limit to be tested to the millisecond.
    const std::int64_t filed = 1'769'850'307'042;
    write_file(
        file,
        line(
            {{"at", request_stamp(filed)}, {"event", "request"}, {"op", "reload"}, {"args", {{"id", "p"}}}}));
    const std::string untouched = read_file(file);
    // One millisecond past the limit is refused, and the file stays as it was: taking does not
    // expire the request. Exactly 60,000 ms, tried next, is still in time.
    EXPECT_FALSE(take_plugin_request(dir.path(), id, "me", filed + 60'001).value());
    EXPECT_EQ(read_file(file), untouched);
    EXPECT_TRUE(take_plugin_request(dir.path(), id, "me", filed + 60'000).value());
    // Refused even at the moment of filing, because another instance already holds the request;
    // the check below shows that the first name stays.
    EXPECT_FALSE(take_plugin_request(dir.path(), id, "other", filed).value());
    EXPECT_EQ(read_plugin_request(dir.path(), id).value()->instance, "me");
    EXPECT_FALSE(take_plugin_request(dir.path(), "../x", "me", filed).value());
    // A well-formed id without a file is an error here, while the malformed one above is a plain
    // false.
    EXPECT_FALSE(take_plugin_request(dir.path(), "9f8fad5b-d9cb-469f-a165-70867728950e", "me", filed));

    EXPECT_TRUE(mark_plugin_request_asked(dir.path(), id).value());
    EXPECT_TRUE(write_request_result(dir.path(), id, OutcomeFailed{"pluginNotFound", "no plugin p"}).value());
    // Once a result is written, neither another result nor an asked mark is added, so the first
    // outcome is also the last event in the file.
    EXPECT_FALSE(write_request_result(dir.path(), id, OutcomeRejected{}).value());
    EXPECT_FALSE(mark_plugin_request_asked(dir.path(), id).value());
    const std::string text = read_file(file);
    // The search starts before the final line feed, so it finds the one that ends the previous
    // line. For "a\nb\n", of size 4, it starts at 2, finds the feed at 1 and returns "b\n".
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_TRUE(
        last.ends_with(R"(Z","event":"result","info":null,"kind":"pluginNotFound","message":"no plugin p",)"
                       R"("outcome":"failed","output":null})"
                       "\n"))
        << last;
    const auto record = read_plugin_request(dir.path(), id).value();
    EXPECT_TRUE(record->asked);
    EXPECT_EQ(std::get<OutcomeFailed>(*record->outcome).message, "no plugin p");
}

TEST(PluginRequests, TheStoreIsListedOldestFirst) {
    TempDir dir;
    const auto filed = [&](const std::string& id, std::int64_t at) {
        write_file(
            dir.path() / (id + ".jsonl"),
            line({{"at", request_stamp(at)}, {"event", "request"}, {"op", "run"}, {"args", json::object()}}));
    };
    // Two requests share the time 2,000, so the order by id decides between them: 0e comes before
    // 0f, although it is written later. The one from 1,000 comes first.
    filed("0f8fad5b-d9cb-469f-a165-70867728950e", 2'000);
    filed("1f8fad5b-d9cb-469f-a165-70867728950e", 1'000);
    filed("0e8fad5b-d9cb-469f-a165-70867728950e", 2'000);
    // Its time of 0 would put it at the front if it were listed; it is left out because its name
    // is not a UUID. The next file is left out for its extension.
    filed("not-a-uuid", 0);
    write_file(dir.path() / "2f8fad5b-d9cb-469f-a165-70867728950e.json", "");
    std::vector<std::string> ids;
    for (const auto& record : list_plugin_requests(dir.path())) ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1f8fad5b-d9cb-469f-a165-70867728950e",
                                             "0e8fad5b-d9cb-469f-a165-70867728950e",
                                             "0f8fad5b-d9cb-469f-a165-70867728950e"}));
    EXPECT_TRUE(expire_untaken_request(dir.path(), ids[0]).value());
    EXPECT_FALSE(expire_untaken_request(dir.path(), ids[0]).value());
}

}  // namespace
}  // namespace tarnwick::plugins
