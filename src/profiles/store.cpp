#include "profiles/store.h"
#include "core/expected.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include "core/folders.h"
#include "core/hand_edited.h"
#include "core/json_limits.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "profiles/checks.h"

namespace tarnwick::profiles {

namespace {

AppError io_error(const std::error_code& ec) { return errors::io_error(ec.message()); }

// The file's whole content as UTF-8 text; nothing when it cannot be read or is not UTF-8. A FIFO or
// a device among the profiles is passed over, not waited on or read without end.
std::optional<std::string> read_utf8_file(const fs::path& file) {
    auto bytes = app::read_plain_file(file, app::kStoredFileLimits.max_bytes);
    if (!bytes || !*bytes || !app::is_valid_utf8(**bytes)) return std::nullopt;
    return std::move(**bytes);
}

std::string file_stem_text(const fs::path& file) { return app::to_valid_utf8(file.stem().native()); }

// Every write of a profile file in this process, one at a time, from the read to the replace.
std::mutex& profiles_write_lock() {
    static std::mutex lock;
    return lock;
}

// Each profile file's members as last read or written here: what a save's profile was made from. A
// member the save leaves as it was shown takes what the file holds now, so a change made to the file
// by hand meanwhile (or a member this version does not read) is kept.
std::mutex& shown_lock() {
    static std::mutex lock;
    return lock;
}
std::map<fs::path, nlohmann::ordered_json>& shown() {
    static std::map<fs::path, nlohmann::ordered_json> members;
    return members;
}
constexpr std::size_t kShownProfiles = 256;

void note_shown(const fs::path& file, const AgentProfile& profile) {
    std::lock_guard lock(shown_lock());
    if (shown().size() >= kShownProfiles && !shown().contains(file)) shown().clear();
    shown()[file] = to_json(profile);
}
std::optional<nlohmann::ordered_json> shown_of(const fs::path& file) {
    std::lock_guard lock(shown_lock());
    auto found = shown().find(file);
    if (found == shown().end()) return std::nullopt;
    return found->second;
}

// The saved members (`mine`) laid over the file as it is now: a member the save left as it was shown
// takes the file's, so what changed in the file meanwhile stays; every other member is the save's.
// A file that is gone, no profile, or that would not read as one with the change made takes the save whole.
nlohmann::ordered_json merged_over(const fs::path& file, std::string_view id,
                                   const nlohmann::ordered_json& mine,
                                   const std::optional<std::string>& now) {
    if (!now || !app::is_valid_utf8(*now)) return mine;
    auto theirs =
        app::parse_json_bounded<nlohmann::ordered_json>(*now, app::kStoredFileLimits, file.string());
    if (!theirs || !theirs->is_object()) return mine;
    // Never shown here: the page's profile was made from what the file holds now.
    auto base = shown_of(file);
    if (!base) {
        auto read = parse_agent_profile(id, *now);
        if (!read) return mine;
        base = to_json(*read);
    }
    nlohmann::ordered_json merged = nlohmann::ordered_json::object();
    const auto member = [](const nlohmann::ordered_json& of,
                           const std::string& key) -> const nlohmann::ordered_json* {
        auto found = of.find(key);
        return found == of.end() ? nullptr : &*found;
    };
    const auto same = [](const nlohmann::ordered_json* a, const nlohmann::ordered_json* b) {
        return (!a && !b) || (a && b && *a == *b);
    };
    const auto take = [&](const std::string& key) {
        const auto* saved = member(mine, key);
        const auto* was = member(*base, key);
        const auto* there = member(*theirs, key);
        const auto* chosen = same(saved, was) ? there : saved;
        if (chosen) merged[key] = *chosen;
    };
    for (const auto& [key, value] : mine.items()) take(key);
    for (const auto& [key, value] : theirs->items())
        if (!merged.contains(key) && !mine.contains(key)) take(key);
    for (const auto& [key, value] : base->items())
        if (!merged.contains(key) && !mine.contains(key) && !theirs->contains(key)) take(key);
    std::string text;
    try {
        text = merged.dump();
    } catch (const nlohmann::json::exception&) {
        return mine;
    }
    if (!parse_agent_profile(id, text)) return mine;
    return merged;
}

// The entries of a folder in listing order; entries the listing fails on are left out.
Expected<std::vector<fs::path>, std::error_code> list_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(ec);
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    return out;
}

// Whether the installed profile is, record for record, one of the shipped earlier versions of `id`.
bool is_superseded_version(const fs::path& shipped, const std::string& id, const AgentProfile& installed) {
    auto entries = list_folder(shipped / "_superseded" / id);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        if (!is_profile_file_name(entry.filename().native())) continue;
        auto text = read_utf8_file(entry);
        if (!text) continue;
        auto earlier = parse_agent_profile(id, *text);
        if (earlier && *earlier == installed) return true;
    }
    return false;
}

