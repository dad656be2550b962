/*
 * Turns a thread's spelling settings into a speller. Each dictionary entry is resolved to a real
 * path, checked against the folders its layer may reach, loaded through the cache and handed on
 * with the user's words.
 */
#include "editor/spell/sources.h"

#include <mutex>
#include <set>

#include "core/error_log.h"
#include "core/utf8.h"

namespace tarnwick::editor::spell {
namespace {

// Compares whole path components, so "/work/application" is not inside "/work/app". `folder` is
// resolved here, but `path` must already be.
bool inside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec || base.empty()) return false;
    auto p = path.begin();
    for (auto f = base.begin(); f != base.end(); ++f, ++p) {
        if (f->empty()) continue;  // the trailing separator of a folder path
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Each refused entry is logged once, not at every check.
void log_refused(const std::string& entry, std::string_view where) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard lock(mutex);
    if (logged.insert(entry).second)
        app::log_error("[spell] custom dictionary " + entry + " is not used: it lies outside " +
                       std::string(where));
}

}  // namespace

std::optional<fs::path> resolve_dictionary_path(const DictionaryEntry& entry,
                                                const std::optional<fs::path>& home,
                                                const std::vector<fs::path>& roots) {
    const std::string_view text = app::trim_unicode_space(entry.entry);
    if (text.empty()) return std::nullopt;
    fs::path joined;
    // Only "~/" stands for home; an entry such as "~name/list" is taken as a relative path.
    if (text.starts_with("~/")) {
        if (!home) return std::nullopt;
        joined = *home / fs::path(text.substr(2));
    } else if (fs::path(text).is_absolute()) {
        joined = fs::path(text);
    } else {
        if (roots.empty()) return std::nullopt;
        joined = roots.front() / fs::path(text);
    }
    std::error_code ec;
    // Links and ".." are resolved before the folder tests, and the resolved path is what is
    // returned. With the root "/work/app", "../list.txt" becomes "/work/list.txt" and is refused.
    // The file need not exist; the load reports that.
    const fs::path resolved = fs::weakly_canonical(joined, ec);
    if (ec) return std::nullopt;
    // A relative entry starts from the first root, but may end up inside any of them.
    for (const auto& root : roots)
        if (inside(resolved, root)) return resolved;
    if (!entry.from_project && home && inside(resolved, *home)) return resolved;
    log_refused(std::string(text),
                entry.from_project ? "the project's roots" : "the project's roots and the home folder");
    return std::nullopt;
}

Speller build_speller(const SpellingSources& sources, const std::optional<fs::path>& home) {
    std::vector<std::shared_ptr<const WordSet>> custom;
    // Order is kept. An unchanged file gives the same shared set from the cache, which lets
    // shared_speller reuse its last speller.
    for (const auto& entry : sources.dictionaries)
        if (const auto path = resolve_dictionary_path(entry, home, sources.roots))
            custom.push_back(custom_dictionary(*path));
    return shared_speller(sources.words, custom);
}

}  // namespace tarnwick::editor::spell
