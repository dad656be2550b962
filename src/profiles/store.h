// The launch profiles on disk: one <id>.json per profile in the `agents` folder of the maker's
// shared folder, and the profiles that ship with the program. No cache and no watcher: every call
// reads the folder again, so a file dropped in, edited or removed by hand counts from the next call.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

// <maker's folder>/agents (noHomeDir).
Result<fs::path> agents_dir();

// Whether an id can name a profile file: <id>.json is one plain file name (not empty, "." or "..",
// no "/", "\" or ":").
bool names_profile_file(std::string_view id);
// Whether a file name counts as a profile file: its extension (after the last dot, the name's first
// character excluded) is exactly "json".
bool is_profile_file_name(std::string_view file_name);

// The profile read from `text` and passed through the load checks; profileInvalid with `id` (which
// only names it in the error) and the reader's message.
Result<AgentProfile> parse_agent_profile(std::string_view id, std::string_view text);
// The profile filed as <id>.json: profileNotFound when the id names no file or it cannot be read as
// text, profileInvalid when it does not parse or check.
Result<AgentProfile> read_agent_profile_in(const fs::path& agents, std::string_view id);
Result<AgentProfile> read_agent_profile(std::string_view id);
// Every readable, valid profile, by name (UTF-8 bytes, stable); files that fail are left out
// silently. A missing folder is the empty list; one that cannot be listed is ioError.
Result<std::vector<AgentProfile>> list_agent_profiles_in(const fs::path& agents);
Result<std::vector<AgentProfile>> list_agent_profiles();

// agents/<id>.json, the id as given.
fs::path agent_profile_path(const fs::path& agents, std::string_view id);
// Slugs the id, checks the profile (blank command, then the save checks) and replaces <slug>.json;
// answers the stored profile, whose id is the slug. Nothing is written when a check fails.
Result<AgentProfile> write_agent_profile(const fs::path& agents, const AgentProfile& profile);
// Removes <id>.json: profileNotFound when there is none (or the id names no file), else ioError.
Result<void> delete_agent_profile(const fs::path& agents, std::string_view id);

// Whether one entry of a listing of a _superseded/<id>/ folder (or the failure to read it) is a
// profile copy with the extension "json" whose waiting set-up equals `sought`, field by field.
bool superseded_waiting_setup_matches(const Expected<fs::path, std::error_code>& entry,
                                      const WaitingSetup& sought);

// The shipped profiles: "agents" in the window shell's resource folder, else beside the program
// (where the build puts them); nothing when neither is a folder.
std::optional<fs::path> shipped_profiles_dir(const std::optional<fs::path>& resource_dir);
// Copies each shipped <id>.json the agents folder lacks, and replaces an installed one that equals,
// record for record, one of its earlier versions in <shipped>/_superseded/<id>/; a profile the user
// changed is left alone. Answers the ids written, sorted.
Result<std::vector<std::string>> install_shipped_profiles_into(const fs::path& agents,
                                                               const fs::path& shipped);
Result<std::vector<std::string>> install_shipped_profiles(const fs::path& shipped);

}  // namespace tarnwick::profiles
