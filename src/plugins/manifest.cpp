/*
 * Turns a plugin's TOML manifest into a `PluginManifest`, checks its rules and reads files from
 * the plugin's folder. The text becomes a JSON tree, the `_text` readers check its shape field by
 * field, and `validate_plugin_manifest` then checks names, versions, worlds, permissions and
 * paths, each stage stopping at its first fault. Inside the file a fault is plain text, so callers
 * can put a file name before it; the public functions turn it into the plugin error. The `read_`
 * functions for a single record or the manifest value check the shape only, while
 * `parse_plugin_manifest` and `read_plugin_manifest` apply the rules as well.
 */
#include "plugins/manifest.h"
#include "core/expected.h"

#include <array>
#include <system_error>

#include "code_languages/definition.h"
#include "core/json_text.h"
#include "core/store.h"
#include "core/utf8.h"
#include "plugins/fault.h"
#include "plugins/object_view.h"
#include "plugins/plugin_paths.h"
#include "plugins/record_shape.h"

namespace tarnwick::plugins {

using nlohmann::json;
using shape::Field;

namespace {

// The shape readers' own answer, the value or the first fault text; it becomes the plugin's failure
// where it leaves this file, as the texts are joined on the way up.
template <class T>
using Read = Expected<T, std::string>;

// The one step from fault text to the plugin error, used by the public readers that add nothing to
// the text.
template <class T>
Result<T> invalid_on_fault(Read<T> read) {
    if (!read) return fault(std::move(read).error());
    return std::move(*read);
}

// The position of a name is the number of its enum value, used in both directions by `read_enum`
// and `permission_name`. The order also carries meaning, since `group_of` compares the values by
// size. A new permission needs the same place here and in the enum, within its own group.
constexpr std::array<std::string_view, 10> kPermissions{
    "project-read", "editor-read",    "editor-write", "observe-usage", "plugin-data",
    "folder-read",  "window-capture", "ask-user",     "drovik-read",   "tool-window"};
// Same rule as above: the order must match `SettingType`.
constexpr std::array<std::string_view, 6> kSettingTypes{"toggle", "number", "choice",
                                                        "folder", "action", "status"};
// In the order of `ToolWindowAnchor`.
constexpr std::array<std::string_view, 3> kAnchors{"left", "right", "bottom"};

// The index found in `names` is cast straight to the enum. "editor-write" is at index 2 of the
// permissions and so becomes the enum value 2. A value that is not found answers the fault text
// that `read_name` filled in.
template <class E, std::size_t N>
Read<E> read_enum(const json& value, const std::array<std::string_view, N>& names) {
    std::string fault;
    if (auto found = shape::read_name(value, names, fault)) return static_cast<E>(*found);
    return std::unexpected(std::move(fault));
}

// The reader holds a reference to `into`, so the record must stay in place for as long as the
// field is used. The callers keep both as locals of one function and move the record out only
// after reading.
Field text_field(std::string_view key, bool required, std::string& into) {
    return {key, required, [&into](const json& v) { return shape::read_text(v, into); }};
}

// Reads into a local first: on a fault the optional stays unset, and a key that is missing leaves
// it unset too.
Field optional_text_field(std::string_view key, std::optional<std::string>& into) {
    return {key, false, [&into](const json& v) {
                std::string text;
                if (auto fault = shape::read_text(v, text)) return fault;
                into = std::move(text);
                return std::optional<std::string>();
            }};
}

Field path_field(std::string_view key, bool required, fs::path& into) {
    return {key, required, [&into](const json& v) { return shape::read_path(v, into); }};
}

// Whole numbers are accepted as well and become doubles, so `min = 1` and `min = 1.0` give the
// same bound.
Field bound_field(std::string_view key, std::optional<double>& into) {
    return {key, false, [&into](const json& v) -> std::optional<std::string> {
                if (!v.is_number()) return shape::invalid_type(v, "f64");
                into = v.get<double>();
                return std::nullopt;
            }};
}

// Joins a reader's fault and its filled record into one answer. Callers compute the fault in a
// statement of its own: written as an argument of this call, it could be evaluated after the
// record had already been moved, and the result would be empty.
template <class T>
Read<T> finish(std::optional<std::string> fault, T record) {
    if (fault) return std::unexpected(std::move(*fault));
    return record;
}

// "level 0.1": exactly it, or it and a dot before anything else.
bool supported_level(std::string_view level) {
    // With level 0.1, "0.1" and "0.1.4" pass, while "0.10" does not: its next character is a digit
    // and not a dot.
    return level == kPluginApiLevel ||
           (level.starts_with(kPluginApiLevel) && level.size() > kPluginApiLevel.size() &&
            level[kPluginApiLevel.size()] == '.');
}

// Wants exactly three runs of digits with dots between them. "1.2.3-beta+5" is cut to "1.2.3" and
// passes; "1.2" has too few parts, and "1..3" and "1.2." fail on an empty part.
bool version_form(std::string_view version) {
    // What follows the first '-' or '+' is not checked. Without either, `cut` is npos and the
    // whole text is kept.
    const auto cut = version.find_first_of("-+");
    std::string_view core = version.substr(0, cut);
    int parts = 0;
    while (true) {
        const auto dot = core.find('.');
        const auto part = core.substr(0, dot);
        if (part.empty()) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        // Steps over the part and its dot. After a trailing dot an empty rest remains, which the
        // next round refuses.
        core.remove_prefix(dot + 1);
    }
    return parts == 3;
}

bool blank(std::string_view text) { return app::trim_unicode_space(text).empty(); }

// The sets of permissions by what a manifest must declare for them: `base` needs no extension API,
// `observer` and `drovik_viewer` belong to the world of that name.
enum class Group { base, observer, drovik_viewer };

// Depends on the declared order of the enum: up to `editor_write` is base, from there up to
// `ask_user` is observer, and the rest is the viewer's. A permission added at the end would count
// as the viewer's.
Group group_of(Permission permission) {
    if (permission <= Permission::editor_write) return Group::base;
    if (permission <= Permission::ask_user) return Group::observer;
    return Group::drovik_viewer;
}

// Answers the first one in the manifest's own order, which is the one the fault text names.
std::optional<Permission> first_of(const PluginManifest& manifest, Group group) {
    for (auto permission : manifest.permissions)
        if (group_of(permission) == group) return permission;
    return std::nullopt;
}

bool holds(const PluginManifest& manifest, Permission wanted) {
    for (auto permission : manifest.permissions)
        if (permission == wanted) return true;
    return false;
}

std::string name_of(Permission permission) { return std::string(permission_name(permission)); }

const std::string kToolWindowsNeedViewer =
    "`[[contributes.tool-windows]]` requires `tarnwick-world = \"drovik-viewer\"`";

// Rules for a manifest with `tarnwick-api` whose world is "observer" or not given. Base and
// observer permissions pass; viewer permissions and tool windows are refused before the settings
// are looked at.
std::optional<std::string> check_observer_world(const PluginManifest& m) {
    if (auto p = first_of(m, Group::drovik_viewer))
        return "permission \"" + name_of(*p) + "\" requires `tarnwick-world = \"drovik-viewer\"`";
    if (!m.contributes.tool_windows.empty()) return kToolWindowsNeedViewer;
    if (holds(m, Permission::window_capture) && !holds(m, Permission::plugin_data))
        return std::string(
            "permission \"window-capture\" requires \"plugin-data\": the capture is written to the plugin's "
            "store");
    const auto& settings = m.contributes.settings;
    // 32 settings pass, 33 do not. The limit also keeps the linear search for repeated keys below
    // short.
    if (settings.size() > 32) return "too many settings (" + std::to_string(settings.size()) + ", max 32)";
    // The views point into the strings of `m`, which does not change while they are in use.
    std::vector<std::string_view> seen;
    for (const auto& s : settings) {
        if (auto fault = check_plugin_identifier(s.key, "setting key", true)) return fault;
        if (std::find(seen.begin(), seen.end(), s.key) != seen.end())
            return "duplicate setting key " + quote_text(s.key);
        seen.push_back(s.key);
        if (blank(s.title)) return "setting " + quote_text(s.key) + " has an empty title";
        // Options are required for a choice only; other types may carry them without a fault.
        if (s.type == SettingType::choice && (!s.options || s.options->empty()))
            return "choice setting " + quote_text(s.key) + " needs `options`";
        // Compared only when both bounds are given. Equal bounds pass.
        if (s.min && s.max && *s.min > *s.max)
            return "setting " + quote_text(s.key) + " has `min` above `max`";
    }
    return std::nullopt;
}

// The counterpart for the "drovik-viewer" world: observer permissions and settings are refused,
// and tool windows are allowed under conditions. Base permissions pass here too.
std::optional<std::string> check_viewer_world(const PluginManifest& m) {
    if (auto p = first_of(m, Group::observer))
        return "permission \"" + name_of(*p) +
               "\" belongs to the \"observer\" world, and this plugin declares `tarnwick-world = "
               "\"drovik-viewer\"`";
    if (!m.contributes.settings.empty())
        return std::string("`[[contributes.settings]]` belongs to the \"observer\" world");
    const auto& windows = m.contributes.tool_windows;
    // The permission is demanded only when a window is declared; holding it without any window is
    // no fault. Four windows pass, five do not.
    if (!windows.empty()) {
        if (!holds(m, Permission::tool_window))
            return std::string("`[[contributes.tool-windows]]` requires the permission \"tool-window\"");
        if (windows.size() > 4)
            return "too many tool windows (" + std::to_string(windows.size()) + ", max 4)";
    }
    std::vector<std::string_view> seen;
    for (const auto& w : windows) {
        if (auto fault = check_plugin_identifier(w.id, "tool window id", true)) return fault;
        if (std::find(seen.begin(), seen.end(), w.id) != seen.end())
            return "duplicate tool window id " + quote_text(w.id);
        seen.push_back(w.id);
        if (blank(w.title)) return "tool window " + quote_text(w.id) + " has an empty title";
        if (blank(w.icon)) return "tool window " + quote_text(w.id) + " has an empty icon";
    }
    return std::nullopt;
}

// For a manifest without `tarnwick-api`: what remains allowed is base permissions, commands,
// languages and themes. Viewer needs are checked before observer needs, so a plugin with both is
// told first about the world it must declare.
std::optional<std::string> check_without_extension_api(const PluginManifest& m) {
    if (m.tarnwick_world) return std::string("`tarnwick-world` requires `tarnwick-api`");
    if (auto p = first_of(m, Group::drovik_viewer))
        return "permission \"" + name_of(*p) +
               "\" requires `tarnwick-api` and `tarnwick-world = \"drovik-viewer\"`";
    if (!m.contributes.tool_windows.empty()) return kToolWindowsNeedViewer;
    if (auto p = first_of(m, Group::observer))
        return "permission \"" + name_of(*p) + "\" requires `tarnwick-api` in plugin.toml";
    if (!m.contributes.settings.empty())
        return std::string("`[[contributes.settings]]` requires `tarnwick-api`");
    return std::nullopt;
}

std::string path_text(const fs::path& path) { return path.string(); }

// Fixes the enum and its names, which gives a plain function that `read_list` can take by pointer.
Read<Permission> permission_text(const json& value) { return read_enum<Permission>(value, kPermissions); }
Read<SettingType> setting_type_text(const json& value) {
    return read_enum<SettingType>(value, kSettingTypes);
}
Read<ToolWindowAnchor> anchor_text(const json& value) { return read_enum<ToolWindowAnchor>(value, kAnchors); }

Read<CommandDecl> command_decl_text(const json& value) {
    CommandDecl out;
    const Field fields[] = {text_field("id", true, out.id), text_field("title", true, out.title),
                            optional_text_field("category", out.category)};
    // Fills `out` through the references held in `fields`; only after that may `out` be moved.
    auto fault = shape::read_record(value, {"CommandDecl", fields, true});
    return finish(std::move(fault), std::move(out));
}

Read<SettingDecl> setting_decl_text(const json& value) {
    SettingDecl out;
    const Field fields[] = {
        text_field("key", true, out.key),
        {"type", true,
         [&out](const json& v) -> std::optional<std::string> {
             auto type = setting_type_text(v);
             if (!type) return type.error();
             out.type = *type;
             return std::nullopt;
         }},
        text_field("title", true, out.title),
        {"default", false,
         [&out](const json& v) {
             // Kept as any JSON value. It is not compared with the setting's type, bounds or
             // options, neither here nor in the validation.
             out.default_value = v;
             return std::optional<std::string>();
         }},
        bound_field("min", out.min),
        bound_field("max", out.max),
        {"options", false,
         [&out](const json& v) -> std::optional<std::string> {
             // Collected in a local list, so that `options` is set only when the whole list was
             // read. An empty list does set it, and the validation then refuses that for a choice.
             std::vector<std::string> options;
             if (auto fault = shape::read_texts(v, options)) return fault;
             out.options = std::move(options);
             return std::nullopt;
         }},
    };
    auto fault = shape::read_record(value, {"SettingDecl", fields});
    return finish(std::move(fault), std::move(out));
}

Read<ToolWindowDecl> tool_window_decl_text(const json& value) {
    ToolWindowDecl out;
    const Field fields[] = {text_field("id", true, out.id),
                            text_field("title", true, out.title),
                            text_field("icon", true, out.icon),
                            {"anchor", true, [&out](const json& v) -> std::optional<std::string> {
                                 // The enum's own fault text is handed on, so an unknown anchor is
                                 // reported like other name faults.
                                 auto anchor = anchor_text(v);
                                 if (!anchor) return anchor.error();
                                 out.anchor = *anchor;
                                 return std::nullopt;
                             }}};
    auto fault = shape::read_record(value, {"ToolWindowDecl", fields});
    return finish(std::move(fault), std::move(out));
}

Read<FileDecl> file_decl_text(const json& value) {
    FileDecl out;
    const Field fields[] = {path_field("path", true, out.path)};
    auto fault = shape::read_record(value, {"FileDecl", fields});
    return finish(std::move(fault), std::move(out));
}

Read<ThemeDecl> theme_decl_text(const json& value) {
    ThemeDecl out;
    const Field fields[] = {path_field("path", true, out.path),
                            {"editor-scheme", false, [&out](const json& v) -> std::optional<std::string> {
                                 // Read into a local path, so the scheme stays unset on a fault.
                                 fs::path path;
                                 if (auto fault = shape::read_path(v, path)) return fault;
                                 out.editor_scheme = std::move(path);
                                 return std::nullopt;
                             }}};
    auto fault = shape::read_record(value, {"ThemeDecl", fields});
    return finish(std::move(fault), std::move(out));
}

// Reads the lists a plugin contributes, each with its own element reader. Accepts a table by key
// or an array by position, and fills `c` as it goes, so after a fault `c` may be partly filled and
// is not to be used.
std::optional<std::string> read_contributions(const json& value, Contributions& c) {
    using F = std::function<std::optional<std::string>(const json&)>;
    // One table serves both forms: the keys for an object and for the text naming the expected
    // fields, the order for an array. Moving an entry changes what an array means.
    const std::array<std::pair<std::string_view, F>, 5> lists{{
        {"commands", [&c](const json& v) { return shape::read_list(v, c.commands, &command_decl_text); }},
        {"languages", [&c](const json& v) { return shape::read_list(v, c.languages, &file_decl_text); }},
        {"themes", [&c](const json& v) { return shape::read_list(v, c.themes, &theme_decl_text); }},
        {"settings", [&c](const json& v) { return shape::read_list(v, c.settings, &setting_decl_text); }},
        {"tool-windows",
         [&c](const json& v) { return shape::read_list(v, c.tool_windows, &tool_window_decl_text); }},
    }};
    // A shorter array is fine, and the lists it does not reach stay empty. [[], []] gives no
    // commands and no languages. More than five elements are a fault.
    if (value.is_array()) {
        if (value.size() > lists.size())
            return "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array";
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto fault = lists[i].second(value[i])) return fault;
        return std::nullopt;
    }
    if (!value.is_object()) return shape::invalid_type(value, "struct Contributions");
    std::vector<std::string_view> keys;
    for (const auto& [key, _] : lists) keys.push_back(key);
    // The members come in sorted key order, not in the order of the text, so with several faults
    // the alphabetically first key is the one reported. An unknown key is refused here and not
    // skipped, which makes a misspelt list name visible.
    for (const auto& [key, member] : value.items()) {
        const auto it =
            std::find_if(lists.begin(), lists.end(), [&](const auto& list) { return list.first == key; });
        if (it == lists.end()) return "unknown field `" + key + "`, expected " + shape::expected_names(keys);
        if (auto fault = it->second(member)) return fault;
    }
    return std::nullopt;
}

// Checks presence and types only. `id`, `name`, `version` and `valdrune-api` must be there; the
// others keep their defaults when missing. Whether the values make sense together is left to
// `validate_plugin_manifest`.
Read<PluginManifest> manifest_value_text(const json& value) {
    PluginManifest out;
    const Field fields[] = {
        text_field("id", true, out.id),
        text_field("name", true, out.name),
        text_field("version", true, out.version),
        text_field("description", false, out.description),
        {"authors", false, [&out](const json& v) { return shape::read_texts(v, out.authors); }},
        optional_text_field("homepage", out.homepage),
        optional_text_field("change-notes", out.change_notes),
        text_field("valdrune-api", true, out.valdrune_api),
        optional_text_field("tarnwick-api", out.tarnwick_api),
        optional_text_field("tarnwick-world", out.tarnwick_world),
        {"wasm", false,
         [&out](const json& v) -> std::optional<std::string> {
             fs::path path;
             if (auto fault = shape::read_path(v, path)) return fault;
             out.wasm = std::move(path);
             return std::nullopt;
         }},
        {"permissions", false,
         [&out](const json& v) { return shape::read_list(v, out.permissions, &permission_text); }},
        {"contributes", false, [&out](const json& v) { return read_contributions(v, out.contributes); }},
    };
    // A manifest is one table; an array at the top cannot come out of TOML.
    auto fault = shape::read_record(value, {"PluginManifest", fields});
    return finish(std::move(fault), std::move(out));
}

// TOML has no null: a null in the tree stands for a float that is not finite, which an array
// leaves out (its key is already left out of a table).
void drop_non_finite(json& value) {
    // Removed before the walk below, so that the array does not shrink while it is being iterated.
    // [1.0, null, 2.0] becomes [1.0, 2.0], and later items move up.
    if (value.is_array())
        std::erase_if(*value.get_ptr<json::array_t*>(), [](const json& item) { return item.is_null(); });
    // Goes down into arrays and objects alike, as arrays may sit at any depth. Plain values end
    // the recursion.
    if (value.is_structured())
        for (auto& item : value) drop_non_finite(item);
}

// The step shared by the manifest reader and the public `toml_to_json_value`, so both see the tree
// with non-finite floats left out.
Read<json> toml_tree_text(std::string_view text) {
    auto tree = editor::languages::toml_to_json(text);
    if (!tree) return std::unexpected(tree.error().message());
    drop_non_finite(*tree);
    return std::move(*tree);
}

// Syntax, then shape, then rules. The order matters, as the validation relies on required fields
// having been filled by the shape reader.
Read<PluginManifest> parsed_manifest_text(std::string_view text) {
    auto tree = toml_tree_text(text);
    if (!tree) return std::unexpected(std::move(tree).error());
    auto manifest = manifest_value_text(*tree);
    if (!manifest) return manifest;
    if (auto fault = validate_plugin_manifest(*manifest)) return std::unexpected(std::move(*fault));
    return manifest;
}

}  // namespace

