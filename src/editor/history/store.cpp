/*
 * Keeps each root's versions in a folder under base_: contents as blobs named by their BLAKE3
 * hash, and index.jsonl with one line per version. Recording turns a path into a key relative to
 * the root, takes mutex_, finds the store through store_of, writes any new blob and only then
 * appends the line; the copy in stores_ follows the index. Single versions go through
 * record_version, batches through start_batch, batch_version and finish_batch. Listing uses the
 * copy in memory, reading goes straight to the blobs, and prune shortens the index before it
 * removes blobs no line names.
 */
#include "editor/history/store.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include "core/atomic_write.h"
#include "core/error_log.h"
#include "core/regular_file.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "editor/history/blake3_hash.h"
#include "encodings/encoding.h"

namespace tarnwick::editor::history {

namespace {

// Timestamps divided by this give whole day numbers counted from the epoch, so a day here begins
// at midnight UTC, not local time.
constexpr std::uint64_t kDayMs = 86'400'000;

EditorIoError io_error(const std::error_code& ec) { return editor_io_error_from_io(ec); }

// Every failure, a missing file included, becomes an empty result: callers learn only that there
// are no bytes. The limit is so large that it sets no practical bound.
std::optional<std::string> read_bytes(const fs::path& path) {
    auto bytes = app::read_regular_file(path, std::numeric_limits<std::size_t>::max() / 2);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The history holds copies of every file, secrets included: only the owner may look into it.
Expected<void, std::error_code> make_private_dirs(const fs::path& base, const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(dir, ec))) return {};  // made, and made private, before
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec);
    // Sets owner-only access on the new folder and then on each parent up to and including base,
    // so `base` must be `dir` itself or one of its ancestors. The other two tests end the climb at
    // the top of the file system.
    for (auto at = dir;; at = at.parent_path()) {
        fs::permissions(at, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (at == base || at == at.parent_path() || at.empty()) break;
    }
    return {};
}

// The part of `path` after all of `root`'s components, when that part is a non-empty run of plain
// names.
std::optional<std::vector<std::string>> strip_root_prefix(const fs::path& root, const fs::path& path) {
    // Empty components, as a trailing slash produces, are dropped, so "/w/a/" and "/w/a" give the
    // same parts.
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const auto& part : p)
            if (!part.empty()) out.push_back(part);
        return out;
    };
    const auto r = parts(root);
    const auto p = parts(path);
    // Whole components are compared, not characters: with root "/w/a", the path "/w/a/src/x.cpp"
    // gives "src" and "x.cpp", while "/w/ab/x.cpp" is refused. The root itself is refused too, as
    // nothing is left of it.
    if (p.size() <= r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
    std::vector<std::string> rest;
    for (auto it = p.begin() + static_cast<std::ptrdiff_t>(r.size()); it != p.end(); ++it) {
        const auto name = it->string();
        // A "." or ".." would give one file several keys, or a key that leads out of the root.
        if (name == "." || name == ".." || it->has_root_name() || it->has_root_directory() || name == "/")
            return std::nullopt;
        rest.push_back(name);
    }
    return rest;
}

// One lstat: a regular file seen so is no link.
bool is_regular_small(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uintmax_t>(info.st_size) <= kSnapshotLimit;
}

// Reads errno, so it has to be called before any other system call can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

Expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
        // remaining 6 from offset 4. A call interrupted by a signal is simply made again.
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// One counter for the whole process. With the process id it keeps the temporary names of different
// batches and stores apart.
std::atomic<std::uint32_t> blob_sequence{0};

}  // namespace

// The new blobs of one batch, each written under a temporary name and renamed to its id; `settle`
// makes them durable before any index line names them. Forcing each file to disk costs a flush per
// file, so a large batch is made durable at once by flushing the file system that holds it; a small
// one flushes its own files and then their folder, which is cheaper than the whole file system.
class BlobBatch {
public:
    static constexpr std::size_t kEachAlone = 8;
    // `expected` only chooses how to flush, and it is fixed for the whole batch: 8 expected files
    // are flushed one by one, 9 by a single syncfs in settle.
    BlobBatch(fs::path folder, std::size_t expected)
        : folder_(std::move(folder)), each_alone_(expected <= kEachAlone) {}

