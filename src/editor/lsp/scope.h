// Which root folder, which server and which files belong together: a file belongs to the deepest
// root of its thread, clangd serves the open C-family documents it was started for, and rename
// notifications go only to servers whose registered filters match. Also the two small helpers other
// areas take from here: one inspection linter per server name, and the custom dictionaries of the
// spelling setting. Nothing here keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::lsp {

namespace fs = std::filesystem;

struct LanguageServer;

// A path's components without the empty one a trailing separator leaves ("/a/b/": "/", "a", "b").
std::vector<fs::path> path_components(const fs::path& path);

// A thread's root folders in its own order.
using ThreadRootsProvider = std::function<std::vector<fs::path>(const std::string& thread_id)>;

// The root of the thread that holds `path` with the most components (the later of equals), as the
// provider gave it; none when no root holds it. A root holds the path when the path starts with it
// component by component, or the normalised path with the normalised root (so links count).
std::optional<fs::path> thread_root_for_path(const ThreadRootsProvider& roots, const std::string& thread_id,
                                             const fs::path& path);

// An open document as the manager keeps it.
struct LspDocument {
    std::string thread_id;
    fs::path root;  // the root it was opened with
    fs::path path;
    std::string language_id;
    // The servers told of it, in the order they were, each once.
    std::vector<std::shared_ptr<LanguageServer>> servers;
    std::uint32_t version = 0;  // the last one sent
};

bool is_c_family_language(std::string_view language_id);

// The open C-family documents that `server` itself serves (not merely one of its name), in the
// table's order, each with the thread root that holds it or, when none does, the root it was opened
// with.
std::vector<std::pair<fs::path, fs::path>> c_family_documents(std::span<const LspDocument> documents,
                                                              const LanguageServer& server,
                                                              const ThreadRootsProvider& roots);

// Whether a server's file-operation filters take this path: no filters take everything; otherwise
// the first filter of scheme "file" whose pattern's glob matches the whole path ("\" read as "/";
// case ignored only with the pattern's `ignoreCase` true) and whose `matches` ("file", "folder")
// allows the kind. A glob that does not compile takes nothing.
bool file_operation_filters_match(std::span<const nlohmann::json> filters, const fs::path& path,
                                  bool is_folder);

// The inspections' linter of one language server: its name, "lsp:" and the name as its label, and
// the editor context the inspections share.
template <class Context>
struct ServerLinter {
    std::string name;
    std::string label;
    std::shared_ptr<Context> context;
};

template <class Context>
ServerLinter<Context> make_server_linter(std::string name, std::shared_ptr<Context> context) {
    std::string label = "lsp:" + name;
    return ServerLinter<Context>{std::move(name), std::move(label), std::move(context)};
}

// One linter per server name in the order given; a name given twice (two languages naming one
// server) gives one linter, at its first place.
template <class Context>
std::vector<ServerLinter<Context>> server_linters(const std::vector<std::string>& names,
                                                  const std::shared_ptr<Context>& context) {
    std::vector<ServerLinter<Context>> linters;
    for (const auto& name : names) {
        bool seen = false;
        for (const auto& linter : linters) seen = seen || linter.name == name;
        if (!seen) linters.push_back(make_server_linter(name, context));
    }
    return linters;
}

// The files of the spelling setting `customDictionaries`, in its order: each entry trimmed; "~/"
// entries under the home folder, others joined to the thread's first root (an absolute one stays as
// it is). Entries that are blank, or lack the folder they need, are left out; nothing is read here.
std::vector<fs::path> resolve_custom_dictionaries(const std::vector<std::string>& entries,
                                                  const std::optional<fs::path>& home,
                                                  const std::optional<fs::path>& first_root);

}  // namespace tarnwick::editor::lsp
