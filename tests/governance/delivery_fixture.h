// A governed project on real repositories for closing and marking done: a bare origin whose trunk is
// master, its clone, and the development's governance worktree in the clone's worktree slot
// (<work>/.worktrees/gov/dev-gov, on dev/gov), with the thread "t1" of development "d" recorded in the
// maker's folder and the project listing the development. The origin's address is GitHub's, so `gh`
// is the proposal tool; git reaches the bare repository through a stand-in `ssh` that runs the
// transport command here. Stand-ins for `gh` and `ssh` sit on PATH beside the stand-in `quorrel`.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "engine/engine_record.h"
#include "git/git_fixture.h"
#include "git/text.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "support/gh_stand_in.h"
#include "support/quorrel_stand_in.h"

namespace tarnwick::governance::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

inline std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class DeliveryTest : public tarnwick::testing::GitTest {
protected:
    void SetUp() override {
        const fs::path bin = root() / "bin";
        write_file(bin / "ssh", "#!/bin/sh\nexec sh -c \"$2\"\n");
        tarnwick::testing::write_gh_stand_in(bin, "pwd > " + (root() / "gh-cwd").string() +
                                                      "\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                                      (root() / "gh-argv").string() + "\n[ -f " +
                                                      (root() / "gh-fails").string() +
                                                      " ] && { echo 'no such repository' >&2; exit 1; }\n"
                                                      "echo https://example.invalid/pr/7\n");
        ::chmod((bin / "ssh").c_str(), 0755);
        engine_on_path(true);

        const fs::path seed = work() / "seed";
        fs::create_directories(seed);
        git_ok(seed, {"init", "-q", "-b", "master"});
        identify(seed);
        commit_file(seed, "README.md", "hello\n");
        commit_file(seed, "src/a.txt", "one\n");
        git_ok(work(), {"clone", "-q", "--bare", seed.string(), origin().string()});
        git_ok(work(), {"clone", "-q", origin().string(), main().string()});
        identify(main());
        git_ok(main(), {"remote", "set-url", "origin", "github.com:" + origin().string()});
        git_ok(main(), {"worktree", "add", "-q", "-b", "dev/gov", root_dir().string(), "origin/master"});

        tarnwick::testing::init_repo(project());
        auto declared = projects::create_project_file(project(), "P", "", std::nullopt);
        ASSERT_TRUE(declared) << declared.error().message();
        declared->trunk = "master";
        ASSERT_TRUE(projects::write_project_file(project(), *declared));
        ASSERT_TRUE(
            projects::save_project_state({.id = "p", .root = project().string(), .development_ids = {"d"}}));
        const json governance_root = {
            {"repo", main().string()}, {"worktree", root_dir().string()}, {"role", "governance"}};
        json with_branch = governance_root;
        with_branch["branch"] = "dev/gov";
        write_file(quorrel_home() / "developments" / "d.json", json{{"id", "d"},
                                                                    {"name", "D"},
                                                                    {"artifact", "T1"},
                                                                    {"roots", {with_branch}},
                                                                    {"threads", json::array()}}
                                                                   .dump());
        write_file(quorrel_home() / "threads" / "t1.json", json{{"id", "t1"},
                                                                {"name", "t"},
                                                                {"roots", {governance_root}},
                                                                {"agentProfileId", "p"},
                                                                {"developmentId", "d"},
                                                                {"role", "writer"},
                                                                {"createdAt", ""}}
                                                               .dump());
    }

    static void identify(const fs::path& repo) {
        git_ok(repo, {"config", "user.name", "Dev"});
        git_ok(repo, {"config", "user.email", "dev@example.invalid"});
    }

    // PATH with the stand-ins for gh and ssh, and the stand-in quorrel unless `engine` is false.
    void engine_on_path(bool engine) {
        path_.reset();
        const std::string engine_folder = engine ? QuorrelStandIn::stand_in_folder().string() + ":" : "";
        path_.emplace("PATH", (root() / "bin").string() + ":" + engine_folder + "/usr/bin:/bin");
    }

    // The thread's engine record, as a session start would have written it.
    void engine_record(std::optional<std::string> path, std::optional<std::string> version = "0.25.0",
                       bool resolved = true) {
        EngineRecord record{.thread_id = "t1",
                            .resolved_at = "2026-12-19T09:00:00Z",
                            .profile = "p",
                            .path_from_profile = false,
                            .resolved = resolved,
                            .path = std::move(path),
                            .version = std::move(version),
                            .searched = "/usr/bin:/bin"};
        ASSERT_TRUE(write_engine_record(record));
    }
    static std::string engine_path() { return (QuorrelStandIn::stand_in_folder() / "quorrel").string(); }

    fs::path origin() const { return work() / "gov.git"; }
    fs::path main() const { return work() / "gov"; }
    fs::path root_dir() const { return work() / ".worktrees" / "gov" / "dev-gov"; }
    fs::path project() const { return work() / "project"; }

    std::string head(const fs::path& repo) const {
        return without_line_end(git_ok(repo, {"rev-parse", "HEAD"}));
    }
    std::string origin_tip(const std::string& branch) const {
        auto out = git_ok(origin(), {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
        return without_line_end(out);
    }
    bool origin_has(const std::string& branch) const {
        return git::git_exits_zero(origin(), {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    }
    // The files a commit changed, one a line.
    std::vector<std::string> files_of(const std::string& commit) const {
        const std::string out = git_ok(main(), {"show", "--name-only", "--format=", commit});
        std::vector<std::string> files;
        for (auto line : git::output_lines(out))
            if (!line.empty()) files.emplace_back(line);
        return files;
    }
    std::string subject_of(const std::string& commit) const {
        return without_line_end(git_ok(main(), {"log", "-1", "--format=%s", commit}));
    }

    // What a refusal must leave as it was: the status and the index's own bytes.
    struct TreeState {
        std::string status;
        std::string index;
        bool operator==(const TreeState&) const = default;
    };
    TreeState tree_state() const {
        const std::string status = git_ok(root_dir(), {"status", "--porcelain", "--untracked-files=all"});
        const fs::path index = without_line_end(
            git_ok(root_dir(), {"rev-parse", "--path-format=absolute", "--git-path", "index"}));
        return {status, read_file(index)};
    }

    using QuorrelStandIn = tarnwick::testing::QuorrelStandIn;
    QuorrelStandIn tool_{root() / "answers", false};
    std::optional<tarnwick::testing::ScopedEnv> path_;
    tarnwick::testing::ScopedEnv ssh_{"GIT_SSH", (root() / "bin" / "ssh").string()};
    tarnwick::testing::ScopedEnv ssh_variant_{"GIT_SSH_VARIANT", "simple"};
};

// The same with the application, so the commands are reached through the dispatcher.
class DeliveryCommandTest : public tarnwick::testing::Dispatching<DeliveryTest> {};

}  // namespace tarnwick::governance::testing
