/*
 * Turns command arguments into queries on the index or the disk, and their results into ordered
 * JSON. A handler decodes its arguments and looks up the index hub on the calling thread, so a
 * failed lookup is rejected before a task is spawned. The call and the hub then move into the
 * task, which answers or rejects the call once. The two searches read tables handed out by the
 * context's SearchCache, while completion and reference resolution first test their path against
 * the thread's roots. Failures of those two keep the original message and name the text they were
 * about.
 */
#include "editor/search/commands.h"

#include <utility>

#include "code_languages/paths.h"
#include "core/path_text.h"
#include "core/record_reader.h"
#include "core/try.h"
#include "editor/index/store.h"
#include "editor/search/paths.h"

namespace tarnwick::editor::search {

namespace {

// The index's failures as the application's editor kinds, the message kept.
AppError editor_error_to_app_error(const EditorIoError& failure, std::string_view path) {
    EditorError error{.message = failure.message};
    switch (failure.kind) {
        case IoErrorClass::not_found:
            error.kind = EditorErrorKind::editor_not_found;
            break;
        case IoErrorClass::path_outside_root:
            error.kind = EditorErrorKind::editor_outside_roots;
            break;
        case IoErrorClass::root_foreign:
            error.kind = EditorErrorKind::editor_root_foreign;
            break;
        // Kinds without a case of their own become editor_io, so a kind added to IoErrorClass
        // still gives a valid error, only a less exact one.
        default:
            error.kind = EditorErrorKind::editor_io;
    }
    // This is the text the caller was working on, such as the typed partial or the reference
    // value, and need not be a path that exists.
    error.path = std::string(path);
    return errors::editor_failure(std::move(error));
}

// `what` must end with an opening quote, because the closing one is added here: "/a", " is not a
// root of thread '" and "t1" give "/a is not a root of thread 't1'". The path is also stored as
// the error's root, even when the caller passes a file.
AppError foreign_root(std::string_view path, std::string_view what, std::string_view thread_id) {
    EditorError error{.kind = EditorErrorKind::editor_root_foreign,
                      .message = std::string(path) + std::string(what) + std::string(thread_id) + "'"};
    error.root = std::string(path);
    error.thread_id = std::string(thread_id);
    return errors::editor_failure(std::move(error));
}

// Line and column are passed on as the index holds them, with no change of base.
nlohmann::ordered_json position_json(const syntax::Pos& at) {
    nlohmann::ordered_json out;
    out["line"] = at.line;
    out["col"] = at.col;
    return out;
}

}  // namespace

// Keeps the order of the hits. Both path fields come from the same key, so `root` must be the root
// whose index gave the hits.
nlohmann::ordered_json file_hits_json(const fs::path& root, const std::vector<FileMatch>& hits) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& hit : hits) {
        nlohmann::ordered_json one;
        one["path"] = index::key_absolute_text(root, hit.file->key);
        one["relPath"] = app::path_to_text(hit.file->key);
        one["score"] = hit.score;
        one["indices"] = hit.indices;
        out.push_back(std::move(one));
    }
    return out;
}

// `table` must be the one the hits were found in: a hit holds its file as an index into
// `table.files`, and another table could give a wrong path or be too short for it.
nlohmann::ordered_json symbol_hits_json(const fs::path& root, const SymbolTable& table,
                                        const std::vector<SymbolMatch>& hits) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& hit : hits) {
        const auto& symbol = hit.symbol->symbol;
        const auto& key = table.files[hit.symbol->file];
        nlohmann::ordered_json one;
        one["name"] = symbol.name;
        // The enum value is the index, so kSymbolKindNames has to keep the order of the kind enum.
        one["kind"] = syntax::kSymbolKindNames[static_cast<std::size_t>(symbol.kind)];
        // A symbol without a container gets an explicit null, so the field is present in each hit.
        one["container"] = symbol.container ? nlohmann::ordered_json(*symbol.container) : nullptr;
        one["path"] = index::key_absolute_text(root, key);
        one["relPath"] = app::path_to_text(key);
        one["range"]["start"] = position_json(symbol.range.start);
        one["range"]["end"] = position_json(symbol.range.end);
        one["score"] = hit.score;
        one["indices"] = hit.indices;
        out.push_back(std::move(one));
    }
    return out;
}

void find_files(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto query = TRY_ARG(call, required<std::string>("query"));
    auto limit = TRY_ARG(call, optional<std::uint32_t>("limit"));
    auto hub = index::thread_root_hub(ctx.state, thread_id, root);
    if (!hub) return call.reject_error(hub.error());
    // The task owns what it uses except the cache, which is taken by reference and must outlive
    // it. `ctx` is not captured, which is why before_match is copied.
    ctx.runtime.spawn_blocking([call = std::move(call), hub = std::move(*hub), query = std::move(query),
                                limit, &cache = ctx.cache, before_match = ctx.before_match]() mutable {
        // The local stays in scope until the JSON is built, so the table lives as long as the hits
        // found in it.
        const auto files = cache.files_of(hub);
        if (before_match) before_match();
        call.answer(
            file_hits_json(hub->root(), find_files_in_index(*files.table, files.recent, query, limit)));
    });
}

