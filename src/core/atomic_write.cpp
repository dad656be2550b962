#include "core/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "core/shared_ops.h"

namespace tarnwick::app {
namespace {

using editor::EditorIoError;
using editor::IoErrorClass;

// Shared by every thread of the process, so two concurrent writes never pick the same name.
std::atomic<std::uint32_t> temp_sequence{0};

std::error_code last_error() { return {errno, std::generic_category()}; }

EditorIoError io_failure(const std::error_code& ec) { return editor::editor_io_error_from_io(ec); }

// Writes everything, repeating interrupted writes; a write that takes nothing is a failure.
std::expected<void, EditorIoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_failure(last_error()));
        }
        if (written == 0)
            return std::unexpected(EditorIoError{"failed to write whole buffer", IoErrorClass::other});
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, EditorIoError> write_in_place(const fs::path& target, std::string_view bytes) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(io_failure(last_error()));
    auto written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) return std::unexpected(io_failure(last_error()));
    return written;
}

// Milliseconds since the epoch with the sub-millisecond fraction; 0 before the epoch.
std::expected<double, EditorIoError> modification_time_ms(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return std::unexpected(io_failure(last_error()));
    if (st.st_mtim.tv_sec < 0) return 0.0;
    return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

// Fills, flushes and closes the open temporary file; closes it whatever happens.
std::expected<void, EditorIoError> finish_temp(int fd, std::string_view bytes,
                                               const std::optional<mode_t>& mode) {
    auto step = [&]() -> std::expected<void, EditorIoError> {
        if (auto written = write_all(fd, bytes); !written) return written;
        if (::fsync(fd) != 0) return std::unexpected(io_failure(last_error()));
        // Permission bits stand in for file attributes: a read-only target stays read-only.
        if (mode && ::fchmod(fd, *mode & 07777) != 0) return std::unexpected(io_failure(last_error()));
        return {};
    }();
    if (::close(fd) != 0 && step) return std::unexpected(io_failure(last_error()));
    return step;
}

// The rename lives in the folder: until the folder reaches the disk, a crash can bring the old file
// back. A file system that cannot flush folders (EINVAL) has nothing more to do.
std::expected<void, EditorIoError> flush_folder(const fs::path& file) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_failure(last_error()));
    std::expected<void, EditorIoError> flushed;
    if (::fsync(fd) != 0 && errno != EINVAL) flushed = std::unexpected(io_failure(last_error()));
    ::close(fd);
    return flushed;
}

}  // namespace

std::expected<void, std::error_code> replacing_rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

fs::path atomic_temp_path(const fs::path& target, std::uint32_t pid, std::uint32_t sequence) {
    std::string name = "." + to_valid_utf8(target.filename().native()) + ".tarnwick-tmp-" +
                       std::to_string(pid) + "-" + std::to_string(sequence);
    return target.parent_path() / name;
}

std::expected<double, EditorIoError> write_file_atomic(const fs::path& target, std::string_view bytes,
                                                       bool allow_in_place, const RenameOperation& rename) {
    // A link is followed to the file it names, so the link itself survives the replacement.
    fs::path resolved = target;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        resolved = fs::canonical(target, ec);
        if (ec) return std::unexpected(io_failure(ec));
    }

    struct stat st {};
    std::optional<mode_t> existing_mode;
    if (::stat(resolved.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::unexpected(
                EditorIoError{resolved.string() + " is a directory", IoErrorClass::invalid});
        existing_mode = st.st_mode;
    }

    const auto sequence = temp_sequence.fetch_add(1);
    const fs::path temp = atomic_temp_path(resolved, static_cast<std::uint32_t>(::getpid()), sequence);
    // Born with the target's bits, so a private file is never readable by others while it fills.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    existing_mode ? (*existing_mode & 0666) : 0666);
    if (fd < 0) {
        auto failure = io_failure(last_error());
        // A folder that refuses new files may still hold a writable target.
        if (failure.kind == IoErrorClass::permission_denied && allow_in_place && existing_mode) {
            if (auto written = write_in_place(resolved, bytes); !written)
                return std::unexpected(written.error());
            return modification_time_ms(resolved);
        }
        return std::unexpected(failure);
    }

    auto finished = finish_temp(fd, bytes, existing_mode);
    if (finished) {
        if (auto renamed = rename(temp, resolved); !renamed)
            finished = std::unexpected(io_failure(renamed.error()));
    }
    if (!finished) {
        ::unlink(temp.c_str());
        return std::unexpected(finished.error());
    }
    if (auto flushed = flush_folder(resolved); !flushed) return std::unexpected(flushed.error());
    return modification_time_ms(resolved);
}

}  // namespace tarnwick::app
