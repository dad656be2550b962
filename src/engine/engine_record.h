// The engine a thread's agent session sees: at each session start, on a short thread of its own,
// `quorrel` is looked up along the session's own PATH (the profile's variables over the workbench's
// environment) and asked its version; the answer is kept as <data>/engines/<threadId>.json.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/process_lookup.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

struct EngineRecord {
    std::string thread_id;
    std::string resolved_at;  // YYYY-MM-DDTHH:MM:SSZ
    std::string profile;
    bool path_from_profile = false;  // pathSource "profile", else "inherited"
    bool resolved = false;           // outcome
    std::optional<std::string> path;
    std::optional<std::string> version;
    std::optional<std::string> searched;
    bool operator==(const EngineRecord&) const = default;
};

// Compact form for the page, and the file's bytes (2-space indent, no final line break).
nlohmann::ordered_json to_json(const EngineRecord& record);
std::string engine_record_text(const EngineRecord& record);

// Looks the tool up as the session would and asks it `--version` within kVersionLimit. Never fails.
EngineRecord resolve_engine_record(std::string_view thread_id, std::string_view profile_id,
                                   const platform::EnvEntries& session_env);
// <data>/engines/<threadId>.json replaced whole; ioError for a thread id that is not one plain name.
Result<fs::path> write_engine_record(const EngineRecord& record);
// The thread's record, none without a file; ioError for one that is no valid record.
Result<std::optional<EngineRecord>> read_engine_record(std::string_view thread_id);

// Resolves and writes on a detached thread "record-engine"; its failures go to the error log.
void spawn_engine_record_thread(std::string thread_id, std::string profile_id,
                                platform::EnvEntries session_env);

}  // namespace tarnwick::governance
