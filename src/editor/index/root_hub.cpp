#include "editor/index/root_hub.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <utility>

#include "core/error_log.h"
#include "core/ignore_match.h"
#include "core/utf8.h"
#include "editor/languages/paths.h"
#include "editor/syntax/context.h"
#include "editor/syntax/grammars.h"
#include "editor/syntax/outline.h"
#include "editor/syntax/runtime.h"

namespace tarnwick::editor::index {

namespace {

AppError hub_error(const std::error_code& ec, const fs::path& root) {
    EditorError error;
    error.kind = ec == std::errc::no_such_file_or_directory ? EditorErrorKind::editor_not_found
                                                            : EditorErrorKind::editor_io;
    error.message = ec.message();
    error.path = root.string();
    return errors::editor_failure(std::move(error));
}

std::int64_t mtime_ms_of(const struct stat& st) {
    const double ns = static_cast<double>(st.st_mtim.tv_sec) * 1e9 + static_cast<double>(st.st_mtim.tv_nsec);
    if (ns < 0) return 0;
    const double ms = std::floor(ns / 1e6);
    return ms >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(ms);
}

std::string parent_key(const std::string& key) {
    const auto slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool below(const std::string& key, const std::string& folder) {
    return folder.empty()
               ? !key.empty()
               : key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/';
}

// A repository's ignore file, bounded so that a huge one cannot stall a scan.
void add_ignore_file(app::IgnoreMatcher& rules, const fs::path& file, bool& any) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (std::size_t lines = 0; in && std::getline(in, line) && ++lines <= 100'000;)
        any |= rules.add_line(line);
}

// The exclude file of the repository the root is the work tree of (a linked worktree's lies in the
// common folder).
fs::path exclude_file_of(const fs::path& root) {
    std::error_code ec;
    const auto dot_git = root / ".git";
    if (fs::is_directory(dot_git, ec)) return dot_git / "info" / "exclude";
    std::ifstream in(dot_git);
    std::string line;
    if (!std::getline(in, line) || !line.starts_with("gitdir: ")) return {};
    fs::path git_dir = line.substr(8);
    if (git_dir.is_relative()) git_dir = root / git_dir;
    std::ifstream common(git_dir / "commondir");
    std::string relative;
    if (std::getline(common, relative)) {
        fs::path folder = relative;
        return (folder.is_relative() ? git_dir / folder : folder) / "info" / "exclude";
    }
    return git_dir / "info" / "exclude";
}

}  // namespace

nlohmann::ordered_json to_json(const RootIndexStatus& status) {
    nlohmann::ordered_json out;
    out["state"] = status.ready ? "ready" : "building";
    out["files"] = status.files;
    return out;
}

struct RootHub::Parsers {
    std::map<const TSLanguage*, std::optional<syntax::Parser>> by_language;

    TSParser* of(const TSLanguage* language) {
        auto it = by_language.find(language);
        if (it == by_language.end()) it = by_language.emplace(language, syntax::parser_for(language)).first;
        return it->second ? it->second->get() : nullptr;
    }
};

struct RootHub::Walk {
    std::set<std::string> seen;
    std::vector<std::pair<std::string, FileRecord>> pending;
    // Each folder's ignore rules, read once per walk; none where the folder has none.
    std::map<std::string, std::optional<app::IgnoreMatcher>> rules;

