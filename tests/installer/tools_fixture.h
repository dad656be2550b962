// An installer over a private tools folder with the stand-in npm, python3, go and gem first on its
// PATH, and a recorder of each install's events that a test can wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "installer/installer.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

namespace tarnwick::installer::tools_testing {

namespace fs = std::filesystem;

inline fs::path stand_ins() { return fs::path(TARNWICK_SOURCE_DIR) / "tests" / "installer" / "stand_ins"; }

// The events one request received, in order, safe to read while the install runs.
class Events {
public:
    EventSink sink() {
        return [this](const InstallEvent& event) {
            {
                std::lock_guard lock(mutex_);
                events_.push_back(to_json(event));
            }
            changed_.notify_all();
        };
    }
    std::vector<nlohmann::ordered_json> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits (generously, for a loaded machine) until an event satisfies test.
    bool wait_for(const std::function<bool(const nlohmann::ordered_json&)>& test,
                  std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const auto& e : events_)
                if (test(e)) return true;
            return false;
        });
    }
    bool wait_for_line(const std::string& line) {
        return wait_for([&](const auto& e) { return e["event"] == "output" && e["line"] == line; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<nlohmann::ordered_json> events_;
};

class ToolsTest : public ::testing::Test {
protected:
    ToolsTest() { fs::create_directories(bin_); }

    fs::path tools() const { return dir_.path() / "tools"; }
    std::string path_value() const { return stand_ins().string() + ":" + bin_.string() + ":/usr/bin:/bin"; }

    InstallerOptions options() const {
        InstallerOptions o;
        o.tools_folder = tools();
        o.path_value = path_value();
        o.os = "linux";
        return o;
    }
    Installer& installer() {
        if (!installer_) installer_ = std::make_unique<Installer>(options());
        return *installer_;
    }
    void write_program(const fs::path& path, const std::string& body) {
        fs::create_directories(path.parent_path());
        testing::write_file(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
    }

    testing::TempDir dir_;
    fs::path bin_ = dir_.path() / "bin";
    testing::ScopedEnv log_{"TOOLS_STAND_IN_LOG", (dir_.path() / "stand-ins.log").string()};
    std::unique_ptr<Installer> installer_;
};

}  // namespace tarnwick::installer::tools_testing
