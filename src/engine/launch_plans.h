// What the maker's tool `quorrel` says about launching a development: the launch plan of a governed
// folder (`quorrel launch-plan`, document "launch-plan/1"), the start-up instructions it writes for
// the role threads (`quorrel launch-instructions`, document "launch-instructions/1"), the version
// both need, and the declaration of a specification level on a folder.
//
// Requests run through the engine driver and block until the tool exits.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

inline constexpr std::string_view kLaunchEngineMinimum = "0.9.0";
inline constexpr std::string_view kLaunchPlanProjection = "launch-plan/1";
inline constexpr std::string_view kLaunchInstructionsProjection = "launch-instructions/1";
// The version the level declaration asks for when the tool is missing.
inline constexpr std::string_view kSpecLevelMinimum = "0.3.0";

struct EngineProblem {
    std::string file;
    std::string what;
    std::string message;
    bool operator==(const EngineProblem&) const = default;
};

struct RoleSpec {
    std::string role;
    std::string display;
    std::vector<std::string> writes;
    std::vector<std::string> reads;
    bool declares_spec_level = false;
    std::optional<std::uint32_t> max_review_rounds_default;
    bool operator==(const RoleSpec&) const = default;
};

struct RoleSet {
    std::string id;
    std::string name;
    std::string summary;
    std::vector<RoleSpec> roles;
    bool offered = true;
    bool operator==(const RoleSet&) const = default;
};

struct PlannedRoot {
    std::string repository;
    std::string role;  // "governance" marks the governance repository
    std::string path;
    bool exists = false;
    bool is_git = false;
    std::string branch;
    std::string lane;
    bool lane_matched = false;
    bool operator==(const PlannedRoot&) const = default;
};

struct PlannedAccess {
    std::string repository;
    std::string access;
    bool operator==(const PlannedAccess&) const = default;
};

struct PlannedThread {
    std::string role;
    std::string display;
    std::vector<PlannedAccess> roots;
    bool operator==(const PlannedThread&) const = default;
};

struct Plan {
    std::string set_id;
    std::string artifact;
    std::string task_id;
    std::string title;
    std::vector<PlannedRoot> roots;
    std::vector<PlannedThread> threads;
    bool operator==(const Plan&) const = default;
};

struct LaunchPlan {
    std::string projection;
    std::string engine;
    std::string root;
    std::vector<RoleSet> sets;
    std::optional<Plan> plan;
    std::vector<EngineProblem> problems;
    bool operator==(const LaunchPlan&) const = default;
};

struct WrittenFile {
    std::string role;
    std::string thread_id;
    std::string path;
    std::string written;
    bool operator==(const WrittenFile&) const = default;
};

struct LaunchInstructions {
    std::string projection;
    std::string engine;
    std::vector<WrittenFile> files;
    std::vector<EngineProblem> problems;
    bool operator==(const LaunchInstructions&) const = default;
};

// The documents from the tool's standard output: objects (unknown keys skipped, a known key given
// twice refused) or arrays of their values in order; only white space around the document. The
// error names the fault.
Result<LaunchPlan> read_launch_plan(std::string_view text);
Result<LaunchInstructions> read_launch_instructions(std::string_view text);

// Their form for the front end, keys in declaration order.
ordered_json to_json(const EngineProblem& problem);
ordered_json to_json(const RoleSpec& role);
ordered_json to_json(const RoleSet& set);

// engineUnavailable (the tool is missing or tells no version) or engineTooOld, against 0.9.0.
Result<void> engine_version_gate();

struct LaunchPlanRequest {
    fs::path folder;
    std::optional<std::string> set;       // passed also when empty
    std::optional<std::string> artifact;  // passed only when not empty
    std::optional<std::string> id;        // passed also when empty
    std::optional<std::string> title;     // passed only when not empty
};
// The arguments after the program's name.
std::vector<std::string> launch_plan_arguments(const LaunchPlanRequest& request);
// The plan; none when the folder is not a governance repository (exit code 3).
Result<std::optional<LaunchPlan>> engine_launch_plan(const LaunchPlanRequest& request);

struct InstructionsRequest {
    fs::path folder;  // the governance repository
    std::string set;
    std::vector<std::pair<std::string, std::string>> threads;    // (role, thread id)
    std::vector<std::pair<std::string, std::string>> worktrees;  // (repository, worktree folder)
    std::optional<std::uint32_t> review_rounds;
};
std::vector<std::string> launch_instructions_arguments(const InstructionsRequest& request);
Result<LaunchInstructions> engine_launch_instructions(const InstructionsRequest& request);

// A planned repository's lane of work.
struct Lane {
    std::string repository;
    std::string lane;
    bool matched = false;
    bool operator==(const Lane&) const = default;
};
ordered_json to_json(const Lane& lane);
// The lanes of the first role set that declares every role asked for (the first set when none is
// asked); empty when the folder is not a governance repository, no set qualifies or the tool gives
// no plan for it.
Result<std::vector<Lane>> role_set_lanes(const fs::path& folder, const std::vector<std::string>& roles);

// Declares the level on the folder for real (run_engine_set_spec_level, not a dry run).
Result<void> declare_spec_level(const fs::path& folder, std::string_view level);

}  // namespace tarnwick::governance
