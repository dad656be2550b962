// Listing with its cache, the refusal causes, reading, updating and archiving under the edition, and
// the arguments refused before anything is sent.
#include <gtest/gtest.h>

#include "stellwort/initiatives/initiatives_fixture.h"
#include "stellwort/initiatives/listing.h"

namespace tarnwick::stellwort::initiatives::peer {
namespace {

using nlohmann::json;

// The steps build on one another: the first listing fills the cache, and the later ones meet a
// repeating cursor, a stopped server, another address and a blank token. The cached items come
// back only while the cached address equals the configured one, so moving a step changes what the
// next may expect.
TEST_F(Initiatives, TheListComesInPagesIsCachedAndFallsBackStaleForTheSameAddress) {
    // 450 items at 200 a page take three requests, of 200, 200 and 50, so there is a middle page
    // that both uses a cursor and hands out the next.
    for (int i = 0; i < 450; ++i)
        server_.put(initiative_json("i-" + std::to_string(i), "T" + std::to_string(i)));
    ::testing::internal::CaptureStderr();
    // The text is kept beside the parsed value because json sorts the keys of an object, and their
    // written order is checked below.
    const std::string written = raw("initiatives_resident_list");
    const json fresh = json::parse(written);
    ASSERT_EQ(fresh["items"].size(), 450u);
    EXPECT_EQ(fresh["items"][449]["id"], "i-449");
    EXPECT_EQ(fresh["stale"], false);
    EXPECT_FALSE(fresh.contains("cause"));
    // ordered_json keeps the keys as they stand in the text. That fixes their order, the explicit
    // nulls for priority and project, and the absence of description and archived from a listed
    // item.
    EXPECT_EQ(nlohmann::ordered_json::parse(written)["items"][0].dump(),
              R"({"id":"i-0","title":"T0","state":"pending","priority":null,"project":null,"edition":1,)"
              R"("updatedAt":"2026-01-02T00:00:00Z"})");
    const auto seen = server_.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/initiatives?includeArchived=false&limit=200");
    // The cursor a+/=200 is escaped in full: a bare plus in a query is commonly decoded as a
    // space, and the server would get another cursor back.
    EXPECT_EQ(seen[1].target, "/initiatives?includeArchived=false&limit=200&cursor=a%2B%2F%3D200");
    // The token file ends in a carriage return and a line feed, which must not reach the header.
    // Looking at the third request shows that later pages carry the token too.
    EXPECT_EQ(seen[2].authorization, "Bearer " + std::string(kToken));

    const auto cache = read_residents_cache(cache_file());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->items.size(), 450u);
    EXPECT_EQ(cache->stellwort_url, server_.url());
    EXPECT_EQ(cache->read_at, fresh["readAt"]);
    // The cache is one line without a line break at its end.
    EXPECT_EQ(read_file(cache_file()).find('\n'), std::string::npos);

    // A cursor handed back again ends the reading: the cache answers.
    server_.repeat_first_cursor_on_page(3);
    json repeated = ok("initiatives_resident_list");
    EXPECT_EQ(repeated["stale"], true);
    EXPECT_EQ(repeated["cause"], "refused");
    // The time is still that of the first listing, so the broken-off reading has not replaced the
    // cache with its partial pages.
    EXPECT_EQ(repeated["readAt"], fresh["readAt"]);
    EXPECT_EQ(repeated["items"].size(), 450u);

    server_.stop();
    json down = ok("initiatives_resident_list");
    EXPECT_EQ(down["stale"], true);
    EXPECT_EQ(down["cause"], "unreachable");
    EXPECT_EQ(down["readAt"], fresh["readAt"]);
    // The same server behind an address written otherwise is another address.
    configure(server_.url() + "/");
    // Addresses are compared as written: the cached one lacks the final slash, so its items are
    // withheld. stale stays false, as nothing old is shown.
    EXPECT_EQ(raw("initiatives_resident_list"),
              R"({"items":null,"readAt":null,"stale":false,"cause":"unreachable"})");

