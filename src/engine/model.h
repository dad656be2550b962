// The governance model of a folder as the tool prints it for `quorrel model --json -d <folder>`:
// read strictly into its records, written back with every member in table order (the front end's
// form) or as a value whose members sort by name (the phone's form).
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

struct ModelProject {
    std::string name, title, version, status, language, owner;
    bool operator==(const ModelProject&) const = default;
};

struct ModelProblem {
    std::string file, what, message;
    bool operator==(const ModelProblem&) const = default;
};

struct GovernanceTask {
    std::string id, domain, repository, agent, branch, spec, summary, status;
    std::vector<std::string> depends_on, owns_resources;
    std::string pr, model, effort;
    std::vector<std::string> success_criteria;
    bool operator==(const GovernanceTask&) const = default;
};

struct GovernedRepo {
    std::string id, name, role, local_path, path;
    bool exists = false;
    bool is_git = false;
    std::vector<std::string> domains, owner_agents;
    std::string default_branch, remote;
    bool operator==(const GovernedRepo&) const = default;
};

struct GovernanceDomain {
    std::string id, name, repository, spec_path, spec_prefix, owner_agent;
    bool operator==(const GovernanceDomain&) const = default;
};

struct GovernanceFeature {
    std::string id, title, slug, status, work_kind, milestone, owner_agent, dir;
    std::vector<GovernanceTask> tasks;
    bool operator==(const GovernanceFeature&) const = default;
};

struct GovernanceModel {
    std::uint32_t projection = 0;
    std::string engine, root;
    ModelProject project;
    std::vector<GovernedRepo> repositories;
    std::vector<GovernanceDomain> domains;
    std::vector<GovernanceFeature> features;
    std::vector<ModelProblem> problems;
    bool operator==(const GovernanceModel&) const = default;
};

inline constexpr std::uint32_t kModelProjection = 1;

// The document from the tool's output; the error is the reader's fault.
Result<GovernanceModel> read_governance_model(std::string_view text);

// Every member, in table order.
nlohmann::ordered_json to_json(const GovernanceModel& model);
nlohmann::ordered_json to_json(const GovernedRepo& repo);
nlohmann::ordered_json to_json(const ModelProject& project);
nlohmann::ordered_json to_json(const ModelProblem& problem);
nlohmann::ordered_json to_json(const GovernanceTask& task);
nlohmann::ordered_json to_json(const GovernanceDomain& domain);
nlohmann::ordered_json to_json(const GovernanceFeature& feature);
// The phone's form: each object's members sorted by name.
nlohmann::json to_sorted_json(const GovernanceModel& model);

// The model; none when the tool ends with status 3 (no governance there); or engineUnavailable,
// engineTooOld, projectionUnsupported or engineFailed.
Result<std::optional<GovernanceModel>> engine_model(const fs::path& folder);

// The first repository whose role is exactly "governance": its (remote, name) when both are set.
std::optional<std::pair<std::string, std::string>> governance_repo_of_model(const GovernanceModel& model);
// As above over engine_model; any failure is none.
std::optional<std::pair<std::string, std::string>> governance_repo_of_root(const fs::path& folder);

}  // namespace tarnwick::governance
