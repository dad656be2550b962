/*
 * Drives the thread registry through record files on disk: a test writes files into the fixture's
 * threads folder, loads them with thread_catalog_snapshot or reload_catalog, then asks the
 * registry what it holds. Only reload_catalog is given the recorder, whose entries are read back
 * through events(). The set of threads being deleted is tested on loaded records too, since
 * marking needs a known id. One test uses no registry and checks the lines that report unmerged
 * roots.
 */
#include "threads/registry.h"

#include <gmock/gmock.h>

#include "support/temp_home.h"
#include "thread_fixture.h"
#include "threads/catalog.h"

namespace tarnwick::threads {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ThreadsTest;
using testing::write_file;

// The JSON is joined without escaping, so the arguments must not contain quotes or backslashes.
std::string registry_record_text(std::string_view id, std::string_view created_at,
                                 std::string_view name = "n") {
    return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
           R"(","roots":[],"agentProfileId":"p","createdAt":")" + std::string(created_at) + R"("})";
}

// Keeps the order of the list, so ElementsAre on the result checks sorting as well as content.
std::vector<std::string> registry_ids_of(const std::vector<ThreadRecord>& threads) {
    std::vector<std::string> ids;
    for (const auto& t : threads) ids.push_back(t.id);
    return ids;
}

class ThreadRegistry : public ThreadsTest {
protected:
    // The file is named after the id, so a second call with the same id stands for an edit made
    // outside the registry.
    void put(std::string_view id, std::string_view created_at, std::string_view name = "n") {
        write_file(threads_folder() / (std::string(id) + ".json"),
                   registry_record_text(id, created_at, name));
    }
};

TEST_F(ThreadRegistry, EmptyRegistryListsNothingAndFindsNothing) {
    EXPECT_THAT(registry_.list_threads().value(), IsEmpty());
    auto missing = registry_.get_thread("a");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "thread 'a' was not found");
}

TEST_F(ThreadRegistry, LoadOrdersByCreationThenIdAndMatchesIdsExactly) {
    put("b", "2024-05-01T09:00:00Z");
    put("a1", "2024-05-01T09:00:00Z");
    put("c", "2024-04-30T10:00:00Z");
    ASSERT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));
    // c was created a day earlier and comes first; a1 and b share a time, so the id decides. The
    // files were written as b, a1, c, which rules out writing order.
    EXPECT_THAT(registry_ids_of(registry_.list_threads().value()), ElementsAre("c", "a1", "b"));
    EXPECT_TRUE(registry_.get_thread("a1"));
    EXPECT_FALSE(registry_.get_thread("A1"));
}

TEST_F(ThreadRegistry, TwoFilesWithOneIdBothLoadAndTheFirstIsFound) {
    // The id comes from the content, not the file name: x.json and y.json both hold "same". x.json
    // is first by name and by creation time.
    write_file(threads_folder() / "x.json", registry_record_text("same", "2024-01-01T00:00:00Z", "first"));
    write_file(threads_folder() / "y.json", registry_record_text("same", "2024-01-02T00:00:00Z", "second"));
    ASSERT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));
    EXPECT_EQ(registry_.list_threads().value().size(), 2u);
    EXPECT_EQ(registry_.get_thread("same").value().name, "first");
}

TEST_F(ThreadRegistry, DeletingSetRefusesASecondMarkAndUnknownIds) {
    put("t", "2024-01-01T00:00:00Z");
    ASSERT_TRUE(thread_catalog_snapshot(registry_, threads_folder()));

    ASSERT_TRUE(registry_.mark_thread_deleting("t"));
    EXPECT_TRUE(registry_.thread_is_deleting("t"));
    auto again = registry_.mark_thread_deleting("t");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "threadAlreadyDeleting");

    auto unknown = registry_.mark_thread_deleting("nobody");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "threadNotFound");
    EXPECT_FALSE(registry_.thread_is_deleting("nobody"));
    // Neither the refused second mark nor the unknown id added an entry.
    EXPECT_EQ(registry_.threads_being_deleted(), 1u);

    registry_.unmark_thread_deleting("t");
    EXPECT_FALSE(registry_.thread_is_deleting("t"));
    EXPECT_EQ(registry_.threads_being_deleted(), 0u);
    // Unmarking frees the id completely, so a later deletion can start again.
    EXPECT_TRUE(registry_.mark_thread_deleting("t"));
}

TEST(UnmergedRootLines, OneLinePerRootWithSomethingToReport) {
    std::vector<std::pair<std::string, MergeState>> outcomes{
        {"C:\\r1", AheadOf{{"main"}, 2}},
        {"C:\\r2", MergeUnknown{"git failed"}},
        {"C:\\r3", MergedInto{"main"}},
        {"C:\\r4", BranchGone{}},
    };
    // A root whose merge state could not be determined is reported along with its reason, not
    // passed over as merged. Merged roots and roots whose branch is gone give no line, and the
    // input order is kept.
    EXPECT_THAT(unmerged_root_lines(outcomes),
                ElementsAre("C:\\r1 (2 commits sin integrar)", "C:\\r2 (no se pudo comprobar: git failed)"));
}

TEST_F(ThreadRegistry, ReloadReportsOnlyWhatChanged) {
    put("a", "2024-01-01T00:00:00Z");
    put("b", "2024-01-02T00:00:00Z");
    put("c", "2024-01-03T00:00:00Z");
    // The registry starts empty, so all three ids count as changed, and they share a single event.
    ASSERT_TRUE(reload_catalog(registry_, recorder()));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].name, "catalog_changed");
    EXPECT_EQ(events()[0].payload, R"({"threadIds":["a","b","c"]})");

    // Nothing changed on disk: no event, the same list.
    auto same = reload_catalog(registry_, recorder());
    ASSERT_TRUE(same);
    EXPECT_THAT(registry_ids_of(*same), ElementsAre("a", "b", "c"));
    EXPECT_EQ(events().size(), 1u);

    // A file removed by hand and two others changed: one event, ids in byte order.
    fs::remove(threads_folder() / "b.json");
    // c is rewritten before a, so the a, b, c payload below shows sorting, not writing order. Only
    // the names differ; the creation times stay the same.
    put("c", "2024-01-03T00:00:00Z", "renamed elsewhere");
    put("a", "2024-01-01T00:00:00Z", "renamed too");
    auto changed = reload_catalog(registry_, recorder());
    ASSERT_TRUE(changed);
    EXPECT_THAT(registry_ids_of(*changed), ElementsAre("a", "c"));
    ASSERT_EQ(events().size(), 2u);
    // b is missing from the list but present in the event, because a removal counts as a change.
    EXPECT_EQ(events()[1].payload, R"({"threadIds":["a","b","c"]})");
}

TEST_F(ThreadRegistry, AnUnreadableFileIsLoggedAndTheOthersLoad) {
    put("good", "2024-01-01T00:00:00Z");
    write_file(threads_folder() / "broken.json", "{");
    ::testing::internal::CaptureStderr();
    auto loaded = reload_catalog(registry_, recorder());
    // The capture ends before any fatal assertion, since an early return would leave stderr
    // captured for later tests.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    EXPECT_THAT(registry_ids_of(*loaded), ElementsAre("good"));
    EXPECT_THAT(logged, HasSubstr("[catalog] 'broken' could not be read: "));
    // The unreadable file does not fail the reload. It is kept as a problem under its name without
    // the extension.
    auto problems = registry_.problems().value();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, "broken");
}

}  // namespace
}  // namespace tarnwick::threads
