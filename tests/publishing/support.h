// What the publishing suites share: waiting on state, the governance model the quorrel stand-in
// answers, and the forge the gh stand-in starts from.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace tarnwick::publishing::support {

inline bool within(int seconds, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A model whose one repository is the governance repository "gov" at `remote`.
inline std::string governance_model(const std::string& remote,
                                    const std::optional<std::string>& branch = {}) {
    nlohmann::json repository = {{"id", "g"}, {"role", "governance"}, {"name", "gov"}, {"remote", remote}};
    if (branch) repository["defaultBranch"] = *branch;
    return nlohmann::json{{"projection", 1},
                          {"engine", "q"},
                          {"root", "/r"},
                          {"project", {{"name", "G"}}},
                          {"repositories", nlohmann::json::array({repository})}}
        .dump();
}

// One branch `main` at a commit holding a README, nothing else.
inline nlohmann::json forge_with_readme() {
    return {
        {"refs", {{"main", "c0"}}},
        {"commits", {{"c0", {{"files", {{"README.md", "hello\n"}}}, {"parents", nlohmann::json::array()}}}}},
        {"blobs", nlohmann::json::object()},
        {"trees", nlohmann::json::object()},
        {"pulls", nlohmann::json::array()},
        {"calls", nlohmann::json::array()}};
}

}  // namespace tarnwick::publishing::support