    Expected<void, std::error_code> add(const std::string& id, std::string_view content) {
        const auto blob = folder_ / id;
        std::error_code ec;
        // The name is the hash of the content, so a blob that exists already holds these bytes,
        // and there is nothing to write.
        if (written_.contains(id) || fs::exists(fs::symlink_status(blob, ec))) return {};
        const auto temp =
            app::atomic_temp_path(blob, static_cast<std::uint32_t>(::getpid()), blob_sequence++);
        // O_EXCL refuses a temporary file that is already there, so two writers cannot share one.
        // Mode 0600 keeps the content private from its first byte.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(last_error());
        auto done = write_all(fd, content);
        // Flushed before the rename, so that the final name does not reach the disk ahead of the
        // content. In a large batch settle does this for all blobs at once.
        if (done && each_alone_ && ::fdatasync(fd) != 0) done = std::unexpected(last_error());
        // close stands first in the condition so that it also runs after a failed write; the
        // earlier error is then the one kept.
        if (::close(fd) != 0 && done) done = std::unexpected(last_error());
        if (done && ::rename(temp.c_str(), blob.c_str()) != 0) done = std::unexpected(last_error());
        if (!done) {
            ::unlink(temp.c_str());
            return done;
        }
        written_.insert(id);
        return {};
    }

    // Every blob added is on the disk, under its name.
    Expected<void, std::error_code> settle() {
        if (written_.empty()) return {};
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(last_error());
        // In a small batch the contents are already flushed and only the folder's new names are
        // missing. In a large one syncfs covers contents and names together.
        const bool synced = (each_alone_ ? ::fsync(fd) : ::syncfs(fd)) == 0;
        // Taken before close, which could change errno. It has a meaning only if the flush failed.
        const auto error = last_error();
        ::close(fd);
        if (!synced) {
            // No line will name them, and a later batch must not take them for durable ones.
            for (const auto& id : written_) ::unlink((folder_ / id).c_str());
            written_.clear();
            return std::unexpected(error);
        }
        written_.clear();
        return {};
    }

private:
    fs::path folder_;
    // True when each blob is flushed as it is written, false when settle flushes the whole file
    // system.
    bool each_alone_;
    // The ids written since the last settle, which are the ones to remove if the flush fails.
    // Blobs that were there before are not listed, so they stay.
    std::set<std::string> written_;
};

// Gives nothing for a link, a folder, a file over the limit, one that cannot be read or one that
// looks binary. The size is checked first, so a huge file is not loaded just to be refused.
std::optional<std::string> read_if_small_text(const fs::path& path) {
    if (!is_regular_small(path)) return std::nullopt;
    auto bytes = read_bytes(path);
    if (!bytes || encodings::looks_binary(*bytes)) return std::nullopt;
    return bytes;
}

HistoryResult<std::string> history_path_key(const fs::path& root, const fs::path& path) {
    auto rest = strip_root_prefix(root, path);
    // The paths are tried as given, then both normalized, so that a root and a path spelled
    // differently still match.
    if (!rest) rest = strip_root_prefix(app::normalize_path(root), app::normalize_path(path));
    if (!rest)
        return std::unexpected(EditorIoError{path.string() + " is not inside " + root.string(),
                                             IoErrorClass::path_outside_root});
    return app::joined(*rest, "/");
}

// Keeps `last` equal to what the index says each file holds now, so entries must be passed in
// index order. A removal erases the key, and a file created again with the same content therefore
// counts as changed. Root labels belong to no file and leave the map alone.
void note_last_version(std::map<std::string, std::pair<std::string, std::uint64_t>>& last,
                       const HistoryEntry& entry) {
    if (entry.kind == HistoryKind::remove)
        last.erase(entry.path);
    else if (!entry.is_root_label())
        last[entry.path] = {entry.id, entry.size};
}

HistoryStore load_history_store(const fs::path& folder) {
    HistoryStore store;
    const auto index = folder / "index.jsonl";
    std::error_code ec;
    // No index means a root without history yet, which is an empty store and not an unreadable
    // one.
    if (!fs::exists(fs::symlink_status(index, ec))) return store;
    auto text = read_bytes(index);
    if (!text || !app::is_valid_utf8(*text)) {
        // The flag tells an index that could not be read from an empty one: prune would otherwise
        // find no line naming any blob and delete them all.
        store.unreadable = true;
        return store;
    }
    std::size_t at = 0;
    while (at < text->size()) {
        auto end = text->find('\n', at);
        // A last line without a newline is still read.
        if (end == std::string::npos) end = text->size();
        std::string_view line(text->data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty())
            if (auto entry = read_version_record(line)) {
                note_last_version(store.last, *entry);
                store.entries.push_back(std::move(*entry));
            }
        at = end + 1;
    }
    return store;
}

bool KeyFilter::matches(std::string_view path) const {
    if (kind == Kind::file) return path == key;
    if (key.empty()) return true;
    // The character after the key must be a slash: the folder "src" matches "src/a.cpp", but
    // neither "srcs/a.cpp" nor "src" itself. An empty key stands for the root and matches every
    // path.
    return path.size() > key.size() && path.starts_with(key) && path[key.size()] == '/';
}

std::uint64_t system_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0, as a negative count would become a huge unsigned number.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string path_key_text(const fs::path& root) {
    // Names the root's store folder by the first 32 hex digits of the hash of its normalized path,
    // so different spellings share one history. Any change here would leave existing folders
    // unfound.
    return blake3_hex(app::normalize_path(root).string()).substr(0, 32);
}