    const std::optional<app::IgnoreMatcher>& rules_of(const fs::path& root, const std::string& folder) {
        if (auto it = rules.find(folder); it != rules.end()) return it->second;
        app::IgnoreMatcher matcher;
        bool any = false;
        if (folder.empty())
            if (auto exclude = exclude_file_of(root); !exclude.empty())
                add_ignore_file(matcher, exclude, any);
        add_ignore_file(matcher, (folder.empty() ? root : root / folder) / ".gitignore", any);
        return rules.emplace(folder, any ? std::optional(std::move(matcher)) : std::nullopt).first->second;
    }
    // The nearest folder's rules with an opinion decide; the walk does not enter ignored folders, so
    // the folders above the entry are known to be kept.
    bool ignored(const fs::path& root, const std::string& key, bool is_dir) {
        std::string folder = parent_key(key);
        for (;;) {
            if (const auto& here = rules_of(root, folder)) {
                const auto verdict =
                    here->match(folder.empty() ? key : key.substr(folder.size() + 1), is_dir);
                if (verdict != app::IgnoreMatcher::Verdict::none)
                    return verdict == app::IgnoreMatcher::Verdict::ignored;
            }
            if (folder.empty()) return false;
            folder = parent_key(folder);
        }
    }
};

RootHub::RootHub(fs::path root, std::optional<ExcludeMatcher> exclude, RootHubOptions options,
                 std::unique_ptr<IndexStore> store, std::map<std::string, FileRecord> files,
                 std::vector<std::string> recent)
    : root_(std::move(root)),
      exclude_(std::move(exclude)),
      options_(options),
      store_(std::move(store)),
      files_(std::move(files)),
      recent_(std::move(recent)),
      last_refresh_(Clock::now()),
      parsers_(std::make_unique<Parsers>()) {
    if (recent_.size() > kRecentLimit) recent_.resize(kRecentLimit);
}

Result<std::shared_ptr<RootHub>> RootHub::open(const fs::path& data_folder, const fs::path& root,
                                               const std::optional<ExcludeMatcher>& exclude,
                                               RootHubOptions options) {
    const auto folder = index_store_dir(data_folder, root);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(hub_error(ec, root));
    std::unique_ptr<IndexStore> store;
    std::map<std::string, FileRecord> files;
    std::vector<std::string> recent;
    if (auto opened = IndexStore::open(folder / kStoreFileName, root)) {
        store = std::move(*opened);
        if (auto rows = store->read_file_rows()) files = std::move(*rows);
        if (auto rows = store->read_recent_rows()) recent = std::move(*rows);
    } else {
        app::log_error("[index] " + root.string() + " is kept in memory: " + opened.error().message);
    }
    std::shared_ptr<RootHub> hub(
        new RootHub(root, exclude, options, std::move(store), std::move(files), std::move(recent)));
    try {
        hub->worker_ = std::thread([raw = hub.get()] {
            ::pthread_setname_np(::pthread_self(), "editor-index");
            raw->run();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(hub_error(e.code(), root));
    }
    return hub;
}

RootHub::~RootHub() {
    stop_ = true;
    send({Message::Kind::stop, {}});
    if (worker_.joinable()) worker_.join();
}

void RootHub::send(Message message) {
    {
        std::lock_guard held(queue_lock_);
        queue_.push_back(std::move(message));
    }
    queued_.notify_one();
}

void RootHub::request_rescan() {
    {
        std::lock_guard held(refresh_lock_);
        last_refresh_ = Clock::now();
    }
    send({Message::Kind::rescan, {}});
}

void RootHub::take_changes(const ChangeBatch& batch) {
    if (batch.paths.empty()) return;
    send({Message::Kind::changes, batch.paths});
}

Clock::time_point RootHub::last_refresh() const {
    std::lock_guard held(refresh_lock_);
    return last_refresh_;
}

RootIndexStatus RootHub::status() const {
    std::lock_guard held(lock_);
    return {ready_, files_.size()};
}

std::map<std::string, FileRecord> RootHub::files() const {
    std::lock_guard held(lock_);
    return files_;
}

void RootHub::run() {
    try {
        full_scan();
        for (;;) {
            Message message;
            {
                std::unique_lock held(queue_lock_);
                queued_.wait(held, [&] { return !queue_.empty(); });
                message = std::move(queue_.front());
                queue_.pop_front();
            }
            if (stop_ || message.kind == Message::Kind::stop) return;
            if (message.kind == Message::Kind::rescan)
                full_scan();
            else
                handle_changes(message.paths);
        }
    } catch (const std::exception& e) {
        app::log_error("[index] the index of " + root_.string() + " stopped: " + e.what());
    }
}

bool RootHub::excluded(const std::string& key, bool is_dir) const {
    return exclude_ && *exclude_ && (*exclude_)(key, is_dir);
}

void RootHub::full_scan() {
    {
        std::lock_guard held(lock_);
        ready_ = false;
    }
    Walk walk;
    const bool whole = walk_root("", walk);
    if (stop_) return;
    std::vector<std::string> removed;
    if (whole) {
        std::lock_guard held(lock_);
        for (const auto& [key, record] : files_)
            if (!walk.seen.contains(key)) removed.push_back(key);
    }
    apply_index_changes(std::move(walk.pending), std::move(removed));
    std::lock_guard held(lock_);
    ready_ = true;
}

bool RootHub::walk_root(const std::string& scope, Walk& walk) {
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const fs::path on_disk = folder.empty() ? root_ : root_ / folder;
        // readdir and fstatat against the folder: a walk of many files costs no path lookups.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(on_disk.c_str()), ::closedir);
        if (!dir) continue;
        const int fd = ::dirfd(dir.get());
        while (const auto* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || !app::is_valid_utf8(name)) continue;
            if (folder.empty() && name == ".git") continue;
            const std::string key = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
            const bool inside = scope.empty() || key == scope || below(key, scope);
            const bool on_the_way = !inside && below(scope, key);
            if (!inside && !on_the_way) continue;
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const bool is_dir = S_ISDIR(st.st_mode);
            if (excluded(key, is_dir) || walk.ignored(root_, key, is_dir)) continue;
            if (is_dir) {
                folders.push_back(key);
                continue;
            }
            if (!S_ISREG(st.st_mode) || !inside) continue;
            if (stop_ || walk.seen.size() >= options_.file_limit) return false;
            const auto size = static_cast<std::uint64_t>(st.st_size);
            const auto mtime_ms = mtime_ms_of(st);
            bool unchanged = false;
            {
                // The same size and time give the same record: nothing to read or compare.
                std::lock_guard held(lock_);
                if (auto known = files_.find(key); known != files_.end())
                    unchanged = known->second.size == size && known->second.mtime_ms == mtime_ms;
            }
            walk.seen.insert(key);
            if (unchanged) continue;
            auto record = index_file(key, on_disk / entry->d_name, size, mtime_ms);
            bool changed = true;
            {
                std::lock_guard held(lock_);
                if (auto known = files_.find(key); known != files_.end()) changed = known->second != record;
            }
            if (changed) walk.pending.emplace_back(key, std::move(record));
            if (walk.pending.size() >= kBatchSize) apply_index_changes(std::exchange(walk.pending, {}), {});
        }
    }
    return true;
}

FileRecord RootHub::index_file(const std::string& key, const fs::path& path, std::uint64_t size,
                               std::int64_t mtime_ms) {
    {
        std::lock_guard held(lock_);
        if (auto known = files_.find(key);
            known != files_.end() && known->second.size == size && known->second.mtime_ms == mtime_ms)
            return known->second;
    }
    ++files_read_;
    FileRecord record{size, mtime_ms, {}};
    if (!options_.symbols || size > options_.symbol_size_limit) return record;
    const auto* grammar = syntax::grammar_for_language_id("plaintext", path);
    if (!grammar || grammar->outline_rules.empty()) return record;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return record;
    if (text.find('\0') != std::string::npos || !app::is_valid_utf8(text)) return record;
    auto* parser = parsers_->of(grammar->language());
    if (!parser) return record;
    auto tree = syntax::parse_text(*parser, text);
    if (!tree) return record;
    if (auto context = syntax::syntax_context(*grammar, std::move(text), std::move(tree)))
        record.symbols = syntax::outline_index_symbols(*context);
    return record;
}

void RootHub::apply_index_changes(std::vector<std::pair<std::string, FileRecord>> updates,
                                  std::vector<std::string> removals) {
    if (updates.empty() && removals.empty()) return;
    {
        std::lock_guard held(lock_);
        for (const auto& key : removals) files_.erase(key);
        for (const auto& [key, record] : updates) files_.insert_or_assign(key, record);
    }
    if (!store_) return;
    if (auto written = store_->write_file_rows(updates, removals); !written)
        app::log_error("[index] " + root_.string() + " could not be saved: " + written.error().message);
}

void RootHub::forget_indexed_path(const std::string& key) {
    std::vector<std::string> gone;
    {
        std::lock_guard held(lock_);
        if (files_.contains(key)) gone.push_back(key);
        for (auto it = files_.lower_bound(key + "/"); it != files_.end() && below(it->first, key); ++it)
            gone.push_back(it->first);
    }
    apply_index_changes({}, std::move(gone));
}

void RootHub::handle_changes(const std::vector<fs::path>& paths) {
    bool rescan = false;
    std::set<std::string> parents;
    for (const auto& path : paths) {
        if (stop_) return;
        if (path.filename() == ".gitignore") rescan = true;
        auto key = languages::root_relative_key(root_, path);
        if (key && !key->empty()) {
            const std::string parent = parent_key(*key);
            // The root is the parent of its top-level entries; a parent outside it is none.
            parents.insert(parent);
        }
        if (!key || key->empty() || key->starts_with(".git/") || *key == ".git") continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (!excluded(*key, false)) forget_indexed_path(*key);
            continue;
        }
        const bool is_dir = S_ISDIR(st.st_mode);
        if (excluded(*key, is_dir)) continue;
        if (is_dir) {
            Walk walk;
            walk_root(*key, walk);
            std::vector<std::string> gone;
            {
                std::lock_guard held(lock_);
                for (auto it = files_.lower_bound(*key + "/"); it != files_.end() && below(it->first, *key);
                     ++it)
                    if (!walk.seen.contains(it->first)) gone.push_back(it->first);
            }
            apply_index_changes(std::move(walk.pending), std::move(gone));
        } else if (S_ISREG(st.st_mode)) {
            apply_index_changes(
                {{*key, index_file(*key, path, static_cast<std::uint64_t>(st.st_size), mtime_ms_of(st))}},
                {});
        } else {
            forget_indexed_path(*key);
        }
    }
    // Entries that vanished without an event of their own (a folder moved away, say).
    for (const auto& folder : parents) {
        if (stop_) return;
        std::set<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder.empty() ? root_ : root_ / folder, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            names.insert(it->path().filename().string());
        std::vector<std::string> gone;
        {
            std::lock_guard held(lock_);
            for (auto it = folder.empty() ? files_.begin() : files_.lower_bound(folder + "/");
                 it != files_.end() && (folder.empty() || below(it->first, folder)); ++it) {
                auto rest = folder.empty() ? std::string_view(it->first)
                                           : std::string_view(it->first).substr(folder.size() + 1);
                if (!names.contains(std::string(rest.substr(0, rest.find('/'))))) gone.push_back(it->first);
            }
        }
        apply_index_changes({}, std::move(gone));
    }
    if (rescan && !stop_) full_scan();
}

namespace {

// The key of a path the page names relative to the root; editorOutsideRoots when it climbs out.
Result<std::optional<std::string>> recent_key(const fs::path& root, std::string_view path) {
    auto resolved = languages::resolve_inside_root(root, path);
    if (!resolved) {
        EditorError error{.kind = EditorErrorKind::editor_outside_roots, .message = resolved.error().message};
        error.path = std::string(path);
        return std::unexpected(errors::editor_failure(std::move(error)));
    }
    return languages::root_relative_key(root, *resolved);
}

}  // namespace

Result<void> RootHub::mark_recent_file(std::string_view path) {
    auto key = recent_key(root_, path);
    if (!key) return std::unexpected(key.error());
    if (!*key || (*key)->empty()) {
        EditorError error{.kind = EditorErrorKind::editor_io, .message = "there is no file to mark"};
        error.path = std::string(path);
        return std::unexpected(errors::editor_failure(std::move(error)));
    }
    {
        std::lock_guard held(lock_);
        std::erase(recent_, **key);
        recent_.insert(recent_.begin(), **key);
        if (recent_.size() > kRecentLimit) recent_.resize(kRecentLimit);
    }
    if (store_)
        if (auto saved = store_->save_recent_row(**key); !saved)
            app::log_error("[index] a recent file of " + root_.string() +
                           " was not saved: " + saved.error().message);
    return {};
}

Result<void> RootHub::forget_recent_file(std::string_view path) {
    auto key = recent_key(root_, path);
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    {
        std::lock_guard held(lock_);
        std::erase(recent_, **key);
    }
    if (store_)
        if (auto forgotten = store_->forget_recent_rows(**key); !forgotten)
            app::log_error("[index] a recent file of " + root_.string() +
                           " was not forgotten on disk: " + forgotten.error().message);
    return {};
}

std::vector<std::string> RootHub::list_recent_files(std::optional<std::uint32_t> limit) const {
    std::vector<std::string> copy;
    {
        std::lock_guard held(lock_);
        copy = recent_;
    }
    const std::size_t wanted = limit ? std::min<std::uint32_t>(*limit, 10'000) : 100;
    std::vector<std::string> out;
    for (const auto& key : copy) {
        if (out.size() >= wanted) break;
        std::error_code ec;
        if (fs::is_regular_file(root_ / key, ec)) out.push_back(key);
    }
    return out;
}

Result<std::shared_ptr<RootIndex>> open_root_hub(const fs::path& data_folder, const fs::path& root,
                                                 const std::optional<ExcludeMatcher>& exclude) {
    auto hub = RootHub::open(data_folder, root, exclude);
    if (!hub) return std::unexpected(hub.error());
    return std::shared_ptr<RootIndex>(std::move(*hub));
}

}  // namespace tarnwick::editor::index
