#include "editor/index/root_hub.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "code_languages/paths.h"
#include "core/beneath.h"
#include "core/error_log.h"
#include "core/ignore_match.h"
#include "core/memory_trim.h"
#include "core/runtime.h"
#include "core/store.h"
#include "core/utf8.h"
#include "editor/index/git_index.h"
#include "editor/index/parse_arena.h"
#include "git/runner.h"
#include "platform/process.h"
#include "platform/thread_priority.h"
#include "syntax/context.h"
#include "syntax/grammars.h"
#include "syntax/outline.h"
#include "syntax/runtime.h"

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

bool below(std::string_view key, std::string_view folder) {
    return folder.empty()
               ? !key.empty()
               : key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/';
}

// The repository's exclude file (git's own, in a linked worktree's common folder): a FIFO or a
// device passed over, a huge one cut at what an ignore file may hold.
void add_ignore_file(app::IgnoreMatcher& rules, const fs::path& file, bool& any) {
    auto text = app::read_plain_file(file, app::IgnoreMatcher::kIgnoreFileBytes);
    if (text && *text) any |= rules.add_text(**text);
}

// A folder's `.gitignore` (open as `dir_fd`), the repository's text: read below that folder.
void add_ignore_file_at(app::IgnoreMatcher& rules, int dir_fd, const fs::path& folder, bool& any) {
    auto text = app::read_file_below(dir_fd, folder, ".gitignore", app::IgnoreMatcher::kIgnoreFileBytes);
    if (text && *text) any |= rules.add_text(**text);
}

// What git reads of a `.git` file or a `commondir` file at most (four times the longest path).
constexpr std::uint64_t kGitFileMaxBytes = 4 * PATH_MAX;
constexpr std::uint64_t kGitConfigMaxBytes = 1 << 20;

// The git folder of the work tree at `root` and its common folder (a linked worktree's lies in
// the git folder its `.git` file names, and its common folder where `commondir` says).
struct GitFolders {
    fs::path git_dir, common_dir;
    // Set when a `commondir` is there but cannot be read: git, which reads it, may be held by it.
    bool odd_commondir = false;
};

std::optional<GitFolders> git_folders_of(const fs::path& root) {
    std::error_code ec;
    const auto dot_git = root / ".git";
    if (fs::is_directory(dot_git, ec)) return GitFolders{dot_git, dot_git};
    // The `.git` file is the repository's: read below the root, no larger than git itself reads it.
    const auto first_line = [](const Result<std::optional<std::string>>& text) -> std::optional<std::string> {
        if (!text || !*text) return std::nullopt;
        std::string line = (*text)->substr(0, (*text)->find('\n'));
        if (line.ends_with('\r')) line.pop_back();
        return line;
    };
    const auto line = first_line(app::read_rooted_file(root, ".git", kGitFileMaxBytes));
    if (!line || !line->starts_with("gitdir: ")) return std::nullopt;
    fs::path git_dir = line->substr(8);
    if (git_dir.is_relative()) git_dir = root / git_dir;
    // The git folder lies outside the work tree of a linked worktree: its own checks, without a root.
    const auto commondir = app::read_plain_file(git_dir / "commondir", kGitFileMaxBytes);
    if (auto relative = first_line(commondir)) {
        fs::path folder = *relative;
        return GitFolders{git_dir, folder.is_relative() ? git_dir / folder : folder};
    }
    return GitFolders{git_dir, git_dir, !commondir};
}

// The exclude file of the repository the root is the work tree of.
fs::path exclude_file_of(const fs::path& root) {
    const auto folders = git_folders_of(root);
    return folders ? folders->common_dir / "info" / "exclude" : fs::path();
}

// Whether the repository's config may name an object format (SHA-256 names make the index's entries
// longer): its index is then read by git. A config too large to look through counts as naming one.
bool names_another_hash(const fs::path& common_dir) {
    const auto config = app::read_plain_file(common_dir / "config", kGitConfigMaxBytes);
    if (!config || !*config) return true;
    std::string text = **config;
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("objectformat") != std::string::npos;
}

// Whether git may be asked about the work tree: the files it reads first are plain files, so none
// holds it (a FIFO) or feeds it without end.
// Answers the work tree's git folders when it may.
std::optional<GitFolders> git_may_read(const fs::path& root) {
    auto folders = git_folders_of(root);
    if (!folders || folders->odd_commondir) return std::nullopt;
    std::error_code ec;
    for (const auto& file :
         {folders->git_dir / "HEAD", folders->git_dir / "index", folders->common_dir / "config"})
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
    return folders;
}

}  // namespace

nlohmann::ordered_json to_json(const RootIndexStatus& status) {
    nlohmann::ordered_json out;
    out["state"] = status.ready ? "ready" : "building";
    out["files"] = status.files;
    return out;
}

// One regular file a walk found, with the metadata it was found with.
struct Listed {
    std::string key;
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
};

