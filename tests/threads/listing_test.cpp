/*
 * Covers how thread and development records are read from a folder of JSON files: one record to a
 * file, ordered by creation text and then id, with unreadable files reported beside the good ones
 * instead of failing the whole listing. The cases write files into a temporary home and list them
 * back. The last one joins both kinds: loading a thread puts the roots of its development in place
 * of its own when that development can be found.
 */
#include "threads/listing.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "core/folders.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"
#include "thread_list.h"

namespace tarnwick::threads {
namespace {

using tarnwick::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::thread;
using testing::ThreadList;

// Builds the JSON as text without escaping, so a case can also write doubled or trailing content.
// extra is spliced in as it is before createdAt, so it has to end in a comma.
std::string record_text(std::string_view id, std::string_view created_at, std::string_view extra = "") {
    return R"({"id":")" + std::string(id) + R"(","name":"n","roots":[],"agentProfileId":"p",)" +
           std::string(extra) + R"("createdAt":")" + std::string(created_at) + R"("})";
}

std::string development_text(std::string_view id, std::string_view created_at, std::string_view extra = "") {
    return R"({"id":")" + std::string(id) + R"(","name":"d",)" + std::string(extra) + R"("createdAt":")" +
           std::string(created_at) + R"("})";
}

std::vector<std::string> ids_of(const std::vector<ThreadRecord>& threads) {
    std::vector<std::string> ids;
    for (const auto& t : threads) ids.push_back(t.id);
    return ids;
}

std::vector<std::string> ids_of(const std::vector<UnreadableRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.id);
    return ids;
}

class ListingTest : public tarnwick::testing::TempHome {
protected:
    fs::path threads() const { return app::threads_dir().value(); }
    fs::path developments() const { return app::developments_dir().value(); }
};

TEST_F(ListingTest, MissingEmptyOrFileFoldersListNothing) {
    // Variant 0 has no folder, 1 an empty one and 2 a plain file in its place; each gives an empty
    // listing and no error. The temp folder is new in each round, so no variant sees what another
    // left.
    for (int variant = 0; variant < 3; ++variant) {
        tarnwick::testing::TempDir dir;
        const auto folder = dir.path() / "threads";
        if (variant == 1) fs::create_directories(folder);
        if (variant == 2) write_file(folder, "not a folder");
        auto listing = list_threads_sorted(folder);
        ASSERT_TRUE(listing) << variant;
        EXPECT_THAT(listing->threads, IsEmpty());
        EXPECT_THAT(listing->unreadable, IsEmpty());
        auto developments = list_developments(folder);
        ASSERT_TRUE(developments) << variant;
        EXPECT_THAT(developments->developments, IsEmpty());
        EXPECT_THAT(developments->problems, IsEmpty());
    }
}

TEST_F(ListingTest, ThreadsAreOrderedByCreationTextThenId) {
    // a and b share a creation text, so the id decides between them. z-old leads through its date
    // although its id is the greatest, and the file names play no part.
    write_file(threads() / "file-b.json", record_text("b", "2024-01-10T00:00:00Z"));
    write_file(threads() / "file-a.json", record_text("a", "2024-01-10T00:00:00Z"));
    write_file(threads() / "old.json", record_text("z-old", "2023-12-31T00:00:00Z"));
    // Compared as text: 2024-1-5 sorts after 2024-01-10.
    write_file(threads() / "short.json", record_text("short", "2024-1-5"));
    auto listing = list_threads_sorted(threads());
    ASSERT_TRUE(listing);
    EXPECT_THAT(ids_of(listing->threads), ElementsAre("z-old", "a", "b", "short"));
    EXPECT_THAT(listing->unreadable, IsEmpty());
}

