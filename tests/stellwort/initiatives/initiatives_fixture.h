// The initiative commands through the dispatcher, against the loopback stand-in of the coordination
// server, with HOME and QUORREL_HOME private to the test and the preferences naming the stand-in and
// a client token file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_fixture.h"
#include "machine/preferences.h"
#include "projects/state_store.h"
#include "stellwort/initiatives/initiative_server.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::stellwort::initiatives::peer {

namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

inline constexpr std::string_view kToken = "tok-initiatives-51f0";

class Initiatives : public tarnwick::testing::AppFixture {
protected:
    Initiatives() {
        write_file(home_.path() / "client.token", std::string(kToken) + "\r\n");
        configure(server_.url());
    }

    // The preferences name `url` and the token file.
    void configure(const std::string& url) {
        machine::Preferences preferences;
        preferences.stellwort_url = url;
        preferences.stellwort_client_token_path = (home_.path() / "client.token").string();
        EXPECT_TRUE(machine::save_preferences(preferences));
    }

    fs::path data_dir() const { return home_.path() / "quorrel" / "ui-state"; }
    fs::path general_list() const { return data_dir() / "tasks" / "app.jsonl"; }
    fs::path cache_file() const { return data_dir() / "stellwort" / "initiatives.json"; }
    std::size_t register_lines() const {
        const std::string text = read_file(general_list());
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // A repository at home/<name> whose origin is `origin`, known as a recent project opened at `at`.
    fs::path repository(const std::string& name, const std::string& origin, const std::string& at) {
        const fs::path folder = home_.path() / name;
        fs::create_directories(folder);
        const std::string command = "git -C '" + folder.string() + "' init -q && git -C '" + folder.string() +
                                    "' remote add origin '" + origin + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        projects::MachineState state;
        state.id = name;
        state.root = folder.string();
        state.last_opened_at = at;
        EXPECT_TRUE(projects::save_project_state(state));
        return folder;
    }

    nlohmann::json ok(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        return tarnwick::testing::answer_value(answer(command, "main", std::move(args)));
    }
    // The answer's text as it was written.
    std::string raw(const std::string& command) {
        const auto got = answer(command, "main");
        EXPECT_TRUE(got.ok) << got.json_text;
        return got.json_text;
    }
    // The refusal's data: {"cause", ...}.
    nlohmann::json refused(const std::string& command, nlohmann::json args) {
        auto error = tarnwick::testing::answer_error(answer(command, "main", std::move(args)));
        EXPECT_EQ(error.value("kind", ""), "residentRefused") << error.dump();
        return error.value("data", nlohmann::json());
    }

    tarnwick::testing::TempDir home_;
    tarnwick::testing::ScopedEnv home_env_{"HOME", home_.path().string()};
    tarnwick::testing::ScopedEnv quorrel_env_{"QUORREL_HOME", (home_.path() / "quorrel").string()};
    InitiativeServer server_;
};

}  // namespace tarnwick::stellwort::initiatives::peer
