// Thread records cut short (a crash of another writer, a full disk, a sync) at seeded random points:
// the start sets each aside as "<id>.json.broken-<stamp>", says so, and loads the others.
#include <random>

#include <gmock/gmock.h>

#include "core/folders.h"
#include "thread_fixture.h"
#include "threads/catalog.h"
#include "threads/developments/development_ops.h"

namespace tarnwick::threads {
namespace {

using ::testing::HasSubstr;
using testing::read_file;
using testing::ThreadsTest;

using BrokenThreadRecords = ThreadsTest;

// Builds a record whose name and worktree both follow from the id: "cut-0" gives "Thread cut-0"
// and "/r/.worktrees/app/cut-0". These tests never create the root's folders, so a record must
// load even when its paths are not on disk.
ThreadRecord record_named(const std::string& id) {
    ThreadRecord record;
    record.id = id;
    record.name = "Thread " + id;
    record.agent_profile_id = "claude";
    record.created_at = "2026-01-01T00:00:00Z";
    record.roots.push_back({"/r/app", "/r/.worktrees/app/" + id, Role::governed});
    return record;
}

TEST_F(BrokenThreadRecords, ARecordCutShortIsSetAsideAtTheStartAndTheOthersLoad) {
    // The fixed seed repeats the same engine sequence on each run, so a failing round can be run
    // again.
    std::mt19937 random(175);
    for (int round = 0; round < 8; ++round) {
        const std::string cut_id = "cut-" + std::to_string(round),
                          whole_id = "whole-" + std::to_string(round);
        ASSERT_TRUE(write_thread_record(threads_folder(), whole_id, record_named(whole_id)));
        ASSERT_TRUE(write_thread_record(threads_folder(), cut_id, record_named(cut_id)));
        const fs::path file = threads_folder() / (cut_id + ".json");
        const std::string text = read_file(file);
        // Both ends of the range are included, so at least one byte stays and at least one is
        // lost. A 200-byte record is cut at 1 to 199, which leaves it neither empty nor whole.
        // Losing just the last byte already takes the closing brace.
        const auto at = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
        SCOPED_TRACE("cut at byte " + std::to_string(at) + " of " + std::to_string(text.size()));
        testing::write_file(file, text.substr(0, at));

        // A new registry in each round keeps the problems of earlier rounds out of the count
        // below.
        ThreadRegistry registry;
        load_catalog_at_start(registry);
        EXPECT_TRUE(registry.get_thread(whole_id));
        EXPECT_FALSE(registry.get_thread(cut_id));
        EXPECT_FALSE(fs::exists(file));
        std::vector<fs::path> aside;
        // The stamp at the end of the name is not known here, so the folder is searched by the
        // part before it.
        for (const auto& entry : fs::directory_iterator(threads_folder()))
            if (entry.path().filename().string().starts_with(cut_id + ".json.broken-"))
                aside.push_back(entry.path());
        // The checks below index aside[0], so a wrong count has to end the test here.
        ASSERT_EQ(aside.size(), 1u);
        // Setting aside keeps the remaining bytes as they were, so whatever can still be read by
        // hand is not lost.
        EXPECT_EQ(read_file(aside[0]), text.substr(0, at));
        auto problems = registry.problems().value();
        ASSERT_EQ(problems.size(), 1u);
        // The problem names the record by its id, without ".json".
        EXPECT_EQ(problems[0].file, cut_id);
        EXPECT_THAT(problems[0].message, HasSubstr("; it was set aside as " + aside[0].filename().string()));
        // A second start meets nothing broken.
        ThreadRegistry again;
        load_catalog_at_start(again);
        EXPECT_TRUE(again.problems().value().empty());
        std::error_code ec;
        // Only the set-aside file goes; the whole records stay, so round 7 loads eight of them.
        fs::remove(aside[0], ec);
    }
}

// The same cut for developments, whose broken files are set aside by the step that resumes
// deletions at the start.
TEST_F(BrokenThreadRecords, ADevelopmentRecordCutShortIsSetAsideAtTheStartNotWrittenOver) {
    std::mt19937 random(175);
    const fs::path folder = quorrel_home() / "developments";
    for (int round = 0; round < 8; ++round) {
        const std::string cut_id = "dcut-" + std::to_string(round),
                          whole_id = "dwhole-" + std::to_string(round);
        for (const auto& id : {cut_id, whole_id}) {
            Development development;
            development.id = id;
            development.name = "Development " + id;
            development.created_at = "2026-01-01T00:00:00Z";
            development.roots = std::vector<DevelopmentRoot>{{Role::governed, "/r/app", "/r/wt/" + id, id}};
            ASSERT_TRUE(write_development(folder, development));
        }
        const fs::path file = folder / (cut_id + ".json");
        const std::string text = read_file(file);
        const auto at = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
        SCOPED_TRACE("cut at byte " + std::to_string(at) + " of " + std::to_string(text.size()));
        testing::write_file(file, text.substr(0, at));

        DevelopmentsDeleting deleting;
        DeleteQueue queue;
        // Neither record is marked for deletion, so the answer is empty. The call matters here for
        // what it does to the cut file.
        EXPECT_TRUE(resume_marked_development_deletions(deleting, queue).empty());
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(read_development(folder, whole_id));
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(cut_id + ".json.broken-"))
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_file(aside[0]), text.substr(0, at));
        // A second start meets nothing broken.
        auto listing = list_developments(folder).value();
        // The set-aside name no longer counts as a development record, so the listing does not
        // report it again.
        EXPECT_TRUE(listing.problems.empty());
        std::error_code ec;
        fs::remove(aside[0], ec);
    }
}

}  // namespace
}  // namespace tarnwick::threads