HistoryResult<std::string> checked_version_id(std::string_view id) {
    // Only 64 hex digits pass, so the result contains no slash or dot and is a plain file name
    // that can be joined to the blobs folder.
    const bool well_formed =
        id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    if (!well_formed)
        return std::unexpected(EditorIoError{std::string(id) + " is not a version", IoErrorClass::invalid});
    // Blobs are named in lower case; an upper-case id would find nothing on a case-sensitive disk.
    std::string lower(id);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

LocalHistory::LocalHistory(fs::path base, HistoryClock now) : base_(std::move(base)), now_(std::move(now)) {}

fs::path LocalHistory::store_folder(const fs::path& root) const { return base_ / path_key_text(root); }

// Loads a store from the disk on first use and keeps it in stores_ from then on. The caller must
// hold mutex_ for as long as it uses the handle, which points into that map.
LocalHistory::Handle LocalHistory::store_of(const fs::path& root, bool skip_unchanged) {
    auto folder = store_folder(root);
    auto found = stores_.find(folder);
    if (found == stores_.end()) found = stores_.emplace(folder, load_history_store(folder)).first;
    return Handle{std::move(folder), &found->second, skip_unchanged};
}

HistoryResult<HistoryEntry> LocalHistory::append(Handle& handle, HistoryEntry entry) {
    std::vector<HistoryEntry> one{std::move(entry)};
    if (auto done = append_all(handle, one); !done) return std::unexpected(std::move(done).error());
    return std::move(one.front());
}

// Adds the lines to the index first and to memory after, so a write that fails leaves the store in
// memory as it was. The blobs the entries name must already be written.
HistoryResult<void> LocalHistory::append_all(Handle& handle, const std::vector<HistoryEntry>& entries) {
    if (entries.empty()) return {};
    std::string lines;
    for (const auto& entry : entries) lines += encode_history_line(entry);
    // Needed even though blob writers make the folders too: a root label has no blob and may be
    // the first thing recorded.
    if (auto made = make_private_dirs(base_, handle.folder); !made)
        return std::unexpected(io_error(made.error()));
    const auto index = handle.folder / "index.jsonl";
    // O_APPEND puts the lines at the end of the index, whatever its length is by then.
    const int fd = ::open(index.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(io_error(last_error()));
    // One write for the batch: its lines land together.
    auto written = write_all(fd, lines);
    ::close(fd);
    if (!written) return std::unexpected(io_error(written.error()));
    for (const auto& entry : entries) {
        note_last_version(handle.store->last, entry);
        handle.store->entries.push_back(entry);
    }
    return {};
}

// Returns true only if a version was added; false means either unchanged content or a failure,
// which is logged. Nothing reaches the index before finish_batch.
bool LocalHistory::batch_version(Handle& handle, BatchRecording& batch, const std::string& key,
                                 std::string_view content, HistoryKind kind) {
    auto id = blake3_hex(content);
    if (handle.skip_unchanged) {
        // The batch's own versions come after the store's.
        const auto pending = batch.last.find(key);
        const auto last = handle.store->last.find(key);
        const std::string* previous = pending != batch.last.end()        ? &pending->second
                                      : last != handle.store->last.end() ? &last->second.first
                                                                         : nullptr;
        if (previous && *previous == id) return false;
    }
    // Made on the first version the batch really takes, so a batch in which nothing changed
    // creates no folders.
    if (!batch.blobs_ready) {
        if (auto made = make_private_dirs(base_, handle.folder / "blobs"); !made) {
            app::log_error("[history] the history of " + handle.folder.string() +
                           " cannot take versions: " + made.error().message());
            return false;
        }
        batch.blobs_ready = true;
    }
    if (auto added = batch.blobs->add(id, content); !added) {
        app::log_error("[history] a version of " + key + " could not be kept: " + added.error().message());
        return false;
    }
    // Copied here before the id is moved into the entry on the next line.
    batch.last[key] = id;
    batch.entries.push_back(HistoryEntry{std::move(id), key, now_(), std::nullopt, content.size(), kind});
    return true;
}

// All or nothing for the count: it returns the number of versions in the batch, or 0 when the
// blobs could not be flushed or the index not extended.
std::uint64_t LocalHistory::finish_batch(Handle& handle, BatchRecording& batch) {
    if (batch.entries.empty()) return 0;
    // The index names a blob only once it is durable.
    if (auto settled = batch.blobs->settle(); !settled) {
        app::log_error("[history] " + std::to_string(batch.entries.size()) + " versions in " +
                       handle.folder.string() + " could not be kept: " + settled.error().message());
        return 0;
    }
    if (auto appended = append_all(handle, batch.entries); !appended) {
        app::log_error("[history] " + std::to_string(batch.entries.size()) + " versions in " +
                       handle.folder.string() + " could not be kept: " + appended.error().message);
        return 0;
    }
    return batch.entries.size();
}

// An empty optional means the content equals the last version and nothing was written. That
// happens only with skip_unchanged, so callers that pass false can rely on an entry. The caller
// holds mutex_.
HistoryResult<std::optional<HistoryEntry>> LocalHistory::record_version(Handle& handle,
                                                                        const std::string& key,
                                                                        std::string_view content,
                                                                        std::optional<std::string> label,
                                                                        HistoryKind kind) {
    auto id = blake3_hex(content);
    if (handle.skip_unchanged) {
        const auto last = handle.store->last.find(key);
        if (last != handle.store->last.end() && last->second.first == id)
            return std::optional<HistoryEntry>{};
    }
    const auto blobs = handle.folder / "blobs";
    if (auto made = make_private_dirs(base_, blobs); !made) return std::unexpected(io_error(made.error()));
    const auto blob = blobs / id;
    std::error_code ec;
    // Returning to an earlier content finds its blob in place and adds only an index line.
    if (!fs::exists(fs::symlink_status(blob, ec))) {
        auto written = app::write_file_atomic(blob, content, false);
        if (!written) return std::unexpected(std::move(written).error());
        fs::permissions(blob, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    }
    // Comes after the blob is written: a failure in between leaves a blob that no line names,
    // which prune removes, and not a line without content.
    auto entry =
        append(handle, HistoryEntry{std::move(id), key, now_(), std::move(label), content.size(), kind});
    if (!entry) return std::unexpected(std::move(entry).error());
    return std::optional<HistoryEntry>(std::move(*entry));
}

HistoryResult<bool> LocalHistory::record_content(const fs::path& root, const fs::path& path,
                                                 std::string_view bytes) {
    auto key = history_path_key(root, path);
    if (!key) return std::unexpected(std::move(key).error());
    std::scoped_lock lock(mutex_);
    // Saving the same content twice in a row keeps one version; the caller gets false for the
    // second.
    auto handle = store_of(root, true);
    auto entry = record_version(handle, *key, bytes, std::nullopt, HistoryKind::save);
    if (!entry) return std::unexpected(std::move(entry).error());
    return entry->has_value();
}

HistoryResult<void> LocalHistory::record_edit(const fs::path& root, const fs::path& path,
                                              std::string_view bytes, const std::string& label) {
    auto key = history_path_key(root, path);
    if (!key) return std::unexpected(std::move(key).error());
    std::scoped_lock lock(mutex_);
    // Recorded even if the content equals the last version, since the label itself is worth
    // keeping.
    auto handle = store_of(root, false);
    auto entry = record_version(handle, *key, bytes, label, HistoryKind::edit);
    if (!entry) return std::unexpected(std::move(entry).error());
    return {};
}

// Records one labelled change over many files, possibly in several roots. Paths are checked first,
// then blobs written, then index lines added, so a bad path or a failed blob leaves every index as
// it was. The failure names the snapshot it concerns by its position in `files`.
Expected<void, SnapshotFailure> LocalHistory::record_edits(const std::vector<EditSnapshot>& files,
                                                           const std::string& label) {
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto key = history_path_key(files[i].root, files[i].path);
        if (!key) return std::unexpected(SnapshotFailure{i, std::move(key).error()});
        keys.push_back(std::move(*key));
    }
    // The entries that go into one store's index together. `first` is the position of the first
    // snapshot in the group, to which a failed append is attributed.
    struct Group {
        Handle handle;
        std::vector<HistoryEntry> entries;
        std::size_t first = 0;
    };
    std::scoped_lock lock(mutex_);
    std::map<fs::path, Group> groups;            // by store folder
    std::vector<Group*> group_of(files.size());  // each root's store found once
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Neighbours usually share a root, and comparing with the previous one saves normalizing
        // and hashing the root again for each file.
        if (i > 0 && files[i].root == files[i - 1].root) {
            group_of[i] = group_of[i - 1];
            continue;
        }
        auto handle = store_of(files[i].root, false);
        auto group = groups.find(handle.folder);
        if (group == groups.end()) {
            if (auto made = make_private_dirs(base_, handle.folder / "blobs"); !made)
                return std::unexpected(SnapshotFailure{i, io_error(made.error())});
            auto folder = handle.folder;
            group = groups.emplace(std::move(folder), Group{std::move(handle), {}, i}).first;
        }
        // The pointer stays valid as further groups are added, because std::map does not move its
        // elements.
        group_of[i] = &group->second;
    }
    // The contents hashed and their blobs looked for side by side; under the lock, so pruning
    // cannot take a blob away between the look and the line that names it.
    std::vector<std::string> ids(files.size());
    // One char each and not vector<bool>, whose packed bits cannot be written from several threads
    // at the same time.
    std::vector<char> stored(files.size());
    app::for_each_alongside(files.size(), [&](std::size_t i) {
        ids[i] = blake3_hex(files[i].bytes);
        std::error_code ec;
        stored[i] = fs::exists(fs::symlink_status(group_of[i]->handle.folder / "blobs" / ids[i], ec));
    });
    std::vector<app::AtomicWrite> blobs;
    std::vector<std::size_t> blob_of;  // the snapshot each new blob keeps
    std::set<fs::path> planned;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& group = *group_of[i];
        if (!stored[i]) {
            auto blob = group.handle.folder / "blobs" / ids[i];
            // Two files with the same new content need one blob: the second insert fails and only
            // its index line is added. If file 0 is stored and files 1 and 2 share new bytes,
            // blob_of is {1}, so a failure at blob 0 is reported for snapshot 1.
            if (planned.insert(blob).second) {
                blobs.push_back({std::move(blob), files[i].bytes});
                blob_of.push_back(i);
            }
        }
        // The id is moved out here, so it must not be used after this point; the blob's path was
        // built from it above.
        group.entries.push_back(HistoryEntry{std::move(ids[i]), keys[i], now_(), label, files[i].bytes.size(),
                                             HistoryKind::edit});
    }
    // The index names a blob only once it is durable.
    if (auto written = app::write_files_atomic(blobs, {.allow_in_place = false, .new_file_mode = 0600});
        !written) {
        // No line will name them, and a later change must not take them for durable ones.
        for (std::size_t k = 0; k < written.error().written; ++k) ::unlink(blobs[k].target.c_str());
        return std::unexpected(SnapshotFailure{blob_of[written.error().index], written.error().error});
    }
    // Each store has its own index, so a failure here can follow appends to other stores, and
    // those stay.
    for (auto& [folder, group] : groups)
        if (auto appended = append_all(group.handle, group.entries); !appended)
            return std::unexpected(SnapshotFailure{group.first, std::move(appended).error()});
    return {};
}

