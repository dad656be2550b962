#include "profiles/store.h"
#include "core/expected.h"

#include <algorithm>
#include <system_error>

#include "core/folders.h"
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

// The shipped file, byte for byte, over the target (through a temporary file and a rename).
Result<void> install_copy(const fs::path& source, const fs::path& target) {
    auto bytes = app::read_file_bytes(source);
    if (!bytes) return std::unexpected(io_error(bytes.error()));
    return app::save_text_atomic(target, *bytes);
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
    auto text = read_utf8_file(agent_profile_path(agents, id));
    if (!text) return std::unexpected(errors::profile_not_found(std::string(id)));
    return parse_agent_profile(id, *text);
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
        if (profile) profiles.push_back(std::move(*profile));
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
    Result<std::string> text = std::unexpected(errors::profile_invalid(slug, "no text was written"));
    ignore_failure(text, "a placeholder, written over by the text or left for the check below");
    try {
        text = app::stored_json_text(target, to_json(stored));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(errors::profile_invalid(slug, app::json_error_text(e.what())));
    }
    if (!text) return std::unexpected(text.error());
    TRY_VOID(app::save_text_atomic(target, *text));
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
        TRY_VOID(install_copy(entry, target));
        installed.push_back(id);
    }
    std::sort(installed.begin(), installed.end());
    return installed;
}

Result<std::vector<std::string>> install_shipped_profiles(const fs::path& shipped) {
    const fs::path agents = TRY(agents_dir());
    return install_shipped_profiles_into(agents, shipped);
}

}  // namespace tarnwick::profiles
