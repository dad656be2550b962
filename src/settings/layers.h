// The settings layers: the global `settings.toml` in the data folder and a project's in its root's
// `.tarnwick` folder, each read into a document that keeps its text and into JSON, merged over the
// defaults and checked by the settings readers, and written one key at a time with the rest of the
// file kept byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "formats/toml_edit.h"
#include "settings/generated/tools.h"
#include "settings/reading.h"

namespace tarnwick::editor::settings {

namespace fs = std::filesystem;

// ---- Errors ----------------------------------------------------------------------------------

// A layer's failures are the table's settings rows: a layer that cannot be used
// (errors::settings_layer_unreadable, by its path text), a key whose value does not fit
// (errors::settings_key_invalid), a file not written (errors::settings_write_failed) and a bundle that
// is no export (errors::settings_bundle_invalid).

// ---- Layer files -----------------------------------------------------------------------------

// <data folder>/editor/settings.toml; nothing is created or checked.
Result<fs::path> editor_settings_path();
// The root's <root>/.tarnwick/settings.toml, or the global layer's path when there is no root.
fs::path layer_path(const fs::path& global_path, const std::optional<fs::path>& root);
// How a layer's path is shown and logged.
std::string path_text(const fs::path& path);

struct LayerMissing {};
struct LayerFailed {
    std::string error;
};
struct LayerLoaded {
    formats::TomlDocument document;
    Json values;  // an object
};
using LayerRead = std::variant<LayerMissing, LayerFailed, LayerLoaded>;

// A read is kept while the file's device, inode, size and modification time stay as they were. A
// project layer (`root` given) is read below its root (core/store.h, read_rooted_file); either is
// read only as a regular file of at most formats::kTomlMaxBytes.
LayerRead read_layer(const fs::path& path, const std::optional<fs::path>& root = std::nullopt);
// How many times a layer file was opened and read in this process (not served from what was kept).
std::uint64_t layer_file_reads();
// The document's values: integers 0 and up unsigned, below 0 signed; dates as their text.
Json toml_to_json(const formats::TomlDocument& document);

// ---- Key paths -------------------------------------------------------------------------------

// Keys only the global layer may set, in the order they are reported.
inline constexpr std::array<std::string_view, 5> kGlobalOnlyKeys{
    "editor.customSchemes", "keymap", "keymapOverrides", "customKeymaps", "appearance"};

std::vector<std::string> split_key_path(std::string_view key);
// The JSON form of the default settings, built afresh.
Json default_settings_json();
// The first global-only key at or below `key`, the value set there looked into.
std::optional<std::string> first_global_only_path(std::string_view key, const Json& value);
// Removes the global-only keys a layer's values hold; answers those removed.
std::vector<std::string> strip_global_only(Json& values);

enum class KeyStatus : std::uint8_t { known, new_entry, unknown };
// Against the defaults: a key they hold, a new member of a map of the user's own (an empty map or
// null in the defaults), or a key below a record, a text, a number or a list that has no such member.
KeyStatus key_status(const std::vector<std::string>& segments);
KeyStatus key_status(const std::vector<std::string>& segments, const Json& defaults);
// The key paths of a value's leaves (an empty object is a leaf), members in byte order.
std::vector<std::string> leaf_key_paths(const Json& value);
// The first leaf key path with an empty part or an unknown status.
std::optional<std::string> first_unknown_key(const Json& value);

// ---- Program keys ----------------------------------------------------------------------------

// The keys that choose a program we run or what it runs with. From a project's layer they count only
// for a trusted project; otherwise the global value stands. "*" stands for any member of a map, "[]"
// for each item of a list (a list holding one of them is not applied whole).
inline constexpr std::array<std::string_view, 24> kProgramKeys{"languageServers.*.command",
                                                               "languageServers.*.args",
                                                               "languageServers.*.env",
                                                               "languageServers.*.connect",
                                                               "tools.*.path",
                                                               "externalTools.[].program",
                                                               "externalTools.[].arguments",
                                                               "terminal.shellPath",
                                                               "terminal.env",
                                                               "vcs.git.executable",
                                                               "languages.python.interpreter",
                                                               "languages.node.interpreter",
                                                               "languages.ruby.interpreter",
                                                               "languages.rust.toolchain",
                                                               "languages.java.jdk",
                                                               "languages.java.jdtlsJdk",
                                                               "languages.java.jdtlsVmArgs",
                                                               "languages.java.gradle.jvm",
                                                               "languages.prettier.path",
                                                               "languages.go.modules.env",
                                                               "languages.java.maven.home",
                                                               "languages.java.gradle.home",
                                                               "cmake.profiles.[].cmakeArgs",
                                                               "cmake.profiles.[].env"};

// Takes the program keys out of a layer's values; answers the key paths found ("externalTools[0].program").
std::vector<std::string> withhold_program_keys(Json& values);

// ---- Merging and the view --------------------------------------------------------------------

// Objects member by member; anything else, arrays included, replaced whole.
void merge_json(Json& base, Json overlay);
// The values merged over the settings so far, kept only when the result reads as the settings tree.
Result<void> merge_checked(Json& accumulated, Json values);

struct SettingsLayer {
    std::string path;
    bool readable = true;
    std::optional<std::string> error;  // only when not readable
    Json values = Json::object();
};
// {path, readable, error?, values}
nlohmann::ordered_json layer_view_json(const SettingsLayer& layer);

struct SettingsView {
    SettingsLayer global;
    std::optional<SettingsLayer> project;
    Json settings;
    Json defaults;
    Json global_layer;
    // Program keys of a project that is not trusted, not applied.
    std::vector<std::string> withheld;
};
// {settings, defaults, global, project (null when absent), globalLayer, withheld}
nlohmann::ordered_json settings_view_json(const SettingsView& view);

// Reads one layer and lays it over `accumulated` when it fits; a layer that cannot be used is left
// out whole and logged.
SettingsLayer load_layer(const fs::path& global_path, const std::optional<fs::path>& root, Json& accumulated,
                         bool trusted, std::vector<std::string>& withheld);
// Never fails: the defaults, the global layer, then the root's project layer.
SettingsView load_settings_view(const fs::path& global_path, const std::optional<fs::path>& root,
                                bool trusted);

// `files.exclude` in force; a layer left out, or a value that is no list of texts, fails.
Result<std::vector<std::string>> files_exclude_patterns(const SettingsView& view);
// `languageServers` in force; empty on any trouble.
TextMap<LanguageServerSettings> user_language_servers(const SettingsView& view);
// The first leaf key path whose value alone does not fit over the defaults.
std::optional<std::string> first_invalid_key(const Json& values);

// ---- Writing ---------------------------------------------------------------------------------

// The global layer's path, the one write lock every layer write holds in this process, and the test
// that says whether a project's root is trusted (none: no project is).
class SettingsFiles {
public:
    using TrustTest = std::function<bool(const fs::path& root)>;
    explicit SettingsFiles(fs::path global_path, TrustTest trusted = {})
        : global_path_(std::move(global_path)), trusted_(std::move(trusted)) {}
    const fs::path& global_path() const { return global_path_; }
    bool trusted(const fs::path& root) const { return trusted_ && trusted_(root); }
    static std::mutex& write_lock();
    // The view for a root, its trust asked.
    SettingsView load(const std::optional<fs::path>& root) const;

private:
    fs::path global_path_;
    TrustTest trusted_;
};

// A JSON value as TOML value text; a null anywhere in it is refused.
Result<std::string> json_to_toml(const Json& value);
// A layer's text holding `values`: each section under its own header, a value that is no table at the top.
Result<std::string> layer_text(const Json& values);
// Sets (or, for null, removes) one key in the global layer or a root's project layer. Every failure
// leaves the file as it was.
Result<void> set_layer_value(const SettingsFiles& files, const std::optional<fs::path>& root,
                             std::string_view key, Json value);

// ---- The interim JSON layers -----------------------------------------------------------------

// A settings.json beside a layer's settings.toml is carried over key by key (its values win), then
// renamed settings.json.migrated. A TOML layer that does not read is left alone, and so is the JSON.
// Reading a view does it, and so does every write before it reads the layer, so a key written before
// any read is not overwritten by the interim value later. `root`: the project layer's, read below it.
void migrate_interim_layer(const fs::path& toml_path, const std::optional<fs::path>& root = std::nullopt);

}  // namespace tarnwick::editor::settings
