/*
 * Answers which root a path belongs to, which C-family documents a server serves, whether a file
 * operation concerns a server, and where custom dictionaries lie. The functions keep no state and
 * work on what the caller passes in; c_family_documents relies on thread_root_for_path for its
 * roots. Roots are matched by path component, while file operation filters are matched as globs on
 * text.
 */
#include "editor/lsp/scope.h"

#include <algorithm>

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "editor/lsp/glob.h"

namespace tarnwick::editor::lsp {

// A trailing slash yields an empty last component; dropping it makes "/work/app/" and "/work/app"
// equal in content and in depth.
std::vector<fs::path> path_components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

namespace {

// Whole components must agree, so "/work/app" does not contain "/work/app2/x", but it does contain
// itself. An empty root would be a prefix of everything and is turned down.
bool starts_with_components(const fs::path& path, const fs::path& root) {
    const auto path_parts = path_components(path);
    const auto root_parts = path_components(root);
    if (root_parts.empty() || root_parts.size() > path_parts.size()) return false;
    return std::equal(root_parts.begin(), root_parts.end(), path_parts.begin());
}

}  // namespace

std::optional<fs::path> thread_root_for_path(const ThreadRootsProvider& roots, const std::string& thread_id,
                                             const fs::path& path) {
    if (!roots) return std::nullopt;
    const auto candidates = roots(thread_id);
    const fs::path normalised = app::normalize_path(path);
    std::optional<fs::path> best;
    std::size_t best_depth = 0;
    for (const auto& root : candidates) {
        // Either spelling may match: the paths as given, or both normalised.
        if (!starts_with_components(path, root) &&
            !starts_with_components(normalised, app::normalize_path(root)))
            continue;
        const std::size_t depth = path_components(root).size();
        // The deepest root wins: for /work/app/main.cpp, "/work/app" (3 components, counting "/")
        // beats "/work" (2). Of equally deep roots the later one stays. The result keeps the
        // provider's own spelling.
        if (!best || depth >= best_depth) {
            best = root;
            best_depth = depth;
        }
    }
    return best;
}

bool is_c_family_language(std::string_view language_id) {
    return language_id == "c" || language_id == "cpp" || language_id == "objective-c" ||
           language_id == "objective-cpp";
}

std::vector<std::pair<fs::path, fs::path>> c_family_documents(std::span<const LspDocument> documents,
                                                              const LanguageServer& server,
                                                              const ThreadRootsProvider& roots) {
    std::vector<std::pair<fs::path, fs::path>> out;
    for (const auto& document : documents) {
        if (!is_c_family_language(document.language_id)) continue;
        // Compares the server objects themselves, so another instance does not count even if it
        // runs the same program.
        const bool served =
            std::ranges::any_of(document.servers, [&](const auto& s) { return s.get() == &server; });
        if (!served) continue;
        auto root = thread_root_for_path(roots, document.thread_id, document.path);
        // The thread's current roots come first; the document's own root is used only when none of
        // them contains the path.
        out.emplace_back(document.path, root ? std::move(*root) : document.root);
    }
    return out;
}

namespace {

// The filter is JSON whose shape is not assumed: one without a usable glob matches nothing, while
// a missing `scheme` or `matches` sets no limit.
bool filter_matches(const nlohmann::json& filter, const std::string& text, bool is_folder) {
    if (!filter.is_object()) return false;
    if (auto scheme = filter.find("scheme");
        scheme != filter.end() && scheme->is_string() && *scheme != "file")
        return false;
    auto pattern = filter.find("pattern");
    if (pattern == filter.end() || !pattern->is_object()) return false;
    auto glob = pattern->find("glob");
    if (glob == pattern->end() || !glob->is_string()) return false;
    if (auto kind = pattern->find("matches"); kind != pattern->end()) {
        if (*kind == "folder" && !is_folder) return false;
        if (*kind == "file" && is_folder) return false;
    }
    bool ignore_case = false;
    if (auto options = pattern->find("options"); options != pattern->end() && options->is_object()) {
        auto flag = options->find("ignoreCase");
        ignore_case = flag != options->end() && *flag == true;
    }
    auto compiled = Glob::compile(glob->get_ref<const std::string&>(), ignore_case);
    return compiled && compiled->matches(text);
}

}  // namespace

bool file_operation_filters_match(std::span<const nlohmann::json> filters, const fs::path& path,
                                  bool is_folder) {
    // No filters means no restriction, so every path matches.
    if (filters.empty()) return true;
    std::string text = app::to_valid_utf8(path.native());
    // Globs are written with forward slashes, so the path text is brought to the same form.
    std::ranges::replace(text, '\\', '/');
    return std::ranges::any_of(filters,
                               [&](const auto& filter) { return filter_matches(filter, text, is_folder); });
}

std::vector<fs::path> resolve_custom_dictionaries(const std::vector<std::string>& entries,
                                                  const std::optional<fs::path>& home,
                                                  const std::optional<fs::path>& first_root) {
    std::vector<fs::path> out;
    for (const auto& entry : entries) {
        const std::string_view text = app::trim_unicode_space(entry);
        if (text.empty()) continue;
        // A home entry without a known home is dropped rather than looked up under the root.
        if (text.starts_with("~/")) {
            if (home) out.push_back(*home / text.substr(2));
            continue;
        }
        // Joining replaces the left side when the right one is absolute, so "/usr/share/words"
        // stays as it is while "words.txt" lands under the first root.
        if (first_root) out.push_back(*first_root / text);
    }
    return out;
}

}  // namespace tarnwick::editor::lsp