namespace {

bool by_key(const Listed& a, const Listed& b) { return a.key < b.key; }

// The ignore rules of one folder that has any, linked to those of the nearest folder above with any.
struct IgnoreChain {
    std::string folder;  // its key, "" for the root
    app::IgnoreMatcher rules;
    std::shared_ptr<const IgnoreChain> up;
};
using Chain = std::shared_ptr<const IgnoreChain>;

// The nearest folder's rules with an opinion decide; the walk does not enter ignored folders, so the
// folders above the entry are known to be kept.
bool chain_ignores(const Chain& chain, std::string_view key, bool is_dir) {
    for (const IgnoreChain* at = chain.get(); at; at = at->up.get()) {
        const auto verdict =
            at->rules.match(at->folder.empty() ? key : key.substr(at->folder.size() + 1), is_dir);
        if (verdict != app::IgnoreMatcher::Verdict::none)
            return verdict == app::IgnoreMatcher::Verdict::ignored;
    }
    return false;
}

// The chain inside `folder` (open as `dir_fd`): its own rules in front when it has some.
Chain chain_inside(const fs::path& root, const std::string& folder, int dir_fd, Chain up) {
    auto here = std::make_shared<IgnoreChain>();
    here->folder = folder;
    bool any = false;
    if (folder.empty())
        if (auto exclude = exclude_file_of(root); !exclude.empty())
            add_ignore_file(here->rules, exclude, any);
    add_ignore_file_at(here->rules, dir_fd, folder.empty() ? root : root / folder, any);
    if (!any) return up;
    here->up = std::move(up);
    return here;
}

// What git's list of tracked files may take; past either the list is dropped and the walk lists
// alone.
constexpr std::size_t kTrackedOutputBytes = std::size_t{256} << 20;
constexpr std::chrono::seconds kTrackedTime{30};

// The folders between the root and the key's file.
std::size_t key_depth(std::string_view key) { return static_cast<std::size_t>(std::ranges::count(key, '/')); }

std::string_view parent_of(std::string_view key) {
    const auto slash = key.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

// Threads of a full scan's walk, the worker included: folders are listed and their files' metadata
// read side by side, as the fastest listers do.
std::size_t walk_threads() { return std::clamp<std::size_t>(app::usable_cores(), 1, 6); }

// How far a full scan's walkers run behind the program's others: Go to File answers from git's list
// while they walk, and the parses (kParseNiceSteps) run behind them.
constexpr int kWalkNiceSteps = 5;

// A file this large is parsed before the smaller ones queued with it.
constexpr std::uint64_t kLargeParse = 64 * 1024;
// The text of a parse after which the allocator gives its free pages back.
constexpr std::size_t kTrimAfterParse = 128 * 1024;
// The texts of smaller parses after which it does, wherever they ran: the files just under the large
// ones' limit make trees of 1-6 MB each, freed among the records the map keeps, and between two
// batches' trims eight threads of them held 40 MB that the heap no longer used.
constexpr std::size_t kTrimAfterTexts = 512 * 1024;

// Gives the allocator's free pages back after a parse, when its text or those parsed since the last
// time are large enough.
void trim_after_parse(std::size_t bytes) {
    static std::atomic<std::size_t> since{0};
    if (bytes < kTrimAfterParse && since.fetch_add(bytes) + bytes < kTrimAfterTexts) return;
    since = 0;
    (void)app::trim_memory();
}

// The symbols of the text's tree. A large text's tree is made in an arena of its own by a parser made
// in it, both gone when this returns: the thread's own parser keeps blocks from one parse to the
// next, and none may outlive the arena.
std::vector<syntax::Symbol> tree_symbols(const syntax::SyntaxGrammar& grammar, TSParser& thread_parser,
                                         std::string text) {
    std::optional<ParseArena> arena;
    std::optional<syntax::Parser> own;
    TSParser* parser = &thread_parser;
    if (text.size() >= kLargeParse) {
        arena.emplace(parse_arena_room(text.size()));
        if (arena->active()) own = syntax::parser_for(grammar.language());
        if (own) parser = own->get();
    }
    auto tree = syntax::parse_text(*parser, text);
    if (!tree) return {};
    const auto context = syntax::syntax_context(grammar, std::move(text), std::move(tree));
    return context ? syntax::outline_index_symbols(*context) : std::vector<syntax::Symbol>{};
}

// A large file is admitted by its size before its text is read, and keeps its turn while the text
// and its tree live and until what they freed is given back: the threads waiting for their turn
// hold no text. A small one's tree is a few MB at most, and waits for none.
std::optional<ParseAdmission::Admitted> admit_parse(std::uint64_t size) {
    std::optional<ParseAdmission::Admitted> admitted;
    if (size >= kLargeParse) admitted.emplace(parse_admission().admit(static_cast<std::size_t>(size)));
    return admitted;
}

}  // namespace

struct RootHub::Listing {
    std::vector<Listed> files;
    bool whole = true;
};

namespace {

// One walk's shared work: the folders waiting to be listed, taken by a few threads at once. Each
// folder is opened against the root's descriptor and its entries' metadata read against the
// folder's, so that no path is looked up from the top.
class FolderWalk {
public:
    struct Folder {
        std::string key;
        Chain rules;
    };
    using Excluded = std::function<bool(const std::string&, bool)>;

    FolderWalk(const fs::path& root, int root_fd, Excluded excluded, const std::atomic<bool>& stop,
               std::size_t limit)
        : root_(root), root_fd_(root_fd), excluded_(std::move(excluded)), stop_(stop), limit_(limit) {}

    void add(Folder folder) { waiting_.push_back(std::move(folder)); }
    bool cut() const { return cut_.load(); }

    // Takes folders until none is left (or the walk is cut); the files it found, in key order.
    std::vector<Listed> work() {
        std::vector<Listed> found;
        std::vector<Folder> inside;
        for (;;) {
            Folder folder;
            {
                std::unique_lock held(lock_);
                more_.wait(held, [&] { return !waiting_.empty() || busy_ == 0 || cut(); });
                if (waiting_.empty() || cut()) {
                    more_.notify_all();
                    break;
                }
                folder = std::move(waiting_.back());
                waiting_.pop_back();
                ++busy_;
            }
            try {
                list(folder, found, inside);
            } catch (const std::exception& e) {
                // The walk is not whole, so nothing is taken for removed.
                cut_.store(true);
                app::log_error("[index] a walk of " + root_.string() + " failed: " + e.what());
            }
            {
                std::lock_guard held(lock_);
                --busy_;
                try {
                    for (auto& next : inside) waiting_.push_back(std::move(next));
                } catch (const std::bad_alloc&) {
                    cut_.store(true);
                }
            }
            inside.clear();
            more_.notify_all();
        }
        std::sort(found.begin(), found.end(), by_key);
        return found;
    }

private:
    void list(const Folder& folder, std::vector<Listed>& found, std::vector<Folder>& inside) {
        if (stop_) return cut_.store(true);
        const int fd = ::openat(root_fd_, folder.key.empty() ? "." : folder.key.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
        if (!dir) {
            ::close(fd);
            return;
        }
        const Chain rules = chain_inside(root_, folder.key, fd, folder.rules);
        while (const auto* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || !app::is_valid_utf8(name)) continue;
            if (folder.key.empty() && name == ".git") continue;
            struct stat st {};
            bool have_stat = false;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                have_stat = true;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            // Links are neither entered nor taken, and nor is anything else that is no file.
            if (type != DT_DIR && type != DT_REG) continue;
            const bool is_dir = type == DT_DIR;
            std::string key = folder.key.empty() ? std::string(name) : folder.key + "/" + std::string(name);
            if (excluded_(key, is_dir) || chain_ignores(rules, key, is_dir)) continue;
            if (is_dir) {
                if (key_depth(key) < kWalkDepth) inside.push_back({std::move(key), rules});
                continue;
            }
            if (!have_stat && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(st.st_mode)) continue;
            if (stop_ || taken_.fetch_add(1) >= limit_) return cut_.store(true);
            found.push_back({std::move(key), static_cast<std::uint64_t>(st.st_size), mtime_ms_of(st)});
        }
    }

