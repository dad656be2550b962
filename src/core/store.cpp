#include "core/store.h"
#include "core/expected.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/atomic_write.h"
#include "core/beneath.h"
#include "core/folders.h"
#include "core/json_strict.h"
#include "core/try.h"

namespace tarnwick::app {
namespace {

using beneath::Fd;
using beneath::open_beneath;
using beneath::open_beneath_no_links;
using beneath::SysResult;

AppError file_error(const fs::path& file, std::string_view cause) {
    return errors::io_error(file.string() + ": " + std::string(cause));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::atomic<std::uint64_t> save_sequence{0};

// How a refused save names what it was given.
std::string new_content_of(const fs::path& file) { return "the new content of " + file.string(); }

// One mutex per target file for the life of the process; the set of store files is small.
std::mutex& save_lock_for(const fs::path& file) {
    static std::mutex map_lock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(file, ec), ec);
    if (ec) key = fs::absolute(file, ec).lexically_normal();
    std::lock_guard guard(map_lock);
    auto& slot = locks[key.string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

Expected<void, std::error_code> write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (written == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Writes, flushes and closes the temporary file, renames it over the target, then flushes the folder
// so the rename itself survives a crash.
Expected<void, std::error_code> replace_through(const fs::path& temp, const fs::path& file,
                                                std::string_view text, unsigned mode) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(last_error());
    auto done = write_whole(fd, text);
    if (done && ::fsync(fd) != 0) done = std::unexpected(last_error());
    if (::close(fd) != 0 && done) done = std::unexpected(last_error());
    if (done && ::rename(temp.c_str(), file.c_str()) != 0) done = std::unexpected(last_error());
    if (!done) {
        ::unlink(temp.c_str());
        return done;
    }
    return sync_folder(file.has_parent_path() ? file.parent_path() : fs::path("."));
}

// Reads at most `wanted` bytes of an open file.
Expected<std::string, std::error_code> read_open(int fd, std::size_t wanted) {
    std::string out;
    char buffer[65536];
    while (out.size() < wanted) {
        ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, wanted - out.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Reads at most `wanted` bytes.
Expected<std::string, std::error_code> read_bytes(const fs::path& file, std::size_t wanted) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    auto out = read_open(fd, wanted);
    ::close(fd);
    return out;
}

// Non-blocking, so that opening a FIFO returns at once (and is then refused as no regular file);
// no controlling terminal from a tty.
constexpr int kSuppliedOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

bool is_absent(int error) { return error == ENOENT || error == ENOTDIR; }

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

Result<std::optional<std::string>> refused(const fs::path& file, std::string_view cause) {
    return std::unexpected(file_error(file, cause));
}

Result<std::optional<std::string>> refused(const fs::path& file, const std::error_code& ec) {
    if (is_absent(ec.value())) return std::optional<std::string>{};
    return refused(file, ec.message());
}

// The checks on what was opened, then the read: a regular file of at most `limit` bytes.
Result<std::optional<std::string>> read_supplied(int fd, const fs::path& file, std::uint64_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refused(file, last_error());
    if (!S_ISREG(st.st_mode)) return refused(file, "it is " + kind_of(st.st_mode) + ", not a regular file");
    const auto too_large = [&] {
        return refused(file, "the file is larger than " + std::to_string(limit) +
                                 " bytes, the most this application reads for it");
    };
    if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large();
    // One byte past the limit tells a file that grew since its size was taken.
    const std::uint64_t wanted =
        std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max() - 1) + 1;
    auto bytes = read_open(fd, static_cast<std::size_t>(wanted));
    if (!bytes) return refused(file, bytes.error().message());
    if (bytes->size() > limit) return too_large();
    return std::optional<std::string>(std::move(*bytes));
}

std::optional<fs::path> real_path(const fs::path& path, int& error) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        error = errno;
        return std::nullopt;
    }
    fs::path out(real);
    std::free(real);
    return out;
}

// `path` relative to `root` when it lies in it (both real paths); none when it lies outside.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
    auto at = path.begin();
    for (const auto& part : root) {
        if (part.empty()) continue;
        if (at == path.end() || *at != part) return std::nullopt;
        ++at;
    }
    fs::path rest;
    for (; at != path.end(); ++at)
        if (!at->empty()) rest /= *at;
    return rest.empty() ? fs::path(".") : rest;
}

// `file` (relative to `root`, or an absolute path under it) as a path below the root; none when it
// lies outside.
std::optional<fs::path> relative_below(const fs::path& root, const fs::path& file) {
    const fs::path relative = file.is_absolute() ? file.lexically_relative(root) : file.lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
    return relative;
}

// `relative` opened below the open folder `folder` with `flags`: resolved beneath its descriptor, so
// no link, "..", or folder swapped meanwhile leads the open out. A link with an absolute target (which
// the kernel does not follow beneath a folder), or a kernel without openat2: the target resolved here
// must lie in the folder. EXDEV when the way leads out.
SysResult<Fd> open_below(int folder, const fs::path& relative, int flags) {
    auto opened = open_beneath(folder, relative.native(), flags);
    if (opened || (opened.error().value() != EXDEV && opened.error().value() != ENOSYS)) return opened;
    const bool beneath = opened.error().value() == EXDEV;
    const fs::path held = "/proc/self/fd/" + std::to_string(folder);
    int error = 0;
    auto real_folder = real_path(held, error);
    auto real = real_folder ? real_path(held / relative, error) : std::nullopt;
    if (!real) return std::unexpected(std::error_code(error, std::generic_category()));
    auto inside = below(*real, *real_folder);
    if (!inside) return std::unexpected(std::error_code(EXDEV, std::generic_category()));
    // A link met now was made meanwhile: refused as leading out.
    if (beneath) {
        auto again = open_beneath_no_links(folder, inside->native(), flags);
        if (!again && again.error().value() == ELOOP)
            return std::unexpected(std::error_code(EXDEV, std::generic_category()));
        return again;
    }
    const int fd = ::openat(folder, inside->c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    return Fd(fd);
}

}  // namespace

Result<std::optional<std::string>> read_rooted_file(const fs::path& root, const fs::path& file,
                                                    std::uint64_t limit) {
    const fs::path shown = file.is_absolute() ? file : root / file;
    auto relative = relative_below(root, file);
    if (!relative) return refused(shown, "it lies outside " + root.string() + ", so it is not read");
    Fd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return refused(shown, last_error());
    return read_file_below(root_fd.get(), root, *relative, limit);
}

Result<std::optional<std::string>> read_file_below(int folder, const fs::path& shown_folder,
                                                   const fs::path& relative, std::uint64_t limit) {
    const fs::path shown = shown_folder / relative;
    auto opened = open_below(folder, relative, kSuppliedOpenFlags);
    if (!opened && opened.error().value() == EXDEV)
        return refused(shown, "a link leads out of " + shown_folder.string() + ", so it is not read");
    if (!opened) return refused(shown, opened.error());
    return read_supplied(opened->get(), shown, limit);
}

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;

bool led_out(const std::error_code& ec) { return ec.value() == EXDEV; }

std::string led_out_of(const fs::path& root, std::string_view what) {
    return "a link leads out of " + root.string() + ", so it is not " + std::string(what);
}

// The root, held for the walks below it; made when it is not there (the caller names it, so the way
// to it is trusted, as save_text_atomic trusts a file's folders).
Result<Fd> open_root(const fs::path& root, const fs::path& shown) {
    Fd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd && errno == ENOENT) {
        std::error_code ec;
        fs::create_directories(root, ec);
        if (ec) return std::unexpected(file_error(shown, ec.message()));
        root_fd = Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!root_fd) return std::unexpected(file_error(shown, last_error().message()));
    return root_fd;
}

