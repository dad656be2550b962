// The small records the development commands, the phone and the task chain send: a development to
// create, a launch with its role choices and branch choices, the project whose launch sets are
// asked, and a chain caller's instructions. Each is read from a JSON value given as an object
// (unknown keys skipped, except by CallerInstructions) or as an array of its values in order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/record_reader.h"
#include "threads/developments/development_ops.h"

namespace tarnwick::threads {

struct DevelopmentCreate {
    std::string project_id;
    std::string name;
    std::string description;
    std::optional<std::string> artifact;
    std::optional<std::uint64_t> task;
    bool operator==(const DevelopmentCreate&) const = default;
};

// A role to start and the launch profile of its thread.
struct RoleChoice {
    std::string role;
    std::string agent_profile_id;
    bool operator==(const RoleChoice&) const = default;
};

// The branch chosen for a repository as the launch plan names it.
struct LaunchBranch {
    std::string repository;
    std::string branch;
    bool operator==(const LaunchBranch&) const = default;
};

struct DevelopmentLaunch {
    std::string project_id;
    std::string development_id;
    std::string governance_root;
    std::string role_set_id;
    std::string requirement;
    std::vector<RoleChoice> roles;
    std::optional<std::vector<std::string>> repositories;
    std::optional<std::string> spec_level;
    std::optional<std::uint32_t> review_rounds;
    std::optional<std::uint64_t> task;
    std::optional<std::vector<LaunchBranch>> branches;
    bool operator==(const DevelopmentLaunch&) const = default;
};

struct LaunchSetsRequest {
    std::string project_id;
    bool operator==(const LaunchSetsRequest&) const = default;
};

// The phone's calls of launch_profile_choices and language_load.
struct LaunchProfileChoices {
    std::vector<std::string> roles;
    bool operator==(const LaunchProfileChoices&) const = default;
};

struct LanguageLoad {
    std::string id;
    bool operator==(const LanguageLoad&) const = default;
};

struct CallerInstructions {
    std::optional<std::string> developer;
    std::optional<std::string> reviewer;
    bool operator==(const CallerInstructions&) const = default;
};

// The readers; a refusal is argumentInvalid with its text ("missing field `k`", "invalid length 3,
// expected struct DevelopmentCreate with 5 elements", "invalid type: …, expected struct LaunchBranch", …).
Result<DevelopmentCreate> read_development_create(const nlohmann::json& value);
Result<DevelopmentLaunch> read_development_launch(const nlohmann::json& value);
Result<RoleChoice> read_role_choice(const nlohmann::json& value);
Result<LaunchBranch> read_launch_branch(const nlohmann::json& value);
// A JSON array of them, in order, stopping at the first refusal.
Result<std::vector<RoleChoice>> read_role_choices(const nlohmann::json& value);
Result<std::vector<LaunchBranch>> read_launch_branches(const nlohmann::json& value);
Result<LaunchSetsRequest> read_launch_sets(const nlohmann::json& value);
Result<CallerInstructions> read_caller_instructions(const nlohmann::json& value);
// A longer array of these is "invalid length N, expected fewer elements in array".
Result<LaunchProfileChoices> read_launch_profile_choices(const nlohmann::json& value);
Result<LanguageLoad> read_language_load(const nlohmann::json& value);

// The create request as the store's operation takes it.
NewDevelopment to_new_development(DevelopmentCreate request);

// The answer of a wrap as compact JSON text; recordUnreadable says why it cannot be written.
Result<std::string> write_wrapped_thread(const WrappedThread& wrapped);

}  // namespace tarnwick::threads

namespace tarnwick::app {

template <>
struct ArgDecoder<threads::RoleChoice> {
    static Result<threads::RoleChoice> decode(const nlohmann::json& value, std::string_view) {
        return threads::read_role_choice(value);
    }
};

template <>
struct ArgDecoder<threads::LaunchBranch> {
    static Result<threads::LaunchBranch> decode(const nlohmann::json& value, std::string_view) {
        return threads::read_launch_branch(value);
    }
};

}  // namespace tarnwick::app