// Looks the name up by the enum's number without a range check, so the value must be a declared
// one. The view refers to static text and stays valid.
std::string_view permission_name(Permission permission) {
    return kPermissions[static_cast<std::size_t>(permission)];
}
std::string_view setting_type_name(SettingType type) { return kSettingTypes[static_cast<std::size_t>(type)]; }
std::string_view anchor_name(ToolWindowAnchor anchor) { return kAnchors[static_cast<std::size_t>(anchor)]; }

Result<Permission> read_permission(const json& value) { return invalid_on_fault(permission_text(value)); }
Result<SettingType> read_setting_type(const json& value) {
    return invalid_on_fault(setting_type_text(value));
}
Result<ToolWindowAnchor> read_anchor(const json& value) { return invalid_on_fault(anchor_text(value)); }
Result<CommandDecl> read_command_decl(const json& value) {
    return invalid_on_fault(command_decl_text(value));
}
Result<SettingDecl> read_setting_decl(const json& value) {
    return invalid_on_fault(setting_decl_text(value));
}
Result<ToolWindowDecl> read_tool_window_decl(const json& value) {
    return invalid_on_fault(tool_window_decl_text(value));
}
Result<FileDecl> read_file_decl(const json& value) { return invalid_on_fault(file_decl_text(value)); }
Result<ThemeDecl> read_theme_decl(const json& value) { return invalid_on_fault(theme_decl_text(value)); }
Result<PluginManifest> read_manifest_value(const json& value) {
    return invalid_on_fault(manifest_value_text(value));
}
Result<json> toml_to_json_value(std::string_view text) { return invalid_on_fault(toml_tree_text(text)); }

