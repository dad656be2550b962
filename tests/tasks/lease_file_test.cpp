// The lease file on disk: its exact text and reading back, the forms and faults of the reader, the
// key of a path, and a reader that never meets a half-written lease while another process rewrites it.
#include "tasks/lease_file.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/temp_home.h"
#include "tasks/lease_peer.h"

namespace tarnwick::tasks {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class LeaseFiles : public tarnwick::testing::TempHome {
protected:
    fs::path folder() const { return data_dir() / "work"; }
    // The three optional fields stay unset, so a test that needs them fills them in on its own
    // copy.
    static LeaseFile sample() {
        return LeaseFile{.lease_id = "l",
                         .task_id = "T-1",
                         .run_id = "r",
                         .owner_instance = "i",
                         .taken_at = "2026-01-01T00:00:00Z",
                         .heartbeat = "2026-01-01T00:00:05Z",
                         .delivery_key = "k",
                         .base = "",
                         .worktree = "/w/t",
                         .repo = "/w/r",
                         .expires_at = {},
                         .spec_hash = {},
                         .spec_ref = {}};
    }
};

TEST_F(LeaseFiles, ALeaseIsWrittenInItsOrderWithoutAFinalLineBreakAndReadsBackByteForByte) {
    const auto keyed = root() / "wt";
    // The file is named after the path passed in, here root()/wt, and not after the lease's
    // worktree field, which says /w/t. The path need not exist as a folder.
    ASSERT_TRUE(write_lease_file(folder(), keyed, sample()));
    const std::string text = read_file(lease_file_path(folder(), keyed));
    // Unset optional fields leave no key at all, not a null, while the ten others are written even
    // when empty. The whole text is compared, so key order, indentation and the missing last line
    // break are all pinned.
    EXPECT_EQ(
        text,
        "{\n  \"leaseId\": \"l\",\n  \"taskId\": \"T-1\",\n  \"runId\": \"r\",\n  \"ownerInstance\": \"i\",\n"
        "  \"takenAt\": \"2026-01-01T00:00:00Z\",\n  \"heartbeat\": \"2026-01-01T00:00:05Z\",\n"
        "  \"deliveryKey\": \"k\",\n  \"base\": \"\",\n  \"worktree\": \"/w/t\",\n  \"repo\": \"/w/r\"\n}");
    auto full = sample();
    full.expires_at = "2026-01-02T00:00:00Z";
    full.spec_hash = "abc";
    full.spec_ref = SpecRef{"g", "c0", "specs/a.md"};
    // Both leases go to the same file, so the second write has to replace the first completely.
    // The full lease is written last, and the check after the loop relies on finding it there.
    for (const auto& lease : {sample(), full}) {
        ASSERT_TRUE(write_lease_file(folder(), keyed, lease));
        const std::string written = read_file(lease_file_path(folder(), keyed));
        auto back = read_lease_file(folder(), keyed);
        // The result has two layers: the outer one fails when a lease cannot be read, the inner
        // one is empty when there is no lease.
        ASSERT_TRUE(back && *back);
        EXPECT_EQ(lease_file_text(**back), written);
    }
    // The optional fields follow, each under its own key.
    EXPECT_EQ(
        read_file(lease_file_path(folder(), keyed)),
        "{\n  \"leaseId\": \"l\",\n  \"taskId\": \"T-1\",\n  \"runId\": \"r\",\n  \"ownerInstance\": \"i\",\n"
        "  \"takenAt\": \"2026-01-01T00:00:00Z\",\n  \"heartbeat\": \"2026-01-01T00:00:05Z\",\n"
        "  \"deliveryKey\": \"k\",\n  \"base\": \"\",\n  \"worktree\": \"/w/t\",\n  \"repo\": \"/w/r\",\n"
        "  \"expiresAt\": \"2026-01-02T00:00:00Z\",\n  \"specHash\": \"abc\",\n"
        "  \"specRef\": {\n    \"repository\": \"g\",\n    \"commit\": \"c0\",\n    \"path\": "
        "\"specs/a.md\"\n  }\n}");
    // Three writes to one path must leave one directory entry, the lease itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1)
        << "no temporary file is left";
    ASSERT_TRUE(remove_lease_file(folder(), keyed));
    EXPECT_FALSE(*read_lease_file(folder(), keyed));
    EXPECT_TRUE(remove_lease_file(folder(), keyed)) << "a missing lease is removed already";
}

TEST_F(LeaseFiles, TheReaderTakesTheArrayFormAndRefusesWhatIsNotALease) {
    // Nine values in field order, with worktree the ninth. Only repo may be left off the end: the
    // table below refuses eight values.
    auto array = lease_file_from_text(R"(["l","T","r","i","t","h","k","b","w"])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->worktree, "w");
    EXPECT_EQ(array->repo, "");
    // One object combines what the reader tolerates: a null optional field, specRef in array form,
    // an unknown key, no repo, and a blank after the closing brace.
    auto nulls = lease_file_from_text(
        R"({"leaseId":"l","taskId":"T","runId":"r","ownerInstance":"i","takenAt":"t","heartbeat":"h",)"
        R"("deliveryKey":"k","base":"b","worktree":"w","expiresAt":null,"specRef":["g","c","p"],"other":1} )");
    ASSERT_TRUE(nulls) << nulls.error().message();
    EXPECT_FALSE(nulls->expires_at);
    EXPECT_EQ(nulls->spec_ref->path, "p");
    // Together head and tail lack just ownerInstance. Each object case puts its own fault between
    // or behind them, so the message can be tied to that one change.
    const std::string head = R"({"leaseId":"l","taskId":"T","runId":"r",)";
    const std::string tail = R"("takenAt":"t","heartbeat":"h","deliveryKey":"k","base":"b","worktree":"w"})";
    // The second value is a fragment searched for in the message, not the full message. For
    // example, head + tail names the missing ownerInstance, and a specRef with only a commit is
    // reported under specRef rather than under the inner field.
    for (const auto& [text, fault] : std::vector<std::pair<std::string, std::string>>{
             {head + R"("ownerInstance":7,)" + tail, "field `ownerInstance`"},
             {head + R"("ownerInstance":"i","ownerInstance":"j",)" + tail, "duplicate field `ownerInstance`"},
             {head + tail, "missing field `ownerInstance`"},
             {head + R"("ownerInstance":"i",)" + tail + " x", ""},
             {R"(["l","T","r","i","t","h","k","b"])", "invalid length 8"},
             {head + R"("ownerInstance":"i","specRef":{"commit":"c"},)" + tail, "field `specRef`"},
         }) {
        auto read = lease_file_from_text(text);
        ASSERT_FALSE(read) << text;
        EXPECT_NE(read.error().message().find(fault), std::string::npos) << read.error().message();
    }
    // A file that exists but is no lease must come back as an error. Read as an empty result it
    // would look like a free path, and a second owner could claim it.
    write_file(lease_file_path(folder(), "/w/x"), head + tail);
    auto refused = read_lease_file(folder(), "/w/x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("io error: the lease at " +
                                                      lease_file_path(folder(), "/w/x").string() +
                                                      " cannot be read, so it is not safe to claim: "))
        << refused.error().message();
}

TEST_F(LeaseFiles, AKeyIsThePathsCanonicalBytes) {
    // Two folders that differ only in case. They are separate on a case-sensitive file system,
    // which the check for different keys depends on.
    fs::create_directories(root() / "A");
    fs::create_directories(root() / "a");
    fs::create_symlink(root() / "A", root() / "link");
    // A link and its target share one key, so a worktree cannot be leased twice through two
    // spellings of its path.
    EXPECT_EQ(lease_key(root() / "link"), lease_key(root() / "A"));
    EXPECT_NE(lease_key(root() / "A"), lease_key(root() / "a"));
    EXPECT_NE(lease_key("/w/A"), lease_key("/w/a"));
    // A path that cannot be resolved falls back to the digest of its text as given.
    EXPECT_EQ(lease_key("/no/such/path"), text_digest("/no/such/path"));
    // The folded key ignores case, as Windows paths need; the plain key above must not.
    EXPECT_EQ(folded_lease_key("C:\\Work\\A"), folded_lease_key("c:\\work\\a"));
    // Lease files are named by this digest, so fixed values are pinned: a different digest would
    // no longer find leases already on disk.
    EXPECT_EQ(text_digest(""), "cbf29ce484222325");
    EXPECT_EQ(text_digest("abc"), "e71fa2190541574b");
}

TEST_F(LeaseFiles, ListingSortsThePathsAndSkipsWhatDoesNotRead) {
    auto lease = sample();
    for (const char* path : {"/w/b", "/w/a", "/w/c"}) {
        lease.worktree = path;
        ASSERT_TRUE(write_lease_file(folder(), path, lease));
    }
    // Three more files that the listing must skip without failing: a lease with its repo cleared,
    // text that is not complete JSON, and a valid lease whose extension has the wrong case. Only
    // the three written above count.
    lease.repo = "";
    write_file(folder() / "no-repo.json", lease_file_text(lease));
    write_file(folder() / "broken.json", "{");
    write_file(folder() / "other.JSON", lease_file_text(sample()));
    auto listed = read_lease_folder(folder());
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 3u);
    // Directory order is unspecified and the leases were written b, a, c, so the order has to come
    // from the listing itself.
    EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
    // A folder that does not exist holds no leases and is no error; a plain file in its place is
    // one.
    EXPECT_TRUE(read_lease_folder(root() / "none")->empty());
    write_file(root() / "plain-file", "");
    EXPECT_FALSE(read_lease_folder(root() / "plain-file"));
}

