/*
 * Turns the paths plugins name into descriptors opened beneath a root folder, then reads, lists,
 * writes or removes through those descriptors. A root is made canonical and opened first, and
 * openat2 walks the rest of the path from it, so the kernel refuses a step that leaves the root.
 * Reads and listings take an already opened entry, while store_write and store_remove work by
 * parent descriptor and name. Both change store.used_bytes while holding store.mutex, which keeps
 * the count in step with the files they touch.
 */
#include "plugins/host_paths.h"
#include "core/expected.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/utf8.h"
#include "platform/random.h"
#include "plugins/fault.h"

namespace tarnwick::plugins {

namespace {

// Takes the error as a number instead of reading errno, so callers can save it before a cleanup
// call overwrites it.
std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// openat2 beneath `dir`; EAGAIN (a rename raced the walk) is tried again.
int open_beneath(int dir, const std::string& relative, std::uint64_t flags) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    // Links are followed as long as they stay below `dir`; a walk that leaves it fails with EXDEV,
    // which callers turn into the "outside" refusal. Magic links under /proc are refused because
    // they jump straight to an object without a walk.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
        // At most 17 tries, attempt 0 to 16; after that -1 is returned with errno still EAGAIN, so
        // callers must read errno before any other call.
        if (fd >= 0 || errno != EAGAIN || attempt == 16) return static_cast<int>(fd);
    }
}

// Asks the kernel what the descriptor refers to now, with links already resolved. Empty on
// failure, which open_under_root treats as a refusal.
fs::path path_of_fd(int fd) {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? fs::path() : path;
}

// The names of `inner` below `outer`, compared name by name; none when it is not below it.
std::optional<fs::path> relative_below(const fs::path& outer, const fs::path& inner) {
    // Comparing whole names keeps /srv/app-old from counting as below /srv/app, which a plain
    // string prefix would allow. For /srv/app and /srv/app/src/a.c the result is src/a.c. Dots are
    // not resolved here, so callers pass normalised or resolved paths.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *o != *i) return std::nullopt;
    }
    fs::path rest;
    for (; i != inner.end(); ++i)
        if (!i->empty()) rest /= *i;
    // Empty, not none, when both paths are the same folder; callers have to handle that case
    // themselves.
    return rest;
}

std::string outside_root(std::string_view path) {
    return std::string(path) + ": access outside the project root is not allowed";
}
std::string outside_store(std::string_view path) {
    return std::string(path) + ": access outside the store is not allowed";
}

// The canonical path serves comparisons and the descriptor serves opens. Walks start at the
// descriptor, so renaming the root afterwards does not redirect them.
struct OpenRoot {
    fs::path canonical;
    platform::UniqueFd fd;
};