// Answers nothing when the identifier is good, else the full fault text with `what` as its
// subject. `dots` allows '.' after the first character: "git.status" then passes, while ".status"
// and "Git" are refused in either case.
std::optional<std::string> check_plugin_identifier(std::string_view value, std::string_view what, bool dots) {
    auto allowed = [dots](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || (dots && c == '.');
    };
    // The empty check comes first, since `value[0]` must not be read from an empty view. The limit
    // of 64 counts bytes, which equals characters here because only ASCII is allowed.
    bool ok = !value.empty() && value.size() <= 64 &&
              ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= '0' && value[0] <= '9'));
    for (char c : value) ok = ok && allowed(c);
    if (ok) return std::nullopt;
    return "invalid " + std::string(what) + " " + quote_text(value) + ": use " +
           (dots ? "a-z, 0-9, '.', '-', '_'" : "a-z, 0-9, '-', '_'") +
           ", starting with a letter or digit (max 64)";
}

// Leaves the decision to `relative_path_components`, which yields nothing for a path that is not
// accepted. The check is on the text alone; the file need not exist.
std::optional<std::string> check_plugin_relative_path(std::string_view what, std::string_view path) {
    if (relative_path_components(path)) return std::nullopt;
    return std::string(what) + " " + quote_text(path) + " must be a relative path inside the plugin";
}