// The folder `relative` below the open root, made (with every missing folder on the way, each beneath
// the root) when it is not there yet.
Result<Fd> make_folder_below(int root_fd, const fs::path& root, const fs::path& relative,
                             const fs::path& shown) {
    const auto fault = [&](const std::error_code& ec) -> Result<Fd> {
        return std::unexpected(file_error(shown, led_out(ec) ? led_out_of(root, "written") : ec.message()));
    };
    auto opened = open_below(root_fd, relative, kFolderOpenFlags);
    if (opened || opened.error().value() != ENOENT)
        return opened ? std::move(opened).value() : fault(opened.error());
    fs::path made;
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        auto parent = open_below(root_fd, made, O_PATH | O_DIRECTORY);
        if (!parent) return fault(parent.error());
        if (::mkdirat(parent->get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fault(last_error());
        made /= part;
    }
    opened = open_below(root_fd, relative, kFolderOpenFlags);
    if (!opened) return fault(opened.error());
    return std::move(opened).value();
}

// Where a save below a root lands: the folder, opened, and the name in it. A link standing at the
// name is followed when its target lies below the root, as the reader follows it.
struct SaveTarget {
    Fd folder;
    fs::path relative;
    std::optional<struct stat> existing;
};

Result<SaveTarget> save_target(int root_fd, const fs::path& root, fs::path relative, const fs::path& shown) {
    for (int hop = 0;; ++hop) {
        auto folder = TRY(make_folder_below(root_fd, root, relative.parent_path(), shown));
        auto st = beneath::stat_entry(folder.get(), relative.filename());
        if (!st && st.error().value() != ENOENT)
            return std::unexpected(file_error(shown, st.error().message()));
        if (!st) return SaveTarget{std::move(folder), std::move(relative), std::nullopt};
        if (S_ISDIR(st->st_mode)) return std::unexpected(file_error(shown, "it is a folder"));
        if (!S_ISLNK(st->st_mode)) return SaveTarget{std::move(folder), std::move(relative), *st};
        // A link (a second one only when the first was swapped meanwhile): its target, below the root.
        auto target = hop == 0
                          ? open_below(root_fd, relative, O_PATH)
                          : SysResult<Fd>(std::unexpected(std::error_code(EXDEV, std::generic_category())));
        if (!target && target.error().value() == ENOENT)
            return std::unexpected(file_error(shown, "it is a link to nothing"));
        if (!target)
            return std::unexpected(file_error(
                shown, led_out(target.error()) ? led_out_of(root, "written") : target.error().message()));
        int error = 0;
        auto real_root = real_path("/proc/self/fd/" + std::to_string(root_fd), error);
        auto real =
            real_root ? real_path("/proc/self/fd/" + std::to_string(target->get()), error) : std::nullopt;
        if (!real)
            return std::unexpected(
                file_error(shown, std::error_code(error, std::generic_category()).message()));
        auto inside = below(*real, *real_root);
        if (!inside) return std::unexpected(file_error(shown, led_out_of(root, "written")));
        relative = std::move(*inside);
    }
}

// Writes the whole text to the open file, flushed, with `mode` when it is given; closes it.
Expected<void, std::error_code> fill(Fd file, std::string_view text, std::optional<mode_t> mode) {
    auto done = write_whole(file.get(), text);
    if (done && mode && ::fchmod(file.get(), *mode & 07777) != 0) done = std::unexpected(last_error());
    if (done && ::fsync(file.get()) != 0) done = std::unexpected(last_error());
    if (::close(file.release()) != 0 && done) done = std::unexpected(last_error());
    return done;
}

}  // namespace

