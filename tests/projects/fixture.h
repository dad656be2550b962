// What the projects suites share: a temporary home with the data folder, captured failure lines,
// recorded events, and real folders and git repositories to make projects in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "projects/log.h"
#include "projects/registry.h"
#include "support/event_recorder.h"
#include "support/temp_home.h"

namespace tarnwick::projects::testing {

namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

using tarnwick::testing::SentEvent;

class ProjectsTest : public tarnwick::testing::TempHome {
protected:
    ProjectsTest() {
        previous_sink_ = set_error_log_sink([this](std::string_view line) {
            std::lock_guard guard(lock_);
            log_lines_.emplace_back(line);
        });
        fs::create_directories(work());
    }
    ~ProjectsTest() override { set_error_log_sink(previous_sink_); }

    fs::path work() const { return home() / "work"; }
    fs::path projects_dir() const { return data_dir() / "projects"; }
    fs::path state_file(const std::string& id) const { return projects_dir() / (id + ".json"); }

    // A fresh folder under the work folder.
    fs::path folder(const std::string& name) const {
        fs::path path = work() / name;
        fs::create_directories(path);
        return path;
    }

    // A real repository made with `git init`.
    fs::path git_repository(const std::string& name) const {
        fs::path path = folder(name);
        auto run = platform::run_and_capture({.argv = {"git", "init", "-q", path.string()}});
        EXPECT_TRUE(run && run->status.success()) << "git init failed";
        return path;
    }

    std::vector<std::string> log_lines() {
        std::lock_guard guard(lock_);
        return log_lines_;
    }

    EmitEvent recorder() { return sent_.recorder(); }
    std::vector<SentEvent> events() { return sent_.events(); }

private:
    std::mutex lock_;
    std::vector<std::string> log_lines_;
    tarnwick::testing::EventRecorder sent_;
    ErrorLogSink previous_sink_;
};

}  // namespace tarnwick::projects::testing
