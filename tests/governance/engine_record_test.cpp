#include "engine/engine_record.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/quorrel_stand_in.h"
#include "threads/record.h"

namespace tarnwick::governance {
namespace {

using tarnwick::testing::QuorrelStandIn;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class EngineRecords : public tarnwick::testing::TempHome {
protected:
    QuorrelStandIn tool_{root() / "answers"};
    fs::path empty_bin() const {
        fs::create_directories(root() / "empty-bin");
        return root() / "empty-bin";
    }
    fs::path record_file(const std::string& id) const { return data_dir() / "engines" / (id + ".json"); }
};

TEST_F(EngineRecords, AProfilePathWithoutTheToolIsSearchedAndWrittenAsIsWithoutAFinalLineBreak) {
    // The workbench's own PATH would find the stand-in; the session's does not.
    const std::string session_path = empty_bin().string() + ":/nowhere";
    auto record = resolve_engine_record("t1", "claude", {{"A", "1"}, {"PATH", session_path}});
    EXPECT_TRUE(record.path_from_profile);
    EXPECT_FALSE(record.resolved);
    EXPECT_EQ(record.searched, session_path);
    EXPECT_EQ(record.path, std::nullopt);
    EXPECT_EQ(record.version, std::nullopt);
    EXPECT_EQ(record.resolved_at.size(), 20u);
    EXPECT_EQ(record.resolved_at.back(), 'Z');

    record.resolved_at = "2026-03-04T05:06:07Z";
    auto written = write_engine_record(record);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, record_file("t1"));
    EXPECT_EQ(read_file(*written),
              "{\n"
              "  \"threadId\": \"t1\",\n"
              "  \"resolvedAt\": \"2026-03-04T05:06:07Z\",\n"
              "  \"environment\": {\n"
              "    \"profile\": \"claude\",\n"
              "    \"pathSource\": \"profile\"\n"
              "  },\n"
              "  \"outcome\": \"unresolved\",\n"
              "  \"path\": null,\n"
              "  \"version\": null,\n"
              "  \"searched\": \"" +
                  session_path + "\"\n}");
    auto read = read_engine_record("t1");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, record);
}

TEST_F(EngineRecords, TheToolFoundIsAskedItsVersionWithTheSessionsVariables) {
    tool_.version("  0.31.2 ");
    // Only an exact PATH is the session's own: these do not count.
    auto record = resolve_engine_record("t1", "p", {{"PATH2", "/x"}, {"Path", "/y"}, {"PATHEXT", ".EXE"}});
    EXPECT_FALSE(record.path_from_profile);
    ASSERT_TRUE(record.resolved);
    EXPECT_EQ(record.path, (QuorrelStandIn::stand_in_folder() / "quorrel").string());
    EXPECT_EQ(record.version, "0.31.2");
    EXPECT_EQ(record.searched, std::nullopt);
    // The probe ran with the session's variables over ours.
    EXPECT_EQ(read_file(tool_.folder() / "argv"), "--version\n");

    tool_.put("version.exit", "1");
    EXPECT_EQ(resolve_engine_record("t1", "p", {}).version, std::nullopt);
    tool_.drop("version.exit");
    tool_.no_version();
    auto silent = resolve_engine_record("t1", "p", {});
    EXPECT_TRUE(silent.resolved);
    EXPECT_EQ(silent.version, std::nullopt);
}

TEST_F(EngineRecords, NoPathAnywhereIsSearchedAsTheEmptyText) {
    tarnwick::testing::ScopedEnv no_path("PATH", std::nullopt);
    auto record = resolve_engine_record("t1", "p", {});
    EXPECT_FALSE(record.resolved);
    EXPECT_EQ(record.searched, "");
}

TEST_F(EngineRecords, ReadingIsStrictAboutWhatItKnowsAndLenientAboutTheRest) {
    const std::string base = R"("threadId":"t1","resolvedAt":"2026-01-01T00:00:00Z",)";
    const std::string environment = R"("environment":{"profile":"p","pathSource":"inherited"})";
    struct Case {
        std::string text;
        std::optional<std::string> fault;  // none: readable
    };
    const std::vector<Case> cases{
        {"{" + base + environment + R"(,"outcome":"unresolved","extra":[1]})", std::nullopt},
        {"{" + base + environment + R"(,"outcome":"resolved","path":"/q","version":null} )", std::nullopt},
        {"{" + base + environment + R"(,"outcome":"Resolved"})", "unknown `outcome` `Resolved`"},
        {"{" + base + R"("outcome":"resolved"})", "missing field `environment`"},
        {"{" + base + environment + R"(,"outcome":"resolved","path":"/a","path":"/b"})",
         "duplicate field `path`"},
        {"{" + base + R"("environment":{"profile":"p","pathSource":"mine"},"outcome":"resolved"})",
         "unknown `pathSource` `mine`"},
        {"{" + base + environment + R"(,"outcome":"resolved"} x)", ""},
    };
    for (const auto& c : cases) {
        write_file(record_file("t1"), c.text);
        auto read = read_engine_record("t1");
        if (!c.fault) {
            ASSERT_TRUE(read && *read) << c.text << (read ? "" : read.error().message());
            EXPECT_EQ((*read)->searched, std::nullopt);
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().kind_name(), "ioError");
        EXPECT_TRUE(read.error().message().starts_with("io error: the engine record at " +
                                                       record_file("t1").string() + " could not be read: "))
            << read.error().message();
        EXPECT_NE(read.error().message().find(*c.fault), std::string::npos) << read.error().message();
    }
    fs::remove(record_file("t1"));
    auto none = read_engine_record("t1");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // A thread id is one plain name.
    auto refused = write_engine_record({.thread_id = "../x"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "ioError");
    EXPECT_FALSE(fs::exists(data_dir() / "x.json"));
}

class EngineRecordCommand : public tarnwick::testing::AppFixture {
protected:
    tarnwick::testing::TempDir home_;
    tarnwick::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
    tarnwick::testing::ScopedEnv quorrel_env_{"QUORREL_HOME", (home_.path() / "quorrel").string()};
};

TEST_F(EngineRecordCommand, AnswersTheRecordNullOrThreadNotFound) {
    auto unknown = tarnwick::testing::answer_error(answer("thread_engine", "main", {{"threadId", "t1"}}));
    EXPECT_EQ(unknown["kind"], "threadNotFound");

    threads::ThreadRecord thread{.id = "t1", .name = "work", .agent_profile_id = "p"};
    ASSERT_TRUE(state_.threads.replace_or_append_thread(thread));
    EXPECT_EQ(answer("thread_engine", "main", {{"threadId", "t1"}}).json_text, "null");

    EngineRecord record{.thread_id = "t1",
                        .resolved_at = "2026-01-01T00:00:00Z",
                        .profile = "p",
                        .resolved = true,
                        .path = "/bin/quorrel",
                        .version = "0.30.0"};
    ASSERT_TRUE(write_engine_record(record));
    EXPECT_EQ(answer("thread_engine", "main", {{"threadId", "t1"}}).json_text,
              R"({"threadId":"t1","resolvedAt":"2026-01-01T00:00:00Z","environment":{"profile":"p",)"
              R"("pathSource":"inherited"},"outcome":"resolved","path":"/bin/quorrel","version":"0.30.0",)"
              R"("searched":null})");
}

}  // namespace
}  // namespace tarnwick::governance
