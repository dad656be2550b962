/*
 * Captures a bound run folder into a private package and checks the manifest, the filtered JSON
 * copies, the byte totals, the file modes and the refusals. The fixture writes a valid record.json
 * and state.json, tests add phase folders, and capture() binds afresh before it calls
 * capture_evidence_package. Because binding() hashes record.json at the time of the call, a test
 * that needs a stale binding must take it before editing the file. The package path depends on the
 * store, the key and the attempt, so repeated captures within a test land in the same place.
 */
#include "rundiagnosis/capture.h"

#include <sys/stat.h>

#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rundiagnosis/binding.h"
#include "rundiagnosis/bounded_read.h"
#include "rundiagnosis/projection.h"
#include "support/temp_home.h"

namespace tarnwick::rundiagnosis {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// These two have the accepted shapes: 32 lower-case hex digits for the key, and a lower-case
// hyphenated UUID for the attempt.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kAttempt = "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab";
constexpr std::string_view kRun = "run-7";

// Uses lstat, so a link would show its own mode and not its target's. A path that cannot be
// examined gives 0, which fails a comparison with 0700 or 0600.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

struct Expected {
    std::string source;
    EvidenceStatus status;
    // Stays empty for included sources; the missing, omitted and invalid ones expected here carry
    // a reason.
    std::optional<std::string> reason;
};

class EvidenceCaptureTest : public ::testing::Test {
protected:
    EvidenceCaptureTest() {
        // The context root must equal the marker that binding() passes, and both files must agree
        // on run id and outcome, or nothing binds.
        write_file(
            run() / "record.json",
            R"({"schema_version":10,"run_id":"run-7","outcome":"NO_CONVERGENCE","context_roots":["/m/1"],"shape":"duo"})");
        write_file(run() / "state.json",
                   R"({"run_id":"run-7","outcome":"NO_CONVERGENCE","iteration":2,"history":[1]})");
        profile_.id = "profile-1";
        profile_.name = "Analyst";
        profile_.command = "agent";
    }
    fs::path root() const { return dir_.path() / "work"; }
    fs::path run() const { return root() / ".drovik/runs" / kRun; }
    // Lies beside the work tree and is not created here, so a test can tell from its absence that
    // a refused capture wrote nothing.
    fs::path store() const { return dir_.path() / "store"; }
    fs::path package() const { return store() / kKey / kAttempt; }
    // Dereferences without a check, so the run folder must be in a bindable state whenever this is
    // called.
    runs::DossierBinding binding() const {
        return *bind_run_dossier(root(), "/m/1", kNoConvergence, true, 11);
    }
    Result<CaptureResult> capture(const CaptureOptions& options = {}) {
        return capture_evidence_package(root(), binding(), kKey, kAttempt, profile_, store(), options);
    }
    void expect_entries(const Manifest& manifest, const std::vector<Expected>& expected) {
        // A fatal assertion leaves just this helper, which keeps the loop from indexing past the
        // end; the calling test carries on.
        ASSERT_EQ(manifest.evidence.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& ref = manifest.evidence[i].ref;
            EXPECT_EQ(ref.source, expected[i].source) << i;
            EXPECT_EQ(ref.status, expected[i].status) << expected[i].source;
            EXPECT_EQ(ref.reason, expected[i].reason) << expected[i].source;
        }
    }

