// What the window suites share: a temporary home, an application over a real loopback shell that
// knows the declared `main` window, and helpers to make projects and windows.
#pragma once

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/application.h"
#include "core/events.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"
#include "shell/http/loopback_shell.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::testing {

namespace fs = std::filesystem;

class WindowsTest : public tarnwick::testing::Dispatching<TempHome> {
protected:
    WindowsTest() {
        shell_.set_context(app::context::build_app_context(app::context::embedded_assets()));
        app::events::install_shell(&shell_);
    }
    ~WindowsTest() override { app::events::install_shell(nullptr); }

    // The shell's window and the registry entry, as after the window opened.
    void open(const std::string& label, std::optional<std::string> project = std::nullopt) {
        ASSERT_TRUE(shell_.create_window({.label = label}));
        if (!label.starts_with("settings-")) {
            ASSERT_TRUE(state_.windows.set_window_content(label, project));
        }
    }

    // A project folder with its project file and an open stored state.
    std::string project(const std::string& name, std::optional<std::string> last_opened_at = std::nullopt) {
        const fs::path root = home() / "work" / name;
        fs::create_directories(root);
        auto declared = projects::create_project_file(root, name, "", std::nullopt);
        EXPECT_TRUE(declared);
        projects::MachineState state;
        state.id = declared->id;
        state.root = root.string();
        state.open = true;
        state.last_opened_at = std::move(last_opened_at);
        EXPECT_TRUE(projects::save_project_state(state));
        return declared->id;
    }

    projects::MachineState stored(const std::string& id) {
        auto state = projects::load_project_state(id);
        EXPECT_TRUE(state && *state);
        return state && *state ? **state : projects::MachineState{};
    }

    std::optional<std::string> shown(const std::string& label) {
        auto entry = state_.windows.window_entry(label);
        EXPECT_TRUE(entry);
        return entry && *entry ? (*entry)->project : std::nullopt;
    }

    std::vector<std::string> labels() {
        auto snapshot = state_.windows.window_list();
        std::vector<std::string> out;
        for (const auto& window : *snapshot) out.push_back(window.label);
        return out;
    }

    // What the window code is handed, as the assembly binds it.
    windows::Context& ctx_ = app_.areas.windows;
};

}  // namespace tarnwick::testing
