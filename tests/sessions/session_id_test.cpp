// The agent's session id kept in the thread: in the registry and in the record file, written only when
// it changed.
#include <gtest/gtest.h>

#include "sessions/session_fixture.h"

namespace tarnwick::sessions::testing {
namespace {

using namespace std::chrono_literals;

// Both tests call record_thread_session_id directly and start no session, so the only writers of
// the record file are the fixture's thread() and the call under test.
class SessionIdRecord : public SessionTest {
protected:
    fs::path threads_folder() const { return quorrel_home() / "threads"; }
    fs::path record_file() const { return threads_folder() / (std::string(kThreadId) + ".json"); }
    // Parses the file afresh at each call, so it shows what is on disk and not the registry's
    // copy. A missing key and a JSON null both count as no id.
    std::optional<std::string> in_file() const {
        const auto value = nlohmann::json::parse(read_file(record_file()));
        if (!value.contains("sessionId") || value["sessionId"].is_null()) return std::nullopt;
        return value["sessionId"].get<std::string>();
    }
};

TEST_F(SessionIdRecord, WritesTheRecordOnlyWhenTheIdChanges) {
    profile("p");
    thread("p");
    ASSERT_TRUE(record_thread_session_id(registry_, threads_folder(), std::string(kThreadId), "first"));
    EXPECT_EQ(in_file(), "first");
    EXPECT_EQ(registry_.get_thread(kThreadId)->session_id, "first");

    // An old stamp shows any rewrite, however fast the file system's clock.
    const auto old = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(record_file(), old);
    ASSERT_TRUE(record_thread_session_id(registry_, threads_folder(), std::string(kThreadId), "first"));
    // The stamp must still be the one set an hour back: even a rewrite with identical bytes would
    // have moved it.
    EXPECT_EQ(fs::last_write_time(record_file()), old);

    ASSERT_TRUE(record_thread_session_id(registry_, threads_folder(), std::string(kThreadId), "second"));
    EXPECT_NE(fs::last_write_time(record_file()), old);
    EXPECT_EQ(in_file(), "second");
    EXPECT_EQ(registry_.get_thread(kThreadId)->session_id, "second");
}

TEST_F(SessionIdRecord, AnUnknownThreadIsThreadNotFoundAndNothingIsWritten) {
    // No thread() call comes before this, so the registry is empty and the id can't be found.
    auto unknown = record_thread_session_id(registry_, threads_folder(), "no-such-thread", "s");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "threadNotFound");
    EXPECT_NE(unknown.error().message().find("no-such-thread"), std::string::npos)
        << unknown.error().message();
    // The failed call must not leave a record behind that has no thread in the registry.
    EXPECT_FALSE(fs::exists(threads_folder() / "no-such-thread.json"));
}

}  // namespace
}  // namespace tarnwick::sessions::testing