TEST_F(ListingTest, UnreadableFilesAreListedBesideTheRecords) {
    write_file(threads() / "good.json", record_text("good", "c"));
    write_file(threads() / "broken.json", "{");
    // Two whole records in one file count as unreadable, and so does valid JSON that is not an
    // object, as in b10.json.
    write_file(threads() / "b2.json", record_text("b2", "c") + record_text("again", "c"));
    write_file(threads() / "b10.json", "[]");
    write_file(threads() / "utf16.json", std::string("\xff\xfe{\0}\0", 6));
    fs::create_directories(threads() / "folder.json");
    // Not record files at all.
    write_file(threads() / "notes.txt", "x");
    write_file(threads() / "x.JSON", "x");
    write_file(threads() / ".json", "x");
    write_file(threads() / "a.json.bak", "x");
    write_file(threads() / ".a1.json.tmp-4242-0", "x");

    auto listing = list_threads_sorted(threads());
    ASSERT_TRUE(listing);
    EXPECT_THAT(ids_of(listing->threads), ElementsAre("good"));
    // Ordered as text, so b10 comes before b2. The indexes 2, 3 and 4 below rest on this order:
    // broken, folder, utf16.
    EXPECT_THAT(ids_of(listing->unreadable), ElementsAre("b10", "b2", "broken", "folder", "utf16"));
    const auto& broken = listing->unreadable[2];
    EXPECT_EQ(broken.path, (threads() / "broken.json").string());
    EXPECT_THAT(broken.reason, HasSubstr("line 1"));
    EXPECT_THAT(listing->unreadable[3].reason, HasSubstr("directory"));
    EXPECT_THAT(listing->unreadable[4].reason, HasSubstr("valid UTF-8"));
}

TEST_F(ListingTest, ARecordKeepsItsOwnIdAndADottedStemIsKeptWhole) {
    write_file(threads() / "a.b.json", record_text("other-id", "c"));
    write_file(threads() / "x.y.json", "nope");
    // A readable record goes by the id inside it, whatever its file is called. An unreadable one
    // has no id to offer, so it is listed by its file name without the last extension: x.y.
    auto listing = scan_thread_folder(threads());
    ASSERT_TRUE(listing);
    EXPECT_THAT(ids_of(listing->threads), ElementsAre("other-id"));
    EXPECT_THAT(ids_of(listing->unreadable), ElementsAre("x.y"));
}

TEST_F(ListingTest, AFolderThatCannotBeOpenedIsAnIoError) {
    const fs::path folder = threads();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::none);
    tarnwick::testing::let_others_reach(folder, root());
    // The superuser can open a folder whatever its permission bits, so the listing has to run
    // without those rights. The lambda gives text for either outcome, so an unexpected success
    // shows up as listed.
    EXPECT_EQ(tarnwick::testing::run_as_unprivileged(
                  [&folder] {
                      auto listing = list_threads_sorted(folder);
                      return listing ? std::string("listed") : std::string(listing.error().kind_name());
                  },
                  folder.parent_path()),
              "ioError");
}

TEST_F(ListingTest, DevelopmentsAreOrderedAndBadFilesBecomeProblems) {
    write_file(developments() / "b.json", development_text("b", "2024-01-02T00:00:00Z"));
    write_file(developments() / "a.json", development_text("a", "2024-01-02T00:00:00Z"));
    write_file(developments() / "c.json", development_text("c", "2023-12-31T00:00:00Z"));
    write_file(developments() / "z.json", "{");
    write_file(developments() / "broken.json", development_text("x", "c") + " trailing");
    // Neither old.JSON nor the .tmp file ends in .json, so both are passed over and add nothing to
    // the two problems expected below.
    write_file(developments() / "old.JSON", "{");
    write_file(developments() / ".d1.4242.tmp", "{");
    auto listing = list_developments(developments());
    ASSERT_TRUE(listing);
    std::vector<std::string> ids;
    for (const auto& d : listing->developments) ids.push_back(d.id);
    EXPECT_THAT(ids, ElementsAre("c", "a", "b"));
    ASSERT_EQ(listing->problems.size(), 2u);
    EXPECT_EQ(listing->problems[0].file, "broken");
    EXPECT_EQ(listing->problems[1].file, "z");
    EXPECT_EQ(listing->problems[1].path, (developments() / "z.json").string());
}

