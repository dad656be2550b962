#include "editor/files/listing.h"

#include <algorithm>
#include <memory>

#include <unicode/unistr.h>

#include "core/ignore_match.h"
#include "core/path_text.h"
#include "core/regular_file.h"
#include "core/store.h"
#include "git/runner.h"

namespace tarnwick::editor::files {

nlohmann::ordered_json to_json(const FsEntry& entry) {
    nlohmann::ordered_json out;
    out["path"] = entry.path;
    out["name"] = entry.name;
    out["isDir"] = entry.is_dir;
    if (entry.state) out["state"] = *entry.state;
    if (entry.size) out["size"] = *entry.size;
    if (entry.modified_ms) out["modifiedMs"] = *entry.modified_ms;
    if (entry.ignored) out["ignored"] = true;
    if (entry.symlink) out["symlink"] = true;
    if (entry.special) out["special"] = *entry.special;
    return out;
}

StatusCache::StatusCache(Reader reader) : reader_(std::move(reader)) {}

Result<git::GitStatus> StatusCache::read_listing_status(const fs::path& root) {
    auto command = git::git_command(root);
    // No optional locks: the listing's status runs beside the user's own git commands and must not
    // take the index lock from them (nor rewrite the index to refresh it).
    command.args_from({"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "core.quotepath=off",
                       "status", "--porcelain=v1", "-b", "--untracked-files=all", "-z"});
    // git's bytes: the tree marks a name that is not UTF-8 too.
    auto output = git::run_git_output_bytes(command, "reading the status");
    if (!output) return std::unexpected(output.error());
    return git::parse_git_status(*output, root.string(), "");
}

Result<git::GitStatus> StatusCache::status(const fs::path& root) {
    bool kept = false;
    {
        std::lock_guard held(lock_);
        if (auto it = fresh_.find(root); it != fresh_.end()) return it->second;
        kept = watched_.contains(root);
    }
    auto read = reader_(root);
    if (read && kept) {
        std::lock_guard held(lock_);
        // A change seen while git ran leaves the root unwatched-fresh: the next listing reads again.
        if (watched_.contains(root)) fresh_.insert_or_assign(root, *read);
    }
    return read;
}

void StatusCache::watch(const std::vector<fs::path>& roots) {
    std::lock_guard held(lock_);
    watched_ = std::set<fs::path>(roots.begin(), roots.end());
    std::erase_if(fresh_, [&](const auto& entry) { return !watched_.contains(entry.first); });
}

void StatusCache::invalidate(const fs::path& root) {
    std::lock_guard held(lock_);
    fresh_.erase(root);
}

namespace {

// A repository's ignore file, read below its root and bounded so a huge one cannot stall a listing.
void add_ignore_file(app::IgnoreMatcher& rules, const fs::path& root, const fs::path& file) {
    auto text = app::read_rooted_file(root, file, app::IgnoreMatcher::kIgnoreFileBytes);
    if (text && *text) rules.add_text(**text);
}

struct FolderRules {
    std::string folder;  // below the root, "" for the root
    app::IgnoreMatcher rules;
};

// The listed folder's rules and those of every folder above it up to the root, innermost first.
std::vector<FolderRules> rules_up_to_root(const fs::path& root, std::string_view prefix) {
    std::vector<FolderRules> out;
    std::string folder(prefix);
    for (;;) {
        FolderRules here{folder, {}};
        // As git reads them: the root's .gitignore wins over the repository's exclude file.
        if (folder.empty()) add_ignore_file(here.rules, root, root / ".git" / "info" / "exclude");
        add_ignore_file(here.rules, root, (folder.empty() ? root : root / folder) / ".gitignore");
        if (here.rules.size() > 0) out.push_back(std::move(here));
        if (folder.empty()) break;
        auto up = folder.rfind('/');
        folder = up == std::string::npos ? std::string() : folder.substr(0, up);
    }
    return out;
}

// The first folder's rules with an opinion on the path or one of its parents below that folder.
bool ignored_by(const std::vector<FolderRules>& all, const std::string& relative, bool is_dir) {
    using Verdict = app::IgnoreMatcher::Verdict;
    for (const auto& here : all) {
        std::string inside = here.folder.empty() ? relative : relative.substr(here.folder.size() + 1);
        bool dir = is_dir;
        for (;;) {
            auto verdict = here.rules.match(inside, dir);
            if (verdict != Verdict::none) return verdict == Verdict::ignored;
            auto up = inside.rfind('/');
            if (up == std::string::npos) break;
            inside.resize(up);
            dir = true;
        }
    }
    return false;
}

std::string lower_case(const std::string& name) {
    std::string out;
    icu::UnicodeString::fromUTF8(name).toLower().toUTF8String(out);
    return out;
}

}  // namespace

std::vector<FsEntry> read_folder_entries(const fs::path& root, const fs::path& folder,
                                         std::string_view prefix, std::vector<threads::FileEntry> listed) {
    std::vector<FsEntry> entries;
    entries.reserve(listed.size());
    for (auto& item : listed) {
        if (item.name == ".git") continue;
        FsEntry entry;
        entry.path = std::move(item.path);
        entry.name = std::move(item.name);
        entry.symlink = item.symlink;
        entry.is_dir = item.is_dir && !item.symlink;
        std::error_code ec;
        auto followed = fs::status(folder / app::path_from_text(entry.name), ec);
        if (!ec) {
            if (fs::is_regular_file(followed)) entry.size = item.size;
            if (auto kind = app::special_kind_of(followed.type()); !kind.empty())
                entry.special = std::string(kind);
            if (item.modified_ms && *item.modified_ms >= 0)
                entry.modified_ms = static_cast<std::uint64_t>(*item.modified_ms);
        }
        entries.push_back(std::move(entry));
    }
    const auto rules = rules_up_to_root(root, prefix);
    if (!rules.empty())
        for (auto& entry : entries) entry.ignored = ignored_by(rules, entry.path, entry.is_dir);
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(lower_case(entries[i].name), i);
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
        return keys[a].first < keys[b].first;
    });
    std::vector<FsEntry> sorted;
    sorted.reserve(entries.size());
    for (auto i : order) sorted.push_back(std::move(entries[i]));
    return sorted;
}

