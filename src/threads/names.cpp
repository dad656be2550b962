/*
 * Derives from a thread's free text the names used for its branch and its worktree folders, and
 * tells whether those are taken. Text is folded to ASCII, split into units and joined into a slug;
 * the slug then gives one folder for each repository under a base. suggest_copy_name drives the
 * whole chain for numbered candidates until branch_in_use finds no thread and no folder in the
 * way. Nothing here writes to disk or holds a name, so a free answer can be outdated when it is
 * used.
 */
#include "threads/names.h"

#include <algorithm>
#include <array>

#include "core/folders.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/paths.h"
#include "git/text.h"
#include "git/worktree.h"

namespace tarnwick::threads {
namespace {

// The folded form of one Latin-1 character, or nothing when it stays as it is.
std::string_view folded(char32_t c) {
    if ((c >= 0xC0 && c <= 0xC5) || (c >= 0xE0 && c <= 0xE5)) return "a";
    if (c == 0xC6 || c == 0xE6) return "ae";
    if (c == 0xC7 || c == 0xE7) return "c";
    if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB)) return "e";
    if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF)) return "i";
    if (c == 0xD1 || c == 0xF1) return "n";
    // The ranges step around U+00D7 and U+00F7, the multiplication and division signs that sit
    // among the letters; they stay unfolded and slug_units makes separators of them.
    if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8 || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) return "o";
    if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC)) return "u";
    if (c == 0xDF) return "ss";
    return {};
}

bool is_kept(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folded text as a sequence of units: an ASCII letter or digit, or a separator (0).
std::vector<char> slug_units(std::string_view text) {
    std::vector<char> units;
    const std::string folded_text = fold_characters(text);
    for (std::size_t at = 0; at < folded_text.size();) {
        auto c = app::decode_utf8(std::string_view(folded_text).substr(at));
        at += c.length;
        // The code point is compared with 0x80 before the cast to char, because a larger one cut
        // down to a byte could pass for a letter: U+0161 would become 0x61, which is 'a'.
        units.push_back(c.code_point < 0x80 && is_kept(static_cast<char>(c.code_point))
                            ? lower(static_cast<char>(c.code_point))
                            : '\0');
    }
    return units;
}

bool is_reserved_device_name(std::string_view slug) {
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    if (std::find(plain.begin(), plain.end(), slug) != plain.end()) return true;
    // The slug arrives in lower case, so no folding is needed. com1 matches, while com0 and com10
    // do not.
    return slug.size() == 4 && (slug.starts_with("com") || slug.starts_with("lpt")) && slug[3] >= '1' &&
           slug[3] <= '9';
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // Counts code points, so a letter followed by a separate combining mark counts as two.
    for (std::size_t at = 0; at < text.size(); at += app::decode_utf8(text.substr(at)).length) ++count;
    return count;
}

}  // namespace

std::string fold_characters(std::string_view text) {
    std::string out;
    // A Latin-1 letter takes two bytes in UTF-8 and its replacement at most two, so folding valid
    // text never outgrows this reservation.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto c = app::decode_utf8(text.substr(at));
        if (auto replacement = folded(c.code_point); !replacement.empty())
            out += replacement;
        else
            out.append(text.substr(at, c.length));
        at += c.length;
    }
    return out;
}

std::string slugify(std::string_view text, std::size_t max) {
    std::string slug;
    // A separator is only remembered, then written before the next letter or digit. Runs therefore
    // become one dash and none stands at either end: "  Plan -- B!" gives "plan-b".
    bool pending_separator = false;
    for (char unit : slug_units(text)) {
        if (unit == '\0') {
            pending_separator = true;
            continue;
        }
        const std::size_t before = slug.size();
        if (pending_separator && !slug.empty()) slug += '-';
        pending_separator = false;
        slug += unit;
        // One unit past the limit is enough to tell whether the last word was cut. With max 5,
        // "hello world" stops at "hello-w"; the first six characters are "hello-", and cutting at
        // the dash gives "hello". "helloworld" stops at "hellow", has no dash and gives the empty
        // text.
        if (before >= max) break;
    }
    if (slug.size() <= max) return slug;
    const std::string head = slug.substr(0, max + 1);
    auto dash = head.rfind('-');
    if (dash == std::string::npos || dash == 0) return {};
    return head.substr(0, dash);
}

Result<std::string> branch_slug(std::string_view name) {
    std::string slug;
    bool pending_separator = false;
    for (char unit : slug_units(name)) {
        if (unit == '\0') {
            pending_separator = true;
            continue;
        }
        if (pending_separator && !slug.empty()) slug += '-';
        pending_separator = false;
        slug += unit;
    }
    // The slug is pure ASCII by now, so 100 bytes are 100 characters and the cut cannot split one.
    if (slug.size() > branch_slug_limit) slug.resize(branch_slug_limit);
    if (slug.empty())
        return std::unexpected(errors::invalid_thread_name(
            std::string(name), "it has no letters or digits to build a branch name from"));
    if (is_reserved_device_name(slug))
        return std::unexpected(errors::invalid_thread_name(
            std::string(name),
            "'" + slug + "' is a name Windows reserves and cannot be used as a directory"));
    return slug;
}

