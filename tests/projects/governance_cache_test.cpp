/*
 * Runs the model reading, its cache and its fingerprint against a shell script that stands first
 * on PATH. The script writes one line for each model run, so a cache hit shows as a line that was
 * not added. Tests steer the script through small files: one holds the answer wanted, another the
 * version. The last three tests need no script at all and compare fingerprints of files whose
 * names, sizes and times they set themselves.
 */
#include "projects/governance_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/driver.h"

#include "fixture.h"

namespace tarnwick::projects {
namespace {

using tarnwick::testing::ScopedEnv;
using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

// A stand-in for the maker's tool on PATH: it answers --version, counts its model runs and prints
// what the test's mode file asks for.
class Engine : public ProjectsTest {
protected:
    // The base class is built before path_, so work() already names a folder here. PATH is
    // replaced, and the two system folders stay on it because the script itself calls cat.
    Engine() : path_("PATH", (work() / "bin").string() + ":/usr/bin:/bin") {
        // The version question exits before the logging line, so it never counts as a run. A model
        // call arrives as `model --json -d <root>`, which makes the root the fourth argument that
        // the default branch prints back. With no mode file cat prints nothing, and the empty text
        // also lands in the default branch.
        write_file(work() / "bin" / "quorrel",
                   "#!/bin/sh\n"
                   "if [ \"$1\" = --version ]; then cat '" +
                       version_file().string() +
                       "'; exit 0; fi\n"
                       "echo \"$*\" >> '" +
                       runs_file().string() +
                       "'\n"
                       "case \"$(cat '" +
                       mode_file().string() +
                       "' 2>/dev/null)\" in\n"
                       "  none) exit 3 ;;\n"
                       "  fail) printf '  boom\\n' >&2; exit 1 ;;\n"
                       "  garbage) echo 'not json'; exit 0 ;;\n"
                       "  future) echo '{\"projection\": 2, \"engine\": \"q\", \"root\": \"r\", \"project\": "
                       "{}}'; exit 0 ;;\n"
                       "  *) printf '{\"projection\": 1, \"engine\": \"q\", \"root\": \"%s\", \"project\": "
                       "{}}' \"$4\" ;;\n"
                       "esac\n");
        // A file found through PATH must be executable before it can be run.
        fs::permissions(work() / "bin" / "quorrel", fs::perms::owner_all);
        set_version("0.40.0");
    }

