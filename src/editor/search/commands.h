// The search commands: Go to File and Go to Symbol over a root's index, path completion in one
// folder of a root, and a textual reference resolved to a file of the thread's roots. Each runs on
// the blocking pool: the searches on copies of the index, the others on the disk.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/runtime.h"
#include "editor/index/commands.h"
#include "editor/search/search.h"
#include "editor/search/snapshot.h"

namespace tarnwick::editor::search {

// "all" or "types"; only "types" narrows the search.
namespace fs = std::filesystem;

enum class SymbolFilter : std::uint8_t { all, types };

struct Context {
    index::EditorIndexState& state;
    app::Runtime& runtime;
    SearchCache& cache = search_cache();
    // Tests only: runs on the search's thread once Go to File holds its copy of the index, just
    // before it matches the query.
    std::function<void()> before_match;
};

// [{path, relPath, score, indices}]
nlohmann::ordered_json file_hits_json(const fs::path& root, const std::vector<FileMatch>& hits);
// [{name, kind, container, path, relPath, range, score, indices}]
nlohmann::ordered_json symbol_hits_json(const fs::path& root, const SymbolTable& table,
                                        const std::vector<SymbolMatch>& hits);

void find_files(app::CommandCall call, Context& ctx);
void find_symbols(app::CommandCall call, Context& ctx);
void path_completions(app::CommandCall call, Context& ctx);
void fs_resolve_reference(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"find_files", app::CommandMode::asynchronous, &find_files},
    {"find_symbols", app::CommandMode::asynchronous, &find_symbols},
    {"path_completions", app::CommandMode::asynchronous, &path_completions},
    {"fs_resolve_reference", app::CommandMode::asynchronous, &fs_resolve_reference},
});

}  // namespace tarnwick::editor::search

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::search::SymbolFilter> {
    static Result<editor::search::SymbolFilter> decode(const nlohmann::json& value, std::string_view);
};

}  // namespace tarnwick::app