void find_symbols(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto query = TRY_ARG(call, required<std::string>("query"));
    auto filter = TRY_ARG(call, optional<SymbolFilter>("filter"));
    auto limit = TRY_ARG(call, optional<std::uint32_t>("limit"));
    auto hub = index::thread_root_hub(ctx.state, thread_id, root);
    if (!hub) return call.reject_error(hub.error());
    // An absent filter compares unequal to `types`, so leaving it out searches as "all" does.
    const bool types_only = filter == SymbolFilter::types;
    ctx.runtime.spawn_blocking([call = std::move(call), hub = std::move(*hub), query = std::move(query),
                                limit, types_only, &cache = ctx.cache]() mutable {
        // One copy serves both the search and the JSON, which keeps the file indices in the hits
        // valid.
        const auto symbols = cache.symbols_of(hub);
        call.answer(symbol_hits_json(
            hub->root(), *symbols.table,
            find_symbols_in_index(*symbols.table, symbols.recent, query, types_only, limit)));
    });
}

void path_completions(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto base_dir = app::path_from_text(TRY_ARG(call, required<std::string>("baseDir")));
    auto partial = TRY_ARG(call, required<std::string>("partial"));
    // Unlike the searches, this lookup names neither thread nor root, so whether the root belongs
    // to the thread is tested inside the task.
    auto hub = index::index_hub(ctx.state);
    if (!hub) return call.reject_error(hub.error());
    ctx.runtime.spawn_blocking([call = std::move(call), hub = std::move(*hub),
                                thread_id = std::move(thread_id), root = fs::path(root),
                                base_dir = std::move(base_dir), partial = std::move(partial)]() mutable {
        if (!languages::is_within_roots(hub->roots_provider().roots_of_thread(thread_id), root))
            return call.reject_error(foreign_root(root.string(), " is not a root of thread '", thread_id));
        const auto& provider = hub->exclude_provider();
        // The provider may be unset, in which case the listing gets no matcher. It is asked with
        // the path of a RootKey, not with the root as the caller spelled it.
        const auto exclude = provider ? provider(index::RootKey(root).path()) : std::nullopt;
        auto listed = list_path_completions(root, base_dir, partial, exclude);
        if (!listed) return call.reject_error(editor_error_to_app_error(listed.error(), partial));
        auto out = nlohmann::ordered_json::array();
        for (const auto& entry : *listed) out.push_back(to_json(entry));
        call.answer(out);
    });
}

void fs_resolve_reference(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto from = app::path_from_text(TRY_ARG(call, required<std::string>("from")));
    auto value = TRY_ARG(call, required<std::string>("value"));
    auto hub = index::index_hub(ctx.state);
    if (!hub) return call.reject_error(hub.error());
    ctx.runtime.spawn_blocking([call = std::move(call), hub = std::move(*hub),
                                thread_id = std::move(thread_id), from = std::move(from),
                                value = std::move(value)]() mutable {
        const auto roots = hub->roots_provider().roots_of_thread(thread_id);
        const auto file = languages::lexical_normalize(fs::path(from));
        // Each step runs only if the one before gave a value, so the single test of `key` below
        // covers a failure of any of them and guarantees that `*root` and `*file` can be read.
        // With roots /a and /a/b, the file /a/b/c.txt belongs to /a/b.
        const auto root = file ? languages::deepest_root_containing(roots, *file) : std::nullopt;
        const auto key = root ? languages::root_relative_key(*root, *file) : std::nullopt;
        if (!key)
            return call.reject_error(foreign_root(from, " is not inside a root of thread '", thread_id));
        // The whole list of roots goes along with the file's own root and key, so the resolver can
        // look beyond the root the reference stands in.
        auto resolved = resolve_reference(roots, *root, *key, value);
        if (!resolved) return call.reject_error(editor_error_to_app_error(resolved.error(), value));
        call.answer(to_json(*resolved));
    });
}

}  // namespace tarnwick::editor::search

namespace tarnwick::app {

// Variants are matched exactly: "Types" is refused like any unknown word, and a number or a null
// is refused as a wrong type.
Result<editor::search::SymbolFilter> ArgDecoder<editor::search::SymbolFilter>::decode(
    const nlohmann::json& value, std::string_view) {
    if (!value.is_string())
        return std::unexpected(errors::argument_invalid(invalid_type(value, "enum SymbolFilter")));
    const auto text = value.get<std::string>();
    if (text == "all") return editor::search::SymbolFilter::all;
    if (text == "types") return editor::search::SymbolFilter::types;
    return std::unexpected(
        errors::argument_invalid("unknown variant `" + text + "`, expected `all` or `types`"));
}

}  // namespace tarnwick::app
