/*
 * Exercises loading and saving of Run configurations kept in two files under a root's .tarnwick
 * folder, one shared and one personal. Tests write raw text or call save, then compare the bytes
 * on disk and the ids read back. The local option of a configuration chooses its file, and
 * suppressed ids live in the personal file. Refused reads, text outside the configurations, and
 * writes that fail halfway are covered as well.
 */
#include "runconfig/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/hostile_files.h"
#include "support/temp_home.h"

namespace tarnwick::runconfig {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Gives each test a fresh repository folder inside the temporary home. The home itself lies
// outside root_, which the link test relies on.
class RunConfigFiles : public tarnwick::testing::TempHome {
protected:
    fs::path root_ = root() / "repo";
    RunConfigFiles() { fs::create_directories(root_); }

    // Name, command and args follow from the id alone, so two calls with equal arguments give
    // equal configurations. The test that saves the same list twice depends on that.
    RunConfig config(std::string id, bool local = false) const {
        RunConfig c{.id = id, .name = "N " + id, .kind = "shell", .command = "make", .root = root_.string()};
        c.args = {"all"};
        c.options.local = local;
        return c;
    }
    // The assertion ends this helper but not the calling test, which runs on after a failed save
    // with the failure recorded.
    void save(const std::vector<RunConfig>& configs, const std::vector<std::string>& removed = {}) {
        auto saved = save_configs(root_, configs, removed);
        ASSERT_TRUE(saved) << saved.error().message();
    }
    // Lists ids in load order and marks the personal ones, so a single comparison checks content,
    // order and file. A failed load is recorded and yields an empty list, since a fatal assertion
    // cannot be used in a function that returns a value.
    std::vector<std::string> stored_ids() {
        auto stored = load_stored_configs(root_);
        EXPECT_TRUE(stored) << stored.error().message();
        std::vector<std::string> ids;
        for (const auto& c : stored.value_or(std::vector<RunConfig>{}))
            ids.push_back(c.id + (c.options.local ? " (local)" : ""));
        return ids;
    }
};

// A repository that commits a link to /dev/zero, a FIFO or a huge file as run.toml or
// run.local.toml gets runConfigsUnreadable naming the file, promptly and in bounded memory, from the
// configurations' and the templates' readers alike.
TEST_F(RunConfigFiles, AHostileRunFileIsRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        for (const bool shared : {true, false}) {
            const fs::path file = shared ? shared_file(root_) : local_file(root_);
            SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)) + " as " + file.string());
            // Removes what the previous round planted, so that exactly one of the two files is
            // hostile and the other is absent.
            fs::remove_all(root_ / ".tarnwick");
            tarnwick::testing::plant_hostile(file, kind);
            // Both readers run inside the measured call and hand back plain text, one answer after
            // the other, which is compared outside it.
            auto run = tarnwick::testing::run_bounded([&] {
                std::string answers;
                auto stored = load_stored_configs(root_);
                answers += (stored ? "read" : stored.error().message()) + "\n";
                auto templates = load_templates(root_);
                answers += (templates ? "read" : templates.error().message()) + "\n";
                return answers;
            });
            ASSERT_TRUE(run.finished) << run.answer;
            EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
            // The remaining kind is refused for where its link leads, before its endless content
            // could matter.
            const std::string cause = kind == Hostile::huge_file ? "the file is larger than 16777216 bytes"
                                      : kind == Hostile::fifo    ? "it is a FIFO, not a regular file"
                                                                 : "a link leads out of " + root_.string();
            // Compared as a prefix below, because the message may go on after the cause.
            const std::string refused =
                "the Run configurations file " + file.string() + " cannot be read: " + cause;
            // The templates are in run.toml alone.
            const std::string templates = shared ? refused : "read";
            // The configurations answer comes first in the text, so it must start with the refusal
            // whichever of the two files is hostile.
            EXPECT_EQ(run.answer.substr(0, refused.size()), refused) << run.answer;
            // The line break before the text ties the match to the start of a later answer. For a
            // hostile personal file that answer is "read", as the templates do not depend on it.
            EXPECT_NE(run.answer.find("\n" + templates), std::string::npos) << run.answer;
        }
    }
}

