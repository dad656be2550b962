/*
 * Reads one folder from disk and ranks its entries against typed text, and turns a reference with
 * an optional line and column into a file under one of several roots. Both paths run the same way:
 * the text is cut apart, joined to a root, checked by its spelling, then checked again with links
 * resolved on both sides. A folder or file that is not there gives an empty or not-found answer,
 * while a path that leaves the roots gives an error. No state is kept between calls, so each one
 * asks the disk afresh.
 */
#include "editor/search/paths.h"
#include "core/expected.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "code_languages/paths.h"
#include "core/path_text.h"
#include "core/utf8.h"
#include "editor/search/fuzzy.h"

namespace tarnwick::editor::search {

namespace {

EditorIoError outside_roots(std::string_view text) {
    return {std::string(text) + " is not inside a root of the Thread", IoErrorClass::path_outside_root};
}

bool starts_with_root(const fs::path& root, const fs::path& path) {
    return languages::starts_with_components(root.native(), path.native());
}

// Digits only: an empty text, "-1" and "12a" all give none.
std::optional<std::uint32_t> number_after(std::string_view text) {
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits may still not fit 32 bits: "4294967296" gives none, so the caller leaves it in
    // the path instead of wrapping it to a line.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "C:\x" or "C:/x": a drive with its root, which stored files may carry.
bool is_drive_absolute(std::string_view text) {
    return text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// The separator is part of the test, so ".gitignore" or "..x" is not dot-relative and is also
// tried at the root by resolve_reference.
bool is_dot_relative(std::string_view text) {
    return text == "." || text == ".." || text.starts_with("./") || text.starts_with("../") ||
           text.starts_with(".\\") || text.starts_with("..\\");
}

}  // namespace

nlohmann::ordered_json to_json(const PathCompletion& completion) {
    nlohmann::ordered_json out;
    out["name"] = completion.name;
    out["isDir"] = completion.is_dir;
    return out;
}

nlohmann::ordered_json to_json(const ResolvedReference& reference) {
    nlohmann::ordered_json out;
    out["found"] = reference.found;
    if (reference.found) {
        out["root"] = app::path_to_text(reference.root);
        out["path"] = app::path_to_text(reference.path);
    }
    // Independent of `found`: a reference that led to no file still reports the line and column it
    // carried.
    if (reference.position) {
        out["line"] = reference.position->line;
        out["col"] = reference.position->col;
    }
    return out;
}

Expected<std::vector<PathCompletion>, EditorIoError> list_path_completions(
    const fs::path& root, std::string_view base_dir, std::string_view partial,
    const std::optional<index::ExcludeMatcher>& exclude) {
    // "src/ed" gives the folder "src" and the rest "ed"; "src/" leaves an empty rest, which lists
    // the whole folder; without a slash the folder is base_dir itself.
    const auto slash = partial.rfind('/');
    const std::string_view typed = slash == std::string_view::npos ? partial : partial.substr(slash + 1);
    const std::string_view partial_folder =
        slash == std::string_view::npos ? std::string_view() : partial.substr(0, slash);
    std::string relative(base_dir);
    if (!partial_folder.empty()) {
        if (!relative.empty()) relative += '/';
        relative += partial_folder;
    }
    auto folder = languages::resolve_inside_root(root, relative);
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    // A link below the root can lead out of it, so the resolved folder is compared with the
    // resolved root before its entries are read. A folder that cannot be resolved, perhaps because
    // it is half typed, completes to nothing; a root that cannot be is an error.
    const auto real_folder = fs::canonical(*folder, ec);
    if (ec) return std::vector<PathCompletion>{};
    const auto real_root = fs::canonical(root, ec);
    if (ec) return std::unexpected(editor_io_error_from_io(ec));
    if (!starts_with_root(real_root, real_folder)) return std::unexpected(outside_roots(partial));

    struct Listed {
        PathCompletion entry;
        std::string lowered;
    };
    std::vector<Listed> entries;
    fs::directory_iterator it(*folder, ec);
    if (ec) return std::vector<PathCompletion>{};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        // The name ends up in a JSON string, which has to be UTF-8.
        if (!app::is_valid_utf8(name)) continue;
        const auto key = languages::root_relative_key(root, *folder / name).value_or("");
        if (key == ".git" || key.starts_with(".git/")) continue;
        std::error_code type_ec;
        // Links are not followed here, so a link to a folder has is_dir false and is sorted among
        // the files.
        const bool is_dir = it->symlink_status(type_ec).type() == fs::file_type::directory;
        if (type_ec) continue;
        if (exclude && *exclude) {
            const languages::ExclusionTest test = [&](std::string_view path) {
                // The test is also asked about the key's ancestors, and a path shorter than the
                // key must be one of them, hence a folder. For "a/b.txt", "a" is passed as a
                // folder and only the full key uses is_dir.
                return (*exclude)(path, path.size() < key.size() || is_dir);
            };
            if (languages::is_path_or_ancestor_excluded(&test, key)) continue;
        }
        // Must come before the push below, which moves `name` away.
        std::string lowered = lower_text(name);
        entries.push_back({{std::move(name), is_dir}, std::move(lowered)});
    }

    std::vector<PathCompletion> out;
    if (typed.empty()) {
        std::ranges::sort(entries, [](const Listed& a, const Listed& b) {
            // false sorts before true, so negating is_dir puts the folders first.
            return std::tuple(!a.entry.is_dir, std::string_view(a.lowered)) <
                   std::tuple(!b.entry.is_dir, std::string_view(b.lowered));
        });
        for (auto& e : entries) {
            if (out.size() >= kCompletionLimit) break;
            out.push_back(std::move(e.entry));
        }
        return out;
    }
    const std::string typed_lowered = lower_text(typed);
    const Pattern pattern(typed);
    FuzzyMatcher matcher(default_preset());
    struct Ranked {
        std::uint8_t kind;
        std::uint32_t value;
        // Points into `entries`, which must not grow or be reordered from here on. The names are
        // moved out through it only after the sort, which reads just `lowered`.
        Listed* listed;
    };
    std::vector<Ranked> ranked;
    for (auto& e : entries) {
        if (e.lowered.starts_with(typed_lowered)) {
            ranked.push_back({0, 0, &e});
        } else if (auto score = pattern.score(matcher, e.entry.name)) {
            // The complement turns a higher score into a smaller value for the ascending sort: 80
            // becomes 4294967215 and comes before 50, which becomes 4294967245. Prefix matches all
            // carry 0, so among themselves they go by name.
            ranked.push_back({1, ~*score, &e});
        }
    }
    std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
        return std::tuple(a.kind, a.value, std::string_view(a.listed->lowered)) <
               std::tuple(b.kind, b.value, std::string_view(b.listed->lowered));
    });
    for (auto& r : ranked) {
        if (out.size() >= kCompletionLimit) break;
        out.push_back(std::move(r.listed->entry));
    }
    return out;
}