    // Not configured: the cache is not looked at.
    write_file(home_.path() / "client.token", " \n");
    // White space alone counts as no token. The server is down as well, yet the cause is
    // notConfigured, so the access is settled before a connection is tried.
    EXPECT_EQ(raw("initiatives_resident_list"),
              R"({"items":null,"readAt":null,"stale":false,"cause":"notConfigured"})");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[initiatives] initiatives_resident_list refused: unreachable; resident none"),
              std::string::npos)
        << log;
    // The capture began before the first listing, so this covers the log of the listing that
    // succeeded and of those that failed.
    EXPECT_EQ(log.find(kToken), std::string::npos) << log;
}

TEST_F(Initiatives, ListingsAtOnceLeaveOneWholeCache) {
    for (int i = 0; i < 300; ++i)
        server_.put(initiative_json("i-" + std::to_string(i), "T" + std::to_string(i)));
    std::vector<std::shared_ptr<tarnwick::testing::KeptReply>> replies;
    // The four commands are handed over before the first is waited for, so their readings and
    // cache writes can overlap. Waiting inside this loop would run them one after another and test
    // nothing.
    for (int i = 0; i < 4; ++i)
        replies.push_back(call("initiatives_resident_list", "main", json::object()).second);
    for (auto& reply : replies) EXPECT_EQ(json::parse(reply->wait().json_text)["items"].size(), 300u);
    const auto cache = read_residents_cache(cache_file());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->items.size(), 300u);
    std::size_t files = 0;
    // Counts the files beside the cache too: a temporary file left behind by a writer would raise
    // the count above 1.
    for (const auto& entry : fs::directory_iterator(cache_file().parent_path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// The status settles 401, 403 and 404, even with an unreadable body. A 409 needs the last part of
// the problem type as well, compared by case: stale-edition is a cause of its own, while
// Stale-Edition falls to refused and its currentEdition is left out.
TEST_F(Initiatives, EachAnswerOfTheServerIsItsCause) {
    server_.put(initiative_json("i-1", "One"));
    struct Case {
        Scripted answer;
        std::string data;
    };
    // The keys of the expected texts are in alphabetical order because json sorts them on dump. A
    // 200 whose body is no whole initiative is refused too, with its status kept.
    const std::vector<Case> cases{
        {{401, "not a problem"}, R"({"cause":"unauthorized","status":401})"},
        {{403, problem_body("forbidden")}, R"({"cause":"forbidden","problemType":"forbidden","status":403})"},
        {{404, ""}, R"({"cause":"notFound","status":404})"},
        {{409, problem_body("https://s/p/stale-edition", {{"currentEdition", 7}})},
         R"({"cause":"staleEdition","currentEdition":7,"problemType":"stale-edition","status":409})"},
        {{409, problem_body("archived")}, R"({"cause":"archived","problemType":"archived","status":409})"},
        {{409, problem_body("https://s/p#initiative-conflict", {{"differingMembers", {"title", "state"}}})},
         R"({"cause":"conflict","differingMembers":["title","state"],"problemType":"initiative-conflict","status":409})"},
        {{409, problem_body("https://s/p#initiative-conflict")},
         R"({"cause":"conflict","differingMembers":[],"problemType":"initiative-conflict","status":409})"},
        {{200, R"({"id":"i-1"})"}, R"({"cause":"refused","status":200})"},
        {{204, ""}, R"({"cause":"refused","status":204})"},
        {{502, "<html>bad gateway</html>"}, R"({"cause":"refused","status":502})"},
        {{409, problem_body("https://s/p/Stale-Edition", {{"currentEdition", 7}})},
         R"({"cause":"refused","problemType":"Stale-Edition","status":409})"},
        {{500, problem_body("https://s/p/broken")},
         R"({"cause":"refused","problemType":"broken","status":500})"},
    };
    for (const auto& c : cases) {
        server_.script({c.answer});
        EXPECT_EQ(refused("initiative_resident_get", {{"id", "i-1"}}).dump(), c.data) << c.answer.body;
    }
    server_.stop();
    // Without an answer there is no status to report, so the data holds the cause alone.
    EXPECT_EQ(refused("initiative_resident_get", {{"id", "i-1"}}).dump(), R"({"cause":"unreachable"})");
    configure("   ");
    EXPECT_EQ(refused("initiative_archive", {{"id", "i-1"}, {"edition", 1}}).dump(),
              R"({"cause":"notConfigured"})");
}

TEST_F(Initiatives, ChangesGoUnderTheEditionTheUserSaw) {
    // Both folders have the same origin; the later last_opened_at decides, so March wins over
    // February.
    const fs::path shop = repository("shop", "https://git.example/shop.git", "2026-03-01T00:00:00Z");
    repository("older", "https://git.example/shop.git", "2026-02-01T00:00:00Z");
    server_.put(initiative_json("a/b c", "Rates", {{"project", "https://git.example/shop.git"}}));

    const json read = ok("initiative_resident_get", {{"id", "a/b c"}});
    EXPECT_EQ(read["localProject"], shop.string());
    EXPECT_EQ(read["description"], "about Rates");
    // The slash in the id is escaped, as it would otherwise split the id into two path segments.
    EXPECT_EQ(server_.seen().back().target, "/initiatives/a%2Fb%20c");

    // project is left out here and priority is null, and the body sent holds null for both. The
    // empty description goes out as an empty text, not as null.
    const json edit{{"id", "a/b c"},           {"edition", 1},
                    {"title", "Rates v2"},     {"description", ""},
                    {"state", "implementing"}, {"priority", nullptr}};
    const json changed = ok("initiative_update", edit);
    EXPECT_EQ(changed["edition"], 2);
    EXPECT_EQ(changed["title"], "Rates v2");
    EXPECT_FALSE(changed.contains("localProject"));
    EXPECT_EQ(
        server_.seen().back().body,
        R"({"edition":1,"title":"Rates v2","description":"","state":"implementing","priority":null,"project":null})");
    EXPECT_EQ(server_.seen().back().method, "PUT");

    // Another's change came first: the server's edition comes back in the refusal.
    EXPECT_EQ(refused("initiative_update", edit)["currentEdition"], 2);
    // Archiving under edition 2 gives edition 3. A second try names the current edition 3, so it
    // is refused as archived and not as stale.
    json archived = ok("initiative_archive", {{"id", "a/b c"}, {"edition", 2}});
    EXPECT_EQ(archived["edition"], 3);
    EXPECT_EQ(server_.seen().back().target, "/initiatives/a%2Fb%20c/archive");
    EXPECT_EQ(server_.seen().back().body, R"({"edition":2})");
    EXPECT_EQ(refused("initiative_archive", {{"id", "a/b c"}, {"edition", 3}})["cause"], "archived");
}

TEST_F(Initiatives, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    const json edit{{"id", "i"}, {"edition", 1}, {"title", "t"}, {"description", ""}, {"state", "done"}};
    // Copies the valid arguments and replaces members in the copy, so a case has one fault and the
    // refusal can name it.
    auto with = [&](json change) {
        json out = edit;
        out.update(change);
        return out;
    };
    // Numbers are judged by how they are written: 3.0 is refused although it is whole. State and
    // priority names are matched by case.
    const std::vector<tarnwick::testing::RefusedArgs> cases{
        {"initiative_publish", {{"taskId", -1}}, "taskId", "invalid value: integer `-1`, expected u64"},
        {"initiative_publish",
         {{"taskId", 1.5}},
         "taskId",
         "invalid type: floating point `1.5`, expected u64"},
        {"initiative_update", with({{"edition", -1}}), "edition",
         "invalid value: integer `-1`, expected u64"},
        {"initiative_archive",
         {{"id", "i"}, {"edition", 3.0}},
         "edition",
         "invalid type: floating point `3.0`, expected u64"},
        {"initiative_update", with({{"state", "Pending"}}), "state",
         "unknown variant `Pending`, expected one of `pending`, `planned`, `implementing`, `done`"},
        {"initiative_update", with({{"priority", "High"}}), "priority",
         "unknown variant `High`, expected one of `low`, `medium`, `high`"},
        {"initiative_resident_get", {{"id", 4}}, "id", "invalid type: integer `4`, expected a string"},
    };
    for (const auto& c : cases) tarnwick::testing::expect_refused_args(answer(c.command, "main", c.args), c);
    // Two required arguments are missing, and the refusal names title, the first of them.
    json missing = edit;
    missing.erase("title");
    missing.erase("state");
    const auto got = answer("initiative_update", "main", missing);
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.json_text.starts_with("\"invalid args `title` for command `initiative_update`"))
        << got.json_text;
    // Holds for the whole table and the call above: not one of them reached the server.
    EXPECT_TRUE(server_.seen().empty());
}

}  // namespace
}  // namespace tarnwick::stellwort::initiatives::peer