namespace {

// The save below a root; with `held`, only over those bytes (false: the file held others, nothing written).
Result<bool> save_rooted(const fs::path& root, const fs::path& file, std::string_view text,
                         const RootedSave& options, const std::optional<std::string>* held) {
    const fs::path shown = file.is_absolute() ? file : root / file;
    if (text.size() > options.max_bytes)
        return std::unexpected(errors::json_too_large(new_content_of(shown), options.max_bytes));
    auto relative = relative_below(root, file);
    if (!relative || relative->filename().empty() || relative->filename() == ".")
        return std::unexpected(
            file_error(shown, "it lies outside " + root.string() + ", so it is not written"));
    std::lock_guard serialised(save_lock_for(shown));
    auto root_fd = TRY(open_root(root, shown));
    auto target = TRY(save_target(root_fd.get(), root, *relative, shown));
    const std::string name = target.relative.filename();
    const int folder = target.folder.get();
    // Born with the file's own bits, so a private file is never readable by others while it fills.
    const std::optional<mode_t> kept =
        target.existing ? std::optional<mode_t>(target.existing->st_mode & 07777) : std::nullopt;
    const std::string temp =
        store_temp_path(name, static_cast<std::uint32_t>(::getpid()), save_sequence.fetch_add(1)).string();
    const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(kept ? (*kept & 0666) : options.mode));
    if (fd < 0) {
        const auto refused_temp = last_error();
        // A folder that refuses new files may still hold a writable file.
        const bool in_place = options.allow_in_place && target.existing &&
                              S_ISREG(target.existing->st_mode) &&
                              (refused_temp.value() == EACCES || refused_temp.value() == EPERM);
        if (!in_place) return std::unexpected(file_error(shown, refused_temp.message()));
        // No rename to compare at: the file is compared just before it is overwritten.
        if (held) {
            // A larger file than the one read differs from it: the read stops past the read's size.
            auto now = read_file_below(folder, shown.parent_path(), name, *held ? (*held)->size() : 0);
            if (!now || *now != *held) return false;
        }
        Fd existing(::openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!existing) return std::unexpected(file_error(shown, last_error().message()));
        if (auto filled = fill(std::move(existing), text, std::nullopt); !filled)
            return std::unexpected(file_error(shown, filled.error().message()));
        return true;
    }
    auto done = fill(Fd(fd), text, kept);
    if (done && held) {
        auto over = rename_over_held(folder, temp, folder, name, *held, *held ? (*held)->size() : 0);
        if (over && !*over) {
            ::unlinkat(folder, temp.c_str(), 0);
            return false;
        }
        if (!over) done = std::unexpected(over.error());
    } else if (done && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        done = std::unexpected(last_error());
    }
    if (!done) {
        ::unlinkat(folder, temp.c_str(), 0);
        return std::unexpected(file_error(shown, done.error().message()));
    }
    // The rename lives in the folder; a file system that cannot flush folders has nothing more to do.
    if (::fsync(folder) != 0 && errno != EINVAL)
        return std::unexpected(file_error(shown, last_error().message()));
    return true;
}

}  // namespace

