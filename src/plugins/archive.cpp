/*
 * Unpacks a ZIP file entry by entry into a given folder and then finds the plugin's root in what
 * was written. Every entry passes the same steps in order: its name is reduced to a path below the
 * destination, links are refused, folders are made, and the bytes are copied against one budget
 * shared by the whole archive. The first failure ends the work. Closers release the handles on
 * each early return once libzip has accepted the file.
 */
#include "plugins/archive.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/package.h"

namespace tarnwick::plugins {

namespace {

constexpr std::size_t kBufferBytes = 8 * 1024;

// Discarding closes the archive without trying to write anything back, which suits one opened
// read-only.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Must be called straight after the failing call, before anything else can change errno.
std::error_code archive_errno() { return std::error_code(errno, std::generic_category()); }

// The name as a path that stays inside the destination, or none: a NUL, a root, a drive or a ".."
// that climbs above it.
std::optional<fs::path> enclosed_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.starts_with('/') || name.starts_with('\\')) return std::nullopt;
    // Any single character followed by a colon counts as a drive, so "C:x" and "a:b" are both
    // refused.
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;
    fs::path out;
    int depth = 0;
    std::size_t at = 0;
    // The bound is inclusive because a name ending in a separator leaves `at` equal to the size;
    // substr then yields an empty part, which is skipped.
    while (at <= name.size()) {
        const auto end = name.find_first_of("/\\", at);
        const auto part = name.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (part == "..") {
            // Depth counts the parts kept so far. "a/../b" goes 1, 0, 1 and gives "b", while
            // "a/../../b" reaches -1 and is refused.
            if (--depth < 0) return std::nullopt;
            out = out.parent_path();
        } else if (!part.empty() && part != ".") {
            ++depth;
            out /= std::string(part);
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

bool is_link(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
    // The Unix mode sits in the upper 16 bits of the attributes: 0xA1FF0000 shifts to 0xA1FF,
    // whose type bits 0xA000 mean a symbolic link.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

PluginError not_a_plugin_error(const fs::path& path) {
    const std::string message =
        path.string() + " is not an Valdrune plugin: no plugin.toml at its root or in its only folder";
    return PluginError{.kind = PluginErrorKind::plugin_invalid, .message = message, .reason = message};
}

// On failure the entries already unpacked stay in `destination`; removing them is left to the
// caller.
Expected<fs::path, PluginError> unpack_plugin_archive(const fs::path& archive, const fs::path& destination,
                                                      std::uint64_t byte_limit) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error_with_path(archive, archive_errno()));
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        // The error is saved first because close may overwrite errno.
        const auto failed = archive_errno();
        ::close(fd);
        return std::unexpected(io_error_with_path(archive, failed));
    }
    zip_error_t error;
    zip_error_init(&error);
    // libzip reads the file through its own buffer; it owns the stream once the source is made.
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
    if (!source) {
        // No source was made, so the stream still belongs to this function.
        std::fclose(stream);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(invalid_plugin_archive(archive, text));
    }
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!zip) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it, and it must not be freed here.
        zip_source_free(source);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(invalid_plugin_archive(archive, text));
    }
    zip_error_fini(&error);

    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const auto count =
        static_cast<std::uint64_t>(std::max<zip_int64_t>(0, zip_get_num_entries(zip.get(), 0)));
    if (count > kPluginArchiveEntryLimit)
        return std::unexpected(invalid_plugin_archive(
            archive, "more than " + std::to_string(kPluginArchiveEntryLimit) + " entries"));

    // What remains for all entries still to come: with a limit of 100, a first file of 60 bytes
    // leaves 40 for the rest.
    std::uint64_t budget = byte_limit;
    std::vector<char> buffer(kBufferBytes);
    for (zip_uint64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip.get(), i, ZIP_FL_ENC_GUESS);
        if (!raw)
            return std::unexpected(
                invalid_plugin_archive(archive, zip_error_strerror(zip_get_error(zip.get()))));
        const std::string name = raw;
        const auto enclosed = enclosed_name(name);
        if (!enclosed) return std::unexpected(invalid_plugin_archive(archive, "unsafe path " + name));
        if (is_link(zip.get(), i))
            return std::unexpected(invalid_plugin_archive(archive, "symbolic link " + name));
        const fs::path out = destination / *enclosed;
        std::error_code ec;
        if (name.ends_with('/') || name.ends_with('\\')) {
            fs::create_directories(out, ec);
            if (ec) return std::unexpected(io_error_with_path(out, ec));
            continue;
        }
        // An archive may list a file without listing its folder first, so the parents are made
        // here too.
        fs::create_directories(out.parent_path(), ec);
        if (ec) return std::unexpected(io_error_with_path(out.parent_path(), ec));
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip.get(), i, 0));
        if (!entry)
            return std::unexpected(
                invalid_plugin_archive(archive, zip_error_strerror(zip_get_error(zip.get()))));
        // Opening truncates, so a name that occurs twice keeps the later contents, though both
        // copies count against the budget.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(out.c_str(), "wb"));
        if (!file) return std::unexpected(io_error_with_path(out, archive_errno()));
        std::uint64_t copied = 0;
        // One byte past the budget is read, no more: that is enough to know it was passed.
        while (copied <= budget) {
            // With 10 bytes left the first read asks for 11; getting 11 proves the excess. Once
            // exactly 10 are copied it asks for 1, which tells a perfect fit from an overflow.
            const auto want =
                static_cast<zip_uint64_t>(std::min<std::uint64_t>(buffer.size(), budget - copied + 1));
            const auto n = zip_fread(entry.get(), buffer.data(), want);
            if (n < 0)
                return std::unexpected(
                    invalid_plugin_archive(archive, zip_error_strerror(zip_file_get_error(entry.get()))));
            if (n == 0) break;
            if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), file.get()) !=
                static_cast<std::size_t>(n))
                return std::unexpected(invalid_plugin_archive(archive, "failed to write whole buffer"));
            copied += static_cast<std::uint64_t>(n);
        }
        if (copied > budget)
            return std::unexpected(invalid_plugin_archive(
                archive, "it unpacks to more than " + std::to_string(byte_limit) + " bytes"));
        // The closer ignores the result of fclose, so buffered bytes are flushed here, where a
        // full disk can still be reported.
        if (std::fflush(file.get()) != 0)
            return std::unexpected(invalid_plugin_archive(archive, archive_errno().message()));
        // Cannot wrap, since a `copied` above the budget has already returned.
        budget -= copied;
    }

    std::error_code ec;
    if (fs::is_regular_file(destination / "plugin.toml", ec)) return destination;
    const auto folders = archive_top_folders(destination);
    // A check that fails with an error counts as "no plugin.toml", so `ec` is not looked at.
    if (folders.size() == 1 && fs::is_regular_file(folders[0] / "plugin.toml", ec)) return folders[0];
    return std::unexpected(not_a_plugin_error(archive));
}

}  // namespace tarnwick::plugins