    const fs::path& root_;
    const int root_fd_;
    const Excluded excluded_;
    const std::atomic<bool>& stop_;
    const std::size_t limit_;
    std::atomic<std::size_t> taken_{0};
    std::atomic<bool> cut_{false};
    std::mutex lock_;
    std::condition_variable more_;
    std::vector<Folder> waiting_;
    std::size_t busy_ = 0;
};

}  // namespace

RootHub::RootHub(fs::path root, std::optional<ExcludeMatcher> exclude, RootHubOptions options)
    : root_(std::move(root)),
      exclude_(std::move(exclude)),
      options_(options),
      last_refresh_(Clock::now()),
      parsers_(std::make_unique<ParserCache>()),
      parse_cache_(options_.parse_cache ? options_.parse_cache : shared_parse_cache()),
      feed_((options_.pool ? options_.pool : shared_parse_pool())->feed()) {}

Result<std::shared_ptr<RootHub>> RootHub::open(const fs::path& data_folder, const fs::path& root,
                                               const std::optional<ExcludeMatcher>& exclude,
                                               RootHubOptions options) {
    const auto folder = index_store_dir(data_folder, root);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(hub_error(ec, root));
    std::shared_ptr<RootHub> hub(new RootHub(root, exclude, options));
    // The worker walks the root while the store is read here; it compares once the records are in.
    try {
        hub->worker_ = std::thread([raw = hub.get()] {
            ::pthread_setname_np(::pthread_self(), "editor-index");
            raw->run();
        });
    } catch (const std::system_error& e) {
        return std::unexpected(hub_error(e.code(), root));
    }
    std::unique_ptr<IndexStore> store;
    FileMap files;
    std::vector<std::string> recent;
    if (auto opened = IndexStore::open(folder / kStoreFileName, root)) {
        store = std::move(*opened);
        // A failed read keeps none of its rows: the walk then finds every file again.
        if (!store->read_file_rows(
                [&](std::string_view key, FileRecord&& record) { files.append(key, record); }))
            files = FileMap();
        if (auto rows = store->read_recent_rows()) recent = std::move(*rows);
    } else {
        app::log_error("[index] " + root.string() + " is kept in memory: " + opened.error().message);
    }
    if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
    {
        std::lock_guard held(hub->lock_);
        hub->files_ = std::move(files);
        hub->recent_ = std::move(recent);
        ++hub->versions_.records;
        ++hub->versions_.keys;
    }
    {
        std::lock_guard held(hub->queue_lock_);
        hub->store_ = std::move(store);
        hub->loaded_ = true;
    }
    // The worker and the tracked listing may both wait for the records.
    hub->queued_.notify_all();
    return hub;
}

RootHub::~RootHub() {
    stop_ = true;
    // The queued parses go; those running end before the members they use.
    feed_->close();
    // The tracked listing waits no longer for the parses the feed dropped.
    { std::lock_guard held(alone_lock_); }
    alone_done_.notify_all();
    send({Message::Kind::stop, {}});
    if (worker_.joinable()) worker_.join();
    // What the map took last reaches the store before the hub goes.
    flush_store(true);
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

std::size_t RootHub::unparsed() const {
    std::lock_guard held(lock_);
    return unapplied_;
}

std::map<std::string, FileRecord> RootHub::files() const {
    std::lock_guard held(lock_);
    return files_.records();
}

void RootHub::read_files(
    const std::function<void(const FileMap&, const std::vector<std::string>&, MapVersions)>& read) const {
    std::lock_guard held(lock_);
    read(files_, recent_, versions_);
}

void RootHub::run() {
    try {
        full_scan(true);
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
                full_scan(false);
            else
                handle_changes(message.paths);
        }
    } catch (const std::exception& e) {
        app::log_error("[index] the index of " + root_.string() + " stopped: " + e.what());
    }
}

bool RootHub::excluded(std::string_view key, bool is_dir) const {
    return exclude_ && *exclude_ && (*exclude_)(key, is_dir);
}

void RootHub::full_scan(bool first) {
    {
        std::lock_guard held(lock_);
        ready_ = false;
        scan_listed_ = false;
    }
    // git's list of the tracked files is in the map long before the walk ends; joined before the
    // walk's listing is taken, so that listing has the last word.
    // The walk starts once git has answered: git alone answers sooner than beside six walkers.
    std::jthread tracked;
    TrackedKeys keys;
    if (first) {
        try {
            keys = tracked_keys();
        } catch (const std::exception& e) {
            app::log_error("[index] the tracked files of " + root_.string() +
                           " were not listed: " + e.what());
        }
        const auto take = [this, &keys] {
            try {
                take_tracked(std::move(keys));
            } catch (const std::exception& e) {
                app::log_error("[index] the tracked files of " + root_.string() +
                               " were not listed: " + e.what());
            }
        };
        try {
            tracked = std::jthread([take] {
                ::pthread_setname_np(::pthread_self(), "editor-index");
                take();
            });
        } catch (const std::system_error&) {
            take();
        }
    }
    const auto listing = walk_root("", walk_threads());
    if (tracked.joinable()) tracked.join();
    if (first) {
        std::unique_lock held(queue_lock_);
        queued_.wait(held, [&] { return loaded_ || stop_; });
    }
    if (stop_) return;
    if (!take_listing("", listing, listing.whole)) return;
    {
        std::lock_guard held(lock_);
        scan_listed_ = true;
        settle_ready_locked();
    }
    flush_store(false);
}

TrackedKeys tracked_listing(const fs::path& root, const ExcludeMatcher& excluded, std::size_t limit,
                            const std::atomic<bool>& stop) {
    // Only at a work tree's top: a root inside one may lie in an ignored folder or a submodule,
    // which the rules below do not see.
    if (stop) return {};
    const auto folders = git_may_read(root);
    if (!folders) return {};
    // The index file itself where it is a plain one, git otherwise.
    std::optional<GitIndexPaths> from_file;
    if (!names_another_hash(folders->common_dir))
        from_file = read_git_index_paths(folders->git_dir / "index", kTrackedOutputBytes);
    std::shared_ptr<const void> text;
    std::vector<std::string_view> paths;
    // From the index file alone: git's listing prints no sizes.
    std::vector<std::uint32_t> sizes;
    if (from_file) {
        // In key order already: the index file is refused otherwise. The views are of the text's
        // bytes, which stay where they are as the text moves to the heap.
        paths = std::move(from_file->paths);
        sizes = std::move(from_file->sizes);
        text = std::make_shared<const std::string>(std::move(from_file->bytes));
    } else {
        // As the listing's: no optional locks, and no program the repository names runs to read it.
        const auto options = git::spawn_options(git::git_command_args(
            root, {"--no-optional-locks", "-c", "core.fsmonitor=false", "ls-files", "-z", "--stage"}));
        auto ran = platform::run_and_capture_within(
            options, {.time = std::chrono::duration_cast<std::chrono::milliseconds>(kTrackedTime),
                      .output_bytes = kTrackedOutputBytes});
        if (!ran || ran->timed_out || ran->too_much_output || ran->status.as_code() != 0) return {};
        const auto output = std::make_shared<const std::string>(std::move(ran->out));
        text = output;
        // "<mode> <object> <stage>\t<path>", each ended by a NUL.
        const std::string_view out = *output;
        for (std::size_t at = 0; at < out.size();) {
            const auto end = out.find('\0', at);
            if (end == std::string_view::npos) break;
            const auto entry = out.substr(at, end - at);
            at = end + 1;
            const auto tab = entry.find('\t');
            // Regular files alone, as the walk takes them: no links (120000), no submodules (160000).
            if (tab == std::string_view::npos ||
                !(entry.starts_with("100644 ") || entry.starts_with("100755 ")))
                continue;
            paths.push_back(entry.substr(tab + 1));
        }
        if (!std::ranges::is_sorted(paths)) std::ranges::sort(paths);
    }
    // A conflicted file is listed once a stage; what lies deeper than a walk goes is not taken.
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if ((kept > 0 && paths[i] == paths[kept - 1]) || key_depth(paths[i]) > kWalkDepth) continue;
            paths[kept] = paths[i];
            if (!sizes.empty()) sizes[kept] = sizes[i];
            ++kept;
        }
        paths.resize(kept);
        if (!sizes.empty()) sizes.resize(kept);
    }

    const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return {};
    // The rules of the root and of each folder with a tracked .gitignore, parents before children.
    std::map<std::string, Chain, std::less<>> chains;
    const auto rules_of = [&](std::string_view folder) -> Chain {
        for (;;) {
            if (const auto it = chains.find(folder); it != chains.end()) return it->second;
            if (folder.empty()) return nullptr;
            folder = parent_of(folder);
        }
    };
    chains.emplace("", chain_inside(root, "", root_fd, nullptr));
    std::vector<std::string> with_rules;
    for (const auto path : paths)
        if (path.ends_with("/.gitignore") && app::is_valid_utf8(path))
            with_rules.emplace_back(parent_of(path));
    std::ranges::sort(with_rules);
    for (const auto& folder : with_rules) {
        auto up = rules_of(parent_of(folder));
        const int fd = ::openat(root_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        chains.emplace(folder, chain_inside(root, folder, fd, std::move(up)));
        ::close(fd);
    }
    ::close(root_fd);

    // The rules are read on a few threads at once, each over its share of the list.
    struct Part {
        std::vector<std::string_view> keys;
        std::vector<std::uint32_t> sizes;
    };
    const auto filter = [&](std::size_t from, std::size_t to) {
        Part part;
        auto& keys = part.keys;
        std::string_view parent;
        bool parent_kept = false;
        Chain parent_rules;
        for (std::size_t i = from; i < to && keys.size() < limit && !stop; ++i) {
            const auto path = paths[i];
            if (!app::is_valid_utf8(path)) continue;
            // The folders on the way as the walk meets them, once for each run of files in one folder.
            if (const auto here = parent_of(path); i == from || here != parent) {
                parent = here;
                parent_kept = true;
                for (std::size_t end = 0; parent_kept && end < parent.size();) {
                    end = std::min(parent.find('/', end + 1), parent.size());
                    const auto folder = parent.substr(0, end);
                    parent_kept = folder != ".git" && !excluded(folder, true) &&
                                  !chain_ignores(rules_of(parent_of(folder)), folder, true);
                }
                parent_rules = rules_of(parent);
            }
            if (!parent_kept) continue;
            if (excluded(path, false) || chain_ignores(parent_rules, path, false)) continue;
            keys.push_back(path);
            if (!sizes.empty()) part.sizes.push_back(sizes[i]);
        }
        return part;
    };
    const std::size_t count = std::clamp<std::size_t>(paths.size() / 8192, 1, walk_threads());
    std::vector<Part> parts(count);
    std::atomic<bool> failed{false};
    const auto run = [&](std::size_t part) {
        try {
            parts[part] = filter(paths.size() * part / count, paths.size() * (part + 1) / count);
        } catch (const std::exception&) {
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (std::size_t part = 1; part < count; ++part) helpers.emplace_back(run, part);
        } catch (const std::system_error&) {
            failed = true;
        }
        run(0);
    }
    if (failed || stop) return {};
    auto whole = std::move(parts[0]);
    for (std::size_t part = 1; part < count && whole.keys.size() < limit; ++part) {
        whole.keys.insert(whole.keys.end(), parts[part].keys.begin(), parts[part].keys.end());
        whole.sizes.insert(whole.sizes.end(), parts[part].sizes.begin(), parts[part].sizes.end());
    }
    if (whole.keys.size() > limit) whole.keys.resize(limit);
    if (whole.sizes.size() > limit) whole.sizes.resize(limit);
    return {std::move(whole.keys), std::move(whole.sizes), std::move(text)};
}