// Answers the first broken rule, or nothing when the manifest is good. Identity and API levels
// come first, then the rules of the declared world, and last the file paths and commands, which
// are checked in the same way for every kind of plugin.
std::optional<std::string> validate_plugin_manifest(const PluginManifest& m) {
    if (auto fault = check_plugin_identifier(m.id, "plugin id", false)) return fault;
    if (blank(m.name)) return std::string("`name` must not be empty");
    if (!version_form(m.version)) return "`version` must look like 1.2.3, got " + quote_text(m.version);
    if (!supported_level(m.valdrune_api))
        return "unsupported valdrune-api " + quote_text(m.valdrune_api) + " (this IDE implements 0.1)";
    // `tarnwick-api` decides which rules apply: without it the extension features are refused,
    // with it the world selects one of two sets.
    if (!m.tarnwick_api) {
        if (auto fault = check_without_extension_api(m)) return fault;
    } else {
        if (!supported_level(*m.tarnwick_api))
            return "unsupported tarnwick-api " + quote_text(*m.tarnwick_api) + " (this IDE implements 0.1)";
        // A missing world counts as "observer". The comparison is exact, so another spelling ends
        // in the fault below.
        if (!m.tarnwick_world || *m.tarnwick_world == "observer") {
            if (auto fault = check_observer_world(m)) return fault;
        } else if (*m.tarnwick_world == "drovik-viewer") {
            if (auto fault = check_viewer_world(m)) return fault;
        } else {
            return "unsupported tarnwick-world " + quote_text(*m.tarnwick_world) +
                   ": use \"observer\" or \"drovik-viewer\"";
        }
    }
    // Checked on its own so that its fault names `wasm`; the paths of languages and themes are
    // reported as "contributes path".
    if (m.wasm)
        if (auto fault = check_plugin_relative_path("wasm", path_text(*m.wasm))) return fault;
    // Command ids need to be unique within this manifest only; other plugins are not known here.
    std::vector<std::string_view> seen;
    for (const auto& command : m.contributes.commands) {
        if (auto fault = check_plugin_identifier(command.id, "command id", true)) return fault;
        if (std::find(seen.begin(), seen.end(), command.id) != seen.end())
            return "duplicate command id " + quote_text(command.id);
        seen.push_back(command.id);
        if (blank(command.title)) return "command " + quote_text(command.id) + " has an empty title";
    }
    for (const auto* path : manifest_file_refs(m)) {
        if (path == &*m.wasm) continue;
        if (auto fault = check_plugin_relative_path("contributes path", path_text(*path))) return fault;
    }
    return std::nullopt;
}