PathWithPosition parse_position_suffix(std::string_view text) {
    const auto last = text.rfind(':');
    if (last == std::string_view::npos) return {std::string(text), std::nullopt};
    const auto n = number_after(text.substr(last + 1));
    if (!n) return {std::string(text), std::nullopt};
    // Text counts from 1 and Position from 0; a written 0 stays 0 instead of wrapping round.
    const auto minus_one = [](std::uint32_t v) { return v == 0 ? 0 : v - 1; };
    const std::string_view before = text.substr(0, last);
    // Two numbers are line and column, one is the line alone. In "C:\x:12" the part after the
    // earlier colon is no number, so the path keeps its drive and the line is 11.
    if (const auto second = before.rfind(':'); second != std::string_view::npos)
        if (const auto m = number_after(before.substr(second + 1)))
            return {std::string(before.substr(0, second)), Position{minus_one(*m), minus_one(*n)}};
    return {std::string(before), Position{minus_one(*n), 0}};
}

Expected<ResolvedReference, EditorIoError> resolve_reference(const std::vector<fs::path>& roots,
                                                             const fs::path& root, std::string_view key,
                                                             std::string_view value) {
    auto parsed = parse_position_suffix(app::trim_unicode_space(value));
    ResolvedReference out;
    out.position = parsed.position;
    const std::string& text = parsed.path;
    // Blank text, or a bare suffix such as ":12", names no file; the answer is not found, with the
    // position if there was one.
    if (text.empty()) return out;
    auto file = languages::resolve_inside_root(root, key);
    if (!file) return std::unexpected(file.error());
    // A folder (a terminal's, the root's too) refers from inside itself; a file from its folder.
    std::error_code folder_ec;
    // A key that is not on disk counts as a file here, since is_directory gives false on an error,
    // so its parent is used.
    const fs::path folder = key.empty() || fs::is_directory(*file, folder_ec) ? *file
                            : file->has_parent_path()                         ? file->parent_path()
                                                                              : root;

    std::vector<fs::path> candidates;
    if (is_dot_relative(text)) {
        candidates.push_back(folder / text);
    } else if (text.starts_with('/') || text.starts_with('\\')) {
        // The leading separators have to go, because joining a path with a rooted one drops the
        // left side. "/src/a.rs" is tried first as src/a.rs under the root, then as written.
        const auto start = text.find_first_not_of("/\\");
        candidates.push_back(root / (start == std::string::npos ? std::string() : text.substr(start)));
        candidates.push_back(fs::path(text));
    } else if (is_drive_absolute(text)) {
        candidates.push_back(fs::path(text));
    } else {
        candidates.push_back(folder / text);
        candidates.push_back(root / text);
    }

    for (const auto& candidate : candidates) {
        const auto normal = languages::lexical_normalize(candidate);
        if (!normal) return std::unexpected(outside_roots(text));
        auto first =
            std::ranges::find_if(roots, [&](const fs::path& r) { return starts_with_root(r, *normal); });
        if (first == roots.end()) return std::unexpected(outside_roots(text));
        // Roots may lie inside one another, so the first that contains the path is not necessarily
        // the one to report. Those before `first` have already failed the test and are left out.
        const auto reported =
            languages::deepest_root_containing(std::vector<fs::path>(first, roots.end()), *normal)
                .value_or(*first);
        std::error_code ec;
        // A missing path or a folder is no error; the next candidate gets its turn.
        if (!fs::is_regular_file(*normal, ec)) continue;
        const auto real = fs::canonical(*normal, ec);
        if (ec) return std::unexpected(outside_roots(text));
        // Any root will do, not only the reported one, so a link from one root into another is
        // accepted. A root that cannot be resolved contains nothing.
        const bool inside = std::ranges::any_of(roots, [&](const fs::path& r) {
            std::error_code root_ec;
            const auto real_root = fs::canonical(r, root_ec);
            return !root_ec && starts_with_root(real_root, real);
        });
        if (!inside) return std::unexpected(outside_roots(text));
        // Taken from the path before links are resolved, so a linked file is reported under the
        // link's own place.
        const auto found_key = languages::root_relative_key(reported, *normal);
        if (!found_key) continue;
        out.found = true;
        out.root = reported.string();
        out.path = *found_key;
        return out;
    }
    return out;
}

}  // namespace tarnwick::editor::search
