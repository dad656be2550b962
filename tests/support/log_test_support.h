// Helpers for the diagnostics log tests: reading day files back as JSON records, waiting for the
// writer thread, and running this test program again as a child with its own environment (the
// log's switches are decided once per process).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tarnwick::testing {

namespace fs = std::filesystem;

// Every line of a day file parsed as JSON; a line that does not parse becomes a string value.
inline std::vector<nlohmann::json> read_log_records(const fs::path& file) {
    std::vector<nlohmann::json> records;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        records.push_back(parsed.is_discarded() ? nlohmann::json(line) : parsed);
    }
    return records;
}

inline std::vector<nlohmann::json> records_of_kind(const std::vector<nlohmann::json>& records,
                                                   std::string_view kind) {
    std::vector<nlohmann::json> found;
    for (const auto& r : records)
        if (r.is_object() && r.value("kind", "") == kind) found.push_back(r);
    return found;
}

// The member names of one record line, in the order the line has them.
inline std::vector<std::string> ordered_keys(const std::string& line) {
    std::vector<std::string> keys;
    auto record = nlohmann::ordered_json::parse(line);
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    return keys;
}

// The first line of a file.
inline std::string first_line(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// Polls until the condition holds; a generous bound only stops a broken writer from hanging the run.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The environment variable that makes the test program do one child action and exit before main.
inline constexpr const char* kChildActionVar = "TARNWICK_TEST_LOG_CHILD";

struct ChildResult {
    int exit_code = -1;
    std::string standard_error;
};

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs `exe` (this program by default) with the child action and the environment changed as given
// (nullopt removes a variable); its standard error is captured through a file in `scratch`.
inline ChildResult run_child(std::string_view action, const EnvChanges& changes, const fs::path& scratch,
                             fs::path exe = fs::read_symlink("/proc/self/exe")) {
    EnvChanges all = changes;
    all.emplace_back(kChildActionVar, std::string(action));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : all) replaced = replaced || key == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [key, value] : all)
        if (value) env.push_back(key + "=" + *value);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    static int counter = 0;
    fs::path err_file = scratch / ("child-stderr-" + std::to_string(++counter));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = exe.string();
    std::string no_tests = "--gtest_filter=-*";
    char* argv[] = {program.data(), no_tests.data(), nullptr};
    pid_t pid = -1;
    ChildResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(err_file, std::ios::binary);
    result.standard_error.assign(std::istreambuf_iterator<char>(in), {});
    return result;
}

}  // namespace tarnwick::testing