TEST_F(ListingTest, DevelopmentRecordsReadTheirListsAndKeepUnknownMembers) {
    // description and createdAt are absent and read as empty text. zz is not a known member and is
    // kept with its inner order, b before a.
    auto development = parse_development_record(R"({"id":"d1","name":"Dev","setId":"s","pieces":["p1"],
        "roots":[{"role":"governance","repo":"/r","worktree":"/w","branch":"dev/x"}],
        "threads":[{"id":"t1","role":"writer","instructions":"/i/start.md"},{"id":"t2","role":"reader"}],
        "zz":{"b":1,"a":2}})");
    ASSERT_TRUE(development) << development.error().message();
    EXPECT_EQ(development->description, "");
    EXPECT_EQ(development->created_at, "");
    ASSERT_TRUE(development->roots);
    EXPECT_EQ(development->roots->at(0).branch, "dev/x");
    EXPECT_EQ(development->threads->at(1).instructions, std::nullopt);
    EXPECT_EQ(development->unknown.at("zz").dump(), R"({"b":1,"a":2})");

    // Refused in turn are a record with no id, a root with an unknown role and a record that gives
    // its id twice.
    EXPECT_FALSE(parse_development_record(R"({"name":"d"})"));
    EXPECT_FALSE(parse_development_record(
        R"({"id":"d","name":"d","roots":[{"role":"x","repo":"r","worktree":"w","branch":"b"}]})"));
    EXPECT_FALSE(parse_development_record(R"({"id":"d","id":"e","name":"d"})"));

    write_file(developments() / "d1.json", development_text("d1", "c"));
    EXPECT_TRUE(read_development(developments(), "d1"));
    EXPECT_FALSE(read_development(developments(), "missing"));
    // A valid record exactly where ../outside leads from the developments folder, so the refusal
    // below comes from the id and not from a missing file.
    write_file(developments().parent_path() / "outside.json", development_text("outside", "c"));
    EXPECT_FALSE(read_development(developments(), "../outside"));
}

TEST_F(ListingTest, LoadingAThreadTakesItsDevelopmentsRootsWhenThereIsOne) {
    write_file(developments() / "d1.json",
               development_text("d1", "2024-01-01T00:00:00Z",
                                R"("roots":[{"role":"governed","repo":"/r1","worktree":"/w1","branch":"b"},
                                            {"role":"governance","repo":"/r2","worktree":"/w2","branch":"b"}],)"));
    write_file(developments() / "bare.json", development_text("bare", "2024-01-02T00:00:00Z"));

    // The four threads share this one root of their own, so each result shows whether it was kept
    // or replaced.
    auto own = thread("own", "Own", {{"/repo", "/wt", Role::governed}});
    auto member = own;
    member.id = "member";
    member.development_id = "d1";
    auto orphan = own;
    orphan.id = "orphan";
    orphan.development_id = "deleted";
    auto rootless = own;
    rootless.id = "rootless";
    rootless.development_id = "bare";
    ThreadList list({own, member, orphan, rootless});

    auto loaded = load_thread_with_roots(list, "own");
    ASSERT_TRUE(loaded);
    EXPECT_THAT(loaded->developments, IsEmpty());
    EXPECT_THAT(loaded->roots, ElementsAre(Root{"/repo", "/wt", Role::governed}));

    // Both developments on disk come back, not just d1, while the roots are those of d1 in place
    // of the thread's own.
    loaded = load_thread_with_roots(list, "member");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->developments.size(), 2u);
    EXPECT_THAT(loaded->roots,
                ElementsAre(Root{"/r1", "/w1", Role::governed}, Root{"/r2", "/w2", Role::governance}));

    // There is no development called deleted, so the thread falls back on its own roots.
    loaded = load_thread_with_roots(list, "orphan");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->developments.size(), 2u);
    EXPECT_THAT(loaded->roots, ElementsAre(Root{"/repo", "/wt", Role::governed}));

    // Here the development exists but has no roots, so the answer is empty and the thread's own
    // root is not used.
    loaded = load_thread_with_roots(list, "rootless");
    ASSERT_TRUE(loaded);
    EXPECT_THAT(loaded->roots, IsEmpty());

    auto missing = load_thread_with_roots(list, "nobody");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "threadNotFound");
}

}  // namespace
}  // namespace tarnwick::threads
