// The steps that install an agent's supervision under the user's home folder (a file to write, our
// entries merged into the agent's JSON or TOML configuration), the command that proves it took
// effect, and the check and repair of a profile's waiting set-up built on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

enum class VerifyOutcome : std::uint8_t { yes, no, unknown };
std::string_view verify_outcome_name(VerifyOutcome outcome);

// A value of someone else's where a jsonMerge step would write: the keepForeign pointer and the
// value's text (a string's own characters, else compact JSON), at most 200 characters.
struct ForeignValue {
    std::string pointer;
    std::string value;
    bool operator==(const ForeignValue&) const = default;
};

struct SetupStepStatus {
    std::string describe;
    bool satisfied = false;
    std::string path;
    std::optional<ForeignValue> foreign;
    // What the step writes was put there once (its file is there, or its target carries the step's
    // marker), though it may have changed since: a step never applied is missing, not damaged.
    bool installed = false;
    bool operator==(const SetupStepStatus&) const = default;
};

struct OutdatedSetup {
    std::string profile_name;
    WaitingSetup current;
};

struct WaitingSetupStatus {
    bool profile_ready = false;
    std::vector<SetupStepStatus> steps;
    VerifyOutcome verified = VerifyOutcome::unknown;
    std::optional<OutdatedSetup> outdated;
};

struct WaitingSetupRepair {
    AgentProfile profile;
    WaitingSetupStatus status;
};

nlohmann::ordered_json to_json(const SetupStepStatus& status);
nlohmann::ordered_json to_json(const WaitingSetupStatus& status);
nlohmann::ordered_json to_json(const WaitingSetupRepair& repair);

// ---- One step ----

// A step's target under `home`: "~/" and the rest, no ".." and no root, and the nearest folder of it
// that exists, its links followed, still inside the home folder; none otherwise.
std::optional<fs::path> setup_target_path(const fs::path& home, std::string_view text);

// What the step would do and whether its target already holds it; reads, never writes, never fails.
SetupStepStatus setup_step_status(const WaitingSetupStep& step, const fs::path& home);
// Writes the step's effect into `target` (its path resolved by the caller); ioError on a fault, and a
// JSON or TOML target that does not parse is left untouched.
Result<void> apply_setup_step(const WaitingSetupStep& step, const fs::path& target);

// Our value merged into the current one: objects key by key, arrays as the current items that do
// not carry `marker` followed by ours, anything else ours.
nlohmann::json json_merge(const nlohmann::json& current, const nlohmann::json& ours, std::string_view marker);
// Whether a value's compact JSON text contains the marker.
bool carries_marker(const nlohmann::json& value, std::string_view marker);
// The first keepForeign pointer that holds a value without the marker.
std::optional<ForeignValue> find_foreign(const nlohmann::json& document, const WaitingSetupStep& step);

// What a global-registration step would change in its target, for the preview: the target's text
// (a file step) or the entry at the step's place (a merge step) before and after, and the command of
// a different entry that already stands there. Reads, never writes.
struct GlobalStepPlan {
    std::string after;
    std::optional<std::string> before;
    std::optional<std::string> foreign_command;
};
Result<GlobalStepPlan> plan_global_step(const WaitingSetupStep& step, const fs::path& target);

// ---- Verification ----

// The verify command runs from an argument vector (`command`, then `args`), with no input, and is
// stopped (its whole process group) when it outlives the time-out; its output is read up to a cap.
// An agent CLI's own listing (`opencode mcp list`, `gemini mcp list`) connects to its servers and
// can take most of this on a busy machine.
inline constexpr std::chrono::milliseconds kVerifyTimeout{60'000};
inline constexpr std::size_t kVerifyOutputCap = 1u << 20;
VerifyOutcome run_waiting_verify(const std::optional<WaitingVerify>& verify,
                                 std::chrono::milliseconds timeout = kVerifyTimeout);

// ---- The profile's waiting set-up ----

// The profile's mark-file fields equal the set-up's files (wherever the set-up declares one).
bool waiting_profile_ready(const AgentProfile& profile, const WaitingSetup& setup);
// Without a set-up: not ready, no steps, "unknown". Never fails; `outdated` is left out.
WaitingSetupStatus check_waiting_setup(const AgentProfile& profile, const fs::path& home,
                                       std::chrono::milliseconds timeout = kVerifyTimeout);
// Applies every step (a jsonMerge held back by a foreign value is skipped) and points the mark-file
// fields at the set-up's files; steps applied before a failing one stay applied.
Result<WaitingSetupRepair> repair_waiting_setup(const AgentProfile& profile, const fs::path& home,
                                                std::chrono::milliseconds timeout = kVerifyTimeout);
// The shipped profile whose current set-up supersedes `setup`, when `setup` is no shipped profile's
// current one but a superseded version, and every shipped profile that superseded it agrees on one.
std::optional<OutdatedSetup> find_outdated_waiting_setup(const WaitingSetup& setup,
                                                         const std::optional<fs::path>& shipped);

// The two front-end commands' work on a profile as the front end holds it. The check writes nothing
// and fails only without a home folder. The repair applies the steps, fills `outdated`, stores the
// changed profile in the maker's agents folder and records that its MCP wiring changed.
Result<WaitingSetupStatus> waiting_setup_check_of(const AgentProfile& profile,
                                                  const std::optional<fs::path>& shipped,
                                                  std::chrono::milliseconds timeout = kVerifyTimeout);
Result<WaitingSetupRepair> waiting_setup_repair_of(const AgentProfile& profile,
                                                   const std::optional<fs::path>& shipped,
                                                   std::chrono::milliseconds timeout = kVerifyTimeout);

}  // namespace tarnwick::profiles