    TempDir dir_;
    profiles::AgentProfile profile_;
};

TEST_F(EvidenceCaptureTest, TheManifestListsEverySourceWithItsStatusAndCountsThePackage) {
    write_file(run() / "1-developer/spec.json", R"({"requirement_summary":"do it","secret_field":"x"})");
    // Log files are listed because they exist, with an omitted status; 2-reviewer has none and
    // gets no log entries. The spec, report and verdict are listed even when absent.
    write_file(run() / "1-developer/stdout.log", "never read");
    write_file(run() / "1-developer/stderr.log", "never read");
    // Valid JSON, but an array instead of an object, so it can be read and its projection is still
    // refused.
    write_file(run() / "2-reviewer/verdict.json", "[1]");
    write_file(run() / "2-reviewer/report.json", std::string(kSourceLimit + 1, ' '));
    fs::create_directories(dir_.path() / "elsewhere");
    // The link's target is empty, yet the three expected files are marked invalid and not missing:
    // the link is noticed before anything is looked up behind it.
    fs::create_directory_symlink(dir_.path() / "elsewhere", run() / "3-architect");
    fs::create_directories(run() / "not-a-phase");

    auto result = capture();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_FALSE(result->timed_out);
    const Manifest& m = result->manifest;
    using enum EvidenceStatus;
    // Order matters to the comparison and to the indexes used below: the two run files first, then
    // the phases in sorted order, with spec, report, verdict and any logs inside a phase.
    expect_entries(m, {{"state.json", included, {}},
                       {"record.json", included, {}},
                       {"1-developer/spec.json", included, {}},
                       {"1-developer/report.json", missing, "notProduced"},
                       {"1-developer/verdict.json", missing, "notProduced"},
                       {"1-developer/stdout.log", omitted, "tracesNotAdmittedInThisVersion"},
                       {"1-developer/stderr.log", omitted, "tracesNotAdmittedInThisVersion"},
                       {"2-reviewer/spec.json", missing, "notProduced"},
                       {"2-reviewer/report.json", omitted, "tooLarge"},
                       {"2-reviewer/verdict.json", omitted, "projectionRefused"},
                       {"3-architect/spec.json", invalid, "symlink"},
                       {"3-architect/report.json", invalid, "symlink"},
                       {"3-architect/verdict.json", invalid, "symlink"}});
    EXPECT_EQ(m.format, "drovik-0.1.26-structured-v1");
    EXPECT_EQ(m.drovik_run_id, kRun);
    EXPECT_EQ(m.identity_metadata_sha256, binding().identity_metadata_sha256);
    EXPECT_EQ(m.profile_name, "Analyst");
    EXPECT_EQ(m.profile_sha256, app::sha256_hex(profiles::to_json_agent_profile(profile_)));
    EXPECT_EQ(m.instruction, "instruction.md");
    EXPECT_FALSE(m.phases_limited);
    // Entry 3 is the absent 1-developer/report.json: phase and iteration come from the folder
    // name, so a missing file has them too. A folder name without a suffix means attempt 0.
    EXPECT_EQ(m.evidence[3].ref.phase, "developer");
    EXPECT_EQ(m.evidence[3].ref.iteration, 1u);
    EXPECT_EQ(m.evidence[3].ref.attempt, 0u);
    EXPECT_FALSE(m.evidence[0].ref.phase);

    // The golden copies: keys sorted, a key outside the list dropped.
    const ManifestEntry& state = m.evidence[0];
    EXPECT_EQ(state.file, "evidence/" + state.ref.id + ".json");
    EXPECT_EQ(read_file(package() / state.file),
              "{\n  \"iteration\": 2,\n  \"outcome\": \"NO_CONVERGENCE\",\n  \"run_id\": \"run-7\"\n}");
    EXPECT_EQ(read_file(package() / m.evidence[2].file), "{\n  \"requirement_summary\": \"do it\"\n}");
    // original_bytes and original_sha256 describe the source in the run folder, while ref.sha256
    // describes the filtered copy in the package.
    EXPECT_EQ(state.ref.original_bytes, read_file(run() / "state.json").size());
    EXPECT_EQ(state.original_sha256, app::sha256_hex(read_file(run() / "state.json")));
    EXPECT_EQ(state.ref.sha256, app::sha256_hex(read_file(package() / state.file)));
    EXPECT_EQ(state.projection, "drovik-0.1.26-structured-v1");
    EXPECT_NE(m.evidence[0].ref.id, m.evidence[1].ref.id);
    // An entry without a copy has an empty file name and no digest.
    EXPECT_EQ(m.evidence[3].file, "");
    EXPECT_FALSE(m.evidence[3].ref.sha256);

    // totalBytes: the copies, the instruction, and the compact manifest measured before it counted.
    const std::uint64_t copies =
        std::accumulate(m.evidence.begin(), m.evidence.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const ManifestEntry& e) { return sum + e.ref.included_bytes; });
    // The manifest contains its own total, so the sum is taken in two steps. With copies of 300
    // bytes and an instruction of 200, total_bytes is first 500; if the compact manifest then
    // measures 900, the final total is 1400. The extra digit that 1400 needs is not measured
    // again.
    Manifest measured = m;
    measured.total_bytes = copies + read_file(package() / "instruction.md").size();
    EXPECT_EQ(m.total_bytes, measured.total_bytes + manifest_compact_json(measured)->size());

