/*
 * Keeps thread identities out of the MCP configuration a profile declares, and records when a
 * profile's MCP setup changed. The identity check runs over arguments, variables and file text,
 * and stops at the first hit with an error that names the offending field. The marks live in one
 * JSON object, changed.json, from profile id to time stamp; each update reads it whole, changes
 * the map and replaces the file under a process-wide lock.
 */
#include "profiles/mcp_wiring.h"

#include <mutex>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_limits.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"

namespace tarnwick::profiles {

namespace {

constexpr std::string_view kThreadVariable = "TARNWICK_THREAD";

// These characters continue an id, so "a-t1" does not count as naming the thread "t1", while
// "/t1/" does.
bool in_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Looks at every occurrence, because an early one may be part of a longer word: for "t1" in "run
// t12 t1" the first hit is followed by "2" and fails, the second ends the text and counts. `id`
// must not be empty.
bool id_stands_alone(std::string_view text, std::string_view id) {
    for (auto at = text.find(id); at != std::string_view::npos; at = text.find(id, at + 1)) {
        const bool free_before = at == 0 || !in_word(text[at - 1]);
        const std::size_t after = at + id.size();
        const bool free_after = after >= text.size() || !in_word(text[after]);
        if (free_before && free_after) return true;
    }
    return false;
}

AppError identity_in_config(std::string step) {
    // The message is built before `step` is moved into the failure's details; the other order
    // would read a moved-from string.
    std::string message =
        step +
        " llevaría la identidad de un hilo; la configuración sólo puede nombrar la variable TARNWICK_THREAD, "
        "nunca su valor";
    return errors::mcp_registration_failure(
        McpRegistrationFailure{"mcp_identity_in_config", std::move(message), {{"step", std::move(step)}}});
}

// Writers of the marks in this process take turns over the whole read, change and replace.
std::mutex& marks_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// Naming the variable is allowed, giving it a value is not: "TARNWICK_THREAD=" at the very end of
// a text passes, "TARNWICK_THREAD=x" does not. Empty thread ids are skipped, as they would match
// almost anywhere.
bool text_carries_thread_identity(std::string_view text, const std::vector<std::string>& thread_ids) {
    const std::string assignment = std::string(kThreadVariable) + "=";
    for (auto at = text.find(assignment); at != std::string_view::npos; at = text.find(assignment, at + 1))
        if (at + assignment.size() < text.size()) return true;
    for (const auto& id : thread_ids)
        if (!id.empty() && id_stands_alone(text, id)) return true;
    return false;
}

bool json_carries_thread_identity(const nlohmann::json& value, const std::vector<std::string>& thread_ids) {
    if (value.is_string())
        return text_carries_thread_identity(value.get_ref<const std::string&>(), thread_ids);
    if (value.is_array()) {
        for (const auto& item : value)
            if (json_carries_thread_identity(item, thread_ids)) return true;
        return false;
    }
    if (value.is_object()) {
        // In an object the variable's name and value are separate strings without "=", so the text
        // check would miss the pair; a non-empty string under that name is enough, whatever it
        // holds.
        for (const auto& [name, item] : value.items()) {
            if (name == kThreadVariable && item.is_string() && !item.get_ref<const std::string&>().empty())
                return true;
            if (json_carries_thread_identity(item, thread_ids)) return true;
        }
    }
    return false;
}

Result<void> check_profile_mcp_identity(const AgentProfile& profile,
                                        const std::vector<std::string>& thread_ids) {
    if (!profile.mcp) return {};
    const auto& mcp = *profile.mcp;
    for (const auto& arg : mcp.args)
        if (text_carries_thread_identity(arg, thread_ids))
            return std::unexpected(identity_in_config("`mcp.args`"));
    if (mcp.env)
        for (const auto& [name, value] : *mcp.env)
            if ((name == kThreadVariable && !value.empty()) ||
                text_carries_thread_identity(value, thread_ids))
                return std::unexpected(identity_in_config("`mcp.env`"));
    if (mcp.file) {
        auto parsed =
            app::parse_json_bounded<nlohmann::json>(*mcp.file, app::kStoredFileLimits, "`mcp.file`");
        const bool carries = parsed ? json_carries_thread_identity(*parsed, thread_ids)
                                    : text_carries_thread_identity(*mcp.file, thread_ids);
        if (carries) return std::unexpected(identity_in_config("`mcp.file`"));
    }
    return {};
}

std::map<std::string, std::string> read_mcp_changes(const fs::path& mcp_folder) {
    std::map<std::string, std::string> marks;
    auto text = app::read_stored_file(mcp_folder / "changed.json");
    if (!text) return marks;
    auto value = app::parse_json_bounded<nlohmann::json>(*text, app::kStoredFileLimits, "changed.json");
    if (!value || !value->is_object()) return marks;
    for (const auto& [id, stamp] : value->items()) {
        // One stamp that is not a string discards the marks already collected too, so callers get
        // the full map or an empty one.
        if (!stamp.is_string()) return {};
        marks[id] = stamp.get<std::string>();
    }
    return marks;
}

Result<void> write_mcp_changes(const fs::path& mcp_folder, const std::vector<std::string>& ids,
                               std::string_view stamp) {
    // Held from the read to the replace: two writers that both started from the same map would
    // otherwise each save only their own mark, and the later save would erase the earlier.
    // read_mcp_changes takes no lock, so calling it here cannot deadlock.
    std::lock_guard guard(marks_lock());
    auto marks = read_mcp_changes(mcp_folder);
    for (const auto& id : ids) marks[id] = std::string(stamp);
    auto out = nlohmann::ordered_json::object();
    for (const auto& [id, mark] : marks) out[id] = mark;
    return app::save_json_atomic(mcp_folder / "changed.json", out);
}

void mark_mcp_changed(std::string_view profile_id) {
    // The lambda gives TRY a function returning a Result to leave early from, as the outer one
    // returns nothing. A failure ends in the log and the caller carries on.
    auto written = [&]() -> Result<void> {
        const fs::path data = TRY(app::ui_state_dir());
        return write_mcp_changes(data / "mcp", {std::string(profile_id)}, app::current_utc_stamp());
    }();
    if (written) return;
    std::string message;
    fmt_app_error(written.error(), message);
    app::log_error("[mcp] the change of profile '" + std::string(profile_id) +
                   "' could not be recorded: " + message);
}

}  // namespace tarnwick::profiles