Result<std::string> clean_thread_name(std::string_view name) {
    const std::string trimmed(app::trim_unicode_space(name));
    if (trimmed.empty())
        return std::unexpected(
            errors::invalid_thread_name("", "un hilo sin nombre no se puede distinguir de otro en la lista"));
    // The limit is on characters and not bytes: 200 times "é" is 400 bytes and still passes.
    if (character_count(trimmed) > thread_name_limit)
        return std::unexpected(errors::invalid_thread_name(
            trimmed,
            "el nombre de un hilo no puede pasar de " + std::to_string(thread_name_limit) + " caracteres"));
    return trimmed;
}

Result<fs::path> thread_worktree_path(const fs::path& repo, std::string_view slug,
                                      const std::optional<fs::path>& base) {
    // The slug is one folder inside the repository's slot: an empty one, "..", or one with a
    // separator would name the slot itself or a folder outside it.
    if (!app::is_single_component(slug))
        return std::unexpected(errors::git_error("'" + std::string(slug) +
                                                 "' cannot name a worktree folder of " + repo.string() +
                                                 ": it is not one plain folder name"));
    auto name = git::folder_name(repo);
    if (!name) return std::unexpected(errors::git_error(repo.string() + " has no directory name"));
    fs::path chosen;
    if (base) {
        chosen = *base;
    } else {
        auto parent = git::parent_folder(repo);
        if (!parent) return std::unexpected(errors::git_error(repo.string() + " has no parent directory"));
        chosen = *parent;
    }
    // With no base, the repository /src/app and the slug plan-b give /src/.worktrees/app/plan-b.
    return chosen / git::worktrees_folder_name / *name / std::string(slug);
}

std::optional<fs::path> thread_worktree_base(const ThreadRecord& thread) {
    if (thread.roots.empty()) return std::nullopt;
    std::optional<fs::path> path = fs::path(thread.roots.front().worktree);
    // Undoes the layout of thread_worktree_path: /src/.worktrees/app/plan-b goes up through app
    // and .worktrees to /src. The loop ends with nothing as soon as a folder has no parent.
    for (int level = 0; level < 3 && path; ++level) path = git::parent_folder(*path);
    return path;
}

Result<std::optional<std::string>> branch_in_use(const std::vector<ThreadRecord>& threads,
                                                 std::string_view branch, std::string_view slug,
                                                 const std::vector<fs::path>& repos,
                                                 const std::optional<fs::path>& base) {
    for (const auto& thread : threads) {
        if (thread_branch(thread) == branch)
            return "el hilo «" + thread.name + "» ya está sobre la rama '" + std::string(branch) + "'";
    }
    for (const auto& repo : repos) {
        auto path = TRY(thread_worktree_path(repo, slug, base));
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link whose target is gone still counts as
        // taken.
        auto status = fs::symlink_status(path, ec);
        if (!ec && status.type() != fs::file_type::not_found)
            return "la carpeta " + path.string() + " ya existe";
    }
    return std::optional<std::string>();
}

Result<std::optional<std::string>> branch_in_use(const ThreadSource& threads, std::string_view branch,
                                                 std::string_view slug, const std::vector<fs::path>& repos,
                                                 const std::optional<fs::path>& base) {
    auto all = TRY(threads.list_threads());
    return branch_in_use(all, branch, slug, repos, base);
}

Result<std::string> suggest_copy_name(const ThreadSource& threads, std::string_view thread_id) {
    auto thread = TRY(threads.get_thread(thread_id));
    std::vector<fs::path> repos;
    for (const auto& root : thread.roots) repos.emplace_back(root.repo);
    const auto base = thread_worktree_base(thread);
    // For a thread called "Plan" the first candidate is "Plan (copia)" with the slug plan-copia,
    // the next "Plan (copia 2)" with plan-copia-2. The slug serves as both branch and folder name,
    // and the thread list is read again for each candidate.
    for (int n = 1; n <= copy_name_candidates; ++n) {
        const std::string candidate =
            thread.name + (n == 1 ? std::string(" (copia)") : " (copia " + std::to_string(n) + ")");
        auto slug = TRY(branch_slug(candidate));
        auto taken = TRY(branch_in_use(threads, slug, slug, repos, base));
        if (!taken) return candidate;
    }
    return std::unexpected(errors::thread_name_taken(
        thread.name, "ya hay " + std::to_string(copy_name_candidates) + " copias suyas"));
}

}  // namespace tarnwick::threads