HistoryResult<HistoryEntry> LocalHistory::label_file(const fs::path& root, const fs::path& path,
                                                     const std::string& label) {
    auto key = history_path_key(root, path);
    if (!key) return std::unexpected(std::move(key).error());
    auto opened = app::open_regular_file(path);
    if (!opened) {
        if (!opened.error().kind.empty())
            return std::unexpected(
                EditorIoError{path.string() + ": " + opened.error().cause(), IoErrorClass::invalid});
        return std::unexpected(io_error(opened.error().error));
    }
    // The size is the one seen at opening. If the file has shrunk since, fewer bytes arrive and
    // the buffer is cut to what was read; anything added past that size is not included.
    std::string bytes(static_cast<std::size_t>(opened->status.st_size), '\0');
    auto got = app::beneath::read_full(opened->fd.get(), bytes.data(), bytes.size());
    if (!got) return std::unexpected(io_error(got.error()));
    bytes.resize(*got);
    // Taken only after the file is read, so a slow disk does not hold up other recordings.
    std::scoped_lock lock(mutex_);
    auto handle = store_of(root, false);
    auto entry = record_version(handle, *key, bytes, label, HistoryKind::label);
    if (!entry) return std::unexpected(std::move(entry).error());
    // The inner optional is always filled, as the handle does not skip unchanged content.
    return std::move(**entry);
}

