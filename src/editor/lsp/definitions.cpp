/*
 * Decides which language servers serve a language and how each is started. Declared entries are
 * overlaid with the user's settings and joined by servers the user added; a definition is then
 * checked and its command resolved to a program, a listening address or a reason for failure.
 * Other functions choose the server's root folder and merge the settings layers. Nothing is kept
 * between calls, so each result depends on the arguments and on what the disk, and for an address
 * the network, shows at that moment.
 */
#include "editor/lsp/definitions.h"

#include <algorithm>
#include <charconv>

#include "code_languages/registry.h"
#include "core/utf8.h"
#include "editor/lsp/runtimes/tool_versions.h"
#include "editor/lsp/tcp.h"
#include "platform/process_lookup.h"
#include "settings/layers.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

bool blank(std::string_view text) { return app::trim_unicode_space(text).empty(); }

// A missing value, or one that is no object, counts as an empty object under the setting's.
json merged_over(const std::optional<json>& base, const json& overlay) {
    json out = base && base->is_object() ? *base : json::object();
    merge_json(out, overlay);
    return out;
}

// Each field has its own rule: a blank command keeps the declared one, given arguments replace the
// whole list (an empty list clears it), environment variables are replaced name by name, and the
// two JSON values are merged over the declared ones.
void apply_overrides(LanguageServerConfig& entry, const settings::LanguageServerSettings& user) {
    if (auto command = app::trimmed_unicode(user.command); !command.empty())
        entry.command = std::move(command);
    if (user.args) entry.args = *user.args;
    for (const auto& [name, value] : user.env) entry.env[name] = value;
    if (user.initialization_options)
        entry.initialization_options =
            merged_over(entry.initialization_options, *user.initialization_options);
    if (user.settings) entry.settings = merged_over(entry.settings, *user.settings);
}

bool valid_port(std::string_view text) {
    // from_chars takes no plus sign, so one is dropped here: "+8080" passes, while "++8080" fails
    // the digit test.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
    unsigned long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflowing number sets the error; "0" and "65536" parse but fall outside the range.
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

bool valid_address(std::string_view address) {
    // Split at the last colon, so "::1:9000" has the host "::1" and the port "9000".
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return false;
    return !blank(address.substr(0, colon)) && valid_port(address.substr(colon + 1));
}

}  // namespace

LanguageServerConfig server_config_from(const languages::LanguageServerConfig& entry) {
    LanguageServerConfig config{entry};
    // Set for declared entries only: a server the user added, built in resolve_language_servers,
    // keeps the field's default.
    config.connect_trusted = true;
    return config;
}

std::vector<LanguageServerConfig> resolve_language_servers(std::string_view language_id,
                                                           std::vector<LanguageServerConfig> entries,
                                                           const UserServers& user) {
    std::vector<LanguageServerConfig> out;
    for (auto& entry : entries) {
        auto it = user.find(entry.name);
        if (it != user.end()) {
            // Dropped here for good: the second loop skips disabled entries too.
            if (!it->second.enabled) continue;
            apply_overrides(entry, it->second);
        }
        out.push_back(std::move(entry));
    }
    for (const auto& [name, given] : user) {
        if (!given.enabled || std::ranges::find(given.languages, language_id) == given.languages.end())
            continue;
        // A user entry that names a declared server was already applied above as an override;
        // adding it again would list the server twice.
        if (std::ranges::any_of(out, [&](const LanguageServerConfig& e) { return e.name == name; })) continue;
        LanguageServerConfig added;
        added.name = name;
        added.command = app::trimmed_unicode(given.command);
        added.root_markers = given.root_markers;
        // With markers given, a file below none of them gets no server; without any, the thread's
        // root serves.
        added.require_root_marker = !given.root_markers.empty();
        added.install_hint =
            added.command.empty()
                ? "Set the command of `" + name + "` in Settings \u203a Language Servers"
                : "`" + added.command +
                      "` was not found: install it, or set its path in Settings \u203a Language Servers";
        apply_overrides(added, given);
        out.push_back(std::move(added));
    }
    return out;
}

std::optional<std::string> check_server_definition(const LanguageServerConfig& definition) {
    if (blank(definition.name)) return "the declaration has no name";
    // An address does not replace the command: a definition with a valid address and a blank
    // command is still refused below.
    if (definition.connect && !valid_address(*definition.connect))
        return definition.name + " connects to `" + *definition.connect + "`, which is not a host and a port";
    if (blank(definition.command)) return definition.name + " declares no command";
    if (definition.require_root_marker && definition.root_markers.empty())
        return definition.name + " requires a root marker and declares none";
    return std::nullopt;
}

CommandResolution resolve_server_command(const ToolSearchPaths& paths, const LanguageServerConfig& definition,
                                         const fs::path& root, bool trusted,
                                         const std::optional<fs::path>& rustup_toolchains) {
    // Comes before the check, which would call a blank command misconfigured. A server added
    // without a command thus answers with its hint to set one.
    if (blank(definition.command) && definition.install_hint) return CommandMissing{*definition.install_hint};
    if (auto problem = check_server_definition(definition)) return CommandMisconfigured{*problem};
    const std::string command = app::trimmed_unicode(definition.command);
    std::optional<fs::path> program;
    // A bare name is looked up on the tool search paths; anything with a slash is a path, so
    // "./bin/server" under root /p becomes /p/bin/server.
    if (command.find('/') == std::string::npos) {
        program = find_tool_program(paths, command);
        if (program) program = runtimes::resolve_rustup_proxy(command, *program, rustup_toolchains);
    } else if (fs::path(command).is_absolute()) {
        program = platform::find_program_in_path(command, "");
    } else if (trusted) {
        // Inside the root, never where this process happens to run.
        program = platform::find_program_in_path((root / command).lexically_normal().native(), "");
    } else {
        // Returns before the address is tried, so an untrusted project's relative command does not
        // fall back to a running server either.
        return CommandMissing{
            "`" + command + "` lies in a project that is not trusted: trust the project to run it", true};
    }
    if (program) return CommandFound{std::move(program)};
    // Tried only when no program was found; a result without a program means that a server already
    // listens at the address.
    if (definition.connect && address_accepts_connections(*definition.connect)) return CommandFound{};
    if (definition.install_hint) return CommandMissing{*definition.install_hint};
    return CommandMissing{definition.command + " is not installed"};
}

json server_settings_value(const LanguageServerConfig& definition) {
    json value = definition.initialization_options.value_or(json(nullptr));
    if (definition.settings) merge_json(value, *definition.settings);
    return value;
}

std::optional<fs::path> server_root_for_file(const LanguageServerConfig& definition,
                                             const fs::path& thread_root, const fs::path& file) {
    // Without a marker folder, the requirement decides between no server for this file and the
    // thread's root.
    if (auto folder = languages::find_marker_folder(thread_root, file, definition.root_markers))
        return folder;
    if (definition.require_root_marker) return std::nullopt;
    return thread_root;
}

GatedLayers gate_project_layer(const json& global, const json& project, bool trusted) {
    GatedLayers out{global.is_object() ? global : json::object(), {}};
    json layer = project.is_object() ? project : json::object();
    // Keys are withheld before the merge, so the global layer's own values for them stay in force.
    if (!trusted) out.withheld = settings::withhold_program_keys(layer);
    // A merge patch lets the project win key by key, and a null removes a key: global
    // {"a":{"x":1,"y":2}} with project {"a":{"y":null}} gives {"a":{"x":1}}.
    out.document.merge_patch(layer);
    return out;
}

}  // namespace tarnwick::editor::lsp
