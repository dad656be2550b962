// What the profile store needs of the MCP integration: the thread-identity rule a profile's
// per-session vehicle must keep, and the change marks (`changed.json` in the data folder's `mcp`
// folder) that say when a profile's MCP wiring last changed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

// A configuration shared by every session may name TARNWICK_THREAD but never hold a thread's id:
// true when the text holds "TARNWICK_THREAD=" with something after it, or a known id standing alone
// (no ASCII letter, digit, "-", "." or "_" right before or after it).
bool text_carries_thread_identity(std::string_view text, const std::vector<std::string>& thread_ids);
// The same over a JSON value: each string on its own, and an object member TARNWICK_THREAD with a
// non-empty string.
bool json_carries_thread_identity(const nlohmann::json& value, const std::vector<std::string>& thread_ids);

// Passes, or the coded error mcp_identity_in_config naming the first of `mcp.args`, `mcp.env`,
// `mcp.file` that carries a thread's identity.
Result<void> check_profile_mcp_identity(const AgentProfile& profile,
                                        const std::vector<std::string>& thread_ids);

// The change marks of the `mcp` folder: profile id to UTC stamp; empty when the file is missing or
// is not an object of texts.
std::map<std::string, std::string> read_mcp_changes(const fs::path& mcp_folder);
// Sets each id's mark to `stamp` and writes the file back (members sorted by id).
Result<void> write_mcp_changes(const fs::path& mcp_folder, const std::vector<std::string>& ids,
                               std::string_view stamp);
// Marks now as the last change of the profile's MCP wiring; a failure is logged, never returned.
void mark_mcp_changed(std::string_view profile_id);

}  // namespace tarnwick::profiles