std::vector<std::string> tracked_files(const fs::path& root, const TrackedExcluded& excluded,
                                       std::size_t limit, const std::atomic<bool>& stop) {
    const auto listed = tracked_listing(
        root, [&](std::string_view key, bool is_dir) { return excluded(std::string(key), is_dir); }, limit,
        stop);
    return {listed.keys.begin(), listed.keys.end()};
}

TrackedKeys RootHub::tracked_keys() const {
    return tracked_listing(
        root_, [this](std::string_view key, bool is_dir) { return excluded(key, is_dir); },
        options_.file_limit, stop_);
}

void RootHub::take_tracked(TrackedKeys tracked) {
    {
        std::unique_lock held(queue_lock_);
        queued_.wait(held, [&] { return loaded_ || stop_; });
    }
    const auto& keys = tracked.keys;
    if (stop_ || keys.empty()) return;
    // The places of the keys new to the map; those worth a parse go to the pool at once.
    std::vector<std::size_t> made_at;
    {
        // In one merge of the two key-ordered lists: a pass over the map, no lookup a key.
        std::lock_guard held(lock_);
        std::size_t next = 0;
        const auto made = files_.merge(
            keys.size(), [&](std::size_t i) { return keys[i]; },
            [&](FileMap::Entry& entry, bool missing) {
                const auto at = next++;
                if (!missing) return;
                entry.mtime_ms = kUnparsedTime;
                if (options_.symbols) made_at.push_back(at);
            });
        if (made == 0) return;
        ++versions_.records;
        ++versions_.keys;
    }
    // Queued ahead of the walk, which has not met these files yet: each job reads the file's size
    // and time itself, and the walk's listing judges the record when it is taken. The worker takes
    // the listing only after this step, so no key is judged before it is queued. In parts, so the
    // pool starts on the first while the rest are made.
    std::unordered_map<std::string, bool> by_extension;
    const auto queue = [&](std::vector<ToParse> files) {
        std::uint64_t first_ticket = 0;
        {
            std::lock_guard held(lock_);
            first_ticket = tickets_;
            for (const auto& file : files)
                parsing_.insert_or_assign(file.key, Queued{.ticket = ++tickets_, .ahead = true});
            unapplied_ += files.size();
            std::lock_guard counted(parsed_lock_);
            jobs_left_ += files.size();
        }
        if (const auto alone = std::ranges::count(files, true, &ToParse::alone); alone > 0) {
            std::lock_guard counted(alone_lock_);
            alone_left_ += static_cast<std::size_t>(alone);
        }
        files_read_ += files.size();
        feed_->add(parse_jobs(std::move(files), first_ticket, true));
    };
    // The large files first, largest first, while the map holds little: their trees are the largest
    // the scan makes, and made at its end they would stand beside every record it took.
    std::vector<bool> queued(made_at.size(), false);
    if (!tracked.sizes.empty()) {
        std::vector<std::size_t> large;
        for (std::size_t i = 0; i < made_at.size(); ++i)
            if (const auto size = tracked.sizes[made_at[i]]; size >= kLargeParse &&
                                                             size <= options_.symbol_size_limit &&
                                                             name_parses(keys[made_at[i]], by_extension))
                large.push_back(i);
        std::ranges::stable_sort(large, std::greater<>(),
                                 [&](std::size_t i) { return tracked.sizes[made_at[i]]; });
        std::vector<ToParse> files;
        for (const auto i : large) {
            queued[i] = true;
            files.push_back({.key = std::string(keys[made_at[i]]),
                             .alone = tracked.sizes[made_at[i]] > parse_admission().byte_bound()});
        }
        const bool alone = std::ranges::any_of(files, &ToParse::alone);
        if (!files.empty() && !stop_) queue(std::move(files));
        if (alone) {
            // Those parsed alone make the largest trees of the scan, and the others' queued jobs
            // and keys (5 MB for 20,000 files) and git's list (2 MB) would stand beside them: the
            // pool's threads wait for their turn behind them all the same. The others wait in the
            // map meanwhile, listed with no record.
            tracked = {};
            made_at = {};
            wait_for_alone_parses();
            queue_unparsed(by_extension, queue);
            return;
        }
    }
    for (std::size_t i = 0; i < made_at.size() && !stop_;) {
        std::vector<ToParse> files;
        files.reserve(std::min(kAheadPart, made_at.size() - i));
        for (; i < made_at.size() && files.size() < kAheadPart; ++i)
            if (const auto key = keys[made_at[i]]; !queued[i] && name_parses(key, by_extension))
                files.push_back({std::string(key)});
        if (files.empty()) break;
        queue(std::move(files));
    }
}

