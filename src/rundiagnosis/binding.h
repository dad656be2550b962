// The proof that ties a run of the registry to exactly one engine run folder
// (`.drovik/runs/<run_id>` in its working folder): made when the run ends with exit code 11, and
// checked again, in full, before anything is read from the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "runs/records.h"
#include "runs/registry.h"

namespace tarnwick::rundiagnosis {

namespace fs = std::filesystem;

inline constexpr std::string_view kIdentitySource = "record-context-root-v1";
inline constexpr std::string_view kNoConvergence = "NO_CONVERGENCE";
inline constexpr std::int32_t kNoConvergenceCode = 11;

// The bound folder, or diagnosisEvidenceConflict naming the check that failed.
Result<fs::path> check_bound_directory(const fs::path& root, const runs::DossierBinding& binding);
// The directory check, then both identity files read again; a record.json whose digest moved is
// diagnosisEvidenceChanged.
Result<fs::path> verify_dossier_binding(const fs::path& root, const runs::DossierBinding& binding,
                                        std::string_view expected_outcome);

struct BindLimits {
    std::size_t max_entries = 4096;
    std::chrono::steady_clock::duration budget = std::chrono::seconds(30);
};
// The one run folder whose record.json lists `marker` among its context roots, when the run ended
// with exit code 11 and both identity files name that folder and the expected outcome; otherwise
// none (two candidates bind none).
std::optional<runs::DossierBinding> bind_run_dossier(const fs::path& root, std::string_view marker,
                                                     std::string_view expected_outcome, bool exited_with_code,
                                                     std::int32_t code, const BindLimits& limits = {});

// A run's record as the run list shows it (without its binding), and its binding.
std::optional<runs::RunRecord> run_summary_by_ordinal(const runs::RunRegistry& registry,
                                                      std::uint64_t ordinal);
std::optional<runs::DossierBinding> run_dossier_binding(const runs::RunRegistry& registry,
                                                        std::uint64_t ordinal);

}  // namespace tarnwick::rundiagnosis
