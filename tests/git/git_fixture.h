// Temporary git repositories made with the real git, under a private HOME (so no user or system
// configuration of this machine leaks in beyond /etc/gitconfig).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/runner.h"
#include "platform/process.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

// Folders trusted by `test` (every folder by default) for the life of the guard; untrusted after.
struct ScopedTrust {
    explicit ScopedTrust(git::TrustTest test = [](const fs::path&) { return true; }) {
        git::set_trust_test(std::move(test));
    }
    ~ScopedTrust() { git::set_trust_test({}); }
    ScopedTrust(const ScopedTrust&) = delete;
    ScopedTrust& operator=(const ScopedTrust&) = delete;
};

// Runs git -C folder args; a failure fails the test. Answers standard output.
inline std::string git_ok(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", folder.string()});
    platform::SpawnOptions options;
    options.argv = args;
    auto output = platform::run_and_capture(options);
    EXPECT_TRUE(output.has_value());
    if (!output) return {};
    EXPECT_EQ(output->status.as_code(), 0) << "git " << ::testing::PrintToString(args) << ": " << output->err;
    return output->out;
}

// A repository on branch main with user.name/email set and, unless `empty`, one commit.
inline void init_repo(const fs::path& repo, bool empty = false) {
    fs::create_directories(repo);
    git_ok(repo, {"init", "-q", "-b", "main"});
    git_ok(repo, {"config", "user.name", "Test Person"});
    git_ok(repo, {"config", "user.email", "test@example.invalid"});
    if (empty) return;
    write_file(repo / "README.md", "hello\n");
    git_ok(repo, {"add", "README.md"});
    git_ok(repo, {"commit", "-q", "-m", "first"});
}

inline std::string commit_file(const fs::path& repo, const std::string& name, const std::string& content) {
    write_file(repo / name, content);
    git_ok(repo, {"add", "--", name});
    git_ok(repo, {"commit", "-q", "-m", "change " + name});
    auto head = git_ok(repo, {"rev-parse", "HEAD"});
    while (!head.empty() && head.back() == '\n') head.pop_back();
    return head;
}

// Rewrites the `.git` file of a checkout (a thread's worktree) to name `git_dir`: a git folder that
// says it is a worktree of `other` on its HEAD, with a copy of its index, whose checkout is this one.
// git and libgit2 both take the checkout as it stands and write every ref into `other`.
inline void lead_checkout_into(const fs::path& checkout, const fs::path& git_dir, const fs::path& other) {
    fs::create_directories(git_dir);
    write_file(git_dir / "HEAD", read_file(other / ".git" / "HEAD"));
    write_file(git_dir / "commondir", (other / ".git").string() + "\n");
    write_file(git_dir / "gitdir", (checkout / ".git").string() + "\n");
    if (fs::exists(other / ".git" / "index")) fs::copy_file(other / ".git" / "index", git_dir / "index");
    write_file(checkout / ".git", "gitdir: " + git_dir.string() + "\n");
}

// What a repository holds that a write through git changes: its refs, its own configuration, its
// index and its work tree's status.
inline std::string repository_state(const fs::path& repo) {
    std::string index = fs::exists(repo / ".git" / "index") ? read_file(repo / ".git" / "index") : "";
    return git_ok(repo, {"for-each-ref", "--format=%(refname) %(objectname)"}) +
           git_ok(repo, {"config", "--local", "--list"}) + index + git_ok(repo, {"status", "--porcelain"});
}

// A clone ("victim") of its own bare origin ("victim.git"), both seeded from `seed` in `work`: the
// other repository a checkout is led into.
struct AnotherClone {
    AnotherClone(const fs::path& work, const fs::path& seed)
        : origin(work / "victim.git"), clone(work / "victim") {
        git_ok(work, {"clone", "-q", "--bare", seed.string(), origin.string()});
        git_ok(work, {"clone", "-q", origin.string(), clone.string()});
    }
    // What a write through git in the clone, or a push from it, changes.
    std::string state() const {
        return repository_state(clone) +
               git_ok(origin, {"for-each-ref", "--format=%(refname) %(objectname)"});
    }
    fs::path origin, clone;
};

// A TempHome whose work folder holds the test's repositories.
class GitTest : public TempHome {
protected:
    fs::path work() const { return home() / "src"; }
};

}  // namespace tarnwick::testing