HistoryResult<void> LocalHistory::label_root(const fs::path& root, const std::string& label) {
    std::scoped_lock lock(mutex_);
    auto handle = store_of(root, false);
    // The empty id and path mark a label on the whole root: it names no blob, and list_versions
    // shows it among the versions of any file or folder.
    auto entry = append(handle, HistoryEntry{"", "", now_(), label, 0, HistoryKind::label});
    if (!entry) return std::unexpected(std::move(entry).error());
    return {};
}

HistoryResult<void> LocalHistory::record_labelled_snapshot(const fs::path& root, const fs::path& path,
                                                           const std::string& operation,
                                                           const std::optional<std::string>& before,
                                                           const std::optional<std::string>& after) {
    // Covers equal contents and also both sides missing.
    if (before == after) return {};
    auto key = history_path_key(root, path);
    if (!key) return std::unexpected(std::move(key).error());
    std::scoped_lock lock(mutex_);
    auto handle = store_of(root, false);
    for (const auto& [content, word] : {std::pair{&before, "Before "}, std::pair{&after, "After "}}) {
        // A missing side is left out: a file the operation created has only an "After" version,
        // and one it deleted only a "Before" version.
        if (!*content) continue;
        auto entry = record_version(handle, *key, **content, word + operation, HistoryKind::operation);
        if (!entry) return std::unexpected(std::move(entry).error());
    }
    return {};
}