void RootHub::queue_unparsed(std::unordered_map<std::string, bool>& by_extension,
                             const std::function<void(std::vector<ToParse>)>& queue) {
    // In parts, the lock let go between them: Go to File reads the map meanwhile. Nothing adds or
    // removes a key until the walk's listing is taken, after this step.
    std::string after;
    bool first = true;
    while (!stop_) {
        std::vector<ToParse> files;
        bool end = false;
        {
            std::lock_guard held(lock_);
            auto at = first ? 0 : files_.lower_bound(after);
            if (!first && at < files_.size() && files_.key(at) == after) ++at;
            for (std::size_t looked = 0; looked < kAheadPart * 4 && at < files_.size(); ++looked, ++at) {
                const auto key = files_.key(at);
                if (files_.at(at).mtime_ms == kUnparsedTime && !parsing_.contains(key) &&
                    !ahead_parsed_.contains(key) && name_parses(key, by_extension))
                    files.push_back({std::string(key)});
            }
            end = at >= files_.size();
            if (!end) after = files_.key(at - 1);
        }
        first = false;
        if (!files.empty()) queue(std::move(files));
        if (end) return;
    }
}

RootHub::AloneDone::~AloneDone() {
    if (!hub_) return;
    {
        std::lock_guard counted(hub_->alone_lock_);
        --hub_->alone_left_;
    }
    hub_->alone_done_.notify_all();
}

void RootHub::wait_for_alone_parses() {
    std::unique_lock held(alone_lock_);
    alone_done_.wait(held, [&] { return alone_left_ == 0 || stop_; });
}

void RootHub::settle_ready_locked() {
    if (scan_listed_ && unapplied_ == 0) ready_ = true;
}

RootHub::Listing RootHub::walk_root(const std::string& scope, std::size_t threads) const {
    Listing listing;
    const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return listing;
    FolderWalk walk(
        root_, root_fd, [this](const std::string& key, bool is_dir) { return excluded(key, is_dir); }, stop_,
        options_.file_limit);
    // The rules of the folders on the way to the scope apply inside it; a scope that is ignored,
    // excluded or no folder holds nothing.
    Chain rules = scope.empty() ? nullptr : chain_inside(root_, "", root_fd, nullptr);
    std::string folder;
    bool reachable = scope.empty() || key_depth(scope) < kWalkDepth;
    for (std::size_t at = 0; reachable && at < scope.size();) {
        const auto slash = scope.find('/', at);
        const auto end = slash == std::string::npos ? scope.size() : slash;
        folder = scope.substr(0, end);
        at = end + 1;
        struct stat st {};
        reachable = folder != ".git" && ::fstatat(root_fd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode) && !excluded(folder, true) && !chain_ignores(rules, folder, true);
        if (!reachable || at > scope.size()) break;
        const int fd = ::openat(root_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            reachable = false;
            break;
        }
        rules = chain_inside(root_, folder, fd, std::move(rules));
        ::close(fd);
    }
    if (reachable) {
        walk.add({scope, std::move(rules)});
        std::vector<std::vector<Listed>> parts(std::max<std::size_t>(threads, 1));
        std::vector<std::thread> helpers;
        std::atomic<bool> failed{false};
        // A part that fails leaves the listing short, so it removes nothing; the threads are joined
        // whatever happens.
        auto help = [&](std::size_t part) {
            try {
                parts[part] = walk.work();
            } catch (const std::exception& e) {
                failed = true;
                app::log_error("[index] a walk of " + root_.string() + " failed: " + e.what());
            }
        };
        // A walk of several threads (a full scan) runs on helpers alone, behind the searches and
        // ahead of the parses: the worker keeps its own priority for the steps that hold the map's
        // lock, which a search waits on. A walk of one (a folder the watch named) stays here.
        const bool apart = parts.size() > 1;
        std::size_t started = 0;
        try {
            for (std::size_t part = apart ? 0 : 1; part < parts.size(); ++part, ++started)
                helpers.emplace_back([&help, part, apart] {
                    ::pthread_setname_np(::pthread_self(), "editor-index");
                    if (apart) (void)platform::lower_thread_priority(kWalkNiceSteps);
                    help(part);
                });
        } catch (const std::system_error&) {
            // Fewer helpers: the walk needs none.
        }
        if (!apart || started == 0) help(0);
        for (auto& helper : helpers) helper.join();
        // One allocation of the listing's length: grown part by part it held up to twice that.
        std::size_t listed = 0;
        for (const auto& part : parts) listed += part.size();
        listing.files.reserve(listed);
        for (auto& part : parts) {
            const auto middle = static_cast<std::ptrdiff_t>(listing.files.size());
            std::move(part.begin(), part.end(), std::back_inserter(listing.files));
            std::inplace_merge(listing.files.begin(), listing.files.begin() + middle, listing.files.end(),
                               by_key);
        }
        listing.whole = !walk.cut() && !failed;
    }
    ::close(root_fd);
    return listing;
}