TEST_F(RunConfigFiles, ARunFileLinkedOutOfItsRootIsRefusedAndOneInsideIsRead) {
    const std::string text =
        "[[configurations]]\nid = \"a\"\nname = \"A\"\nkind = \"shell\"\ncommand = \"make\"\n";
    // The target is a valid file, so the refusal can come only from the link leaving the root.
    write_file(home() / "run.toml", text);
    fs::create_directories(root_ / ".tarnwick");
    fs::create_symlink(home() / "run.toml", shared_file(root_));
    auto stored = load_stored_configs(root_);
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().message().find("a link leads out of " + root_.string()), std::string::npos)
        << stored.error().message();

    write_file(root_ / "shared" / "run.toml", text);
    // Removes the link and not its target. The new link could not be created while the old one
    // exists.
    fs::remove(shared_file(root_));
    // A relative target is resolved from the folder that holds the link, so this leads from
    // .tarnwick to shared/run.toml inside the root.
    fs::create_symlink("../shared/run.toml", shared_file(root_));
    EXPECT_EQ(stored_ids(), std::vector<std::string>{"a"});
}

TEST_F(RunConfigFiles, ASaveKeepsTheRestOfTheFileByteForByte) {
    write_file(shared_file(root_),
               "# Run configurations of this repository.\n"
               "# Keep them short.\n"
               "\n"
               "owner = \"team\"   # who to ask\n"
               "\n"
               "# the ones we share\n"
               "[[configurations]]   # first\n"
               "id = \"old\"   # goes with its table\n"
               "command = \"old\"\n"
               "\n"
               "[[configurations]]\n"
               "id = \"old2\"\n"
               "\n"
               "# about the tools\n"
               "[tools]\n"
               "  make = { path = \"/usr/bin/make\" }\n"
               "\n"
               "[[templates]]\n"
               "name = \"T\"\n");
    // Neither new id is in the file, so both old tables are replaced. Text outside them, including
    // the odd spacing and the indented line under tools, has to survive.
    save({config("user:a"), config("user:b")});
    // The comment on the first header stays because the header line is reused, while the one
    // behind the old id disappears with its line. The comment above the tools table belongs to
    // that table and stays in front of it.
    const std::string golden =
        "# Run configurations of this repository.\n"
        "# Keep them short.\n"
        "\n"
        "owner = \"team\"   # who to ask\n"
        "\n"
        "# the ones we share\n"
        "[[configurations]]   # first\n"
        "id = \"user:a\"\n"
        "name = \"N user:a\"\n"
        "kind = \"shell\"\n"
        "command = \"make\"\n"
        "args = [\"all\"]\n"
        "\n"
        "[[configurations]]\n"
        "id = \"user:b\"\n"
        "name = \"N user:b\"\n"
        "kind = \"shell\"\n"
        "command = \"make\"\n"
        "args = [\"all\"]\n"
        "\n"
        "# about the tools\n"
        "[tools]\n"
        "  make = { path = \"/usr/bin/make\" }\n"
        "\n"
        "[[templates]]\n"
        "name = \"T\"\n";
    EXPECT_EQ(read_file(shared_file(root_)), golden);
    // No configuration is personal and no id is suppressed, so the save has no reason to create
    // the personal file.
    EXPECT_FALSE(fs::exists(local_file(root_)));
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"user:a", "user:b"}));
    auto templates = load_templates(root_);
    ASSERT_TRUE(templates);
    ASSERT_EQ(templates->size(), 1u);
    // The template has no id in the file; the loader derives one from its name, "T" giving
    // "user:t".
    EXPECT_EQ((*templates)[0].id, "user:t");
}

