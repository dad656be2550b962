#include "core/store.h"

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

#include "core/folders.h"
#include "core/json_strict.h"
#include "core/try.h"

namespace tarnwick::app {
namespace {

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

std::expected<void, std::error_code> write_whole(int fd, std::string_view bytes) {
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

// Writes, flushes and closes the temporary file, then renames it over the target.
std::expected<void, std::error_code> replace_through(const fs::path& temp, const fs::path& file,
                                                     std::string_view text, unsigned mode) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::unexpected(last_error());
    auto done = write_whole(fd, text);
    if (done && ::fsync(fd) != 0) done = std::unexpected(last_error());
    if (::close(fd) != 0 && done) done = std::unexpected(last_error());
    if (done && ::rename(temp.c_str(), file.c_str()) != 0) done = std::unexpected(last_error());
    if (!done) ::unlink(temp.c_str());
    return done;
}

// Reads at most `wanted` bytes of an open file.
std::expected<std::string, std::error_code> read_open(int fd, std::size_t wanted) {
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
std::expected<std::string, std::error_code> read_bytes(const fs::path& file, std::size_t wanted) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    auto out = read_open(fd, wanted);
    ::close(fd);
    return out;
}

// A descriptor closed with its owner.
struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int descriptor) : fd(descriptor) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
};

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

long open_beneath(int dir, const fs::path& relative, std::uint64_t resolve) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(kSuppliedOpenFlags);
    how.resolve = resolve;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) return fd;
    }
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

}  // namespace

Result<std::optional<std::string>> read_rooted_file(const fs::path& root, const fs::path& file,
                                                    std::uint64_t limit) {
    const fs::path shown = file.is_absolute() ? file : root / file;
    const fs::path relative = file.is_absolute() ? file.lexically_relative(root) : file.lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
        return refused(shown, "it lies outside " + root.string() + ", so it is not read");
    OwnedFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_fd.fd < 0) return refused(shown, last_error());
    return read_file_below(root_fd.fd, root, relative, limit);
}

Result<std::optional<std::string>> read_file_below(int folder, const fs::path& shown_folder,
                                                   const fs::path& relative, std::uint64_t limit) {
    const fs::path shown = shown_folder / relative;
    const auto led_out = [&] {
        return refused(shown, "a link leads out of " + shown_folder.string() + ", so it is not read");
    };
    // Resolved inside the folder's descriptor: no link, "..", or swapped folder leads the open out.
    OwnedFd opened(static_cast<int>(open_beneath(folder, relative, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS)));
    if (opened.fd < 0 && (errno == EXDEV || errno == ENOSYS)) {
        // A link with an absolute target (which the kernel does not follow beneath a folder), or a
        // kernel without openat2: the target resolved here must lie in the folder.
        const bool beneath = errno == EXDEV;
        const fs::path held = "/proc/self/fd/" + std::to_string(folder);
        int error = 0;
        auto real_folder = real_path(held, error);
        auto real = real_folder ? real_path(held / relative, error) : std::nullopt;
        if (!real) return refused(shown, std::error_code(error, std::generic_category()));
        auto inside = below(*real, *real_folder);
        if (!inside) return led_out();
        opened.fd =
            beneath ? static_cast<int>(open_beneath(folder, *inside, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS))
                    : ::openat(folder, inside->c_str(), kSuppliedOpenFlags | O_NOFOLLOW);
    }
    // EXDEV here: a folder on the way became a link meanwhile.
    if (opened.fd < 0 && errno == EXDEV) return led_out();
    if (opened.fd < 0) return refused(shown, last_error());
    return read_supplied(opened.fd, shown, limit);
}

Result<std::optional<std::string>> read_plain_file(const fs::path& file, std::uint64_t limit) {
    OwnedFd opened(::open(file.c_str(), kSuppliedOpenFlags));
    if (opened.fd < 0) return refused(file, last_error());
    return read_supplied(opened.fd, file, limit);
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

std::expected<std::string, std::error_code> read_file_bytes(const fs::path& file) {
    return read_bytes(file, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, std::error_code> read_stored_file(const fs::path& file) {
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
    if (!value.is_object())
        return std::unexpected(file_error(file, stored_invalid_type(value, "an object")));
    return RecordReader(value, RecordWords::stored_file, file.string());
}

}  // namespace tarnwick::app