struct RootHub::ListingChanges {
    std::vector<std::string> removed;
    std::vector<const Listed*> changed;
    // Records parsed ahead of the walk with the size and time it met, in key order.
    std::vector<std::pair<std::string, FileRecord>> kept;
    // The changed files with nothing to parse (and the kept records), in key order, and those to
    // parse.
    std::vector<std::pair<std::string, FileRecord>> plain;
    std::vector<const Listed*> to_parse;
};

bool RootHub::take_listing(const std::string& scope, const Listing& listing, bool remove_unseen) {
    auto changes = compare_listing(scope, listing, remove_unseen);
    if (stop_) return false;
    part_changed(changes);
    const std::uint64_t first_ticket = apply_listing(changes);
    // The jobs are made after the lock is let go: Go to File reads the map meanwhile.
    std::vector<ToParse> files;
    files.reserve(changes.to_parse.size());
    for (const auto* listed : changes.to_parse)
        files.push_back({listed->key, listed->size, listed->mtime_ms});
    feed_->add(large_first(std::move(files), first_ticket));
    return !stop_;
}

RootHub::ListingChanges RootHub::compare_listing(const std::string& scope, const Listing& listing,
                                                 bool remove_unseen) {
    ListingChanges changes;
    {
        // Pool threads write parsed records into the map, so it is compared under the lock.
        std::lock_guard held(lock_);
        std::size_t known = scope.empty() ? 0 : files_.lower_bound(scope + "/");
        const auto inside = [&](std::size_t at) {
            return at < files_.size() && (scope.empty() || below(files_.key(at), scope));
        };
        // A key git listed that the walk did not meet goes even when the walk was cut, so a cut
        // map holds what the walk took and no more; a parse queued ahead of the walk keeps none.
        const auto unseen = [&](std::size_t at) {
            if (remove_unseen) return true;
            if (files_.at(at).mtime_ms != kUnparsedTime) return false;
            const auto queued = parsing_.find(files_.key(at));
            return queued == parsing_.end() || (queued->second.ahead && !queued->second.walked);
        };
        // The queued keys and the parses in from ahead of the walk are in key order too: each is
        // walked beside the listing rather than looked up a file.
        auto queued = parsing_.begin();
        auto parsed = ahead_parsed_.begin();
        // A parse that comes back for a key that goes is dropped.
        const auto remove = [&](std::size_t at) {
            changes.removed.emplace_back(files_.key(at));
            if (const auto gone = parsing_.find(changes.removed.back()); gone != parsing_.end()) {
                if (gone == queued) ++queued;
                parsing_.erase(gone);
            }
        };
        for (const auto& entry : listing.files) {
            for (; inside(known) && files_.key(known) < entry.key; ++known)
                if (unseen(known)) remove(known);
            if (inside(known) && files_.key(known) == entry.key) {
                const auto& record = files_.at(known);
                const bool same = record.size == entry.size && record.mtime_ms == entry.mtime_ms;
                ++known;
                if (same) continue;
                // A file queued already is parsed by the job that holds it; one queued ahead of the
                // walk is kept only with the size and time the walk met.
                queued =
                    std::find_if(queued, parsing_.end(), [&](const auto& q) { return q.first >= entry.key; });
                if (queued != parsing_.end() && queued->first == entry.key) {
                    if (queued->second.ahead && !queued->second.walked) {
                        queued->second.walked = true;
                        queued->second.size = entry.size;
                        queued->second.mtime_ms = entry.mtime_ms;
                    }
                    continue;
                }
                parsed = std::find_if(parsed, ahead_parsed_.end(),
                                      [&](const auto& p) { return p.first >= entry.key; });
                if (parsed != ahead_parsed_.end() && parsed->first == entry.key &&
                    parsed->second.size == entry.size && parsed->second.mtime_ms == entry.mtime_ms) {
                    changes.kept.emplace_back(entry.key, std::move(parsed->second));
                    continue;
                }
            }
            changes.changed.push_back(&entry);
        }
        for (; inside(known); ++known)
            if (unseen(known)) remove(known);
        // The parses from ahead of the walk it did not keep go with those of the keys it removed.
        ahead_parsed_.clear();
    }
    return changes;
}

void RootHub::part_changed(ListingChanges& changes) {
    // The files with nothing to parse are written as they are; the others enter the map with what
    // the listing knows and go to the pool.
    auto& plain = changes.plain;
    auto& to_parse = changes.to_parse;
    auto& kept = changes.kept;
    // The grammar goes by the file name's extension alone: looked up once an extension.
    std::unordered_map<std::string, bool> parsed_extensions;
    const auto worth_parsing = [&](std::string_view key, std::uint64_t size) {
        if (!options_.symbols || size > options_.symbol_size_limit) return false;
        return name_parses(key, parsed_extensions);
    };
    files_read_ += changes.changed.size();
    for (const auto* entry : changes.changed) {
        if (worth_parsing(entry->key, entry->size))
            to_parse.push_back(entry);
        else
            plain.emplace_back(entry->key, FileRecord{entry->size, entry->mtime_ms, {}});
    }
    // The kept records are written with the others, in one key-ordered list.
    if (!kept.empty()) {
        std::vector<std::pair<std::string, FileRecord>> known;
        known.reserve(plain.size() + kept.size());
        std::merge(std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()),
                   std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
                   std::back_inserter(known), [](const auto& a, const auto& b) { return a.first < b.first; });
        plain = std::move(known);
    }
}