TEST_F(RunConfigFiles, TheSameListTwiceWritesNothing) {
    // One shared and one personal configuration plus a suppressed id, so that both files exist
    // before the second save.
    save({config("user:a"), config("user:p", true)}, {"cargo:test"});
    struct stat before_shared {
    }, before_local{};
    ASSERT_EQ(::stat(shared_file(root_).c_str(), &before_shared), 0);
    ASSERT_EQ(::stat(local_file(root_).c_str(), &before_local), 0);
    const auto folder_entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root_ / ".tarnwick"))
            names.push_back(e.path().filename());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    };
    // The exact list also shows that a save leaves no temporary or lock file in the folder.
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"run.local.toml", "run.toml"}));
    save({config("user:a"), config("user:p", true)}, {"cargo:test"});
    struct stat after_shared {
    }, after_local{};
    ASSERT_EQ(::stat(shared_file(root_).c_str(), &after_shared), 0);
    ASSERT_EQ(::stat(local_file(root_).c_str(), &after_local), 0);
    EXPECT_EQ(after_shared.st_mtim.tv_nsec, before_shared.st_mtim.tv_nsec);
    // A new inode would reveal a file replaced by renaming another over it, even with equal
    // content; the modification time reveals a rewrite in place.
    EXPECT_EQ(after_shared.st_ino, before_shared.st_ino);
    EXPECT_EQ(after_local.st_ino, before_local.st_ino);
    EXPECT_EQ(after_local.st_mtim.tv_nsec, before_local.st_mtim.tv_nsec);
}

// A missing folder reads as an empty list and not as an error, and saving that empty list must not
// create the folder.
TEST_F(RunConfigFiles, NothingToSaveInAFreshRootCreatesNothing) {
    auto stored = load_stored_configs(root_);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
    save({});
    EXPECT_FALSE(fs::exists(root_ / ".tarnwick"));
}

// The personal file lacks a comma between two array items on its third line. Loading and saving
// must report the same file and line.
TEST_F(RunConfigFiles, ASyntaxErrorOnLineThreeIsNamedAndNothingIsWritten) {
    write_file(local_file(root_), "migrated-commands = true\n\nsuppressed-ids = [\"a\" \"b\"]\n[x]\n");
    write_file(shared_file(root_), "x = 1\n");
    auto loaded = load_stored_configs(root_);
    // The configuration to save is a shared one, yet the broken personal file refuses the save:
    // both files must be readable before either is written.
    auto saved = save_configs(root_, {config("user:a")}, {});
    ASSERT_FALSE(loaded);
    ASSERT_FALSE(saved);
    for (const auto& error : {loaded.error(), saved.error()}) {
        EXPECT_EQ(error.kind_name(), "runConfigsUnreadable");
        const auto data = error.data();
        EXPECT_EQ(data["file"], local_file(root_).string());
        EXPECT_EQ(data["line"], 3);
        // The line number travels in its own field, so the message must not open with it.
        EXPECT_FALSE(data["message"].get<std::string>().starts_with("línea")) << data;
    }
    EXPECT_EQ(read_file(shared_file(root_)), "x = 1\n");
    // Invalid UTF-8 is refused before any TOML is parsed, and its message gives a cause without a
    // line.
    write_file(local_file(root_), "a = \"\xFF\"\n");
    EXPECT_EQ(read_suppressed_ids(root_).error().message(),
              "the Run configurations file " + local_file(root_).string() +
                  " cannot be read: stream did not contain valid UTF-8. Nothing was written.");
}

