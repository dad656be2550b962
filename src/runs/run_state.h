// What an engine run did or is doing, read from the folders the engine writes under a run's root:
// shape, ceiling and outcome, one entry per phase folder (verdict, spend, findings, and for a live
// phase what its agent last did), the total spend and how the run was launched. Never fails: what
// cannot be read is left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::runs {

namespace fs = std::filesystem;

// state.json and verdict.json beyond this are unreadable.
inline constexpr std::uintmax_t kRunJsonFileLimit = 16u << 20;
// The part of a phase's stdout.log that is read.
inline constexpr std::uintmax_t kPhaseLogTail = 262144;

struct PhaseFolder {
    std::string name;
    std::string role;
    std::uint64_t iteration = 0;
    std::uint64_t attempt = 0;
};

struct SpendView {
    std::optional<double> cost_usd;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint64_t> turns;
    bool any() const { return cost_usd || duration_ms || turns; }
};

struct LastTool {
    std::string name;
    std::optional<std::string> hint;
};

struct LiveView {
    std::optional<LastTool> last_tool;
    std::optional<std::string> last_text;
    std::optional<std::string> last_subagent;
    std::optional<std::uint64_t> silent_for_ms;
    bool no_signal = true;
};

struct FindingView {
    bool blocking = false;
    std::optional<std::string> severity;
    std::optional<std::string> criterion;
    std::optional<std::string> file;
    std::optional<std::uint64_t> line;
    std::optional<std::string> summary;
};

struct RunPhaseView {
    std::string dir;
    std::uint64_t iteration = 0;
    std::string role;
    std::uint64_t attempt = 0;
    bool live = false;
    std::optional<std::string> verdict;
    std::optional<SpendView> spend;
    std::vector<FindingView> findings;
    std::optional<LiveView> now;
};

struct LaunchPhase {
    std::string phase;
    std::optional<std::string> adapter;
    std::optional<std::string> adapter_version;
    std::optional<std::string> model;
    std::optional<std::string> measured_model;
};

struct LaunchView {
    std::optional<std::string> profile;
    std::vector<LaunchPhase> phases;
};

struct RunStateView {
    bool has_dossier = false;
    std::optional<std::string> shape;
    std::optional<std::uint64_t> ceiling;
    std::optional<std::string> outcome;
    std::vector<RunPhaseView> phases;
    std::optional<SpendView> total;
    std::string read_at;
    std::optional<LaunchView> launch;
};

// One finding per element of a reviewer's `findings`, in order; blocking when its criterion equals
// one of the phase iteration's blocking criteria byte for byte. An element that is no object gives a
// finding with nothing but `blocking` false. Never fails.
std::vector<FindingView> read_reviewer_findings(const nlohmann::json& findings,
                                                const std::vector<std::string>& blocking);
// {blocking, severity?, criterion?, file?, line?, summary?}
nlohmann::ordered_json to_json(const FindingView& finding);
RunStateView read_drovik_run_state(const fs::path& root, std::chrono::system_clock::time_point now);
nlohmann::ordered_json run_state_view_json(const RunStateView& view);

std::optional<PhaseFolder> parse_phase_folder_name(std::string_view name);
std::vector<PhaseFolder> list_phase_folders(const fs::path& run_folder);
// The whole file as one JSON value; none when it cannot be read, is over the limit, is not UTF-8 or
// not JSON.
std::optional<nlohmann::json> read_json_file(const fs::path& path, std::uintmax_t limit = kRunJsonFileLimit);
// At most `limit` Unicode scalar values, then "…".
std::string clip_chars(std::string_view text, std::size_t limit);
// "YYYY-MM-DDTHH:MM:SSZ"; before 1970 reads as 1970's first second.
std::string utc_stamp(std::chrono::system_clock::time_point at);

std::optional<LaunchPhase> launch_phase_from_entry(const nlohmann::json& entry);
std::optional<LaunchPhase> launch_phase_from_role(const nlohmann::json& entry,
                                                  const std::optional<std::string>& adapter,
                                                  const std::optional<std::string>& adapter_version);
std::optional<LaunchPhase> attribution_phase_from_entry(const nlohmann::json& entry);
nlohmann::ordered_json launch_phase_json(const LaunchPhase& phase);

// Which instruction document a role of the run received: one element of record.json's
// `instructions`; none unless it is an object with a non-empty `role`.
struct InstructionEntry {
    std::string role;
    std::optional<std::string> name;
    std::optional<std::string> sha256;
    std::optional<std::string> mechanism;
};
std::optional<InstructionEntry> read_instruction_entry(const nlohmann::json& value);

}  // namespace tarnwick::runs
