// What the run suites share: a governed repository with a bare origin and a worktree on a branch of
// its own, a governance repository, a thread over both in the maker's folder, and the stand-ins for
// the engine (tests/runs/stand_ins/drovik) and the maker's tool on PATH, each with its folder of
// answers.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/driver.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::runs::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::git_ok;
using tarnwick::testing::init_repo;
using tarnwick::testing::read_file;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::write_file;

// Polls cond every 10 ms for at most 30 s: long enough for a loaded machine.
template <class F>
bool eventually(F cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// Whether a live (not zombie) process has this id.
inline bool process_alive(pid_t pid) {
    auto entry = platform::read_process(pid);
    return entry && entry->state != 'Z' && entry->state != 'X';
}

// The file's lines without their ends.
inline std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class RunsFixtureBase : public tarnwick::testing::GitTest {
protected:
    RunsFixtureBase()
        : path_("PATH", (fs::path(TARNWICK_SOURCE_DIR) / "tests/runs/stand_ins").string() + ":" +
                            (fs::path(TARNWICK_SOURCE_DIR) / "tests/threads/stand_ins").string() +
                            ":/usr/bin:/bin"),
          drovik_env_("DROVIK_STAND_IN", (root() / "drovik-answers").string()),
          quorrel_env_("QUORREL_STAND_IN", (root() / "quorrel-answers").string()) {
        fs::create_directories(drovik_answers());
        fs::create_directories(quorrel_answers());
        quorrel_version("0.30.0");
        // The governed repository, its origin and the thread's worktree on its own branch.
        repo_ = work() / "app";
        init_repo(repo_);
        git_ok(work(), {"init", "-q", "--bare", origin().string()});
        git_ok(repo_, {"remote", "add", "origin", origin().string()});
        worktree_ = work() / "wt";
        git_ok(repo_, {"worktree", "add", "-q", "-b", "feature", worktree_.string()});
        write_file(worktree_ / "quorrel.md", "# the method\n");
        governance_ = work() / "gov";
        init_repo(governance_);
        write_thread("t1", {{repo_, worktree_, "governed"}, {governance_, governance_, "governance"}});
    }
    ~RunsFixtureBase() override {
        // A grandchild a failed test left behind; never a pid the stand-in did not write.
        if (auto pid = grandchild(); pid > 1 && process_alive(pid)) ::kill(pid, SIGKILL);
        governance::forget_engine_versions();
    }

    struct RootSpec {
        fs::path repo, worktree;
        std::string role;
    };
    void write_thread(const std::string& id, const std::vector<RootSpec>& roots) {
        json list = json::array();
        for (const auto& root : roots)
            list.push_back(
                {{"repo", root.repo.string()}, {"worktree", root.worktree.string()}, {"role", root.role}});
        fs::create_directories(quorrel_home() / "threads");
        write_file(quorrel_home() / "threads" / (id + ".json"),
                   json({{"id", id},
                         {"name", "thread  " + id},
                         {"description", "  what " + id + " does  "},
                         {"roots", list},
                         {"agentProfileId", "claude"},
                         {"createdAt", "2026-01-01T00:00:00Z"}})
                       .dump(2));
    }

    void quorrel_version(const std::string& version) {
        write_file(quorrel_answers() / "version", version + "\n");
        governance::forget_engine_versions();
    }

    fs::path drovik_answers() const { return root() / "drovik-answers"; }
    fs::path quorrel_answers() const { return root() / "quorrel-answers"; }
    fs::path origin() const { return work() / "origin.git"; }
    fs::path runs_file() const { return data_dir() / "runs.json"; }
    fs::path index_file() const { return data_dir() / "drovik-bindings" / "index.json"; }
    void drovik_answer(const std::string& name, const std::string& content) {
        write_file(drovik_answers() / name, content);
    }
    std::vector<std::string> run_args() const { return lines_of(drovik_answers() / "run.args"); }
    pid_t grandchild() const {
        const auto text = read_file(drovik_answers() / "grandchild.pid");
        try {
            return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
        } catch (...) {
            return 0;
        }
    }

    ScopedEnv path_;
    ScopedEnv drovik_env_;
    ScopedEnv quorrel_env_;
    tarnwick::testing::ScopedTrust trust_;
    fs::path repo_, worktree_, governance_;
};

}  // namespace tarnwick::runs::testing