Result<void> save_rooted_text_atomic(const fs::path& root, const fs::path& file, std::string_view text,
                                     const RootedSave& options) {
    TRY(save_rooted(root, file, text, options, nullptr));
    return {};
}

Result<bool> save_rooted_text_over(const fs::path& root, const fs::path& file, std::string_view text,
                                   const std::optional<std::string>& held, const RootedSave& options) {
    return save_rooted(root, file, text, options, &held);
}

Result<std::optional<beneath::Fd>> open_rooted_folder(const fs::path& root, const fs::path& given,
                                                      bool make) {
    const fs::path folder = given.empty() ? fs::path(".") : given;
    const fs::path shown = folder.is_absolute() ? folder : root / folder;
    auto relative = relative_below(root, folder);
    if (!relative) return std::unexpected(file_error(shown, "it lies outside " + root.string()));
    if (make) {
        auto root_fd = TRY(open_root(root, shown));
        return std::optional<Fd>(TRY(make_folder_below(root_fd.get(), root, *relative, shown)));
    }
    Fd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd && is_absent(errno)) return std::optional<Fd>{};
    if (!root_fd) return std::unexpected(file_error(shown, last_error().message()));
    auto opened = open_below(root_fd.get(), *relative, kFolderOpenFlags);
    if (!opened && is_absent(opened.error().value())) return std::optional<Fd>{};
    if (!opened)
        return std::unexpected(
            file_error(shown, led_out(opened.error()) ? led_out_of(root, "used") : opened.error().message()));
    return std::optional<Fd>(std::move(*opened));
}

Result<void> remove_rooted(const fs::path& root, const fs::path& path) {
    const fs::path shown = path.is_absolute() ? path : root / path;
    auto relative = relative_below(root, path);
    if (!relative || relative->filename().empty() || relative->filename() == ".")
        return std::unexpected(
            file_error(shown, "it lies outside " + root.string() + ", so it is not removed"));
    auto folder = TRY(open_rooted_folder(root, relative->parent_path(), false));
    if (!folder) return {};
    auto removed = beneath::remove_entry(folder->get(), relative->filename());
    if (!removed && removed.error().value() != ENOENT)
        return std::unexpected(file_error(shown, removed.error().message()));
    return {};
}

Result<std::optional<std::string>> read_plain_file(const fs::path& file, std::uint64_t limit) {
    Fd opened(::open(file.c_str(), kSuppliedOpenFlags));
    if (!opened) return refused(file, last_error());
    return read_supplied(opened.get(), file, limit);
}

