/*
 * Carries out the profile commands over plain values and shapes their answers as JSON with
 * camelCase keys. Saving and deleting join the profile store to the thread list: a save reads the
 * thread ids before it writes, a delete removes the file before it looks for the threads that used
 * it. The launch choices gather stored profiles, programs on PATH and thread records into plain
 * facts, then leave the decision to a function that works only on its arguments. In the functions
 * that return a Result, a failed TRY step ends the call with that step's error.
 */
#include "profiles/operations.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"
#include "core/wire.h"
#include "platform/process_lookup.h"
#include "profiles/mcp_wiring.h"
#include "profiles/store.h"
#include "threads/listing.h"

namespace tarnwick::profiles {

using nlohmann::ordered_json;

ordered_json to_json(const DeletedProfile& deleted) {
    return ordered_json{{"affectedThreadIds", deleted.affected_thread_ids}};
}

ordered_json to_json(const RestoredProfiles& restored) {
    return ordered_json{{"restored", restored.restored}};
}

ordered_json to_json(const ProfileChoices& choices) {
    auto installed = ordered_json::object();
    for (const auto& [id, found] : choices.installed) installed[id] = found;
    auto preselected = ordered_json::object();
    // A role with no profile to suggest is written as null, not left out, so the answer still
    // names it.
    for (const auto& [role, id] : choices.preselected)
        preselected[role] = id ? ordered_json(*id) : ordered_json();
    return ordered_json{{"installed", std::move(installed)}, {"preselected", std::move(preselected)}};
}

ordered_json to_json(const McpDefaultVia& via) {
    auto out = ordered_json::object();
    if (via.current) out["current"] = to_json(*via.current);
    if (via.default_via) out["default"] = to_json(*via.default_via);
    return out;
}

// The identity check needs the ids of the known threads, so a thread list that cannot be read
// stops the save before anything is written.
Result<AgentProfile> save_profile(const threads::ThreadSource& threads, const AgentProfile& profile) {
    const auto listed = TRY(threads.list_threads());
    std::vector<std::string> ids;
    ids.reserve(listed.size());
    for (const auto& thread : listed) ids.push_back(thread.id);
    TRY_VOID(check_profile_mcp_identity(profile, ids));
    const fs::path agents = TRY(agents_dir());
    auto stored = TRY(write_agent_profile(agents, profile));
    // The mark uses the stored id, which may differ from the one sent in because writing turns it
    // into a slug. It comes after the write, so a refused save leaves no mark.
    mark_mcp_changed(stored.id);
    return stored;
}

Result<DeletedProfile> delete_profile(const threads::ThreadSource& threads,
                                      const app::events::EmitEvent& emit, std::string_view id) {
    const fs::path agents = TRY(agents_dir());
    // The deletion comes first, so when it fails no thread is told that its profile is missing.
    TRY_VOID(delete_agent_profile(agents, id));
    const auto listed = TRY(threads.list_threads());
    DeletedProfile out;
    for (const auto& thread : listed) {
        if (thread.agent_profile_id != id) continue;
        out.affected_thread_ids.push_back(thread.id);
        const ordered_json payload{{"threadId", thread.id}, {"profileId", std::string(id)}};
        // A failed event is only logged: the thread's id is already in the answer, and the loop
        // goes on to the remaining threads.
        if (auto sent = emit("profile_missing", app::to_wire(payload)); !sent)
            app::log_error("[ipc] profile_missing could not be emitted: " + sent.error());
    }
    return out;
}

Result<RestoredProfiles> restore_default_profiles(const std::optional<fs::path>& shipped) {
    if (!shipped) return std::unexpected(errors::not_implemented("no shipped profile directory was found"));
    auto installed = TRY(install_shipped_profiles(*shipped));
    return RestoredProfiles{std::move(installed)};
}

// With p1 installed and p2 not, a role whose latest thread used p2 gets p1, the only installed
// profile. With both installed it gets p2. With both installed and no thread of that role, it gets
// none.
std::vector<std::pair<std::string, std::optional<std::string>>> profile_choices_by_role(
    const std::vector<std::string>& roles, const std::vector<std::pair<std::string, bool>>& installed,
    const std::vector<ThreadChoiceFacts>& threads) {
    std::optional<std::string> only_installed;
    std::size_t installed_count = 0;
    for (const auto& [id, found] : installed) {
        if (!found) continue;
        ++installed_count;
        only_installed = id;
    }
    // The loop leaves the last installed id here, which counts only when it was the sole one. Ids
    // must be unique in `installed`, since a repeated one would be counted twice.
    if (installed_count != 1) only_installed.reset();
    auto is_installed = [&](const std::string& id) {
        return std::any_of(installed.begin(), installed.end(),
                           [&](const auto& entry) { return entry.first == id && entry.second; });
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (const auto& role : roles) {
        if (std::any_of(out.begin(), out.end(), [&](const auto& entry) { return entry.first == role; }))
            continue;
        const ThreadChoiceFacts* latest = nullptr;
        // Stamps are compared as text, so they must sort as text the way they sort in time. On
        // equal stamps the later entry wins, and a thread without a role matches none.
        for (const auto& thread : threads)
            if (thread.role == role && (!latest || latest->created_at <= thread.created_at)) latest = &thread;
        // Only the latest thread is considered: when its profile is not installed, older threads
        // of the role are not tried.
        if (latest && is_installed(latest->agent_profile_id))
            out.emplace_back(role, latest->agent_profile_id);
        else
            out.emplace_back(role, only_installed);
    }
    return out;
}

Result<ProfileChoices> launch_profile_choices(const std::vector<std::string>& roles) {
    const auto profiles = TRY(list_agent_profiles());
    ProfileChoices choices;
    for (const auto& profile : profiles) {
        const bool found =
            !profile.command.empty() && platform::find_program_on_path(profile.command).has_value();
        // A repeated id overwrites the earlier finding in place, which keeps the ids unique for
        // the count in profile_choices_by_role.
        auto known = std::find_if(choices.installed.begin(), choices.installed.end(),
                                  [&](const auto& entry) { return entry.first == profile.id; });
        if (known != choices.installed.end())
            known->second = found;
        else
            choices.installed.emplace_back(profile.id, found);
    }
    const fs::path folder = TRY(app::threads_dir());
    const auto listing = TRY(threads::list_threads_sorted(folder));
    std::vector<ThreadChoiceFacts> facts;
    facts.reserve(listing.threads.size());
    for (const auto& thread : listing.threads)
        facts.push_back({thread.agent_profile_id, thread.role, thread.created_at});
    choices.preselected = profile_choices_by_role(roles, choices.installed, facts);
    return choices;
}

// The two sides are read independently, so a missing user's profile does not hide the shipped one.
// A side is also absent when its profile reads well but declares no `mcp`.
McpDefaultVia mcp_default_via(std::string_view profile_id, const std::optional<fs::path>& shipped) {
    McpDefaultVia via;
    if (auto current = read_agent_profile(profile_id)) via.current = current->mcp;
    // The id comes from the page: it only names a shipped file when it is one plain file name.
    if (shipped && names_profile_file(profile_id)) {
        if (auto shipped_profile = read_agent_profile_in(*shipped, profile_id))
            via.default_via = shipped_profile->mcp;
    }
    return via;
}

void seed_shipped_profiles(const std::optional<fs::path>& shipped) {
    if (!shipped) {
        app::log_error("[profiles] no shipped profile directory found");
        return;
    }
    auto installed = install_shipped_profiles(*shipped);
    if (!installed) {
        std::string message;
        fmt_app_error(installed.error(), message);
        app::log_error("[profiles] seeding failed: " + message);
        return;
    }
    // Nothing is printed when no profile had to be installed.
    if (!installed->empty())
        app::print_line("[profiles] seeded " + std::to_string(installed->size()) + " profile(s)");
}

}  // namespace tarnwick::profiles
