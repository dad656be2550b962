// Installing or updating `quorrel` as a global package of npm (or pnpm, when the old engine lives in
// pnpm's folder): what an install would run, and the run itself with every output line handed on as
// it comes. One install at a time in the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "engine/driver.h"

namespace tarnwick::governance {

namespace fs = std::filesystem;

enum class PackageManager : std::uint8_t { npm, pnpm };
std::string_view to_text(PackageManager manager);

struct DetectedManager {
    PackageManager manager = PackageManager::npm;
    std::optional<fs::path> global_bin;
    bool operator==(const DetectedManager&) const = default;
};

struct EngineInstallPlan {
    std::string state;  // as probe_engine rates the engine
    std::optional<PackageManager> manager;
    std::vector<std::string> argv;
    std::string display;
    std::optional<std::string> global_bin_dir;
    bool network = true;
    bool operator==(const EngineInstallPlan&) const = default;
};
nlohmann::ordered_json to_json(const EngineInstallPlan& plan);

struct EngineInstallResult {
    std::optional<std::int32_t> exit_code;
    bool elevated = false;
    bool cancelled = false;
    bool permission_denied = false;
    std::string output;
    std::optional<std::string> installed_at;
    EngineAvailability status;
};
nlohmann::ordered_json to_json(const EngineInstallResult& result);

// How long a query of a package manager's folder may take.
inline constexpr std::chrono::seconds kManagerQueryLimit{10};
// The output an install keeps for its answer; every line still reaches the sink.
inline constexpr std::size_t kInstallOutputKept = 8u << 20;

// The first line of a query's text, trimmed; none when that is empty.
std::optional<std::string> first_line_of(std::string_view text);
// The folder the manager installs global programs into: pnpm's `bin --global`, npm's
// `prefix --global` followed by "bin".
std::optional<fs::path> global_bin_dir(PackageManager manager);
// npm, then pnpm, each when it is on the PATH.
std::vector<DetectedManager> detect_package_managers();
// Whether the program lies inside the folder, compared by components, then by canonical forms.
bool bin_dir_holds(const fs::path& folder, const fs::path& program);
EngineInstallPlan choose_install_plan(const EngineAvailability& availability,
                                      const std::vector<DetectedManager>& managers);
EngineInstallPlan engine_install_plan_body();
// A failed exit whose output says a permission was denied.
bool is_permission_denied(std::optional<std::int32_t> exit_code, std::string_view output);

// Windows only: the PowerShell command that runs the install through the elevation prompt.
std::vector<std::string> elevated_command(std::string_view program, const std::vector<std::string>& args,
                                          std::string_view path_value, std::string_view log_path);

// Called from the two pump threads at once: "stdout" or "stderr", and the line without its end.
using InstallLineSink = std::function<void(std::string_view stream, std::string_view line)>;

// The install; waits for the package manager with no time limit. Elevation is not offered here.
Result<EngineInstallResult> engine_install_body(bool elevated, const InstallLineSink& sink);

}  // namespace tarnwick::governance