AppError write_fault(std::string cause) { return errors::io_error(std::move(cause)); }
const app::HandEditFaults kProfileFaults{.unreadable = &write_fault, .unwritable = &write_fault};

// The shipped file, byte for byte, where there is no profile of its id or an untouched earlier
// shipped version, judged on the file as it is at the write; whether it was written.
Result<bool> install_copy(const fs::path& shipped, const fs::path& source, const fs::path& target,
                          const std::string& id) {
    auto bytes = app::read_file_bytes(source);
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    const auto change = [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        if (now) {
            if (!app::is_valid_utf8(*now)) return std::optional<std::string>{};
            auto current = parse_agent_profile(id, *now);
            if (!current || !is_superseded_version(shipped, id, *current))
                return std::optional<std::string>{};
        }
        return std::optional<std::string>(*bytes);
    };
    return app::edit_hand_edited({.path = target, .max_bytes = app::kStoredFileLimits.max_bytes},
                                 profiles_write_lock(), change, kProfileFaults);
}

}  // namespace

Result<fs::path> agents_dir() {
    auto home = TRY(app::quorrel_home_dir());
    return home / "agents";
}

bool names_profile_file(std::string_view id) {
    return app::is_single_component(id) && id.find(':') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos && id.find('/') == std::string_view::npos &&
           id.find('\\') == std::string_view::npos;
}

bool is_profile_file_name(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && file_name.substr(dot + 1) == "json";
}

Result<AgentProfile> parse_agent_profile(std::string_view id, std::string_view text) {
    auto profile = agent_profile_from_json_text(text);
    if (!profile) return std::unexpected(errors::profile_invalid(std::string(id), profile.error().message()));
    TRY_VOID(run_load_checks(id, *profile));
    return std::move(*profile);
}

Result<AgentProfile> read_agent_profile_in(const fs::path& agents, std::string_view id) {
    if (!names_profile_file(id)) return std::unexpected(errors::profile_not_found(std::string(id)));
    const fs::path file = agent_profile_path(agents, id);
    auto text = read_utf8_file(file);
    if (!text) return std::unexpected(errors::profile_not_found(std::string(id)));
    auto profile = TRY(parse_agent_profile(id, *text));
    note_shown(file, profile);
    return profile;
}

Result<AgentProfile> read_agent_profile(std::string_view id) {
    const fs::path agents = TRY(agents_dir());
    return read_agent_profile_in(agents, id);
}

Result<std::vector<AgentProfile>> list_agent_profiles_in(const fs::path& agents) {
    std::error_code ec;
    if (!fs::is_directory(agents, ec)) return std::vector<AgentProfile>{};
    auto entries = list_folder(agents);
    if (!entries) return std::unexpected(io_error(entries.error()));
    std::vector<AgentProfile> profiles;
    for (const auto& entry : *entries) {
        if (!is_profile_file_name(entry.filename().native())) continue;
        auto text = read_utf8_file(entry);
        if (!text) continue;
        auto profile = parse_agent_profile(file_stem_text(entry), *text);
        if (!profile) continue;
        note_shown(entry, *profile);
        profiles.push_back(std::move(*profile));
    }
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const AgentProfile& a, const AgentProfile& b) { return a.name < b.name; });
    return profiles;
}

Result<std::vector<AgentProfile>> list_agent_profiles() {
    const fs::path agents = TRY(agents_dir());
    return list_agent_profiles_in(agents);
}

fs::path agent_profile_path(const fs::path& agents, std::string_view id) {
    return agents / (std::string(id) + ".json");
}