Result<PluginManifest> parse_plugin_manifest(std::string_view text) {
    return invalid_on_fault(parsed_manifest_text(text));
}

// Reads and checks the manifest of one plugin folder. Each fault gets the file's full path in
// front, which tells the plugins apart when several are read.
Result<PluginManifest> read_plugin_manifest(const fs::path& folder) {
    const fs::path file = folder / "plugin.toml";
    auto fail = [&](std::string_view reason) { return fault(file.string() + ": " + std::string(reason)); };
    // Read below the plugin's folder: a link out of it, a FIFO or a device is no manifest.
    auto text = app::read_rooted_file(folder, file, app::kStoredFileLimits.max_bytes);
    // The answer has two levels: an error when reading failed, and an empty optional when there is
    // no file. The second is turned into the system's own "no such file" text, so both read alike.
    if (!text) return fail(app::file_fault_cause(text.error(), file));
    if (!*text) return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
    // Tested before parsing, so that bad bytes give this plain reason and the strings taken from
    // the tree are valid text.
    if (!app::is_valid_utf8(**text)) return fail("stream did not contain valid UTF-8");
    auto manifest = parsed_manifest_text(**text);
    if (!manifest) return fail(manifest.error());
    return std::move(*manifest);
}

// Lists the files the manifest names: the component first, then the languages, then each theme
// followed by its editor scheme. The pointers lead into `m` itself, so they hold only while `m`
// lives and is not changed; a temporary must not be passed. The same path named twice is listed
// twice.
std::vector<const fs::path*> manifest_file_refs(const PluginManifest& m) {
    std::vector<const fs::path*> out;
    if (m.wasm) out.push_back(&*m.wasm);
    for (const auto& language : m.contributes.languages) out.push_back(&language.path);
    for (const auto& theme : m.contributes.themes) {
        out.push_back(&theme.path);
        if (theme.editor_scheme) out.push_back(&*theme.editor_scheme);
    }
    return out;
}