std::uint64_t RootHub::apply_listing(ListingChanges& changes) {
    auto& removed = changes.removed;
    auto& plain = changes.plain;
    const auto& to_parse = changes.to_parse;
    std::vector<std::pair<std::string, FileRecord>> written;
    // The tickets of the files to parse are to_parse's positions above `first_ticket`.
    std::uint64_t first_ticket = 0;
    {
        std::lock_guard held(lock_);
        bool keys_moved = false;
        {
            std::vector<std::size_t> places;
            places.reserve(removed.size());
            for (const auto& key : removed)
                if (const auto at = files_.find(key); at != FileMap::npos) places.push_back(at);
            std::ranges::sort(places);
            keys_moved |= !places.empty();
            files_.erase_at(places);
        }
        // Both lists are in key order: each is merged into the map in one pass, so the lock is held
        // for a walk of the map rather than a lookup a file.
        std::size_t next = 0;
        keys_moved |= files_.merge(
                          plain.size(), [&](std::size_t i) -> std::string_view { return plain[i].first; },
                          [&](FileMap::Entry& entry, bool made) {
                              // None of these is queued: the comparison passed over the queued
                              // keys, and only a queued key is queued again meanwhile.
                              auto& [key, record] = plain[next++];
                              if (!made && entry.same(record)) return;
                              entry.assign(record);
                              written.emplace_back(key, std::move(record));
                          }) > 0;
        keys_moved |=
            files_.merge(
                to_parse.size(), [&](std::size_t i) -> std::string_view { return to_parse[i]->key; },
                [&](FileMap::Entry& entry, bool made) {
                    const auto* listed = to_parse[next++ - plain.size()];
                    // A new file is findable now; its record is not stored until it is
                    // parsed, so a scan cut short leaves the store as it was. A tracked
                    // file listed before the walk met it gets its size now.
                    if (made || entry.mtime_ms == kUnparsedTime) {
                        entry.size = listed->size;
                        entry.mtime_ms = kUnparsedTime;
                    }
                    parsing_.insert_or_assign(listed->key, Queued{.ticket = ++tickets_});
                }) > 0;
        first_ticket = tickets_ - to_parse.size();
        unapplied_ += to_parse.size();
        if (!removed.empty() || !written.empty() || !to_parse.empty()) ++versions_.records;
        if (keys_moved) ++versions_.keys;
        // Counted in the same step, so whoever sees the files listed sees their parses waiting;
        // none runs before the feed has it.
        {
            std::lock_guard counted(parsed_lock_);
            jobs_left_ += to_parse.size();
        }
        queue_store_write_locked(std::move(written), std::move(removed));
    }
    return first_ticket;
}

std::vector<ParseFeed::Job> RootHub::large_first(std::vector<ToParse> files, std::uint64_t first_ticket) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].size >= kLargeParse) order.push_back(i);
    if (order.empty()) return parse_jobs(std::move(files), first_ticket, false);
    std::ranges::stable_sort(order, std::greater<>(), [&](std::size_t i) { return files[i].size; });
    std::vector<bool> large(files.size(), false);
    for (const auto i : order) large[i] = true;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!large[i]) order.push_back(i);
    auto made = parse_jobs(std::move(files), first_ticket, false);
    std::vector<ParseFeed::Job> jobs;
    jobs.reserve(made.size());
    for (const auto i : order) jobs.push_back(std::move(made[i]));
    return jobs;
}

std::vector<ParseFeed::Job> RootHub::parse_jobs(std::vector<ToParse> files, std::uint64_t first_ticket,
                                                bool ahead) {
    std::vector<ParseFeed::Job> jobs;
    jobs.reserve(files.size());
    // The root as the jobs read below it, opened once for them all.
    std::shared_ptr<const app::beneath::Fd> root_fd;
    if (ahead)
        root_fd =
            std::make_shared<const app::beneath::Fd>(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& file = files[i];
        const auto ticket = first_ticket + i + 1;
        if (!ahead) {
            jobs.push_back([this, key = std::move(file.key), size = file.size, mtime = file.mtime_ms,
                            ticket](ParserCache& parsers) {
                FileRecord record{size, mtime, {}};
                if (!stop_) record = read_record(parsers, key, root_ / key, size, mtime);
                take_parsed({key, ticket, std::move(record)});
            });
            continue;
        }
        jobs.push_back(
            [this, root_fd, key = std::move(file.key), ticket, alone = file.alone](ParserCache& parsers) {
                // Counted down however the parse ends: the tracked listing waits for it.
                const AloneDone done(alone ? this : nullptr);
                Parsed parsed{key, ticket, {}, false};
                if (!stop_ && *root_fd)
                    if (auto record = read_own_record(parsers, root_fd->get(), key)) {
                        parsed.record = std::move(*record);
                        parsed.found = true;
                    }
                take_parsed(std::move(parsed));
            });
    }
    return jobs;
}

