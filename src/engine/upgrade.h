// Upgrading a governance folder written by an older tool: the report of what an upgrade would do
// (`quorrel upgrade --json`, format "upgrade/1") and carrying it out (`--write --yes`).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

inline constexpr std::string_view kUpgradeProjection = "upgrade/1";

struct UpgradeChange {
    std::string file, what;
    bool operator==(const UpgradeChange&) const = default;
};

struct UpgradeStep {
    std::string to;
    std::vector<std::string> adr;
    std::string title;
    std::vector<UpgradeChange> changes;
    bool operator==(const UpgradeStep&) const = default;
};

struct UpgradeRegenerate {
    std::string file, why;
    bool operator==(const UpgradeRegenerate&) const = default;
};

struct UpgradeTree {
    bool git = false;
    bool dirty = false;
    std::vector<std::string> entries;
    bool operator==(const UpgradeTree&) const = default;
};

struct UpgradeReport {
    std::string projection, from;
    bool stamped = false;
    std::string to;
    bool behind = false;
    std::vector<UpgradeStep> steps;
    std::vector<UpgradeRegenerate> regenerate;
    UpgradeTree tree;
    bool operator==(const UpgradeReport&) const = default;
};

struct UpgradeApplied {
    std::string output;
    bool succeeded = false;
};

Result<UpgradeReport> read_upgrade_report(std::string_view text);
nlohmann::ordered_json to_json(const UpgradeStep& step);
nlohmann::ordered_json to_json(const UpgradeRegenerate& regenerate);

// The report; none when the tool ends with status 3; engineUnavailable, engineTooOld, engineFailed.
Result<std::optional<UpgradeReport>> engine_upgrade_report(const fs::path& folder);
// Runs the upgrade; a tool that runs and fails is `succeeded` false, not an error.
Result<UpgradeApplied> engine_apply_upgrade(const fs::path& folder);

}  // namespace tarnwick::governance
