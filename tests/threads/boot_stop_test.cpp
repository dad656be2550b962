// The start of the program: a thread stored running has no session left, so the catalog load stores
// it stopped first and the registry (what threads_list answers) shows it stopped.
#include <gmock/gmock.h>

#include "core/folders.h"
#include "support/temp_home.h"
#include "threads/catalog.h"
#include "threads/stored_record.h"
#include "threads/work_state.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string stored_record(std::string_view id, std::string_view created_at, std::string_view state) {
    std::string text = R"({"id":")" + std::string(id) + R"(","name":")" + std::string(id) +
                       R"(","roots":[],"agentProfileId":"p","createdAt":")" + std::string(created_at) + '"';
    if (!state.empty()) text += R"(,"state":)" + std::string(state);
    return text + "}";
}

class BootStopTest : public tarnwick::testing::TempHome {
protected:
    fs::path threads() const { return app::threads_dir().value(); }
    fs::path file(std::string_view id) const { return threads() / (std::string(id) + ".json"); }
    void store(std::string_view id, std::string_view created_at, std::string_view state) const {
        write_file(file(id), stored_record(id, created_at, state));
    }
    std::optional<ThreadState> listed_state(const ThreadRegistry& registry, std::string_view id) const {
        // Held here: the list inside a temporary answer would be gone before the loop reads it.
        const auto listed = registry.list_threads().value();
        for (const auto& record : listed)
            if (record.id == id) return record.state;
        ADD_FAILURE() << id << " is not listed";
        return std::nullopt;
    }
};

TEST_F(BootStopTest, ThreadsStoredRunningAreStoppedBeforeTheCatalogLoads) {
    // Listed by createdAt: b before a.
    store("a", "2024-02-01T00:00:00Z", R"("progress")");
    store("b", "2024-01-01T00:00:00Z", R"("progress")");
    store("done", "2024-01-02T00:00:00Z", R"("done")");
    store("stopped", "2024-01-03T00:00:00Z", R"("stopped")");
    store("fresh", "2024-01-04T00:00:00Z", R"("not_started")");
    store("bare", "2024-01-05T00:00:00Z", "");
    // A state this version does not know is kept as it is, not taken for running.
    store("odd", "2024-01-06T00:00:00Z", R"("paused")");
    std::map<std::string, std::string> untouched;
    for (const auto* id : {"done", "stopped", "fresh", "bare", "odd"}) untouched[id] = read_file(file(id));

    ThreadRegistry registry;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    load_catalog_at_start(registry);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[state] 2 thread(s) left running were stopped\n");

    EXPECT_EQ(listed_state(registry, "a"), ThreadState::stopped);
    EXPECT_EQ(listed_state(registry, "b"), ThreadState::stopped);
    EXPECT_EQ(listed_state(registry, "done"), ThreadState::done);
    EXPECT_EQ(listed_state(registry, "bare"), std::nullopt);
    for (const auto& [id, text] : untouched) EXPECT_EQ(read_file(file(id)), text) << id;
    const auto a = read_thread_record(threads(), "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->state, ThreadState::stopped);
    EXPECT_EQ(a->name, "a");

    // The next start finds nothing left running and says nothing.
    ThreadRegistry again;
    ::testing::internal::CaptureStderr();
    load_catalog_at_start(again);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(listed_state(again, "a"), ThreadState::stopped);
}

TEST_F(BootStopTest, TheStoppedAreAnsweredInListingOrderAndWrittenOnce) {
    store("late", "2024-03-01T00:00:00Z", R"("progress")");
    store("early", "2024-01-01T00:00:00Z", R"("progress")");
    store("done", "2024-02-01T00:00:00Z", R"("done")");
    EXPECT_THAT(stop_threads_at_boot(threads()), ElementsAre("early", "late"));
    const std::string text = read_file(file("late"));
    EXPECT_EQ(text.find(R"("state")"), text.rfind(R"("state")")) << text;
    EXPECT_NE(text.find(R"("state": "stopped")"), std::string::npos) << text;
    EXPECT_THAT(stop_threads_at_boot(threads()), IsEmpty());
}

TEST_F(BootStopTest, AFolderThatCannotBeReadStopsNothing) {
    EXPECT_THAT(stop_threads_at_boot(threads()), IsEmpty());
    write_file(threads(), "a file where the folder goes");
    EXPECT_THAT(stop_threads_at_boot(threads()), IsEmpty());
}

}  // namespace
}  // namespace tarnwick::threads