    fs::path version_file() const { return work() / "version.txt"; }
    fs::path runs_file() const { return work() / "runs.txt"; }
    fs::path mode_file() const { return work() / "mode.txt"; }
    void set_version(std::string_view v) {
        write_file(version_file(), std::string(v) + "\n");
        // Without this, a version remembered from an earlier call could stand in for the text just
        // written.
        governance::forget_engine_versions();
    }
    void set_mode(std::string_view mode) { write_file(mode_file(), mode); }
    // The script logs its arguments joined on one line, so the number of newlines is the number of
    // model runs. Before the first run the text is empty and the count is 0.
    int runs() const {
        const auto text = read_file(runs_file());
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // Moves a file's modification time on without touching its content.
    static void touch(const fs::path& file) {
        // Counts from the file's own stamp and not from the clock, so the time differs even when
        // the file was written a moment ago.
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    }

    // The test framework builds a new fixture for each test, so every test starts with an empty
    // cache and no runs logged.
    Cache cache;

private:
    ScopedEnv path_;
};

// Calls the engine directly, without the cache, so each change of mode takes effect on the very
// next call.
TEST_F(Engine, ModelAnswersAndFailures) {
    const auto root = folder("gov");
    auto model = engine_model(root).value();
    ASSERT_TRUE(model);
    EXPECT_EQ((*model)["root"], root.string());
    EXPECT_EQ(read_file(runs_file()), "model --json -d " + root.string() + "\n");

    set_mode("none");
    // Exit code 3 is an answer, not a failure: the result holds a value, and that value is an
    // empty optional.
    EXPECT_EQ(engine_model(root).value(), std::nullopt);
    set_mode("fail");
    // The script writes two spaces, `boom` and a newline to its error output; the message keeps
    // only the trimmed word after the exit code.
    EXPECT_EQ(engine_model(root).error().message(),
              "the quorrel engine failed: `quorrel model` salió con 1: boom");
    set_mode("garbage");
    // Only the beginning is compared, since the JSON parser's own words may follow it.
    EXPECT_TRUE(engine_model(root).error().message().starts_with(
        "the quorrel engine failed: la proyección de `quorrel model` no se pudo leer: "));
    set_mode("future");
    // This answer is well-formed JSON, so it gets past the parser and is refused for its
    // projection number, under a kind of its own.
    EXPECT_EQ(engine_model(root).error().kind_name(), "projectionUnsupported");

    // The parts compare as numbers from the left: 0.2.9 is below the minimum 0.3.0 because 2 is
    // less than 3, whatever the last part says.
    set_version("0.2.9");
    auto old = engine_model(root);
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error().kind_name(), "engineTooOld");
    EXPECT_EQ(old.error().data()["found"], "0.2.9");
    // A tool that answers only blanks counts as unavailable, not as too old.
    set_version("   ");
    EXPECT_EQ(engine_model(root).error().kind_name(), "engineUnavailable");
    // The new PATH leaves out the script's folder. The unchanged count at the end shows that the
    // blank version and the absent tool both stop before a model run.
    const int before = runs();
    ScopedEnv no_tool("PATH", "/usr/bin:/bin");
    auto missing = engine_model(root);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "engineUnavailable");
    EXPECT_EQ(missing.error().data()["minimum"], "0.3.0");
    EXPECT_EQ(runs(), before);
}

TEST_F(Engine, AnUnchangedRootRunsTheToolOnce) {
    const auto root = folder("gov");
    write_file(root / "project-model.yaml", "name: x\n");
    write_file(root / "features" / "a" / "f.yaml", "tasks: []\n");
    write_file(root / "elsewhere.txt", "x");
    // Here value() takes the optional out of the result, so the assertion also demands a model.
    // The later calls in this test assert only that the call succeeded.
    ASSERT_TRUE(governance_model_cached(cache, root.string()).value());
    ASSERT_TRUE(governance_model_cached(cache, root.string()).value());
    EXPECT_EQ(runs(), 1);
    // A change outside the three places costs nothing.
    write_file(root / "elsewhere.txt", "changed");
    ASSERT_TRUE(governance_model_cached(cache, root.string()));
    EXPECT_EQ(runs(), 1);
    // A new modification time under `features` makes the next call read again.
    touch(root / "features" / "a" / "f.yaml");
    ASSERT_TRUE(governance_model_cached(cache, root.string()));
    EXPECT_EQ(runs(), 2);
    // The `model` folder did not exist until now, so a place that appears counts as a change, even
    // though the new file is empty.
    write_file(root / "model" / "new.yaml", "");
    ASSERT_TRUE(governance_model_cached(cache, root.string()));
    EXPECT_EQ(runs(), 3);
}

// "No model here" is kept like any other answer: two calls, one run. The new project file then
// changes the fingerprint from none to a value, which forces the second run.
TEST_F(Engine, ARootWithoutModelFilesIsReadOnceUntilOneAppears) {
    const auto root = folder("plain");
    set_mode("none");
    EXPECT_EQ(governance_model_cached(cache, root.string()).value(), std::nullopt);
    EXPECT_EQ(governance_model_cached(cache, root.string()).value(), std::nullopt);
    EXPECT_EQ(runs(), 1);
    write_file(root / "project-model.yaml", "");
    // The script has no branch called `model`, so this word selects its default branch, the one
    // that prints a model.
    set_mode("model");
    EXPECT_TRUE(governance_model_cached(cache, root.string()).value());
    EXPECT_EQ(runs(), 2);
}

// The files stay the same between the two calls, so a stored error would be answered again. The
// second run shows that only successful readings are kept.
TEST_F(Engine, AFailureIsNotKept) {
    const auto root = folder("gov");
    write_file(root / "project-model.yaml", "");
    set_mode("fail");
    EXPECT_FALSE(governance_model_cached(cache, root.string()));
    set_mode("model");
    EXPECT_TRUE(governance_model_cached(cache, root.string()).value());
    EXPECT_EQ(runs(), 2);
}

// The cache key is the text of the root. The plain form runs the tool, the form with a slash runs
// it again, and the third call finds the second entry: three calls, two runs.
TEST_F(Engine, RootTextsAreKeysAsGiven) {
    const auto root = folder("gov");
    write_file(root / "project-model.yaml", "");
    ASSERT_TRUE(governance_model_cached(cache, root.string()));
    ASSERT_TRUE(governance_model_cached(cache, root.string() + "/"));
    ASSERT_TRUE(governance_model_cached(cache, root.string() + "/"));
    EXPECT_EQ(runs(), 2);
}

TEST_F(Engine, FingerprintFollowsTheFilesAndSurvivesALinkLoop) {
    const auto root = folder("gov");
    // A root with none of the watched files has no fingerprint at all, rather than the hash of
    // nothing.
    EXPECT_EQ(model_fingerprint(root), std::nullopt);
    write_file(root / "model" / "m.yaml", "a");
    const auto first = model_fingerprint(root);
    ASSERT_TRUE(first);
    // The link points back at its own parent, so a walk that followed it without a limit would not
    // end. While the link is there, only the presence of a value is checked.
    fs::create_directory_symlink(root / "model", root / "model" / "loop");
    EXPECT_TRUE(model_fingerprint(root));
    fs::remove(root / "model" / "loop");
    // Adding and removing the link altered the folder itself, yet the value is the old one, so a
    // folder's own modification time is not part of it.
    EXPECT_EQ(model_fingerprint(root), first);
    // A rename keeps size and modification time, so the path alone must account for the
    // difference.
    fs::rename(root / "model" / "m.yaml", root / "model" / "n.yaml");
    EXPECT_NE(model_fingerprint(root), first);
}

// Sets a file's modification time to whole seconds and nanoseconds since 1970 (negative: before).
void set_mtime(const fs::path& file, std::int64_t seconds, long nanos) {
    // The call takes the access time first and the modification time second; both get the same
    // value.
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST_F(Engine, FingerprintFeedsPathSizeAndTimeAsTheReferenceHashes) {
    // Reference values: SipHash-1-3, keys zero, over "project-model.yaml", 0xFF, the size as 8 bytes
    // and the time in nanoseconds as 16 bytes, little-endian (the time left out before 1970).
    const auto root = folder("gov");
    write_file(root / "project-model.yaml", "x");
    // In nanoseconds this is 1700000000123456789, and the file is one byte long.
    set_mtime(root / "project-model.yaml", 1700000000, 123456789);
    EXPECT_EQ(model_fingerprint(root), 0xf778d4d2a5952094ULL);
    // The trailing slash changes nothing, so the root's own spelling does not enter the hash,
    // unlike the cache, where it makes another key.
    EXPECT_EQ(model_fingerprint(fs::path(root.string() + "/")), 0xf778d4d2a5952094ULL);
    set_mtime(root / "project-model.yaml", -10, 0);
    EXPECT_EQ(model_fingerprint(root), 0x4b3f97a31e9e3e55ULL);
}

TEST_F(Engine, FingerprintWalksFoldersInComponentOrder) {
    const auto root = folder("gov");
    // "a-b" sorts after "a" as a component, though '-' sorts before '/' as a byte.
    write_file(root / "model" / "a-b" / "x.yaml", "1");
    // Written after "a-b" on purpose to the walk: creation order is the reverse of the order
    // expected below.
    write_file(root / "model" / "a" / "x.yaml", "22");
    fs::create_directories(root / "model" / "empty");
    // Built by hand, file by file, in the order the walk has to take. The hash depends on that
    // order, so equal values prove it. The empty folder is not fed here, so it must add nothing to
    // the walk either.
    FingerprintState expected{.root = root};
    fingerprint_file(expected, root / "model" / "a" / "x.yaml");
    fingerprint_file(expected, root / "model" / "a-b" / "x.yaml");
    FingerprintState walked{.root = root};
    fingerprint_folder(walked, root / "model");
    EXPECT_TRUE(walked.found);
    EXPECT_EQ(walked.hash.finish(), expected.hash.finish());
    // Only `model` exists in this root, so the whole fingerprint equals the walk of that one
    // folder: absent places feed nothing.
    EXPECT_EQ(model_fingerprint(root), expected.hash.finish());

    // The same files give the same value; a new size, a new time or a new name changes it.
    const auto first = model_fingerprint(root);
    EXPECT_EQ(model_fingerprint(root), first);
    // The size goes from 2 to 3 bytes, so the value changes even if both writes share a time
    // stamp.
    write_file(root / "model" / "a" / "x.yaml", "333");
    const auto resized = model_fingerprint(root);
    EXPECT_NE(resized, first);
    // The size stays at 3 here, which leaves the time as the only difference.
    set_mtime(root / "model" / "a" / "x.yaml", 1600000000, 0);
    EXPECT_NE(model_fingerprint(root), resized);
}

}  // namespace
}  // namespace tarnwick::projects