Result<OpenRoot> open_root(const fs::path& root) {
    std::error_code ec;
    auto canonical = fs::canonical(root, ec);
    // Both refusals here keep the form "reason: detail", because list_under_root cuts at the first
    // ": " to put its own wording in front.
    if (ec) return fault("project root unavailable: " + ec.message());
    // O_PATH is enough to anchor later walks but cannot be read from, so listing the root needs a
    // second open.
    platform::UniqueFd fd(::open(canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fault("project root unavailable: " + system_text(errno));
    return OpenRoot{std::move(canonical), std::move(fd)};
}

Result<std::string> read_descriptor(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal arriving before any data is no failure; the read is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fault(system_text(errno));
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// One write may take only part of the bytes: if 4 of 10 go out, the view shrinks to the remaining
// 6. On false some bytes may already be in the file, and store_write has to clean them up.
bool write_descriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Removes `name` in `dir` and everything below it without following links; the bytes it held.
Expected<std::uint64_t, int> remove_at(int dir, const char* name) {
    // Looks at the entry itself, so a link is unlinked and its target stays.
    struct stat info {};
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(dir, name, 0) != 0) return std::unexpected(errno);
        // Only regular files count towards the freed bytes; links and other special entries give
        // 0.
        return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    // O_NOFOLLOW makes this fail if the folder was swapped for a link since the check above,
    // instead of emptying the link's target.
    const int inner = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return std::unexpected(errno);
    DIR* listing = ::fdopendir(inner);
    // On success the listing owns `inner` and closedir closes it; on failure it must be closed
    // here, after errno is saved.
    if (!listing) {
        const int error = errno;
        ::close(inner);
        return std::unexpected(error);
    }
    std::uint64_t freed = 0;
    // Names are collected before anything is removed, since changing a folder while readdir walks
    // it can upset the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::string_view n = entry->d_name; n != "." && n != "..") names.emplace_back(n);
    int error = 0;
    for (const auto& n : names) {
        auto removed = remove_at(::dirfd(listing), n.c_str());
        if (!removed) {
            error = removed.error();
            // Leaves only the loop, so the listing is still closed; the folder itself is then
            // kept.
            break;
        }
        freed += *removed;
    }
    ::closedir(listing);
    if (error == 0 && ::unlinkat(dir, name, AT_REMOVEDIR) != 0) error = errno;
    if (error != 0) return std::unexpected(error);
    return freed;
}

// The plain names of a store path (both separators, as plugins are written on either system).
std::optional<std::vector<std::string>> plain_names(std::string_view path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    // The bound includes the end of the text: "a/" yields one last empty name, which is skipped,
    // and "a//b\c" gives a, b and c.
    while (at <= path.size()) {
        const auto end = std::min(path.find_first_of("/\\", at), path.size());
        const auto name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty()) {
            // Only a leading separator, or an empty path, has its end at 0; later empty names come
            // from doubled or trailing separators and are harmless.
            if (end == 0) return std::nullopt;  // rooted
            continue;
        }
        // Dots are refused rather than resolved, so even "./a" is turned down.
        if (name == "." || name == "..") return std::nullopt;
        // Only the first name can be a drive: "c:x" is refused, while "ab:c" and "a/b:" pass.
        if (names.empty() && name.size() >= 2 && name[1] == ':' &&
            ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
            return std::nullopt;  // a drive
        names.emplace_back(name);
    }
    if (names.empty()) return std::nullopt;
    return names;
}

}  // namespace

Result<OpenedBeneath> open_under_root(const fs::path& root, std::string_view path) {
    if (path.empty()) return fault(std::string("empty path"));
    auto opened_root = open_root(root);
    if (!opened_root) return fault(std::move(opened_root).error());
    std::string relative(path);
    if (const fs::path given(relative); given.is_absolute()) {
        // Normalising folds ".." in the text only; the walk by openat2 still decides whether the
        // result stays inside.
        auto below = relative_below(opened_root->canonical, given.lexically_normal());
        // The root as the window knows it may run through a link: the path is compared resolved.
        if (std::error_code ec; !below)
            if (auto resolved = fs::weakly_canonical(given, ec); !ec)
                below = relative_below(opened_root->canonical, resolved);
        if (!below) return fault(outside_root(path));
        // The root itself becomes "." because openat2 does not accept an empty path.
        relative = below->empty() ? "." : below->string();
    }
    // O_NONBLOCK keeps a named pipe without a writer from blocking the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Folders open too, so callers check the type.
    const int fd = open_beneath(opened_root->fd.get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Only an escape is told apart; other failures, a denied permission included, read as "no
        // such file".
        if (errno == EXDEV) return fault(outside_root(path));
        return fault(std::string(path) + ": no such file");
    }
    OpenedBeneath opened{platform::UniqueFd(fd), {}};
    opened.path = path_of_fd(fd);
    // What the descriptor names must still be below the root (a bind mount or a moved root).
    if (opened.path.empty() || !relative_below(opened_root->canonical, opened.path))
        return fault(outside_root(path));
    return opened;
}

// With root /srv/app, /srv/app/src/../a.c gives a.c. None for a relative path, a root that cannot
// be resolved, a path outside it, or the root itself.
std::optional<std::string> relative_to_root(const fs::path& root, const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::error_code ec;
    const auto canonical_root = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    auto below = relative_below(canonical_root, path.lexically_normal());
    // Tried only when the text does not match, as when the path runs through a link.
    // weakly_canonical resolves the part that exists, so the file itself may be missing.
    if (!below)
        if (auto resolved = fs::weakly_canonical(path, ec); !ec)
            below = relative_below(canonical_root, resolved);
    if (!below || below->empty()) return std::nullopt;
    return below->generic_string();
}

Result<std::string> read_small_file_bytes(const OpenedBeneath& file, std::uint64_t max_bytes,
                                          std::string_view shown_path) {
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) return fault(system_text(errno));
    if (!S_ISREG(info.st_mode)) return fault(std::string(shown_path) + ": not a file");
    // A file of exactly max_bytes passes. The shift gives whole MiB: 8388608 is shown as 8.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return fault(std::string(shown_path) + ": larger than " + std::to_string(max_bytes >> 20) + " MiB");
    return read_descriptor(file.fd.get());
}

Result<std::string> read_small_text_file(const OpenedBeneath& file, std::uint64_t max_bytes) {
    const std::string shown = file.path.string();
    auto bytes = read_small_file_bytes(file, max_bytes, shown);
    if (!bytes) {
        // The size refusal is recognised by the end of its message, so its wording in
        // read_small_file_bytes must keep ending in " MiB".
        if (bytes.error().message().ends_with(" MiB"))
            return fault(shown + ": file is larger than " + std::to_string(max_bytes >> 20) + " MiB");
        return bytes;
    }
    if (!app::is_valid_utf8(*bytes)) return fault(shown + ": not valid UTF-8 text");
    return bytes;
}

