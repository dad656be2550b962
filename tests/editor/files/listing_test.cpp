// The project tree's listing through the dispatcher on a real repository: the order, git's ignore
// rules as `git check-ignore` reads them, `files.exclude`, the states of `git status`, and a
// repository whose fsmonitor hook must not run.
#include <map>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// Puts one real repository under the work folder, registers it as the governed root of thread t1
// and sends `fs_list` through the dispatcher to read it. The tests change files on disk, list a
// folder and compare the JSON entries with what git itself reports on the same repository, so the
// expectations rest mostly on git's own answers. SetUp must run before any listing, because each
// request names t1.
class Listing : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        fs::create_directories(work());
        // `fs::canonical` fails on a path that does not exist, so it is applied to the work folder
        // just created, not to the repository still to come.
        repo = fs::canonical(work()) / "repo";
        init_repo(repo);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "t1";
        thread.roots.push_back({repo.string(), repo.string(), threads::Role::governed});
        ASSERT_TRUE(served_.state.threads.append_thread(thread));
    }
    // An empty `root` means the test's own repository; only the refusal test passes another one.
    KeptReply::Answer list(const std::string& path, const std::string& root = {}) {
        return dispatch_and_wait(
            served_.app, "fs_list", "main",
            json{{"threadId", "t1"}, {"root", root.empty() ? repo.string() : root}, {"path", path}});
    }
    // A refused listing is recorded as a failure and read as an empty array, so a caller that goes
    // on to use `at()` on a path fails by an exception.
    json listed(const std::string& path) {
        auto answer = list(path);
        EXPECT_TRUE(answer.ok) << path << ": " << answer.json_text;
        return answer.ok ? json::parse(answer.json_text) : json::array();
    }
    static std::vector<std::string> names(const json& entries) {
        std::vector<std::string> out;
        for (const auto& entry : entries) out.push_back(entry["name"]);
        return out;
    }
    // The keys are paths relative to the repository, such as "src/build", whichever folder was
    // listed.
    static std::map<std::string, json> by_path(const json& entries) {
        std::map<std::string, json> out;
        for (const auto& entry : entries) out[entry["path"]] = entry;
        return out;
    }
    // What git's own rules say of a path (the index left aside, as the listing does).
    bool git_ignores(const std::string& path) {
        platform::SpawnOptions options;
        // `-q` leaves only the exit status to read, and `--` keeps a path that starts with a dash
        // from being taken as an option.
        options.argv = {"git", "-C", repo.string(), "check-ignore", "-q", "--no-index", "--", path};
        auto run = platform::run_and_capture(options);
        EXPECT_TRUE(run);
        // Exit 0 means ignored. Exit 1 (no rule matches) and 128 (git failed) both read as not
        // ignored.
        return run && run->status.as_code() == 0;
    }

    fs::path repo;
    ServedApp served_;
};

TEST_F(Listing, OrdersFoldersFirstAndMarksWhatGitIgnoresAsGitDoes) {
    // `build/` has no leading slash, so it matches a folder of that name at any depth, src/build
    // included, until a deeper .gitignore takes it back.
    write_file(repo / ".gitignore", "build/\n*.log\n");
    // .git/info/exclude ranks below every .gitignore: `notes.txt` counts because nothing else
    // speaks of it, while `!keep.log` loses to `*.log`.
    write_file(repo / ".git" / "info" / "exclude", "notes.txt\n!keep.log\n");
    write_file(repo / "src" / ".gitignore", "!build/\n");
    write_file(repo / "src" / "build" / "out.o", "o");
    write_file(repo / "src" / "target" / "t.o", "o");
    write_file(repo / "src" / "main.rs", "fn main() {}\n");
    write_file(repo / "build" / "sub" / "deep.o", "o");
    write_file(repo / "node_modules" / "x" / "index.js", "x");
    write_file(repo / "target" / "debug.o", "o");
    write_file(repo / "Z" / "z.txt", "z");
    for (const auto* name : {"B.txt", "a.txt", "x.log", "keep.log", "notes.txt"})
        write_file(repo / name, "t");

    const auto top = listed("");
    // Folders come first, then files, and each group is compared without regard to case: Z follows
    // target, and B.txt sits between a.txt and keep.log. The .git folder is not listed at all.
    EXPECT_EQ(names(top),
              (std::vector<std::string>{"build", "node_modules", "src", "target", "Z", ".gitignore", "a.txt",
                                        "B.txt", "keep.log", "notes.txt", "README.md", "x.log"}));
    const auto src = listed("src/");
    // A trailing slash on the path makes no difference to the answer.
    EXPECT_EQ(listed("src"), src);
    const auto deep = listed("build/sub");
    // git has no rule for these three; the default `files.exclude` patterns mark them. They stay
    // in the listing as ignored entries, and src/target shows that the pattern also holds below
    // the root.
    const std::set<std::string> excluded{"node_modules", "target", "src/target"};
    for (const auto* entries : {&top, &src, &deep})
        for (const auto& entry : *entries) {
            const std::string path = entry["path"];
            const bool expected = excluded.contains(path) || git_ignores(path);
            // The `ignored` key is left out when it would be false, so its presence alone is
            // compared.
            EXPECT_EQ(entry.contains("ignored"), expected) << path;
            if (entry.contains("ignored")) {
                EXPECT_EQ(entry["ignored"], true);
            }
        }
    // No pattern names deep.o; it is ignored because a folder above it, build, is.
    EXPECT_TRUE(by_path(deep).at("build/sub/deep.o").contains("ignored"));
    EXPECT_FALSE(by_path(src).at("src/build").contains("ignored"));
    // The exclude file's own rules count, but the root's .gitignore wins over them.
    EXPECT_TRUE(by_path(top).at("notes.txt").contains("ignored"));
    EXPECT_TRUE(by_path(top).at("keep.log").contains("ignored"));
    const auto file = by_path(top).at("a.txt");
    EXPECT_EQ(file["size"], 1);
    EXPECT_TRUE(file.contains("modifiedMs"));
    EXPECT_FALSE(by_path(top).at("src").contains("size"));
}

