// What the retake suites share: the chain launch workspace (a governance repository and its
// development worktree, the governed repository "app" with its origin, development "d" whose thread
// "t1" carries task 1 and writes governance, the maker's tool and the engine stand-ins), an earlier
// engine run of task T-7 in a worktree of "app" with its run folder, and the retake context over
// recorded events.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "chain/chain_launch_fixture.h"
#include "questions/store.h"
#include "retakes/context.h"
#include "retakes/diagnosis.h"
#include "sessions/context.h"
#include "support/event_recorder.h"

namespace tarnwick::retakes::testing {

namespace fs = std::filesystem;
using chain::launching::ChainLaunchTest;
using chain::launching::eventually;
using nlohmann::json;
using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class RetakeTest : public ChainLaunchTest {
protected:
    RetakeTest() {
        // The earlier run worked on a detached worktree of its own, so the task's worktree is missing.
        git_ok(app(), {"worktree", "add", "-q", "--detach", previous_root().string()});
    }
    ~RetakeTest() override { retakes_->shutdown(std::chrono::seconds(30)); }

    fs::path previous_root() const { return ws() / ".worktrees" / "app" / "previous"; }
    fs::path run_folder() const { return previous_root() / ".drovik" / "runs" / "run-1"; }
    fs::path journal() const { return data_dir() / "retakes" / "no-project.jsonl"; }

    // An ended engine run of T-7 in `root` with a run folder holding the record.
    std::uint64_t ended_run(const json& record, const fs::path& root) {
        const fs::path folder = root / ".drovik" / "runs" / "run-1";
        write_file(folder / "state.json", "{}");
        write_file(folder / "record.json", record.dump(2));
        auto ordinal = registry_.register_run({.thread_id = "t1",
                                               .kind = runs::RunKind::drovik,
                                               .root = root,
                                               .started_at = "2026-01-01T00:00:00Z",
                                               .identifier = "T-7",
                                               .task_id = task_id_});
        EXPECT_TRUE(ordinal);
        registry_.mark_exited(*ordinal, 1);
        return *ordinal;
    }
    std::uint64_t ended_run(const json& record) { return ended_run(record, previous_root()); }

    // A bundle of `range` (its tip on refs/heads/<branch>) from a clone of "app" that has a commit of
    // its own on main when `ahead`; the tip commit is answered.
    std::string bundle(const fs::path& file, const std::string& branch, bool ahead) {
        const fs::path clone = work() / ("clone-" + std::to_string(clones_++));
        git_ok(work(), {"clone", "-q", app().string(), clone.string()});
        git_ok(clone, {"config", "user.name", "Test Person"});
        git_ok(clone, {"config", "user.email", "test@example.invalid"});
        if (ahead) commit_file(clone, "base.txt", "a base the repository lacks\n");
        git_ok(clone, {"checkout", "-q", "-b", branch});
        const auto tip = commit_file(clone, "work.txt", "the run's work\n");
        fs::create_directories(file.parent_path());
        git_ok(clone, {"bundle", "create", "-q", file.string(), "main.." + branch});
        return tip;
    }

    static json record(const json& findings) {
        return {{"schema_version", 10},     {"outcome", "NO_CONVERGENCE"}, {"cause", "review"},
                {"iterations_consumed", 4}, {"findings", findings},        {"leftover", json::array()}};
    }

    Context retakes() {
        return Context{.runs = registry_,
                       .threads = threads_,
                       .retakes = retakes_,
                       .chain = chain_,
                       .sessions = sessions_ctx_,
                       .emit = sent_.recorder(),
                       .shipped_agents = {},
                       .question_poll = std::chrono::milliseconds(20),
                       .question_limit = std::chrono::minutes(5)};
    }

    // The states retake_changed announced, in order.
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const auto& event : sent_.events())
            if (event.name == "retake_changed") out.push_back(json::parse(event.payload)["state"]);
        return out;
    }
    std::vector<json> changes() {
        std::vector<json> out;
        for (const auto& event : sent_.events())
            if (event.name == "retake_changed") out.push_back(json::parse(event.payload));
        return out;
    }
    // The one open question once it is there.
    std::optional<questions::Question> open_question() {
        std::optional<questions::Question> found;
        eventually([&] {
            auto all = questions::questions_load_all();
            if (!all) return false;
            for (const auto& q : *all)
                if (q.is_open()) found = q;
            return found.has_value();
        });
        return found;
    }

    tarnwick::testing::EventRecorder sent_;
    std::shared_ptr<Registry> retakes_ = std::make_shared<Registry>();
    chain::Context chain_ = context();
    sessions::SessionRegistry sessions_;
    threads::WorkFacts facts_{sent_.recorder()};
    sessions::RequestHistoryStore history_;
    sessions::PromptReports reports_;
    sessions::SessionStatuses statuses_;
    sessions::MarkWatches marks_;
    sessions::Context sessions_ctx_{sessions_, threads_, facts_,           history_, reports_,
                                    statuses_, marks_,   sent_.recorder(), nullptr,  nullptr};
    int clones_ = 0;
};

}  // namespace tarnwick::retakes::testing
