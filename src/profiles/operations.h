// The bodies of the profile commands, and the start-up step that installs the shipped profiles.
// They take plain values and the objects they need, so tests call them without a window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "profiles/profile.h"
#include "threads/source.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

struct DeletedProfile {
    std::vector<std::string> affected_thread_ids;
};
nlohmann::ordered_json to_json(const DeletedProfile& deleted);

struct RestoredProfiles {
    std::vector<std::string> restored;
};
nlohmann::ordered_json to_json(const RestoredProfiles& restored);

struct ProfileChoices {
    std::vector<std::pair<std::string, bool>> installed;  // profile id, its command found on PATH
    std::vector<std::pair<std::string, std::optional<std::string>>> preselected;  // role, profile id
};
nlohmann::ordered_json to_json(const ProfileChoices& choices);

// What the preselection looks at of a thread record.
struct ThreadChoiceFacts {
    std::string agent_profile_id;
    std::optional<std::string> role;
    std::string created_at;
};

// The user's profile's `mcp` next to the one the shipped profile of the same id declares.
struct McpDefaultVia {
    std::optional<McpVehicle> current;
    std::optional<McpVehicle> default_via;
};
nlohmann::ordered_json to_json(const McpDefaultVia& via);

// Refuses an `mcp` that would carry a thread's identity, writes the profile (slugged id, save
// checks) and marks its MCP wiring changed; answers the stored profile.
Result<AgentProfile> save_profile(const threads::ThreadSource& threads, const AgentProfile& profile);
// Removes <id>.json, then announces profile_missing once per thread that uses the id, in the
// registry's order; the threads themselves are left as they are.
Result<DeletedProfile> delete_profile(const threads::ThreadSource& threads,
                                      const app::events::EmitEvent& emit, std::string_view id);
// Installs the shipped profiles again (notImplemented without a shipped folder).
Result<RestoredProfiles> restore_default_profiles(const std::optional<fs::path>& shipped);
// Which profiles can be launched here and which to preselect for each role.
Result<ProfileChoices> launch_profile_choices(const std::vector<std::string>& roles);
// For each role (once): the profile of the latest thread of that role when it is installed, else the
// only installed profile, else none.
std::vector<std::pair<std::string, std::optional<std::string>>> profile_choices_by_role(
    const std::vector<std::string>& roles, const std::vector<std::pair<std::string, bool>>& installed,
    const std::vector<ThreadChoiceFacts>& threads);
// Never fails: a profile that cannot be read leaves its side out.
McpDefaultVia mcp_default_via(std::string_view profile_id, const std::optional<fs::path>& shipped);

// The start-up step: installs and updates the shipped profiles; reports what it did in the log and
// never fails the start.
void seed_shipped_profiles(const std::optional<fs::path>& shipped);

}  // namespace tarnwick::profiles
