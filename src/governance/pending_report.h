// The governance work still pending for one piece: `quorrel tasks --pending --kind <kind> --id <id>
// --json -d <root>`, read by the strict report reader and answered in the front end's form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::governance {

struct PendingDevelopmentTask {
    std::string id;
    std::string summary;
    std::string status;
    bool ready = false;
    std::vector<std::string> blocked_by;
    std::vector<std::string> owns_resources;
    bool operator==(const PendingDevelopmentTask&) const = default;
};

struct PendingReport {
    std::string artifact;  // the id asked about
    std::optional<std::string> empty;
    std::string root;
    std::vector<PendingDevelopmentTask> tasks;
    bool operator==(const PendingReport&) const = default;
};

enum class PendingKind { development, governance };

// The report as the tool printed it (artifact left empty); the error is the reader's fault.
std::expected<PendingReport, std::string> read_pending_report(std::string_view text);
// {artifact, empty, root, tasks[{id, summary, status, ready, blockedBy, ownsResources}]}.
nlohmann::ordered_json to_json(const PendingReport& report);

// The tool behind its model version; engineUnavailable, engineTooOld or engineFailed.
Result<PendingReport> engine_pending_report(const std::filesystem::path& root, const std::string& id,
                                            PendingKind kind);

}  // namespace tarnwick::governance