TEST_F(LeaseFiles, AReaderNeverMeetsAnUnreadableLeaseWhileAnotherProcessRewritesIt) {
    const auto keyed = root() / "wt";
    // Written before the peer starts, so a lease exists from the first read on and a missing one
    // in the loop is a real failure.
    ASSERT_TRUE(write_lease_file(folder(), keyed, sample()));
    auto writer = platform::spawn_process({.argv = {tarnwick::testing::lease_peer_program().string(),
                                                    "rewrite", folder().string(), keyed.string(), "10000"},
                                           .env = {},
                                           .cwd = std::nullopt,
                                           .in = platform::Stdio::null,
                                           .out = platform::Stdio::null,
                                           .err = platform::Stdio::null});
    ASSERT_TRUE(writer) << writer.error().message();
    std::size_t reads = 0;
    std::optional<platform::ExitStatus> ended;
    // The read comes before the check for the peer's end, so at least one read happens however
    // fast the peer is.
    while (!ended) {
        auto read = read_lease_file(folder(), keyed);
        ASSERT_TRUE(read && *read) << (read ? "the lease was missing" : read.error().message());
        ++reads;
        // A wait of zero only polls: it gives an empty value while the peer still runs, and the
        // loop goes on reading.
        auto waited = writer->wait_for(std::chrono::milliseconds(0));
        ASSERT_TRUE(waited);
        ended = *waited;
    }
    EXPECT_TRUE(ended->success());
    EXPECT_GT(reads, 0u);
    // The last round is i = 9999, and 9999 % 97 is 8, so the heartbeat ends in eight dots. The
    // dots run from 0 to 96, so the file's length keeps changing and a read of mixed old and new
    // bytes would show up as broken text.
    EXPECT_EQ((*read_lease_file(folder(), keyed))->heartbeat, "beat 9999" + std::string(9999 % 97, '.'));
}

}  // namespace
}  // namespace tarnwick::tasks