std::optional<FileRecord> RootHub::read_own_record(ParserCache& parsers, int root_fd,
                                                   const std::string& key) {
    // As the walk takes a file: a regular file reached through no link.
    auto opened = app::beneath::open_beneath_no_links(root_fd, key, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (!opened || ::fstat(opened->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileRecord record{static_cast<std::uint64_t>(st.st_size), mtime_ms_of(st), {}};
    const auto path = root_ / key;
    if (!parses(path, record.size)) return record;
    const auto admitted = admit_parse(record.size);
    // One byte past the size tells a file that grew since; one that changed while it was read is
    // left to the walk's own queueing.
    std::string text(static_cast<std::size_t>(record.size) + 1, '\0');
    const auto read = app::beneath::read_full(opened->get(), text.data(), text.size());
    if (!read || *read != record.size) return std::nullopt;
    text.resize(*read);
    record.symbols = symbols_of(parsers, path, std::move(text));
    return record;
}

bool RootHub::parses(const fs::path& path, std::uint64_t size) const {
    if (!options_.symbols || size > options_.symbol_size_limit) return false;
    const auto* grammar = syntax::grammar_for_language_id("plaintext", path);
    return grammar && !grammar->outline_rules.empty();
}

bool RootHub::name_parses(std::string_view key, std::unordered_map<std::string, bool>& by_extension) const {
    // The grammar goes by the file name's extension alone.
    const auto name = key.substr(key.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return parses(root_ / key, 0);
    auto [known, made] = by_extension.try_emplace(std::string(name.substr(dot)), false);
    if (made) known->second = parses(root_ / ("x" + known->first), 0);
    return known->second;
}

FileRecord RootHub::index_file(const std::string& key, const fs::path& path, std::uint64_t size,
                               std::int64_t mtime_ms) {
    {
        std::lock_guard held(lock_);
        if (const auto at = files_.find(key);
            at != FileMap::npos && files_.at(at).size == size && files_.at(at).mtime_ms == mtime_ms)
            return files_.at(at).record();
    }
    ++files_read_;
    return read_record(*parsers_, key, path, size, mtime_ms);
}

FileRecord RootHub::read_record(ParserCache& parsers, const std::string& key, const fs::path& path,
                                std::uint64_t size, std::int64_t mtime_ms) {
    FileRecord record{size, mtime_ms, {}};
    if (!parses(path, size)) return record;
    const auto admitted = admit_parse(size);
    // Below the root, within the limit the size was checked against: the entry may have changed.
    auto read = app::read_rooted_file(root_, fs::path(key), options_.symbol_size_limit);
    if (!read || !*read) return record;
    record.symbols = symbols_of(parsers, path, std::move(**read));
    return record;
}

std::vector<syntax::Symbol> RootHub::symbols_of(ParserCache& parsers, const fs::path& path,
                                                std::string text) {
    std::vector<syntax::Symbol> symbols;
    if (text.find('\0') != std::string::npos || !app::is_valid_utf8(text)) return symbols;
    const auto* grammar = syntax::grammar_for_language_id("plaintext", path);
    auto* parser = grammar ? parsers.of(grammar->language()) : nullptr;
    if (!parser) return symbols;
    // A cache bound to nothing is no cache: the bytes are not even hashed.
    const bool cached = parse_cache_->byte_limit() > 0;
    const auto key = cached ? ParseCache::key_of(grammar, text) : ParseCache::Key{};
    if (cached) {
        if (auto kept = parse_cache_->find(key)) return std::move(*kept);
    }
    {
        // Under the caller's admission when the text is large.
        const std::size_t bytes = text.size();
        symbols = tree_symbols(*grammar, *parser, std::move(text));
        // A large tree's pages go back now rather than at the next trim: the parses after it
        // allocate in other arenas, and what this one freed would stay resident beside theirs.
        trim_after_parse(bytes);
    }
    if (cached) parse_cache_->put(key, symbols);
    // The map keeps every record for the run: no room past the last symbol (a grown vector holds up
    // to twice what it needs).
    symbols.shrink_to_fit();
    return symbols;
}

void RootHub::take_parsed(Parsed parsed) {
    std::vector<Parsed> batch;
    {
        std::lock_guard held(parsed_lock_);
        parsed_symbols_ += parsed.record.symbols.size();
        parsed_.push_back(std::move(parsed));
        --jobs_left_;
        if (parsed_.size() >= kBatchSize || parsed_symbols_ >= kBatchSymbols || jobs_left_ == 0) {
            batch = std::exchange(parsed_, {});
            parsed_symbols_ = 0;
        }
    }
    if (batch.empty()) return;
    apply_parsed(std::move(batch));
    // The batch's trees and texts were freed in every pool thread's arena, among the records the map
    // keeps; untrimmed, those pages stayed resident until the next period's trim, and at "ready" the
    // process held about twice what it kept.
    (void)app::trim_memory();
}

void RootHub::apply_parsed(std::vector<Parsed> batch) {
    if (batch.empty()) return;
    std::vector<std::pair<std::string, FileRecord>> written;
    // Parses queued ahead of the walk of files that changed since it met them: parsed again with
    // the size and time it met, as the listing would have queued them.
    std::vector<ToParse> again;
    std::uint64_t first_ticket = 0;
    {
        std::lock_guard held(lock_);
        for (auto& parsed : batch) {
            // Dropped when the file went, or the worker wrote a newer record, since it was queued.
            const auto queued = parsing_.find(parsed.key);
            if (queued == parsing_.end() || queued->second.ticket != parsed.ticket) continue;
            const Queued was = queued->second;
            parsing_.erase(queued);
            if (was.ahead && !was.walked) {
                // In before the walk's listing, which keeps it or not.
                if (parsed.found)
                    ahead_parsed_.insert_or_assign(std::move(parsed.key), std::move(parsed.record));
                continue;
            }
            if (was.ahead &&
                (!parsed.found || parsed.record.size != was.size || parsed.record.mtime_ms != was.mtime_ms)) {
                again.push_back({std::move(parsed.key), was.size, was.mtime_ms});
                continue;
            }
            const auto at = files_.find(parsed.key);
            if (at == FileMap::npos || files_.at(at).same(parsed.record)) continue;
            files_.at(at).assign(parsed.record);
            written.emplace_back(std::move(parsed.key), std::move(parsed.record));
        }
        if (!again.empty()) {
            first_ticket = tickets_;
            for (const auto& file : again) parsing_.insert_or_assign(file.key, Queued{.ticket = ++tickets_});
            unapplied_ += again.size();
            std::lock_guard counted(parsed_lock_);
            jobs_left_ += again.size();
        }
        unapplied_ -= std::min(unapplied_, batch.size());
        if (!written.empty()) ++versions_.records;
        settle_ready_locked();
        queue_store_write_locked(std::move(written), {});
    }
    if (!again.empty()) {
        files_read_ += again.size();
        feed_->add(parse_jobs(std::move(again), first_ticket, false));
    }
    flush_store(false);
}

void RootHub::apply_index_changes(std::vector<std::pair<std::string, FileRecord>> updates,
                                  std::vector<std::string> removals) {
    if (updates.empty() && removals.empty()) return;
    {
        std::lock_guard held(lock_);
        bool keys_moved = false;
        for (const auto& key : removals) {
            keys_moved |= files_.erase(key);
            parsing_.erase(key);
        }
        for (const auto& [key, record] : updates) {
            keys_moved |= files_.insert_or_assign(key, record);
            parsing_.erase(key);
        }
        ++versions_.records;
        if (keys_moved) ++versions_.keys;
        queue_store_write_locked(std::move(updates), std::move(removals));
    }
    flush_store(false);
}

void RootHub::queue_store_write_locked(std::vector<std::pair<std::string, FileRecord>> updates,
                                       std::vector<std::string> removals) {
    if (!store_ || (updates.empty() && removals.empty())) return;
    store_writes_.push_back({std::move(updates), std::move(removals)});
}

void RootHub::flush_store(bool wait) {
    if (!store_) return;
    for (;;) {
        std::unique_lock writing(write_lock_, std::defer_lock);
        if (wait)
            writing.lock();
        else if (!writing.try_lock())
            return;  // the thread writing takes ours too
        for (;;) {
            StoreWrite next;
            {
                std::lock_guard held(lock_);
                if (store_writes_.empty()) break;
                next = std::move(store_writes_.front());
                store_writes_.pop_front();
            }
            if (auto saved = store_->write_file_rows(next.updates, next.removals); !saved)
                app::log_error("[index] " + root_.string() + " could not be saved: " + saved.error().message);
        }
        writing.unlock();
        // A write queued while this thread let go, by one that found the lock held, is this one's.
        std::lock_guard held(lock_);
        if (store_writes_.empty()) return;
    }
}

void RootHub::forget_indexed_path(const std::string& key) {
    std::vector<std::string> gone;
    {
        std::lock_guard held(lock_);
        if (files_.contains(key)) gone.push_back(key);
        for (auto at = files_.lower_bound(key + "/"); at < files_.size() && below(files_.key(at), key); ++at)
            gone.emplace_back(files_.key(at));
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
            const bool taken = take_listing(*key, walk_root(*key, 1), true);
            flush_store(false);
            if (!taken) return;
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
            for (auto at = folder.empty() ? 0 : files_.lower_bound(folder + "/");
                 at < files_.size() && (folder.empty() || below(files_.key(at), folder)); ++at) {
                const auto key = files_.key(at);
                auto rest = folder.empty() ? key : key.substr(folder.size() + 1);
                if (!names.contains(std::string(rest.substr(0, rest.find('/'))))) gone.emplace_back(key);
            }
        }
        apply_index_changes({}, std::move(gone));
    }
    if (rescan && !stop_) full_scan(false);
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