void mark_excluded_entries(std::vector<FsEntry>& entries, const ExcludeMatcher& matcher) {
    for (auto& entry : entries)
        if (is_path_or_ancestor_excluded(matcher, entry.path)) entry.ignored = true;
}

void apply_status_to_entries(std::vector<FsEntry>& entries, const git::GitStatus& status) {
    for (auto& entry : entries) {
        if (entry.is_dir) continue;
        for (const auto* list : {&status.unstaged, &status.staged}) {
            auto hit = std::ranges::find(*list, app::path_from_text(entry.path), &git::ChangeEntry::path);
            if (hit == list->end()) continue;
            entry.state = std::string(git::change_kind_name(hit->state));
            break;
        }
    }
}

Result<std::vector<FsEntry>> list_directory_entries(const ListingPorts& ports,
                                                    const std::optional<std::string>& thread_id,
                                                    std::string_view root, std::string_view path) {
    // The page's texts stand for the names' bytes (core/path_text).
    const std::string root_bytes = app::path_from_text(root), path_bytes = app::path_from_text(path);
    // The thread's rules keep the folder inside its root and the answer bounded.
    const auto own = ports.project_folders && !thread_id ? ports.project_folders() : std::vector<fs::path>{};
    auto listed = threads::list_thread_folder(ports.threads, thread_id, root_bytes, path_bytes, own);
    if (!listed) return std::unexpected(listed.error());
    std::string prefix(path_bytes);
    while (prefix.starts_with('/')) prefix.erase(0, 1);
    while (prefix.ends_with('/')) prefix.pop_back();
    std::string plain;
    for (const auto& part : fs::path(prefix))
        if (auto name = part.string(); !name.empty() && name != ".")
            plain += (plain.empty() ? "" : "/") + name;
    const fs::path root_folder(root_bytes);
    auto entries = read_folder_entries(root_folder, plain.empty() ? root_folder : root_folder / plain, plain,
                                       std::move(*listed));
    auto patterns = ports.exclude_patterns ? ports.exclude_patterns(root_folder) : default_exclude_patterns();
    // Patterns that do not compile mark nothing; the watch reports them.
    if (auto matcher = compile_exclude_patterns(patterns)) mark_excluded_entries(entries, *matcher);
    if (std::ranges::any_of(entries, [](const FsEntry& entry) { return !entry.is_dir; }))
        if (auto status = ports.status.status(root_folder)) apply_status_to_entries(entries, *status);
    return entries;
}

}  // namespace tarnwick::editor::files