// Each file is put into one git state, and the porcelain output is checked first, so a wrong setup
// shows up before the listing is judged.
TEST_F(Listing, GivesTheStatesGitStatusGives) {
    commit_file(repo, "staged.txt", "one\n");
    commit_file(repo, "old.txt", "moved\n");
    write_file(repo / "staged.txt", "two\n");
    git_ok(repo, {"add", "staged.txt"});
    // The second write leaves staged.txt changed both in the index and in the work tree (MM),
    // which the listing folds into the single state "modified".
    write_file(repo / "staged.txt", "three\n");
    git_ok(repo, {"mv", "old.txt", "new.txt"});
    write_file(repo / "fresh.txt", "new\n");
    fs::remove(repo / "README.md");
    write_file(repo / "sub" / "inner.txt", "x");
    const auto porcelain = git_ok(repo, {"status", "--porcelain=v1"});
    EXPECT_NE(porcelain.find("MM staged.txt"), std::string::npos) << porcelain;
    EXPECT_NE(porcelain.find("R  old.txt -> new.txt"), std::string::npos) << porcelain;

    const auto entries = by_path(listed(""));
    EXPECT_EQ(entries.at("staged.txt")["state"], "modified");
    EXPECT_EQ(entries.at("new.txt")["state"], "renamed");
    EXPECT_EQ(entries.at("fresh.txt")["state"], "untracked");
    // The listing shows what is on disk, so a deleted file has no entry to carry a state.
    EXPECT_FALSE(entries.contains("README.md"));
    // sub holds an untracked file, yet the folder itself gets no state.
    EXPECT_FALSE(entries.at("sub").contains("state"));
}

// A listing runs beside the user's own git commands: its status takes no index lock and so never
// rewrites the index, even one whose entries git would refresh.
TEST_F(Listing, ReadsTheStatusWithoutWritingTheIndex) {
    commit_file(repo, "kept.txt", "same\n");
    // The same content with a later time: git status would refresh the entry and write the index.
    fs::last_write_time(repo / "kept.txt", fs::last_write_time(repo / "kept.txt") + std::chrono::seconds(5));
    const auto index = repo / ".git" / "index";
    // git writes a new index to index.lock and renames it over the old one. A rewrite therefore
    // changes the inode even when the content comes out the same.
    const auto inode_of = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(index.c_str(), &st), 0);
        return st.st_ino;
    };
    const auto before = inode_of();
    const auto entries = by_path(listed(""));
    EXPECT_FALSE(entries.at("kept.txt").contains("state"));
    EXPECT_EQ(inode_of(), before) << "the listing rewrote the index";
    EXPECT_FALSE(fs::exists(repo / ".git" / "index.lock"));
}

TEST_F(Listing, RefusesForeignFoldersAndNeverRunsTheRepositorysFsmonitor) {
    ScopedTrust trusted;  // even a trusted repository's hook stays off for a listing
    const auto marker = work() / "fsmonitor-ran";
    write_file(work() / "hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(work() / "hook.sh", fs::perms::owner_all);
    git_ok(repo, {"config", "core.fsmonitor", (work() / "hook.sh").string()});
    write_file(repo / "changed.txt", "x");
    // The untracked state below shows that a status was really taken; without that, a missing
    // marker would prove nothing about the hook.
    auto entries = by_path(listed(""));
    EXPECT_EQ(entries.at("changed.txt")["state"], "untracked");
    EXPECT_FALSE(fs::exists(marker));

    const auto foreign = fs::canonical(work()) / "foreign";
    init_repo(foreign);
    // The three ways out of the thread's folders: a real repository the thread does not hold, a
    // relative path that climbs out of the root, and an absolute path.
    for (const auto& [root, path] : std::vector<std::pair<std::string, std::string>>{
             {foreign.string(), ""}, {repo.string(), "../foreign"}, {repo.string(), "/etc"}}) {
        auto answer = list(path, root);
        EXPECT_FALSE(answer.ok) << root << " " << path << ": " << answer.json_text;
    }
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace tarnwick::testing