// Must run before the files are deleted, as it reads their contents from the disk. Folders are
// walked with an explicit stack. Files outside the root, too large, binary or unreadable are
// passed over and do not count towards the limit.
std::uint64_t LocalHistory::record_deletion(const fs::path& root, const std::vector<fs::path>& paths) {
    std::scoped_lock lock(mutex_);
    auto handle = store_of(root, false);
    // A folder's files are not counted before the walk: it makes a batch as large as the limit.
    const bool folders = std::any_of(paths.begin(), paths.end(), [](const fs::path& path) {
        std::error_code ec;
        return fs::is_directory(fs::symlink_status(path, ec));
    });
    auto batch = start_batch(handle, folders ? kDeletionLimit : paths.size());
    std::vector<fs::path> stack(paths.begin(), paths.end());
    std::uint64_t count = 0;
    while (!stack.empty() && count < kDeletionLimit) {
        auto path = std::move(stack.back());
        stack.pop_back();
        if (path.filename() == ".git") continue;
        std::error_code ec;
        const auto own = fs::symlink_status(path, ec);
        // Links are not followed, so the walk cannot leave the folder or go round in a circle.
        if (ec || fs::is_symlink(own)) continue;
        if (fs::is_directory(own)) {
            std::vector<fs::path> children;
            fs::directory_iterator it(path, ec), end;
            for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
            // Sorted in descending order because the stack gives back the last one first: children
            // a, b, c are pushed as c, b, a and visited as a, b, c. When the limit cuts the walk
            // short, the same files are taken each time.
            std::sort(children.begin(), children.end(), std::greater<>());
            stack.insert(stack.end(), children.begin(), children.end());
            continue;
        }
        auto key = history_path_key(root, path);
        if (!key) continue;
        auto bytes = read_if_small_text(path);
        if (!bytes) continue;
        if (batch_version(handle, batch, *key, *bytes, HistoryKind::remove)) ++count;
    }
    return finish_batch(handle, batch);
}

std::uint64_t LocalHistory::record_disk_changes(const fs::path& root, const std::vector<fs::path>& changed) {
    std::scoped_lock lock(mutex_);
    auto handle = store_of(root, true);
    // Changes beyond the limit are dropped from this batch and not put off. Paths that are then
    // passed over count as examined too.
    const auto examined = std::min(changed.size(), kDiskBatchLimit);
    auto batch = start_batch(handle, examined);
    for (std::size_t i = 0; i < examined; ++i) {
        auto key = history_path_key(root, changed[i]);
        if (!key) continue;
        auto bytes = read_if_small_text(changed[i]);
        if (!bytes) continue;
        // The editor's own write, announced by expect_save, comes back through the watch and must
        // not appear as a change from outside. The hash has to match: if another program put
        // different content there during the save, that is recorded.
        if (const auto saving = saving_.find({handle.folder, *key});
            saving != saving_.end() && saving->second == blake3_hex(*bytes))
            continue;
        batch_version(handle, batch, *key, *bytes, HistoryKind::disk);
    }
    return finish_batch(handle, batch);
}

// Call it before the file is written, and end_save when the save is over. A second call for the
// same path replaces the expected content. Paths outside the root are ignored, as they have no
// history.
void LocalHistory::expect_save(const fs::path& root, const fs::path& path, std::string_view bytes) {
    auto key = history_path_key(root, path);
    if (!key) return;
    std::scoped_lock lock(mutex_);
    saving_[{store_folder(root), std::move(*key)}] = blake3_hex(bytes);
}

void LocalHistory::end_save(const fs::path& root, const fs::path& path) {
    auto key = history_path_key(root, path);
    if (!key) return;
    std::scoped_lock lock(mutex_);
    saving_.erase({store_folder(root), std::move(*key)});
}

LocalHistory::BatchRecording LocalHistory::start_batch(Handle& handle, std::size_t expected) {
    // Writes nothing yet; the blobs folder is made when the first version is taken.
    return BatchRecording{std::make_shared<BlobBatch>(handle.folder / "blobs", expected), false, {}, {}};
}

// Records removals after the fact. The contents are gone by now, so each entry reuses the id and
// size of the file's last version and no blob is written. Files without a known version are passed
// over.
std::uint64_t LocalHistory::record_removed(const fs::path& root, const std::vector<fs::path>& removed) {
    std::vector<std::string> keys;
    for (const auto& path : removed) {
        std::error_code ec;
        // The path may be back by the time the batch is handled, as when a program replaces a file
        // by deleting and rewriting it.
        if (fs::exists(fs::symlink_status(path, ec))) continue;
        if (auto key = history_path_key(root, path)) keys.push_back(std::move(*key));
    }
    if (keys.empty()) return 0;
    std::scoped_lock lock(mutex_);
    auto handle = store_of(root, false);
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> gone;
    for (const auto& [key, version] : handle.store->last)
        for (const auto& removed_key : keys)
            if (key == removed_key || (key.starts_with(removed_key) && key.size() > removed_key.size() &&
                                       key[removed_key.size()] == '/')) {
                gone.emplace_back(key, version.first, version.second);
                break;
            }
    // Sorted before cutting, so that the limit keeps the first keys in order.
    std::sort(gone.begin(), gone.end());
    if (gone.size() > kRemovalLimit) gone.resize(kRemovalLimit);
    std::vector<HistoryEntry> entries;
    for (auto& [key, id, size] : gone)
        entries.push_back(HistoryEntry{id, key, now_(), std::nullopt, size, HistoryKind::remove});
    // Appending also erases these keys from `last`, so a second report of the same removal adds
    // nothing.
    if (auto appended = append_all(handle, entries); !appended) {
        app::log_error("[history] " + std::to_string(entries.size()) + " removals in " +
                       handle.folder.string() + " could not be kept: " + appended.error().message);
        return 0;
    }
    return entries.size();
}