Result<AgentProfile> write_agent_profile(const fs::path& agents, const AgentProfile& profile) {
    const std::string slug = TRY(thread_name_slug(profile.id));
    if (app::trim_unicode_space(profile.command).empty())
        return std::unexpected(
            errors::profile_invalid(slug, "a profile without an executable is not a profile"));
    TRY_VOID(run_save_checks(slug, profile));
    AgentProfile stored = profile;
    stored.id = slug;
    const fs::path target = agent_profile_path(agents, slug);
    nlohmann::ordered_json mine;
    try {
        mine = to_json(stored);
        TRY(app::stored_json_text(target, mine));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(errors::profile_invalid(slug, app::json_error_text(e.what())));
    }
    nlohmann::ordered_json written = mine;
    const auto change = [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        written = merged_over(target, slug, mine, now);
        try {
            return std::optional<std::string>(TRY(app::stored_json_text(target, written)));
        } catch (const nlohmann::json::exception&) {
            written = mine;
            return std::optional<std::string>(TRY(app::stored_json_text(target, mine)));
        }
    };
    TRY(app::edit_hand_edited({.path = target, .max_bytes = app::kStoredFileLimits.max_bytes},
                              profiles_write_lock(), change, kProfileFaults));
    if (auto kept = agent_profile_from_value(nlohmann::json(written))) {
        note_shown(target, *kept);
        kept->id = slug;
        return std::move(*kept);
    }
    return stored;
}

Result<void> delete_agent_profile(const fs::path& agents, std::string_view id) {
    if (!names_profile_file(id)) return std::unexpected(errors::profile_not_found(std::string(id)));
    const fs::path file = agent_profile_path(agents, id);
    std::error_code ec;
    // A folder of that name is no profile file; remove() would take it if it were empty.
    if (fs::is_directory(fs::symlink_status(file, ec)))
        return std::unexpected(io_error(std::make_error_code(std::errc::is_a_directory)));
    if (!fs::remove(file, ec)) {
        if (!ec || ec == std::errc::no_such_file_or_directory)
            return std::unexpected(errors::profile_not_found(std::string(id)));
        return std::unexpected(io_error(ec));
    }
    return {};
}

bool superseded_waiting_setup_matches(const Expected<fs::path, std::error_code>& entry,
                                      const WaitingSetup& sought) {
    if (!entry || !is_profile_file_name(entry->filename().native())) return false;
    auto text = read_utf8_file(*entry);
    if (!text) return false;
    auto value =
        app::parse_json_bounded<nlohmann::json>(*text, app::kStoredFileLimits, "a superseded profile");
    if (!value) return false;
    const auto setup = waiting_setup_from_value(*value);
    return setup && *setup == sought;
}

std::optional<fs::path> shipped_profiles_dir(const std::optional<fs::path>& resource_dir) {
    return app::shipped_folder("agents", resource_dir);
}

Result<std::vector<std::string>> install_shipped_profiles_into(const fs::path& agents,
                                                               const fs::path& shipped) {
    std::error_code ec;
    fs::create_directories(agents, ec);
    if (ec) return std::unexpected(io_error(ec));
    auto entries = list_folder(shipped);
    if (!entries) return std::unexpected(io_error(entries.error()));
    std::vector<std::string> installed;
    for (const auto& entry : *entries) {
        const std::string file_name = entry.filename().native();
        if (!is_profile_file_name(file_name)) continue;
        const std::string id = file_stem_text(entry);
        const fs::path target = agents / file_name;
        std::error_code missing;
        const bool present = fs::exists(fs::status(target, missing)) && !missing;
        if (present) {
            // Installed already: replaced only when it is an untouched earlier shipped version.
            auto text = read_utf8_file(target);
            if (!text) continue;
            auto current = parse_agent_profile(id, *text);
            if (!current || !is_superseded_version(shipped, id, *current)) continue;
        }
        if (TRY(install_copy(shipped, entry, target, id))) installed.push_back(id);
    }
    std::sort(installed.begin(), installed.end());
    return installed;
}

Result<std::vector<std::string>> install_shipped_profiles(const fs::path& shipped) {
    const fs::path agents = TRY(agents_dir());
    return install_shipped_profiles_into(agents, shipped);
}

}  // namespace tarnwick::profiles
