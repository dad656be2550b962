// What the run viewers' suites share: run folders written by the stand-in engine
// (tests/plugins_runviewer/stand_ins/drovik), started in a pseudo terminal the way the runs area
// starts an engine run, so its end reaches the registry as a real run's does; and waits on state.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "plugins/fault.h"
#include "plugins/runviewer/run_watch.h"
#include "runs/registry.h"
#include "runs/start.h"
#include "support/build_paths.h"

namespace tarnwick::plugins::runviewer::testing_files {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline void write_file(const fs::path& path, const std::string& text, bool append = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << text;
}

// Polls every 10 ms, generously bounded for a loaded machine.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The runs of `registry` for the projects and their threads (thread id -> name): the window "bare"
// shows no project, every other window "p".
inline RunsSource projects_source(std::shared_ptr<runs::RunRegistry> registry,
                                  std::map<std::string, std::map<std::string, std::string>> projects) {
    const auto held = std::make_shared<const decltype(projects)>(std::move(projects));
    return {
        .registry = std::move(registry),
        .window_project = [](const std::string& window) -> Result<std::optional<std::string>> {
            if (window == "bare") return std::nullopt;
            return std::optional<std::string>("p");
        },
        .list_projects =
            [held] {
                std::vector<std::string> names;
                for (const auto& [name, _] : *held) names.push_back(name);
                return names;
            },
        .project_threads = [held](const std::string& project) -> Result<std::map<std::string, std::string>> {
            const auto found = held->find(project);
            if (found == held->end()) return plugins::fault("no project " + project);
            return found->second;
        },
    };
}

// One engine run of the stand-in in `root`: registered for `thread`, its folder .drovik/runs/<run_id>
// written before it reads its first command.
struct StandInRun {
    std::uint64_t ordinal = 0;
    std::shared_ptr<platform::Pty> pty;
    fs::path folder;

    // One command of the stand-in ("append 10", "write report.json", "files 1000 many", "end 0").
    void say(const std::string& line) const { ASSERT_TRUE(pty->write_all(line + "\n").has_value()); }
    bool started() const {
        return wait_until([&] { return fs::exists(folder / "out.log"); });
    }
};

inline StandInRun start_stand_in(runs::RunRegistry& registry, const fs::path& root, const std::string& thread,
                                 const std::string& run_id = "run-1") {
    fs::create_directories(root);
    StandInRun run;
    run.folder = root / ".drovik/runs" / run_id;
    auto ordinal =
        registry.register_run({.thread_id = thread, .root = root, .started_at = "2026-01-01T00:00:00Z"});
    EXPECT_TRUE(ordinal.has_value());
    if (!ordinal) return run;
    run.ordinal = *ordinal;
    const runs::RunCommand command{
        .program = (fs::path(TARNWICK_SOURCE_DIR) / "tests/plugins_runviewer/stand_ins/drovik").string(),
        // A run as the runs area starts one.
        .args = {"duo", (root / "task.md").string(), "--json", "--dir", root.string()},
        .env = {{"DROVIK_STAND_IN_RUN", run_id}},
        .remove = {}};
    auto pty = runs::spawn_run_process(registry, {}, run.ordinal, thread, runs::RunKind::drovik, command,
                                       root, std::nullopt);
    EXPECT_TRUE(pty.has_value()) << (pty ? "" : pty.error().message());
    if (!pty) return run;
    EXPECT_TRUE(registry.attach(run.ordinal, *pty).has_value());
    run.pty = *pty;
    return run;
}

}  // namespace tarnwick::plugins::runviewer::testing_files