// Walks the entries in index order, because a root label has to be given the content the file had
// at that moment. For a file saved as X, a label set afterwards carries X's id; one set after the
// removal carries an empty id and size 0.
std::vector<HistoryEntry> LocalHistory::list_versions(const fs::path& root, const KeyFilter& filter) {
    std::vector<HistoryEntry> listed;
    {
        std::scoped_lock lock(mutex_);
        auto handle = store_of(root, false);
        // The file's version just before each root label, for File filters.
        std::string id;
        std::uint64_t size = 0;
        for (const auto& entry : handle.store->entries) {
            if (entry.is_root_label()) {
                auto shown = entry;
                // The label takes on the key that was asked for, so that it reads like one of that
                // file's or folder's own versions.
                shown.path = filter.key;
                if (filter.kind == KeyFilter::Kind::file) {
                    shown.id = id;
                    shown.size = size;
                }
                listed.push_back(std::move(shown));
                continue;
            }
            if (filter.kind == KeyFilter::Kind::file && entry.path == filter.key) {
                const bool gone = entry.kind == HistoryKind::remove;
                id = gone ? std::string() : entry.id;
                size = gone ? 0 : entry.size;
            }
            if (filter.matches(entry.path)) listed.push_back(entry);
        }
    }
    // Newest first. Reversing before the stable sort means that of two entries with the same
    // millisecond, the one recorded later comes first.
    std::reverse(listed.begin(), listed.end());
    std::stable_sort(listed.begin(), listed.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.timestamp_ms > b.timestamp_ms;
    });
    // Cut only after sorting, so the oldest versions are the ones left out.
    if (listed.size() > kListLimit) listed.resize(kListLimit);
    return listed;
}

namespace {

// Strips slashes at both ends, so "/src/" becomes "src", the form in which keys are stored, and
// "/" becomes the empty key of the root itself.
HistoryResult<std::string> trimmed_folder(std::string_view folder) {
    while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    std::string_view rest = folder;
    while (true) {
        const auto slash = rest.find('/');
        // Only a whole ".." component is refused; a folder named "..a" passes. On the last
        // component `slash` is npos and substr takes all that is left.
        if (rest.substr(0, slash) == "..")
            return std::unexpected(
                EditorIoError{std::string(folder) + " leaves the root", IoErrorClass::path_outside_root});
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return std::string(folder);
}

}  // namespace

HistoryResult<std::vector<HistoryEntry>> LocalHistory::list_folder_versions(const fs::path& root,
                                                                            std::string_view folder) {
    auto prefix = trimmed_folder(folder);
    if (!prefix) return std::unexpected(std::move(prefix).error());
    return list_versions(root, KeyFilter{KeyFilter::Kind::folder, std::move(*prefix)});
}

HistoryResult<FolderVersions> LocalHistory::list_folder_versions_and_deleted(const fs::path& root,
                                                                             std::string_view folder) {
    auto versions = list_folder_versions(root, folder);
    if (!versions) return std::unexpected(std::move(versions).error());
    // Dereferenced without a check, as list_folder_versions has already trimmed the same text with
    // success.
    const KeyFilter filter{KeyFilter::Kind::folder, *trimmed_folder(folder)};
    std::set<std::string> keys;
    {
        std::scoped_lock lock(mutex_);
        auto handle = store_of(root, false);
        // Goes through all entries again, because the list above is cut at kListLimit and could
        // miss files deleted long ago.
        for (const auto& entry : handle.store->entries)
            if (!entry.is_root_label() && filter.matches(entry.path)) keys.insert(entry.path);
    }
    FolderVersions out{std::move(*versions), {}};
    for (const auto& key : keys) {
        std::error_code ec;
        // Checked against the disk and not the recorded removals, so files deleted while nothing
        // was watching are found as well. The lock is released by now.
        if (!fs::exists(fs::symlink_status(root / key, ec))) out.deleted.push_back(key);
    }
    return out;
}

namespace {

// Counts days on which something was recorded, not calendar days, so a long pause does not use up
// the history. With entries on days 3, 5 and 9 and `days` 2, the cutoff is the start of day 5,
// 432,000,000 ms, and only day 3 goes. With fewer recorded days than wanted everything stays; 0
// counts as 1.
std::uint64_t retention_cutoff(const std::vector<HistoryEntry>& entries, std::uint32_t days) {
    const std::size_t wanted = days == 0 ? 1 : days;
    std::set<std::uint64_t, std::greater<>> recorded;
    for (const auto& entry : entries) recorded.insert(entry.timestamp_ms / kDayMs);
    if (recorded.empty()) return 0;
    if (recorded.size() < wanted) return *recorded.rbegin() * kDayMs;
    return *std::next(recorded.begin(), static_cast<std::ptrdiff_t>(wanted - 1)) * kDayMs;
}

}  // namespace

HistoryResult<PruneCounts> LocalHistory::prune(const fs::path& root, std::uint64_t max_bytes,
                                               std::uint32_t days) {
    std::scoped_lock lock(mutex_);
    auto handle = store_of(root, false);
    // Its index still names blobs this process could not read: keep everything.
    if (handle.store->unreadable) return PruneCounts{};
    // Works on a copy, so that the store in memory stays in step with the index if the rewrite
    // fails.
    auto kept = handle.store->entries;
    const auto before = kept.size();
    std::stable_sort(kept.begin(), kept.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.timestamp_ms < b.timestamp_ms;
    });
    const auto cutoff = retention_cutoff(kept, days);
    std::erase_if(kept, [&](const HistoryEntry& entry) { return entry.timestamp_ms < cutoff; });