// Reads one file of a plugin, at most `limit` bytes. The path is first resolved as text against
// the folder, and the read is then rooted at that folder as well. Faults name the relative path
// and not the full one; `what` appears only when the path itself is refused.
Result<std::string> read_plugin_file(const fs::path& folder, const fs::path& relative, std::string_view what,
                                     std::uint64_t limit) {
    auto file = resolve_inside_plugin(folder, relative.string());
    if (!file)
        return fault(std::string(what) + " " + quote_text(relative.string()) +
                     " must be a relative path inside the plugin");
    auto bytes = app::read_rooted_file(folder, *file, limit);
    if (!bytes) return fault(relative.string() + ": " + app::file_fault_cause(bytes.error(), *file));
    // An empty optional means the file is not there, which is a fault here: the caller asked for a
    // file by name. An existing file without content is no fault and gives an empty string.
    if (!*bytes)
        return fault(relative.string() + ": " +
                     std::make_error_code(std::errc::no_such_file_or_directory).message());
    return std::move(**bytes);
}

nlohmann::ordered_json to_json(const CommandDecl& command) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = command.id;
    out["title"] = command.title;
    // A missing category is written as null, so the key is present either way.
    out["category"] = command.category ? nlohmann::ordered_json(*command.category) : nlohmann::ordered_json();
    return out;
}

