/*
 * Adapts the arguments and options of the node-based servers to what is installed. For Angular and
 * Vue the arguments are extended, or an error with a remedy for the user is returned. For vtsls
 * the Vue plugin is put into the initialization options, and the same plugin list is later cut out
 * of those options and merged into its settings and configuration answers. The searches for
 * node_modules walk from a folder up to the filesystem root.
 */
#include "editor/lsp/runtimes/node_servers.h"

#include <algorithm>
#include <charconv>

#include "editor/lsp/runtimes/files.h"

namespace tarnwick::editor::lsp::runtimes {

using nlohmann::json;

namespace {

constexpr std::string_view kAngularPackage = "@angular/language-server";
constexpr std::string_view kVuePackage = "@vue/language-server";

// Returns the version of the nearest installed @angular/core. A package.json that is malformed or
// has no string version does not end the search; the folders above are tried next.
std::optional<std::string> angular_core_version(const fs::path& root) {
    for (fs::path folder = root;; folder = folder.parent_path()) {
        if (auto text = read_utf8_file(folder / "node_modules/@angular/core/package.json", 1 << 20)) {
            // With these arguments a parse error yields a discarded value instead of an exception,
            // and the object test below rejects it.
            json package = json::parse(*text, nullptr, false);
            if (package.is_object())
                if (auto it = package.find("version"); it != package.end() && it->is_string())
                    return it->get<std::string>();
        }
        // Tested after the lookup, so the topmost folder is searched too.
        if (folder == folder.parent_path() || folder.empty()) return std::nullopt;
    }
}

}  // namespace

// Reads major and minor up to the first two separators. "16.2.0" gets both disabling flags,
// "18.0.1" the let flag alone, and "18.1.0" just the version. A text without a separator, a part
// that is not a number, or major 0 gives no flags at all.
std::vector<std::string> angular_version_args(std::string_view version) {
    constexpr std::string_view kSeparators = "+-.";
    const auto first = version.find_first_of(kSeparators);
    if (first == std::string_view::npos) return {};
    const auto second = version.find_first_of(kSeparators, first + 1);
    auto major = decimal_u32(version.substr(0, first), true);
    auto minor = decimal_u32(version.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    if (!major || !minor || *major == 0) return {};
    std::vector<std::string> args = {"--angularCoreVersion", std::string(version)};
    if (*major <= 16) args.emplace_back("--disableBlockSyntax");
    // Versions up to 16 pass this test as well, so they get both flags.
    if (*major < 18 || (*major == 18 && *minor == 0)) args.emplace_back("--disableLetSyntax");
    return args;
}

std::optional<fs::path> find_typescript_lib(const fs::path& folder) {
    for (fs::path at = folder;; at = at.parent_path()) {
        const fs::path lib = at / "node_modules" / "typescript" / "lib";
        // The file is required, not just the folder: a lib folder without typescript.js is passed
        // over and the search goes on upwards.
        if (regular_file_at(lib / "typescript.js")) return lib;
        if (at == at.parent_path() || at.empty()) return std::nullopt;
    }
}

Result<std::vector<std::string>> node_bridge_server_args(const LanguageServerConfig& spec,
                                                         const fs::path& program, const fs::path& root,
                                                         bool trusted) {
    // A server named neither Angular nor Vue gets this copy back unchanged.
    std::vector<std::string> args = spec.args;
    if (spec.name == "angular-language-server") {
        auto package = find_node_package(program, kAngularPackage);
        if (!package)
            return std::unexpected(errors::language_server_cannot_start(
                "Can't find the " + std::string(kAngularPackage) + " package of " + path_text(program) +
                ", which brings the TypeScript and Angular language service the server loads. "
                "Reinstall it with the tool installer or with `npm i -g " +
                std::string(kAngularPackage) + "`."));
        const std::string package_text = path_text(*package);
        // The probe locations are joined with commas, so a comma inside the path would split it in
        // two.
        if (package_text.find(',') != std::string::npos)
            return std::unexpected(errors::language_server_cannot_start(
                "The Angular Language Server can't load from " + package_text +
                ": its path has a comma. Install it in a directory without one."));
        // The project's node_modules is searched for TypeScript and Angular only when it is trusted.
        const std::string root_text = path_text(root);
        // A root with a comma is left out rather than refused, as the package's folder still
        // stands. With /opt/ng and a trusted /work/app the value is "/opt/ng,/work/app".
        const std::string probe = trusted && root_text.find(',') == std::string::npos
                                      ? package_text + "," + root_text
                                      : package_text;
        for (const char* flag : {"--ngProbeLocations", "--tsProbeLocations"}) {
            args.emplace_back(flag);
            args.push_back(probe);
        }
        if (auto version = angular_core_version(root))
            for (auto& arg : angular_version_args(*version)) args.push_back(std::move(arg));
        return args;
    }
    if (spec.name == "vue-language-server") {
        // A library the user chose, in either form of the flag, is left alone.
        if (std::ranges::any_of(
                args, [](const std::string& arg) { return arg == "--tsdk" || arg.starts_with("--tsdk="); }))
            return args;
        auto package = find_node_package(program, kVuePackage);
        // Nothing is added when the package cannot be found, or when TypeScript is found in its
        // folder or in one above it, as when both were installed side by side.
        if (!package || find_typescript_lib(*package)) return args;
        // Searched before trust is considered, so that the error can tell a library that exists
        // but may not be used from one that is missing.
        auto project_lib = find_typescript_lib(root);
        if (project_lib && trusted) {
            // One argument: the server reads only the "--tsdk=" form and would pass over a path behind it.
            args.push_back("--tsdk=" + path_text(*project_lib));
            return args;
        }
        if (project_lib)
            return std::unexpected(errors::language_server_cannot_start(
                "Vue needs TypeScript: the one " + path_text(*package) +
                " ships has no typescript.js, and the project's own " + path_text(*project_lib) +
                " is not used until the project is trusted. Trust the project, or reinstall the "
                "server with the tool installer."));
        return std::unexpected(errors::language_server_cannot_start(
            "Vue needs TypeScript and none was found: the one " + path_text(*package) +
            " ships has no typescript.js, and the project " + path_text(root) +
            " has no node_modules/typescript/lib/typescript.js. Install it in the project with "
            "`npm i -D typescript`, or reinstall the server with the tool installer."));
    }
    return args;
}

// Without an installed Vue server or its package the entry's options are returned untouched.
// Options that are not an object are replaced by an empty one before the plugin is merged.
std::optional<json> vtsls_initialization_options(const LanguageServerConfig& spec,
                                                 const ToolSearchPaths& paths) {
    if (spec.name != "vtsls") return spec.initialization_options;
    auto vue = find_tool_program(paths, "vue-language-server");
    if (!vue) return spec.initialization_options;
    auto package = find_node_package(*vue, kVuePackage);
    if (!package) return spec.initialization_options;
    json base = spec.initialization_options && spec.initialization_options->is_object()
                    ? *spec.initialization_options
                    : json::object();
    json plugin = {{"name", "@vue/typescript-plugin"},
                   {"location", path_text(*package)},
                   {"languages", json::array({"vue"})},
                   {"configNamespace", "typescript"},
                   {"enableForWorkspaceTypeScriptVersions", true}};
    merge_json(base, {{"vtsls", {{"tsserver", {{"globalPlugins", json::array({plugin})}}}}}});
    return base;
}

namespace {

// The plugin list of vtsls's options, alone at its place; none when the options hold none.
std::optional<json> vtsls_plugins_overlay(const json& options) {
    const json* plugins = &options;
    for (const char* name : {"vtsls", "tsserver", "globalPlugins"}) {
        // Checked before stepping down, because operator[] on a constant object must not be given
        // a key it lacks.
        if (!plugins->is_object() || !plugins->contains(name)) return std::nullopt;
        plugins = &(*plugins)[name];
    }
    return json{{"vtsls", {{"tsserver", {{"globalPlugins", *plugins}}}}}};
}

}  // namespace

void add_vtsls_settings_plugins(json& settings, const json& options) {
    if (auto overlay = vtsls_plugins_overlay(options)) merge_json(settings, *overlay);
}

void add_vtsls_plugins(json& answers, const json& params, const json& options) {
    const auto found = vtsls_plugins_overlay(options);
    if (!found) return;
    if (!answers.is_array() || !params.is_object() || !params.contains("items")) return;
    const json& items = params["items"];
    if (!items.is_array()) return;
    const json& overlay = *found;
    // Answers belong to items by position; the shorter length bounds the loop when the two differ.
    for (std::size_t i = 0; i < std::min(items.size(), answers.size()); ++i) {
        // An item without a section asks for the whole settings and gets the whole overlay.
        std::string section;
        if (items[i].is_object() && items[i].contains("section") && items[i]["section"].is_string())
            section = items[i]["section"].get<std::string>();
        const json* part = &overlay;
        // Follows the dotted section into the overlay: "vtsls.tsserver" takes "vtsls" at 0 to 5,
        // then "tsserver" at 6 to 14, and leaves the object that holds globalPlugins. "typescript"
        // matches nothing, so that answer stays as it is.
        for (std::size_t from = 0; part && !section.empty() && from <= section.size();) {
            // For the last name find gives npos, which is reduced to the section's length.
            const std::size_t dot = std::min(section.find('.', from), section.size());
            const std::string name = section.substr(from, dot - from);
            part = part->is_object() && part->contains(name) ? &(*part)[name] : nullptr;
            from = dot + 1;
        }
        if (part) merge_json(answers[i], *part);
    }
}

// Only TypeScript documents are tested by content; the test is a plain text search, so a mention
// in a comment counts too.
bool angular_server_applies(std::string_view language_id, std::string_view text) {
    if (language_id != "typescript") return true;
    return text.find("@angular/core") != std::string_view::npos;
}

}  // namespace tarnwick::editor::lsp::runtimes
