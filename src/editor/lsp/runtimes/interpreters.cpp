/*
 * Fits a server's environment to the runtimes its project pins. prepare_server_environment looks
 * for Python or Go when the server's name calls for it and for Node in any case, gathers their bin
 * folders in order of priority, and writes them to PATH in one step at the end. Values the
 * server's entry already sets are left standing. Runtimes held back are reported through the
 * returned notes, while jdk_from_tool_versions answers the Java pin separately.
 */
#include "editor/lsp/runtimes/interpreters.h"

#include <algorithm>
#include <array>

#include "editor/lsp/runtimes/files.h"
#include "editor/lsp/runtimes/tool_versions.h"
#include "platform/process_lookup.h"

namespace tarnwick::editor::lsp::runtimes {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 2> kVirtualEnvironments = {".venv", "venv"};

struct PythonFound {
    std::optional<fs::path> venv;
    fs::path interpreter;
};

// ".venv" is tried before "venv". Both the config file and the interpreter must be there, so a
// half-made environment is passed over.
std::optional<fs::path> project_venv(const fs::path& root) {
    for (auto name : kVirtualEnvironments) {
        const fs::path folder = root / name;
        if (regular_file_at(folder / "pyvenv.cfg") && regular_file_at(folder / "bin" / "python"))
            return folder;
    }
    return std::nullopt;
}

// The lookups for different tools can report the same refusal, which the user should read once.
void add_refusal(std::vector<std::string>& notes, const std::optional<std::string>& refused) {
    if (refused && std::ranges::find(notes, *refused) == notes.end()) notes.push_back(*refused);
}

// Hands over the interpreter through the initialization options, unless these or the settings
// already hold a python.pythonPath; even a null there counts as set and is kept.
void set_python_path(LanguageServerConfig& spec, const fs::path& interpreter) {
    const json::json_pointer pointer("/python/pythonPath");
    auto holds = [&](const std::optional<json>& value) {
        return value && value->is_object() && value->contains(pointer);
    };
    if (holds(spec.initialization_options) || holds(spec.settings)) return;
    // Options that are missing or not a JSON object are replaced by a fresh object, as the path
    // needs an object to go into.
    json options = spec.initialization_options && spec.initialization_options->is_object()
                       ? *spec.initialization_options
                       : json::object();
    merge_json(options, json{{"python", {{"pythonPath", path_text(interpreter)}}}});
    spec.initialization_options = std::move(options);
}

}  // namespace

bool is_python_server(std::string_view name) {
    static constexpr std::string_view kNames[] = {"ty",      "ruff",         "pyright",
                                                  "pyrefly", "basedpyright", "pylsp"};
    return std::ranges::find(kNames, name) != std::end(kNames);
}

std::vector<std::string> prepare_server_environment(const LaunchEnvironment& env, LanguageServerConfig& spec,
                                                    const fs::path& root, bool trusted) {
    std::vector<std::string> notes;
    std::vector<std::string> additions;
    if (is_python_server(spec.name)) {
        std::optional<PythonFound> python;
        if (auto venv = project_venv(root)) {
            if (trusted) {
                python = PythonFound{*venv, *venv / "bin" / "python"};
            } else {
                notes.push_back("the virtual environment " + path_text(*venv) +
                                " is not used until the project is trusted: the Python on PATH stands");
            }
        }
        // Also reached when a virtual environment was found but the project is not trusted. The
        // pinned Python has its own trust check inside find_tool_home.
        if (!python) {
            auto home = find_tool_home(env, root, ToolKind::python, trusted);
            add_refusal(notes, home.refused);
            if (home.folder && regular_file_at(*home.folder / "bin" / "python"))
                python = PythonFound{std::nullopt, *home.folder / "bin" / "python"};
        }
        if (python) {
            if (spec.name == "pyright" || spec.name == "basedpyright")
                set_python_path(spec, python->interpreter);
            // With a virtual environment, VIRTUAL_ENV and its bin folder go together: an entry
            // that names its own environment gets neither, so the two cannot point at different
            // ones. A pinned Python has no such variable and adds its bin folder alone.
            if (python->venv) {
                if (!spec.env.contains("VIRTUAL_ENV")) {
                    spec.env["VIRTUAL_ENV"] = path_text(*python->venv);
                    additions.push_back(path_text(*python->venv / "bin"));
                }
            } else {
                additions.push_back(path_text(python->interpreter.parent_path()));
            }
        }
    }
    if (spec.name == "gopls") {
        auto home = find_tool_home(env, root, ToolKind::go, trusted);
        add_refusal(notes, home.refused);
        if (home.folder) {
            std::optional<fs::path> go_root;
            // The Go tree may be the tool's folder itself or a "go" folder inside it; the first
            // with bin/go wins. As above, a GOROOT set in the entry keeps both the variable and
            // PATH as they are.
            for (const auto& candidate : {*home.folder, *home.folder / "go"})
                if (!go_root && regular_file_at(candidate / "bin" / "go")) go_root = candidate;
            if (go_root && !spec.env.contains("GOROOT")) {
                spec.env["GOROOT"] = path_text(*go_root);
                additions.push_back(path_text(*go_root / "bin"));
            }
        }
    }
    auto node = find_tool_home(env, root, ToolKind::node, trusted);
    add_refusal(notes, node.refused);
    if (node.folder && regular_file_at(*node.folder / "bin" / "node"))
        additions.push_back(path_text(*node.folder / "bin"));
    // Earlier entries win in a path search, so the entry's own PATH goes last. A pinned Python in
    // /p, a Node in /n and a PATH of "/usr/bin" give /p/bin, /n/bin, /usr/bin. If the list cannot
    // be joined, PATH stays unchanged.
    if (!additions.empty()) {
        if (auto it = spec.env.find("PATH"); it != spec.env.end())
            for (auto& entry : platform::split_path_list(it->second)) additions.push_back(std::move(entry));
        if (auto joined = join_path_list(additions)) spec.env["PATH"] = *joined;
    }
    return notes;
}

std::optional<Jdk> jdk_from_tool_versions(const LaunchEnvironment& env, const fs::path& root, bool trusted) {
    auto home = find_tool_home(env, root, ToolKind::java, trusted);
    if (!home.folder) return std::nullopt;
    // Contents/Home is the layout of a macOS JDK bundle; elsewhere read_jdk finds no release file
    // there and the folder itself is read.
    if (auto jdk = read_jdk(*home.folder / "Contents/Home")) return jdk;
    return read_jdk(*home.folder);
}

}  // namespace tarnwick::editor::lsp::runtimes