std::string file_fault_cause(const AppError& error, const fs::path& file) {
    std::string text = error.message();
    const std::string prefix = "io error: " + file.string() + ": ";
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

std::error_code stored_file_too_large() {
    class Category final : public std::error_category {
    public:
        const char* name() const noexcept override { return "tarnwick.store"; }
        std::string message(int) const override {
            return "the file is larger than " + std::to_string(kStoredFileLimits.max_bytes) +
                   " bytes, the most this application reads for a stored file";
        }
    };
    static const Category category;
    return {1, category};
}

Expected<std::string, std::error_code> read_file_bytes(const fs::path& file) {
    return read_bytes(file, std::numeric_limits<std::size_t>::max());
}

Expected<std::string, std::error_code> read_stored_file(const fs::path& file) {
    auto bytes = read_bytes(file, kStoredFileLimits.max_bytes + 1);
    if (bytes && bytes->size() > kStoredFileLimits.max_bytes) return std::unexpected(stored_file_too_large());
    return bytes;
}

Result<std::string> read_text_file(const fs::path& file) {
    auto bytes = read_file_bytes(file);
    if (!bytes) return std::unexpected(file_error(file, bytes.error().message()));
    return std::move(*bytes);
}

Result<nlohmann::json> parse_json(std::string_view text, const fs::path& file, JsonReadOptions options) {
    DuplicateKeyWatch watch([](const KeyPlace&, std::string_view) { return true; });
    auto value = options.refuse_duplicate_keys
                     ? parse_watching_keys<nlohmann::json>(text, watch, kStoredFileLimits, file.string())
                     : parse_json_bounded<nlohmann::json>(text, kStoredFileLimits, file.string());
    if (!value && value.error().limit) return std::unexpected(std::move(*value.error().limit));
    if (!value) return std::unexpected(file_error(file, value.error().text));
    if (watch.duplicate())
        return std::unexpected(file_error(file, "duplicate key `" + *watch.duplicate() + "`"));
    return std::move(*value);
}

Result<nlohmann::json> read_json_file(const fs::path& file, JsonReadOptions options) {
    auto text = read_stored_file(file);
    if (!text && text.error() == stored_file_too_large())
        return std::unexpected(errors::json_too_large(file.string(), kStoredFileLimits.max_bytes));
    if (!text) return std::unexpected(file_error(file, text.error().message()));
    return parse_json(*text, file, options);
}

fs::path store_temp_path(const fs::path& file, std::uint32_t pid, std::uint64_t sequence) {
    return file.parent_path() /
           ("." + file.filename().string() + ".tmp-" + std::to_string(pid) + "-" + std::to_string(sequence));
}

Result<void> save_text_atomic(const fs::path& file, std::string_view text, unsigned mode) {
    if (text.size() > kStoredFileLimits.max_bytes)
        return std::unexpected(errors::json_too_large(new_content_of(file), kStoredFileLimits.max_bytes));
    std::lock_guard serialised(save_lock_for(file));
    if (file.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec) return std::unexpected(file_error(file.parent_path(), ec.message()));
    }
    const fs::path temp =
        store_temp_path(file, static_cast<std::uint32_t>(::getpid()), save_sequence.fetch_add(1));
    if (auto done = replace_through(temp, file, text, mode); !done)
        return std::unexpected(file_error(file, done.error().message()));
    return {};
}

Result<std::string> stored_json_text(const fs::path& file, const nlohmann::ordered_json& value) {
    return dump_json_bounded(value, 2, kStoredFileLimits, new_content_of(file));
}

Result<void> save_json_atomic(const fs::path& file, const nlohmann::ordered_json& value, unsigned mode) {
    auto text = TRY(stored_json_text(file, value));
    return save_text_atomic(file, text, mode);
}

Result<fs::path> store_file(const fs::path& folder, std::string_view id, std::string_view extension) {
    // An embedded NUL would cut the name short at the system call and name another file.
    if (!is_single_component(id) || id.find('\0') != std::string_view::npos)
        return std::unexpected(errors::io_error("'" + std::string(id) + "' cannot name a file in " +
                                                folder.string() + ": it is not a single path component"));
    return folder / (std::string(id) + std::string(extension));
}

Result<RecordReader> stored_record(const nlohmann::json& value, const fs::path& file) {
    if (!value.is_object()) return std::unexpected(file_error(file, stored_invalid_type(value, "an object")));
    return RecordReader(value, RecordWords::stored_file, file.string());
}

}  // namespace tarnwick::app