Result<std::vector<std::string>> list_opened_folder(const OpenedBeneath& folder) {
    // closedir closes the descriptor it was given, so a copy is used and `folder` keeps its own.
    // The copy shares the read position, hence the rewind before reading.
    const int fd = ::dup(folder.fd.get());
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return fault(folder.path.string() + ": " + system_text(error));
    }
    ::rewinddir(listing);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // A link to a folder gets no slash, as it is not followed; an entry that vanished
        // meanwhile is listed by its bare name.
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode))
            name += '/';
        names.push_back(std::move(name));
    }
    ::closedir(listing);
    // readdir has no useful order. The slash takes part in the comparison, so "a.txt" comes before
    // the folder "a/".
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::vector<std::string>> list_under_root(const fs::path& root, std::string_view path,
                                                 std::string_view unavailable) {
    // An empty path means the root here, although open_under_root refuses one.
    if (path.empty() || path == ".") {
        auto opened_root = open_root(root);
        if (!opened_root)
            return fault(std::string(unavailable) +
                         opened_root.error().message().substr(opened_root.error().message().find(": ") + 2));
        platform::UniqueFd fd(::open(opened_root->canonical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return fault(std::string(unavailable) + system_text(errno));
        return list_opened_folder({std::move(fd), opened_root->canonical});
    }
    auto opened = open_under_root(root, path);
    if (!opened) return fault(std::move(opened).error());
    return list_opened_folder(*opened);
}

Result<std::vector<std::string>> store_list(PluginDataStore& store, std::string_view path) {
    return list_under_root(store.folder, path, "project root unavailable: ");
}

Result<std::string> store_read_bytes(PluginDataStore& store, std::string_view path, std::uint64_t max_bytes) {
    auto opened = open_under_root(store.folder, path);
    if (!opened) return fault(std::move(opened).error());
    return read_small_file_bytes(*opened, max_bytes, path);
}

// Works in a fixed order: check the names, open the existing folders, measure the old file, test
// the cap, and only then create folders and write. A refusal for space therefore leaves nothing
// behind.
Result<void> store_write(PluginDataStore& store, std::string_view path, std::string_view bytes, bool append) {
    if (path.empty()) return fault(std::string("empty path"));
    std::string relative(path);
    if (fs::path(relative).is_absolute()) {
        const auto below = relative_below(store.folder, fs::path(relative).lexically_normal());
        if (!below || below->empty()) return fault(outside_store(path));
        relative = below->string();
    }
    const auto names = plain_names(relative);
    if (!names) return fault(outside_store(path));
    auto root = open_root(store.folder);
    if (!root) return fault(outside_store(path));
    const auto file_error = [&](int error) { return std::string(path) + ": " + system_text(error); };

    // Held from measuring to updating the count; otherwise two writes could both fit against the
    // same used_bytes and together pass the cap.
    std::lock_guard lock(store.mutex);
    // The folders that exist, each opened beneath the root; the walk stops at the first missing one.
    std::vector<platform::UniqueFd> folders;
    std::string prefix;
    // Counts the parent folders opened so far: `folders` holds their descriptors and `prefix`
    // their joined path. For a/b/c.txt it ends at 2 when both exist.
    std::size_t existing = 0;
    for (; existing + 1 < names->size(); ++existing) {
        // Each folder is opened by its whole prefix from the root, so a link that climbs but stays
        // inside the store still resolves.
        const std::string folder = prefix + (prefix.empty() ? "" : "/") + (*names)[existing];
        const int fd = open_beneath(root->fd.get(), folder, O_PATH | O_DIRECTORY);
        if (fd < 0) {
            // Missing folders are left for the second loop, after the cap test.
            if (errno == ENOENT) break;
            if (errno == EXDEV || errno == ENOTDIR || errno == ELOOP) return fault(outside_store(path));
            return fault(file_error(errno));
        }
        prefix = folder;
        folders.emplace_back(fd);
    }
    const bool parents_exist = existing + 1 == names->size();
    const std::string& name = names->back();
    std::uint64_t old_size = 0;
    bool through_link = false;
    if (parents_exist) {
        const int parent = folders.empty() ? root->fd.get() : folders.back().get();
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            // For a link the target's size counts and the target is written, since a rename would
            // replace the link itself. A link that leads outside or nowhere is refused.
            if (S_ISLNK(info.st_mode)) {
                auto target = open_under_root(store.folder, relative);
                if (!target) return fault(std::move(target).error());
                if (::fstat(target->fd.get(), &info) != 0) return fault(file_error(errno));
                through_link = true;
            }
            if (S_ISDIR(info.st_mode)) return fault(file_error(EISDIR));
            old_size = static_cast<std::uint64_t>(info.st_size);
        }
    }
    const std::uint64_t new_size = append ? old_size + bytes.size() : bytes.size();
    // Unsigned, so a shrinking file must count as 0. With cap 1000, used 900 and an old file of
    // 300, replacing it by 350 grows 50 and fits; appending 150 would reach 1050 and is refused.
    const std::uint64_t growth = new_size > old_size ? new_size - old_size : 0;
    if (store.used_bytes + growth > store.cap_bytes)
        return fault("the store is full (cap " + std::to_string(store.cap_bytes / 1'000'000) +
                     " MB): nothing was written");

    for (; existing + 1 < names->size(); ++existing) {
        const int parent = folders.empty() ? root->fd.get() : folders.back().get();
        const auto& folder = (*names)[existing];
        // EEXIST is accepted because something else may have made the folder since the walk; the
        // open beneath the root then checks that it is a folder inside.
        if (::mkdirat(parent, folder.c_str(), 0755) != 0 && errno != EEXIST) return fault(file_error(errno));
        prefix += (prefix.empty() ? "" : "/") + folder;
        const int fd = open_beneath(root->fd.get(), prefix, O_PATH | O_DIRECTORY);
        if (fd < 0) return fault(errno == EXDEV ? outside_store(path) : file_error(errno));
        folders.emplace_back(fd);
    }
    const int parent = folders.empty() ? root->fd.get() : folders.back().get();

    if (through_link || append) {
        // Written in place; a failed write is cut back so the file keeps what it held.
        const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
        platform::UniqueFd fd(through_link
                                  ? open_beneath(root->fd.get(), relative, flags)
                                  : ::openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) return fault(file_error(errno));
        if (!write_descriptor(fd.get(), bytes)) {
            const int error = errno;
            // If appending 20 bytes to a file of 100 stops after 8, this cuts 108 back to 100. The
            // write's errno was saved first, as ftruncate may change it.
            if (::ftruncate(fd.get(), static_cast<off_t>(append ? old_size : 0)) != 0) {
            }
            return fault(file_error(error));
        }
    } else {
        // Lies in the target's own folder so the rename stays on one file system and swaps the
        // file in one step: readers see the old content or the new, not a part. O_EXCL makes a
        // name clash fail.
        const std::string temporary = "." + name + ".tmp-" + platform::random_hex(6).value_or("0");
        platform::UniqueFd fd(
            ::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) return fault(file_error(errno));
        const bool written = write_descriptor(fd.get(), bytes);
        // Saved before the close can change errno; it matters only when the write failed,
        // otherwise the rename's own error is reported.
        const int error = errno;
        fd.reset();
        if (!written || ::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
            const int failure = written ? errno : error;
            ::unlinkat(parent, temporary.c_str(), 0);
            return fault(file_error(failure));
        }
    }
    // Follows the example above: 900 - 300 + 350 = 950. If the count is below the old size, the
    // subtraction would wrap, so it restarts at the new size.
    store.used_bytes = store.used_bytes < old_size ? new_size : store.used_bytes - old_size + new_size;
    return {};
}

Result<void> store_remove(PluginDataStore& store, std::string_view path) {
    auto opened = open_under_root(store.folder, path);
    if (!opened) return fault(std::move(opened).error());
    // The opened path comes resolved from the kernel, so store.folder must be canonical for the
    // two to match.
    const auto below = relative_below(store.folder, opened->path);
    if (!below || below->empty()) return fault(std::string("the root of the store cannot be removed"));
    auto root = open_root(store.folder);
    if (!root) return fault(std::move(root).error());
    const fs::path parent_path = below->parent_path();
    // Removal needs the parent and a name: a/b/c opens a/b and removes c. A top-level entry gets a
    // copy of the root's descriptor, as both owners close theirs.
    platform::UniqueFd parent(parent_path.empty()
                                  ? ::dup(root->fd.get())
                                  : open_beneath(root->fd.get(), parent_path.string(), O_PATH | O_DIRECTORY));
    if (!parent) return fault(std::string(path) + ": " + system_text(errno));
    std::lock_guard lock(store.mutex);
    auto freed = remove_at(parent.get(), below->filename().c_str());
    if (!freed) return fault(std::string(path) + ": " + system_text(freed.error()));
    // Stops at 0 instead of wrapping when the files held more than was counted.
    store.used_bytes = store.used_bytes > *freed ? store.used_bytes - *freed : 0;
    return {};
}

std::uint64_t store_used_bytes(PluginDataStore& store) {
    std::lock_guard lock(store.mutex);
    return store.used_bytes;
}

}  // namespace tarnwick::plugins
