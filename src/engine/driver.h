// The one way to the maker's governance tool `quorrel`: found on the PATH, its version asked once per
// program file and rated against each subcommand's least version, and every run started from an
// argument vector (no shell, no input, a process group of its own) with both pipes drained and a time
// limit that kills the group, so a hung engine costs a bounded wait and never a worker for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/process.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

inline constexpr std::string_view kEngineName = "quorrel";

// The least versions of the subcommands.
inline constexpr std::string_view kModelMinimum = "0.3.0";
inline constexpr std::string_view kLaunchMinimum = "0.9.0";
inline constexpr std::string_view kTestMinimum = "0.14.0";
inline constexpr std::string_view kUpgradeMinimum = "0.15.0";
inline constexpr std::string_view kInitMinimum = "0.18.0";
inline constexpr std::string_view kAdoptMinimum = "0.21.0";
inline constexpr std::string_view kTaskContextMinimum = "0.29.0";
inline constexpr std::string_view kGraphServerMinimum = "0.30.0";
inline constexpr std::string_view kIndexMinimum = "0.32.0";
inline constexpr std::string_view kIndexMaxBytesMinimum = "0.36.0";

// How long a run may take before its group is killed.
inline constexpr std::chrono::milliseconds kVersionLimit{10'000};
inline constexpr std::chrono::milliseconds kReportLimit{120'000};
// What a run may print (both streams together) before it is stopped.
inline constexpr std::size_t kOutputLimit = 256u << 20;

// The program file PATH yields for `quorrel` (the workbench's own PATH only), or none.
std::optional<fs::path> find_engine();

// A run that ended: its status and both streams as bytes.
struct EngineRun {
    platform::ExitStatus status;
    std::string out;
    std::string err;
};

// Starts `quorrel` (the program PATH yields, else the bare name) with `arguments`, no input, the
// workbench's environment, and waits at most `limit`. The error's message is the reason it gave
// nothing: the system's words when it could not start, or that a limit stopped it.
Result<EngineRun> run_engine(std::vector<std::string> arguments,
                             std::optional<std::chrono::milliseconds> limit = std::nullopt,
                             const std::optional<fs::path>& cwd = std::nullopt);
// The limit of a run that names none: kReportLimit, unless a test shortens it.
std::chrono::milliseconds report_limit();
void set_report_limit(std::chrono::milliseconds limit);

// engineFailed "could not run `quorrel <label>`: <cause>".
AppError could_not_run(std::string_view label, std::string_view cause);

// "`quorrel <label>` salió con <code>[: <trimmed output>]"; a signal that ended the run is named.
std::string engine_exit_text(std::string_view label, const platform::ExitStatus& status,
                             std::string_view output);
std::string engine_exit_text(std::string_view label, std::int32_t code, std::string_view output);

// The run judged: the standard output for status 0, none for status 3 (no governance there),
// engineFailed with engine_exit_text over the standard error otherwise.
Result<std::optional<std::string>> engine_run_output(std::string_view label, const EngineRun& run);

// Runs `quorrel <arguments>` and judges it as engine_run_output does; `label` names it in failures.
Result<std::optional<std::string>> engine_output(std::string_view label, std::vector<std::string> arguments);

// The version `quorrel --version` prints (trimmed), or none when it is missing, cannot start, exits
// with another status than 0 or prints nothing. Asked once per program file (path, size, time).
std::optional<std::string> engine_version();
// Forgets the versions asked (tests replace the program between calls within one clock tick).
void forget_engine_versions();

// Dotted versions compared part by part as numbers (leading "v"s dropped, a missing part is 0).
bool version_at_least(std::string_view version, std::string_view minimum);

// engineUnavailable when the tool is missing or tells no version, engineTooOld below `minimum`.
Result<void> require_engine(std::string_view minimum);
// Whether the tool is there and at least `minimum`; never an error.
bool engine_at_least(std::string_view minimum);

// Refuses an argument the tool would read as an option of its own.
Result<void> refuse_option_like(std::string_view label, std::string_view what, std::string_view value);

// The engine's availability as the front end sees it.
struct EngineAvailability {
    bool available = false;
    std::string state;  // "missing", "outdated" or "usable"
    std::optional<std::string> version;
    std::string minimum{kModelMinimum};
    std::optional<std::string> path;
    bool test_available = false;
    std::string test_minimum{kTestMinimum};
    bool operator==(const EngineAvailability&) const = default;
};
EngineAvailability probe_engine();
nlohmann::ordered_json to_json(const EngineAvailability& availability);

// Output and exit of a subcommand that answers no JSON (init, adopt): the trimmed standard output,
// then a blank line and the trimmed standard error when there is one.
struct EngineCommandOutcome {
    std::string output;
    std::int32_t exit_code = 0;
    bool success = false;
};
EngineCommandOutcome command_outcome(const EngineRun& run);

// `quorrel init -n <name> -f <foundational> -d <root>` behind its version.
Result<EngineCommandOutcome> engine_init(std::string_view name, std::string_view foundational,
                                         const fs::path& root);
// `quorrel adopt -s <folder>` behind its version, run in the folder.
Result<EngineCommandOutcome> engine_adopt(const fs::path& folder);

}  // namespace tarnwick::governance