    auto stored = read_manifest(read_file(package() / "manifest.json"));
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(*stored, m);
    EXPECT_EQ(mode_of(package()), 0700u);
    EXPECT_EQ(mode_of(package() / "evidence"), 0700u);
    EXPECT_EQ(mode_of(store() / kKey), 0700u);
    EXPECT_EQ(mode_of(package() / state.file), 0600u);
    EXPECT_EQ(mode_of(package() / "instruction.md"), 0600u);
    EXPECT_EQ(mode_of(package() / "manifest.json"), 0600u);
    const std::string instruction = read_file(package() / "instruction.md");
    EXPECT_NE(instruction.find("directory: " + package().string() + "\n"), std::string::npos);
    // "do it" is the text of the captured spec; the instruction names the package folder but must
    // not repeat evidence.
    EXPECT_EQ(instruction.find("do it"), std::string::npos);
}

TEST_F(EvidenceCaptureTest, AtMost128PhaseFoldersAreTaken) {
    for (int i = 1; i <= 128; ++i) fs::create_directories(run() / (std::to_string(i) + "-developer"));
    auto exact = capture();
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_FALSE(exact->manifest.phases_limited);
    // Two run files plus three entries for each phase folder, 386 in all; empty folders add no log
    // entries.
    EXPECT_EQ(exact->manifest.evidence.size(), 2u + 128 * 3);

    fs::create_directories(run() / "129-developer");
    // Captures again under the same key and attempt, so an existing package must not make it fail.
    auto limited = capture();
    ASSERT_TRUE(limited);
    EXPECT_TRUE(limited->manifest.phases_limited);
    EXPECT_EQ(limited->manifest.evidence.size(), 2u + 128 * 3);
    // Folders are ordered by number before the cut, so the one left out is 129, not a name that
    // sorts late as text.
    EXPECT_EQ(limited->manifest.evidence.back().ref.source, "128-developer/verdict.json");
}

TEST_F(EvidenceCaptureTest, PhaseFoldersSortByIterationAttemptThenName) {
    for (const char* name :
         {"10-reviewer", "2-developer.1", "+2-architect", "2-developer", "x-developer", "3-tester"})
        fs::create_directories(run() / name);
    std::vector<std::string> names;
    for (const auto& phase : list_phase_folders(run())) names.push_back(phase.folder);
    // 10 follows 2 because iterations compare as numbers. Within iteration 2, attempt 0 precedes
    // attempt 1, and "+" sorts before "2" by name. "x-developer" has no number and "3-tester" no
    // accepted role, so both are dropped.
    EXPECT_EQ(names,
              (std::vector<std::string>{"+2-architect", "2-developer", "2-developer.1", "10-reviewer"}));
}

TEST_F(EvidenceCaptureTest, AfterTheBudgetLaterSourcesAreOmittedAndTheManifestIsStillWritten) {
    write_file(run() / "1-developer/spec.json", "{}");
    write_file(run() / "1-developer/stdout.log", "");
    auto base = std::chrono::steady_clock::now();
    int calls = 0;
    // The start; state.json at exactly 30 s, still in time; from record.json on, one tick later.
    CaptureOptions options{.clock = [&] {
        // The result depends on how often capture reads the clock: once at the start, then once
        // for state.json. One more reading before that source would shift the cut-off and change
        // the expected entries.
        const int call = calls++;
        if (call == 0) return base;
        return base + std::chrono::seconds(30) + std::chrono::nanoseconds(call >= 2 ? 1 : 0);
    }};
    auto result = capture(options);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->timed_out);
    using enum EvidenceStatus;
    // Running out of time replaces the status of files that would have been copied; absent files
    // stay notProduced and the log keeps its own reason.
    expect_entries(result->manifest, {{"state.json", included, {}},
                                      {"record.json", omitted, "preparationTimedOut"},
                                      {"1-developer/spec.json", omitted, "preparationTimedOut"},
                                      {"1-developer/report.json", missing, "notProduced"},
                                      {"1-developer/verdict.json", missing, "notProduced"},
                                      {"1-developer/stdout.log", omitted, "tracesNotAdmittedInThisVersion"}});
    EXPECT_TRUE(fs::exists(package() / "manifest.json"));
}