    // Versions with the same content share one blob, so its size counts once, and is freed only
    // when the last entry naming it goes.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> named;  // id -> (size, count)
    std::uint64_t total = 0;
    for (const auto& entry : kept) {
        auto& [size, count] = named[entry.id];
        if (count++ == 0) {
            size = entry.size;
            total += size;
        }
    }
    std::size_t dropped = 0;
    // Drops the oldest first until the rest fits. With entries A, A, B, where A has 100 bytes and
    // B 50, and a limit of 60, the total is 150. Dropping the first A frees nothing, the second
    // brings it to 50, and B is kept.
    while (total > max_bytes && dropped < kept.size()) {
        auto& [size, count] = named[kept[dropped].id];
        if (--count == 0) total -= size;
        ++dropped;
    }
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(dropped));

    // The shorter index is in place before any blob is deleted. If the process ends in between,
    // some blobs remain that no line names, and the next prune removes them.
    if (kept.size() != before) {
        auto written =
            app::write_file_atomic(handle.folder / "index.jsonl", encode_history_index(kept), false);
        if (!written) return std::unexpected(std::move(written).error());
    }
    std::set<std::string> ids;
    for (const auto& entry : kept) ids.insert(entry.id);
    PruneCounts counts{before - kept.size(), 0};
    std::error_code ec;
    // Runs even when no entry was dropped, to clear away blobs left by recordings that failed
    // before their index line. A missing blobs folder just ends the loop.
    fs::directory_iterator it(handle.folder / "blobs", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (ids.contains(it->path().filename().string())) continue;
        std::error_code gone;
        if (fs::is_regular_file(it->symlink_status(gone)) && fs::remove(it->path(), gone)) ++counts.blobs;
    }
    if (counts.entries > 0) {
        handle.store->entries = std::move(kept);
        handle.store->last.clear();
        // Built again from the kept entries: a file whose versions were all dropped must lose its
        // entry, or its unchanged content would be skipped as already recorded.
        for (const auto& entry : handle.store->entries) note_last_version(handle.store->last, entry);
    }
    return counts;
}

// Needs neither the lock nor the index, as the id is the blob's file name. A blob that is missing,
// pruned or unreadable gives not_found in each case.
HistoryResult<std::string> LocalHistory::read_version(const fs::path& root, std::string_view id) const {
    auto name = checked_version_id(id);
    if (!name) return std::unexpected(std::move(name).error());
    auto bytes = read_bytes(store_folder(root) / "blobs" / *name);
    if (!bytes)
        return std::unexpected(
            EditorIoError{"there is no version " + std::string(id), IoErrorClass::not_found});
    return std::move(*bytes);
}

HistoryResult<std::string> LocalHistory::read_version_any_root(std::string_view id) const {
    auto name = checked_version_id(id);
    if (!name) return std::unexpected(std::move(name).error());
    std::error_code ec;
    fs::directory_iterator it(base_, ec), end;
    // An id stands for its content, so whichever root's store has the blob gives the same bytes,
    // and the first one found will do.
    for (; !ec && it != end; it.increment(ec))
        if (auto bytes = read_bytes(it->path() / "blobs" / *name)) return std::move(*bytes);
    return std::unexpected(EditorIoError{"there is no version " + std::string(id), IoErrorClass::not_found});
}

}  // namespace tarnwick::editor::history