TEST_F(RunConfigFiles, SuppressedIdsAreSortedOnceAndReleasedByASavedId) {
    write_file(local_file(root_), "migrated-commands = true\nsuppressed-ids = [\"npm:dev\"]\n");
    // The new ids join the stored "npm:dev". The repeated "go:run" is written once and the result
    // is sorted, giving cargo:test, go:run, npm:dev.
    save({}, {"go:run", "cargo:test", "go:run", "npm:dev"});
    EXPECT_EQ(read_file(local_file(root_)),
              "migrated-commands = true\nsuppressed-ids = [\"cargo:test\", \"go:run\", \"npm:dev\"]\n");
    const RunConfig detected{.id = "go:run", .name = "go", .kind = "go", .command = "go", .detected = true};
    const RunConfig other{.id = "npm:build", .name = "b", .kind = "npm", .command = "npm", .detected = true};
    auto suppressed = read_suppressed_ids(root_);
    ASSERT_TRUE(suppressed);
    // Of the two detected configurations "go:run" is suppressed, which leaves "npm:build".
    EXPECT_EQ(merge_with_detected({detected, other}, {}, *suppressed).size(), 1u);

    auto saved = config("go:run", true);
    // Storing a configuration under a suppressed id lifts the suppression, otherwise the id would
    // be both saved and hidden.
    save({saved});
    EXPECT_EQ(*read_suppressed_ids(root_), (std::vector<std::string>{"cargo:test", "npm:dev"}));
    auto merged =
        merge_with_detected({detected, other}, *load_stored_configs(root_), *read_suppressed_ids(root_));
    // Detected configurations without a stored counterpart come first, then the stored ones. The
    // stored "go:run" replaces the detected one of that id, so it appears once and is not marked
    // as detected.
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].id, "npm:build");
    EXPECT_EQ(merged[1].id, "go:run");
    EXPECT_FALSE(merged[1].detected);

    // Nothing personal and nothing suppressed left: both keys go, the mark stays.
    save({config("cargo:test"), config("npm:dev")});
    EXPECT_EQ(read_file(local_file(root_)), "migrated-commands = true\n\n");
}

// Both files hold "x". The shared one wins and the personal one is left out of the list, while "y"
// is still read from the personal file.
TEST_F(RunConfigFiles, APersonalConfigurationWithASharedIdIsHidden) {
    write_file(shared_file(root_), "[[configurations]]\nid = \"x\"\n");
    write_file(local_file(root_), "[[configurations]]\nid = \"x\"\n[[configurations]]\nid = \"y\"\n");
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"x", "y (local)"}));
}

// Moving a configuration changes two files that cannot be written in one atomic step. The rule is
// that it enters its new file before it leaves the old one, so a failure may leave a duplicate but
// never a loss.
TEST_F(RunConfigFiles, AConfigurationMovedToThePersonalFileSurvivesAReadOnlyPersonalFile) {
    save({config("user:a"), config("user:b"), config("user:p", true)});
    const std::string shared_before = read_file(shared_file(root_));
    fs::permissions(local_file(root_), fs::perms::owner_read | fs::perms::group_read);
    // Moving "user:a" needs the personal file first. That write fails, so the shared file must
    // still hold "user:a" and keep its bytes.
    auto moved = save_configs(root_, {config("user:a", true), config("user:b"), config("user:p", true)}, {});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind_name(), "runConfigsWriteFailed");
    EXPECT_EQ(moved.error().data()["file"], local_file(root_).string());
    EXPECT_EQ(read_file(shared_file(root_)), shared_before);
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"user:a", "user:b", "user:p (local)"}));

    // Both ways at once: whichever write fails, each configuration is still in one file.
    fs::permissions(local_file(root_), fs::perms::owner_read | fs::perms::owner_write);
    auto swapped = save_configs(root_, {config("user:a", true), config("user:b"), config("user:p")}, {});
    ASSERT_TRUE(swapped) << swapped.error().message();
    // Shared configurations are listed before personal ones, so "user:a" now comes last although
    // it was first in the saved list.
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"user:b", "user:p", "user:a (local)"}));
    fs::permissions(local_file(root_), fs::perms::owner_read);
    // Starts with b and p shared and a personal. The shared file takes a while keeping p, then the
    // personal write fails. All three ids are then shared, and the old personal "user:a" is hidden
    // by the shared one.
    auto back = save_configs(root_, {config("user:a"), config("user:b"), config("user:p", true)}, {});
    ASSERT_FALSE(back);
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"user:a", "user:b", "user:p"}));
}

}  // namespace
}  // namespace tarnwick::runconfig