TEST_F(EvidenceCaptureTest, CopiesStopAtTheSixteenMebibyteCapAndAFullPackageLeavesNoRoomForTheInstruction) {
    // A spec whose copy is exactly 1 MiB.
    const std::string probe = R"({"requirement_summary":"x"})";
    // Measures the wrapping around the summary: the copy of "x" takes 32 bytes, so the overhead is
    // 31 and a summary of kSourceLimit - 31 characters fills the copy exactly.
    const std::size_t overhead = project_run_file("spec.json", false, probe)->size() - 1;
    const std::string summary(kSourceLimit - overhead, 'q');
    const std::string spec = "{\"requirement_summary\":\"" + summary + "\"}";
    ASSERT_EQ(project_run_file("spec.json", false, spec)->size(), kSourceLimit);
    // The source is compact and wraps the summary in 26 bytes, not 31, so it stays under the read
    // limit and is not refused as tooLarge.
    ASSERT_LE(spec.size(), kSourceLimit);
    for (int i = 1; i <= 16; ++i) write_file(run() / (std::to_string(i) + "-developer/spec.json"), spec);

    // With state.json and record.json copied first, the sixteenth spec no longer fits.
    auto capped = capture();
    ASSERT_TRUE(capped) << capped.error().message();
    // Skips the two run files and the three entries of each of the fifteen earlier phases, giving
    // index 47.
    const auto& last = capped->manifest.evidence[2 + 15 * 3];
    EXPECT_EQ(last.ref.source, "16-developer/spec.json");
    EXPECT_EQ(last.ref.status, EvidenceStatus::omitted);
    EXPECT_EQ(last.ref.reason, "packageLimit");
    EXPECT_LE(capped->manifest.total_bytes, kPackageLimit);

    // A last spec that brings the copies to 16 MiB exactly leaves no room for the instruction.
    const std::uint64_t small =
        capped->manifest.evidence[0].ref.included_bytes + capped->manifest.evidence[1].ref.included_bytes;
    // Cutting small characters shortens this copy by as many bytes: small + 15 MiB + (1 MiB -
    // small) is 16 MiB exactly.
    write_file(run() / "16-developer/spec.json",
               "{\"requirement_summary\":\"" + summary.substr(small) + "\"}");
    // Clears the first capture's package; its instruction and manifest would otherwise still be
    // there for the checks below.
    fs::remove_all(store());
    auto full = capture();
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind_name(), "diagnosisStorageFailed");
    EXPECT_EQ(full.error().message(), "the evidence does not fit in the private package");
    EXPECT_FALSE(fs::exists(package() / "instruction.md"));
    EXPECT_FALSE(fs::exists(package() / "manifest.json"));
}

TEST_F(EvidenceCaptureTest, MalformedNamesAndAFailedVerificationWriteNothing) {
    auto climbing = capture_evidence_package(root(), binding(), "../x", kAttempt, profile_, store());
    ASSERT_FALSE(climbing);
    EXPECT_EQ(climbing.error().kind_name(), "diagnosisStorageFailed");
    for (std::string_view id :
         {"../../x", "6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB", "6f1c2d3e4a5b4c6d8e7f0123456789ab", ""})
        EXPECT_FALSE(capture_evidence_package(root(), binding(), kKey, id, profile_, store())) << id;
    EXPECT_FALSE(fs::exists(store()));
    // This is where the key "../x" would lead when joined to the store.
    EXPECT_FALSE(fs::exists(dir_.path() / "x"));

    // Taken before the edit on purpose: a binding made afterwards would hash the new bytes and
    // pass verification.
    auto bound = binding();
    write_file(run() / "record.json", read_file(run() / "record.json") + "\n");
    auto changed = capture_evidence_package(root(), bound, kKey, kAttempt, profile_, store());
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind_name(), "diagnosisEvidenceChanged");
    // Verification has to come before the first folder is created in the store.
    EXPECT_FALSE(fs::exists(store()));

    EXPECT_TRUE(is_run_key(kKey));
    EXPECT_FALSE(is_run_key("0123456789ABCDEF0123456789abcdef"));
    EXPECT_TRUE(is_diagnosis_id(kAttempt));
    EXPECT_EQ(package_folder(store(), kKey, kAttempt), package());
    EXPECT_FALSE(package_folder(store(), kKey, "../x"));
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
