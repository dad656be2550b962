// The private evidence package of a run that ended without convergence: the bound run folder's
// JSON files projected and redacted into `<store>/<runKey>/<diagnosisId>/`, the agent's instruction,
// and manifest.json written last. Bounded by 1 MiB a source, 16 MiB a package, 128 phase folders and
// 30 seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "profiles/profile.h"
#include "rundiagnosis/manifest.h"
#include "runs/records.h"

namespace tarnwick::rundiagnosis {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxPhaseFolders = 128;

// A run key is 32 lower-case hexadecimal digits; an attempt id a hyphenated version 4 UUID.
bool is_run_key(std::string_view text);
bool is_diagnosis_id(std::string_view text);
// `<store>/<runKey>/<diagnosisId>`, or none when either is not of its form: nothing from an
// editable file is joined (or later removed) unchecked.
std::optional<fs::path> package_folder(const fs::path& store_root, std::string_view run_key,
                                       std::string_view diagnosis_id);

struct PhaseFolder {
    std::string folder;
    std::string phase;
    std::uint64_t iteration = 0;
    std::uint64_t attempt = 0;
    bool operator==(const PhaseFolder&) const = default;
};
// The folders (after following links) named `<iteration>-<phase>[.<attempt>]` with the phase
// reviewer, architect or developer, by iteration, attempt, then name; empty when unlistable.
std::vector<PhaseFolder> list_phase_folders(const fs::path& run_folder);

// The SHA-256 of a launch profile's compact JSON form, as an attempt and its package name it.
std::string profile_digest(const profiles::AgentProfile& profile);

// A version 4 UUID as 32 lower-case hexadecimal digits.
std::string new_evidence_id();

// What the analysing agent is told: the run, the profile, the package and one line per evidence
// entry, then the answer's shape and rules. It names files, never their contents. A line break inside
// a value becomes a space, so no value can add lines of its own.
std::string build_diagnosis_instruction(const Manifest& manifest, const fs::path& package);

struct CaptureOptions {
    std::chrono::steady_clock::duration budget = std::chrono::seconds(30);
    // The monotonic clock the budget is measured on; tests give their own.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

struct CaptureResult {
    Manifest manifest;
    bool timed_out = false;
};

Result<CaptureResult> capture_evidence_package(const fs::path& root, const runs::DossierBinding& binding,
                                               std::string_view run_key, std::string_view diagnosis_id,
                                               const profiles::AgentProfile& profile,
                                               const fs::path& store_root,
                                               const CaptureOptions& options = {});

}  // namespace tarnwick::rundiagnosis
