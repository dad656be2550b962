/*
 * Turns a configured language server into a child process and builds the parameters for its
 * `initialize` request. Both spawn functions go through one command builder, which fixes argv,
 * environment, working directory and pipes; they differ only in the arguments used and in what
 * stdin is connected to. Placeholder substitution is a separate step that neither spawn function
 * performs, so arguments must be final when they arrive. Nothing here keeps state between calls,
 * and failures come back as result values.
 */
#include "editor/lsp/process.h"

#include <unistd.h>

#include "core/utf8.h"
#include "editor/lsp/runtimes/launch.h"
#include "editor/lsp/runtimes/node_servers.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

// Takes `program` and `spec` by value and moves them into the launch, which `prepare_runtimes`
// then works on. Callers should go on with the returned program and spec, not with their own
// copies.
PreparedLaunch prepare_server_launch(const runtimes::LaunchEnvironment& env, const ToolSearchPaths& paths,
                                     LanguageServerConfig spec, fs::path program, const fs::path& root,
                                     bool trusted) {
    PreparedLaunch launch{std::move(program), std::move(spec), std::nullopt, std::nullopt, {}};
    runtimes::prepare_runtimes(env, paths, launch, root, trusted);
    return launch;
}

namespace {

// The search resumes behind the inserted text, so a `to` that itself contains `from` is not
// expanded again and the loop ends. `from` must not be empty, since an empty string matches at
// every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::vector<std::string> substitute_placeholders(std::vector<std::string> args, const std::string& root_text,
                                                 std::optional<std::uint16_t> port) {
    for (auto& arg : args) {
        replace_all(arg, "${root}", root_text);
        // Without a port, `${port}` stays in the argument as written. With port 9257,
        // `--listen=${port}` becomes `--listen=9257`.
        if (port) replace_all(arg, "${port}", std::to_string(*port));
    }
    return args;
}

platform::SpawnOptions server_command(const fs::path& program, const std::vector<std::string>& args,
                                      const LanguageServerConfig& spec, const fs::path& cwd,
                                      const ToolSearchPaths& paths, platform::Stdio in) {
    platform::SpawnOptions options;
    options.argv.push_back(program.string());
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // PATH is held back here because it is combined with the tool folders below and set exactly
    // once.
    for (const auto& [name, value] : spec.env)
        if (name != "PATH") options.env.set.emplace_back(name, value);
    const std::string base = path_with_tool_folders(paths);
    std::string search = base;
    if (auto it = spec.env.find("PATH"); it != spec.env.end()) {
        std::vector<std::string> folders = platform::split_path_list(it->second);
        // The configured folders come first, so their programs win a lookup over equally named
        // ones in the tool folders: `/a:/b` over a base of `/c` gives `/a:/b:/c`. If the list
        // cannot be joined, the base alone is used.
        for (auto& folder : platform::split_path_list(base)) folders.push_back(std::move(folder));
        search = join_path_list(folders).value_or(base);
    }
    options.env.set.emplace_back("PATH", search);
    options.cwd = cwd;
    options.in = in;
    // Both outputs are pipes for either transport, so the caller has to keep reading them: a
    // server that fills a pipe blocks on its next write.
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    options.end_with_parent = true;
    return options;
}

platform::SysResult<platform::Process> spawn_server_stdio(const fs::path& program,
                                                          const LanguageServerConfig& spec,
                                                          const fs::path& root,
                                                          const ToolSearchPaths& paths) {
    return platform::spawn_process(
        server_command(program, spec.args, spec, root, paths, platform::Stdio::pipe));
}

// Uses `args` and ignores `spec.args`, which lets the caller pass a list with the port filled in.
// Stdin is null because messages do not travel over it.
platform::SysResult<platform::Process> spawn_server_tcp(const fs::path& program,
                                                        const std::vector<std::string>& args,
                                                        const LanguageServerConfig& spec,
                                                        const fs::path& root, const ToolSearchPaths& paths) {
    return platform::spawn_process(server_command(program, args, spec, root, paths, platform::Stdio::null));
}

// Merges recursively where both sides are objects; anything else, arrays and null included,
// replaces the target whole. `{"a":{"x":1,"y":2}}` overlaid with `{"a":{"y":3},"b":[4]}` becomes
// `{"a":{"x":1,"y":3},"b":[4]}`. A null in the overlay is stored and does not remove the key.
void merge_json(json& target, const json& overlay) {
    if (target.is_object() && overlay.is_object()) {
        for (const auto& [key, value] : overlay.items()) {
            auto it = target.find(key);
            if (it == target.end()) {
                target[key] = value;
            } else {
                merge_json(*it, value);
            }
        }
        return;
    }
    target = overlay;
}

Result<json> initialize_params(const std::string& server_name, const fs::path& root,
                               const LanguageServerConfig& spec, const ToolSearchPaths& paths) {
    const std::string& root_text = root.native();
    // The root goes into JSON strings, and nlohmann's `dump()` throws by default on invalid UTF-8,
    // so such a root is refused before anything is built.
    if (!app::is_valid_utf8(root_text)) return std::unexpected(errors::editor_root_not_utf8());
    const std::string uri = path_to_file_uri(root);
    // The last component, as Rust's file_name() sees it: a trailing separator does not count, and a
    // root or ".." has none.
    std::string trimmed = root_text;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
    // `/srv/app/` is trimmed to `/srv/app` and gives `app`; untrimmed, `filename()` would be
    // empty. For `/` it is empty anyway, and the server's name stands in.
    std::string folder_name = app::to_valid_utf8(fs::path(trimmed).filename().native());
    if (folder_name.empty() || folder_name == ".." || folder_name == "/") folder_name = server_name;
    json capabilities = {
        {"general", {{"positionEncodings", {"utf-16"}}}},
        {"workspace",
         {{"configuration", true},
          {"workspaceFolders", true},
          {"diagnostics", {{"refreshSupport", true}}},
          {"inlayHint", {{"refreshSupport", true}}},
          {"semanticTokens", {{"refreshSupport", true}}},
          {"codeLens", {{"refreshSupport", true}}},
          {"fileOperations", {{"didRename", true}, {"willRename", true}}}}},
        {"textDocument",
         {{"synchronization", {{"didSave", true}, {"willSave", false}}},
          {"publishDiagnostics", {{"tagSupport", {{"valueSet", {1, 2}}}}}},
          {"diagnostic", {{"dynamicRegistration", false}}},
          {"formatting", {{"dynamicRegistration", false}}},
          {"rangeFormatting", {{"dynamicRegistration", false}}},
          // typescript-language-server offers call hierarchy only to a client that says it asks for it.
          {"callHierarchy", {{"dynamicRegistration", false}}},
          {"typeHierarchy", {{"dynamicRegistration", false}}}}},
        {"window", {{"workDoneProgress", true}}},
    };
    // `rootUri` and the single workspace folder share one URI, so both name the same root.
    // `processId` lets a server notice that the editor has died and exit. `initializationOptions`
    // is null when the vtsls helper returns none.
    return json{
        {"processId", static_cast<std::uint32_t>(::getpid())},
        {"clientInfo", {{"name", "tarnwick"}, {"version", TARNWICK_VERSION}}},
        {"rootUri", uri},
        {"rootPath", root_text},
        {"workspaceFolders", json::array({{{"uri", uri}, {"name", folder_name}}})},
        {"initializationOptions",
         runtimes::vtsls_initialization_options(spec, paths).value_or(json(nullptr))},
        {"capabilities", std::move(capabilities)},
        {"trace", "off"},
    };
}

}  // namespace tarnwick::editor::lsp
