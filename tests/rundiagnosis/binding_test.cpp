#include "rundiagnosis/binding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/digest.h"
#include "rundiagnosis/bounded_read.h"
#include "support/temp_home.h"

namespace tarnwick::rundiagnosis {
namespace {

using testing::TempDir;
using testing::write_file;

constexpr std::string_view kRunId = "20260101-000000-aaaa";

// The marker becomes the one element of context_roots, which is what binding matches on. Arguments
// are pasted in without JSON escaping, so they must hold no quotes or backslashes.
std::string record_text(std::string_view run_id, std::string_view marker, int schema = 10,
                        std::string_view outcome = "NO_CONVERGENCE") {
    return "{\"schema_version\":" + std::to_string(schema) + ",\"run_id\":\"" + std::string(run_id) +
           "\",\"outcome\":\"" + std::string(outcome) + "\",\"context_roots\":[\"" + std::string(marker) +
           "\"]}";
}

// state_outcome reaches state.json only; record.json keeps the default outcome, so passing
// APPROVED makes the two files disagree. A second call with the same run id overwrites both files.
void make_run(const fs::path& root, std::string_view run_id, std::string_view marker,
              std::string_view state_outcome = "NO_CONVERGENCE") {
    const fs::path folder = root / ".drovik/runs" / run_id;
    write_file(folder / "record.json", record_text(run_id, marker));
    write_file(folder / "state.json", "{\"run_id\":\"" + std::string(run_id) + "\",\"outcome\":\"" +
                                          std::string(state_outcome) + "\"}");
}

// Our stand-in engine in `cwd` with the marker as its context root; answers its exit code.
int run_stand_in(const fs::path& cwd, const std::string& marker, const std::string& run_id, int exit_code) {
    const std::string program =
        (fs::path(TARNWICK_SOURCE_DIR) / "tests/rundiagnosis/stand_ins/drovik").string();
    const pid_t pid = ::fork();
    // The child leaves through execl or _exit, so it cannot return into the test runner and run
    // the remaining tests twice. A failed chdir or exec gives 127, which the callers' comparison
    // with 11 turns into a test failure.
    if (pid == 0) {
        ::setenv("DROVIK_STAND_IN_RUN_ID", run_id.c_str(), 1);
        ::setenv("DROVIK_STAND_IN_EXIT", std::to_string(exit_code).c_str(), 1);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execl(program.c_str(), program.c_str(), "duo", "task.md", "--json", "--context", marker.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed fork answers -1, and waitpid would read that as "wait for any child", so it must
    // not get that far.
    if (pid <= 1) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended; EINTR therefore means try again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit code and reads as -1, which cannot match an expected
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// root() is a subfolder that does not exist until a test or make_run creates it. That leaves dir_
// itself free for things that must lie outside the work tree, such as a run folder that is moved
// away and linked back.
class DossierBindingTest : public ::testing::Test {
protected:
    fs::path root() const { return dir_.path() / "work"; }
    std::string marker() const { return (dir_.path() / "marker-1").string(); }
    TempDir dir_;
};

TEST_F(DossierBindingTest, TheStandInEnginesOneFolderListingTheMarkerIsBoundAndAnEditShowsAsAChange) {
    fs::create_directories(root());
    ASSERT_EQ(run_stand_in(root(), marker(), std::string(kRunId), 11), 11);
    auto binding = bind_run_dossier(root(), marker(), kNoConvergence, true, 11);
    ASSERT_TRUE(binding);
    const fs::path folder = root() / ".drovik/runs" / kRunId;
    EXPECT_EQ(binding->run_id, kRunId);
    EXPECT_EQ(binding->relative_directory, ".drovik/runs/" + std::string(kRunId));
    EXPECT_EQ(binding->identity_source, "record-context-root-v1");
    // The digest covers the raw bytes of record.json, not its parsed content.
    EXPECT_EQ(binding->identity_metadata_sha256, app::sha256_hex(testing::read_file(folder / "record.json")));
    auto verified = verify_dossier_binding(root(), *binding, kNoConvergence);
    ASSERT_TRUE(verified) << verified.error().message();
    EXPECT_EQ(*verified, folder);

    // These three calls each change one argument of the call that succeeded: the exit code, the
    // flag, then the marker. The longer marker also shows that sharing a prefix with the listed
    // root is not enough.
    EXPECT_FALSE(bind_run_dossier(root(), marker(), kNoConvergence, true, 1));
    EXPECT_FALSE(bind_run_dossier(root(), marker(), kNoConvergence, false, 11));
    EXPECT_FALSE(bind_run_dossier(root(), marker() + "-other", kNoConvergence, true, 11));

    // One trailing space leaves the JSON equal in meaning but changes its bytes, and that alone
    // must break the binding.
    write_file(folder / "record.json", testing::read_file(folder / "record.json") + " ");
    auto changed = verify_dossier_binding(root(), *binding, kNoConvergence);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind_name(), "diagnosisEvidenceChanged");
    EXPECT_EQ(changed.error().message(), "record.json no longer matches the bound identity metadata");
}

TEST_F(DossierBindingTest, TwoCandidatesALinkedFolderOrAStateOfAnotherOutcomeBindNothing) {
    fs::create_directories(root());
    ASSERT_EQ(run_stand_in(root(), marker(), "run-a", 11), 11);
    ASSERT_EQ(run_stand_in(root(), marker(), "run-b", 11), 11);
    // Both folders list the same marker, so there is no ground to prefer one; binding refuses
    // rather than picks.
    EXPECT_FALSE(bind_run_dossier(root(), marker(), kNoConvergence, true, 11));

    fs::remove_all(root() / ".drovik/runs/run-b");
    // The folder is moved whole and linked back under its old name, so its files are still valid
    // and the link is the reason left for refusing it.
    fs::rename(root() / ".drovik/runs/run-a", dir_.path() / "run-a");
    fs::create_directory_symlink(dir_.path() / "run-a", root() / ".drovik/runs/run-a");
    EXPECT_FALSE(bind_run_dossier(root(), marker(), kNoConvergence, true, 11));

    TempDir other;
    make_run(other.path(), "run-c", marker(), "APPROVED");
    EXPECT_FALSE(bind_run_dossier(other.path(), marker(), kNoConvergence, true, 11));
    // Rewriting the same run with matching outcomes makes it bind, which pins the refusal above on
    // state.json.
    make_run(other.path(), "run-c", marker());
    EXPECT_TRUE(bind_run_dossier(other.path(), marker(), kNoConvergence, true, 11));

    // A linked .drovik makes the whole scan answer nothing.
    TempDir linked;
    fs::create_directory_symlink(other.path() / ".drovik", linked.path() / ".drovik");
    EXPECT_FALSE(bind_run_dossier(linked.path(), marker(), kNoConvergence, true, 11));
}

TEST_F(DossierBindingTest, AScanPastItsEntryLimitBindsNothing) {
    make_run(root(), "run-0", marker());
    // run-0 plus x1 to x4095 makes 4096 entries, which still bind. x4096 is the 4097th, and then
    // the scan answers nothing although the matching folder is still there.
    for (int i = 1; i < 4096; ++i)
        fs::create_directories(root() / ".drovik/runs" / ("x" + std::to_string(i)));
    EXPECT_TRUE(bind_run_dossier(root(), marker(), kNoConvergence, true, 11));
    fs::create_directories(root() / ".drovik/runs/x4096");
    EXPECT_FALSE(bind_run_dossier(root(), marker(), kNoConvergence, true, 11));
}

TEST_F(DossierBindingTest, VerificationRefusalsNameTheirCheck) {
    make_run(root(), kRunId, marker());
    const fs::path folder = root() / ".drovik/runs" / kRunId;
    const runs::DossierBinding good = *bind_run_dossier(root(), marker(), kNoConvergence, true, 11);
    struct Case {
        std::string_view why;
        runs::DossierBinding binding;
        std::string_view message;
    };
    // Works on a copy of good, so a case differs from a valid binding just by its own change and
    // cannot affect the next one.
    auto with = [&](auto change) {
        runs::DossierBinding b = good;
        change(b);
        return b;
    };
    const std::string id(kRunId);
    const std::vector<Case> cases{
        {"another method", with([](auto& b) { b.identity_source = "record-context-root-v2"; }),
         "the binding was not produced by record-context-root-v1"},
        {"absolute", with([&](auto& b) { b.relative_directory = "/.drovik/runs/" + id; }),
         "relativeDirectory is absolute"},
        {"leading dot", with([&](auto& b) { b.relative_directory = "./.drovik/runs/" + id; }),
         "relativeDirectory does not name .drovik/runs/<run_id>"},
        {"four parts", with([&](auto& b) { b.relative_directory = ".drovik/runs/" + id + "/x"; }),
         "relativeDirectory does not name .drovik/runs/<run_id>"},
        {"climbing id", with([](auto& b) {
             // run_id and path agree here, so comparing one with the other would not be enough;
             // the climbing name itself has to be refused.
             b.run_id = "..";
             b.relative_directory = ".drovik/runs/..";
         }),
         "relativeDirectory does not name .drovik/runs/<run_id>"},
        {"upper-case digest", with([](auto& b) {
             // The digest is compared as text, so the same hash in upper-case hex does not match.
             for (auto& c : b.identity_metadata_sha256) c = static_cast<char>(std::toupper(c));
         }),
         "record.json no longer matches the bound identity metadata"},
        {"a folder that is not there", with([&](auto& b) {
             // Both fields change together, or the name check would refuse first. An absent folder
             // is then reported as a link crossing, as crosses_symlink answers true for a path it
             // cannot find.
             b.run_id = "elsewhere";
             b.relative_directory = ".drovik/runs/elsewhere";
         }),
         "relativeDirectory crosses a symbolic link"},
        {"a file", with([&](auto& b) {
             b.run_id = "plain-file";
             b.relative_directory = ".drovik/runs/plain-file";
         }),
         "the bound directory is not a plain directory"},
    };
    // The table holds just names, so the file can be made after it, but it must exist before the
    // loop or its case would be refused as an absent folder.
    write_file(root() / ".drovik/runs/plain-file", "");
    for (const auto& c : cases) {
        auto verified = verify_dossier_binding(root(), c.binding, kNoConvergence);
        ASSERT_FALSE(verified) << c.why;
        EXPECT_EQ(verified.error().message(), c.message) << c.why;
    }
    // Empty and "." parts inside the path are tolerated, unlike the leading "./" refused in the
    // table.
    auto doubled = with([&](auto& b) { b.relative_directory = ".drovik//runs/./" + id + "/"; });
    EXPECT_TRUE(verify_dossier_binding(root(), doubled, kNoConvergence)) << "doubled and trailing separators";
    // Backslashes count as separators too, and the answer is the same folder.
    EXPECT_EQ(
        check_bound_directory(root(), with([&](auto& b) { b.relative_directory = ".drovik\\runs\\" + id; })),
        folder);

    // The files' own faults, each after the checks before it.
    auto refusal = [&](const runs::DossierBinding& b) {
        return verify_dossier_binding(root(), b, kNoConvergence).error().message();
    };
    const std::string state = testing::read_file(folder / "state.json");
    // Moved out rather than deleted, so that the same valid bytes can be linked back and the next
    // refusal is due to the link.
    fs::rename(folder / "state.json", dir_.path() / "state.json");
    EXPECT_EQ(refusal(good), "the bound directory has no state.json");
    fs::create_symlink(dir_.path() / "state.json", folder / "state.json");
    EXPECT_EQ(refusal(good), "state.json: symlink");
    fs::remove(folder / "state.json");
    write_file(folder / "state.json", R"({"run_id":"other","outcome":"NO_CONVERGENCE"})");
    EXPECT_EQ(refusal(good), "run_id disagrees with the bound directory");
    // An absent outcome counts as a disagreement, whereas a run_id of the wrong type below makes
    // the whole file unreadable.
    write_file(folder / "state.json", "{\"run_id\":\"" + id + "\"}");
    EXPECT_EQ(refusal(good), "outcome disagrees with the bound directory");
    write_file(folder / "state.json", R"({"run_id":7})");
    EXPECT_EQ(refusal(good), "state.json is not readable");
    // Puts the valid state back so that the refusals below come from record.json.
    write_file(folder / "state.json", state);

    const std::string nine = record_text(id, marker(), 9);
    write_file(folder / "record.json", nine);
    // The digest is recomputed for the new bytes; with the old one the mismatch would be reported
    // before the schema check.
    EXPECT_EQ(refusal(with([&](auto& b) { b.identity_metadata_sha256 = app::sha256_hex(nine); })),
              "record.json has an unknown schema_version");
    write_file(folder / "record.json", "{");
    EXPECT_EQ(refusal(with([](auto& b) { b.identity_metadata_sha256 = app::sha256_hex("{"); })),
              "record.json is not readable");
    std::string exact = record_text(id, marker());
    // Trailing spaces keep the JSON valid while bringing the file to exactly kSourceLimit, which
    // is still accepted.
    exact += std::string(kSourceLimit - exact.size(), ' ');
    write_file(folder / "record.json", exact);
    EXPECT_TRUE(verify_dossier_binding(
        root(), with([&](auto& b) { b.identity_metadata_sha256 = app::sha256_hex(exact); }), kNoConvergence));
    write_file(folder / "record.json", exact + " ");
    // The digest in good does not match these bytes either, yet the size is what gets reported, so
    // the limit is applied before the hash.
    EXPECT_EQ(refusal(good), "record.json: tooLarge");
}

TEST(RunFolderReads, BoundedReadTable) {
    TempDir dir;
    const fs::path p = dir.path();
    write_file(p / "exact", std::string(100, 'x'));
    write_file(p / "over", std::string(101, 'x'));
    fs::create_symlink(p / "exact", p / "link");
    fs::create_directory(p / "folder");
    // A plain blocking open of a FIFO without a writer would hang, so this entry also checks that
    // the read gives up at once.
    ASSERT_EQ(::mkfifo((p / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_bounded_file(p / "exact", 100).value().size(), 100u);
    EXPECT_EQ(read_bounded_file(p / "over", 100).error(), Refusal::too_large);
    EXPECT_EQ(read_bounded_file(p / "link", 100).error(), Refusal::symlink);
    EXPECT_EQ(read_bounded_file(p / "folder", 100).error(), Refusal::special_file);
    EXPECT_EQ(read_bounded_file(p / "fifo", 100).error(), Refusal::special_file);
    EXPECT_EQ(read_bounded_file(p / "absent", 100).error(), Refusal::missing);
    EXPECT_EQ(refusal_word(Refusal::special_file), "specialFile");

    fs::create_directory_symlink(p / "folder", p / "through");
    write_file(p / "folder/inner", "in");
    Fd at{::open(p.c_str(), O_RDONLY | O_DIRECTORY)};
    EXPECT_EQ(read_bounded_beneath(at.fd, "folder/inner", 10).value(), "in");
    // The same file was just read through its real folder, so the linked folder name is what gets
    // refused.
    EXPECT_FALSE(read_bounded_beneath(at.fd, "through/inner", 10));
    EXPECT_FALSE(read_bounded_beneath(at.fd, "../outside", 10));

    EXPECT_FALSE(crosses_symlink(p, p / "folder/inner"));
    EXPECT_TRUE(crosses_symlink(p, p / "through/inner"));
    // True also covers paths that cannot be vouched for: one outside the given base, and one whose
    // first part does not exist.
    EXPECT_TRUE(crosses_symlink(p / "folder", p / "exact"));
    EXPECT_TRUE(crosses_symlink(p, p / "absent/x"));
}

TEST(RunFolderReads, ListDirSortedByBytesWithFoldersMarked) {
    TempDir dir;
    EXPECT_EQ(list_dir_sorted(dir.path()).value(), std::vector<std::string>{});
    write_file(dir.path() / "a.txt", "");
    fs::create_directory(dir.path() / "b");
    write_file(dir.path() / "B", "");
    // By bytes "B" (0x42) comes before "a" (0x61); the slash is added to the folder's name.
    EXPECT_EQ(list_dir_sorted(dir.path()).value(), (std::vector<std::string>{"B", "a.txt", "b/"}));
    auto missing = list_dir_sorted(dir.path() / "none");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with((dir.path() / "none").string() + ": "))
        << missing.error().message();
}

TEST(RunFolderReads, RunLookupsCopyTheSummaryAndTheBinding) {
    runs::RunRegistry registry(runs::RegistryOptions{.keep_awake = [](bool) {}});
    auto ordinal =
        registry.register_run({.thread_id = "t", .root = "/w", .started_at = "2026-01-01T00:00:00Z"});
    ASSERT_TRUE(ordinal);
    auto summary = run_summary_by_ordinal(registry, *ordinal);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->thread_id, "t");
    EXPECT_FALSE(run_dossier_binding(registry, *ordinal));
    const runs::DossierBinding binding{"r", ".drovik/runs/r", "record-context-root-v1", std::string(64, '0')};
    registry.set_dossier(*ordinal, binding);
    EXPECT_EQ(run_dossier_binding(registry, *ordinal), binding);
    // The summary leaves its dossier empty even after set_dossier, so the binding has to be
    // fetched through run_dossier_binding.
    EXPECT_FALSE(run_summary_by_ordinal(registry, *ordinal)->dossier);
    EXPECT_FALSE(run_summary_by_ordinal(registry, *ordinal + 100));
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