nlohmann::ordered_json to_json(const ToolWindowDecl& window) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = window.id;
    out["title"] = window.title;
    out["icon"] = window.icon;
    out["anchor"] = anchor_name(window.anchor);
    return out;
}

// Appends the same object as `to_json`, with the same key order and null for no category, but
// without building a JSON tree. A change to the fields has to be made in both. `out` is appended
// to and not cleared, so the object can be placed inside a longer text.
void write_json(const CommandDecl& command, std::string& out) {
    out += "{\"id\":";
    // Free text goes through the helper, which supplies the quotes and escapes; only the fixed
    // parts are added directly.
    app::append_json_string(out, command.id);
    out += ",\"title\":";
    app::append_json_string(out, command.title);
    out += ",\"category\":";
    if (command.category)
        app::append_json_string(out, *command.category);
    else
        out += "null";
    out += '}';
}

void write_json(const ToolWindowDecl& window, std::string& out) {
    out += "{\"id\":";
    app::append_json_string(out, window.id);
    out += ",\"title\":";
    app::append_json_string(out, window.title);
    out += ",\"icon\":";
    app::append_json_string(out, window.icon);
    // The anchor is put between plain quotes without escaping: its name comes from `kAnchors`,
    // whose entries hold nothing but letters.
    out += ",\"anchor\":\"";
    out += anchor_name(window.anchor);
    out += "\"}";
}

}  // namespace tarnwick::plugins
