#include "editor/index/git_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace tarnwick::editor::index {
namespace {

constexpr std::size_t kIndexHeaderBytes = 12;
constexpr std::size_t kIndexHashBytes = 20;
// ctime and mtime (seconds, nanoseconds), dev, ino, mode, uid, gid, size; the object name; the flags.
constexpr std::size_t kIndexModeAt = 24;
constexpr std::size_t kIndexSizeAt = 36;
constexpr std::size_t kIndexEntryBytes = 40 + kIndexHashBytes + 2;
constexpr std::uint16_t kIndexExtended = 0x4000;
constexpr std::uint16_t kIndexStageMask = 0x3000;
constexpr std::uint16_t kIndexNameMask = 0x0fff;
constexpr std::uint32_t kRegular = 0100644, kExecutable = 0100755;

std::uint32_t index_be32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::uint16_t index_be16(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

// git's offset varint: seven bits a byte, most significant first, each continuation adding one.
std::optional<std::size_t> index_varint(const std::string& bytes, std::size_t& at, std::size_t end) {
    if (at >= end) return std::nullopt;
    auto c = static_cast<unsigned char>(bytes[at++]);
    std::uint64_t value = c & 127;
    while (c & 128) {
        if (at >= end || value >= (std::uint64_t{1} << 50)) return std::nullopt;
        c = static_cast<unsigned char>(bytes[at++]);
        value = ((value + 1) << 7) + (c & 127);
    }
    return static_cast<std::size_t>(value);
}

}  // namespace

std::optional<GitIndexPaths> parse_git_index_paths(std::string bytes) {
    if (bytes.size() < kIndexHeaderBytes + kIndexHashBytes || bytes.compare(0, 4, "DIRC") != 0)
        return std::nullopt;
    const std::uint32_t version = index_be32(bytes.data() + 4);
    if (version < 2 || version > 4) return std::nullopt;
    const std::uint32_t count = index_be32(bytes.data() + 8);
    const std::size_t end = bytes.size() - kIndexHashBytes;
    // Every entry takes at least its fixed part and one byte of name.
    if (count > (end - kIndexHeaderBytes) / (kIndexEntryBytes + 1)) return std::nullopt;

    // Each path's place in `bytes` (or, in a version 4 index, in `rebuilt`), and its stage.
    struct Place {
        bool rebuilt;
        std::size_t at, size;
        std::uint32_t file_size;
    };
    std::vector<Place> places;
    places.reserve(count);
    std::string rebuilt;
    // The entry before, a copy in a version 4 index (whose paths are rebuilt into a growing string).
    std::string previous_path;
    std::string_view previous;
    std::size_t previous_stage = 0;
    std::size_t at = kIndexHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (end - at < kIndexEntryBytes) return std::nullopt;
        const std::uint32_t mode = index_be32(bytes.data() + at + kIndexModeAt);
        const std::uint32_t file_size = index_be32(bytes.data() + at + kIndexSizeAt);
        const std::uint16_t flags = index_be16(bytes.data() + at + kIndexEntryBytes - 2);
        std::size_t name_at = at + kIndexEntryBytes;
        if (flags & kIndexExtended) {
            if (version < 3 || end - name_at < 2) return std::nullopt;
            name_at += 2;
        }
        const std::size_t stage = (flags & kIndexStageMask) >> 12;
        std::string_view path;
        Place place{};
        if (version == 4) {
            // The path is the previous one less its last N bytes, then the bytes up to a NUL.
            std::size_t from = name_at;
            const auto strip = index_varint(bytes, from, end);
            if (!strip || *strip > previous.size()) return std::nullopt;
            const auto nul = bytes.find('\0', from);
            if (nul == std::string::npos || nul >= end) return std::nullopt;
            const std::size_t start = rebuilt.size();
            rebuilt.append(previous.substr(0, previous.size() - *strip));
            rebuilt.append(bytes, from, nul - from);
            place = {true, start, rebuilt.size() - start};
            path = std::string_view(rebuilt).substr(start);
            at = nul + 1;
        } else {
            const auto nul = bytes.find('\0', name_at);
            if (nul == std::string::npos || nul >= end) return std::nullopt;
            place = {false, name_at, nul - name_at};
            path = std::string_view(bytes).substr(name_at, nul - name_at);
            // Padded with NULs to a multiple of eight bytes, at least one.
            const std::size_t next = at + ((name_at - at + path.size() + 8) & ~std::size_t{7});
            if (next > end) return std::nullopt;
            for (std::size_t p = nul; p < next; ++p)
                if (bytes[p] != '\0') return std::nullopt;
            at = next;
        }
        if (path.empty() || (flags & kIndexNameMask) != std::min<std::size_t>(path.size(), kIndexNameMask))
            return std::nullopt;
        // In path order, a conflicted path's stages in order: anything else is not an index git wrote.
        if (i > 0 && (path < previous || (path == previous && stage <= previous_stage))) return std::nullopt;
        previous_stage = stage;
        if (version == 4) {
            previous_path.assign(path);
            previous = previous_path;
        } else {
            previous = path;
        }
        // A sparse folder entry lists no file of its own: git alone expands it.
        if ((mode & 0170000) == 0040000) return std::nullopt;
        place.file_size = file_size;
        if (mode == kRegular || mode == kExecutable) places.push_back(place);
    }
    // The extensions: a signature whose first letter is not upper case must be understood (a split
    // index's "link", a sparse index's "sdir"), which is git's.
    while (at < end) {
        if (end - at < 8) return std::nullopt;
        if (bytes[at] < 'A' || bytes[at] > 'Z') return std::nullopt;
        const std::uint32_t size = index_be32(bytes.data() + at + 4);
        if (size > end - at - 8) return std::nullopt;
        at += 8 + size;
    }

    GitIndexPaths out;
    out.bytes = std::move(bytes);
    // The rebuilt paths go after the file's bytes, so one string holds every view.
    const std::size_t rebuilt_at = out.bytes.size();
    out.bytes.append(rebuilt);
    out.paths.reserve(places.size());
    out.sizes.reserve(places.size());
    for (const auto& place : places) {
        out.paths.push_back(
            std::string_view(out.bytes).substr(place.rebuilt ? rebuilt_at + place.at : place.at, place.size));
        out.sizes.push_back(place.file_size);
    }
    return out;
}

std::optional<GitIndexPaths> read_git_index_paths(const std::filesystem::path& file, std::size_t max_bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string bytes;
    bool read_whole = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= max_bytes) {
        const auto size = static_cast<std::size_t>(st.st_size);
        std::size_t got = 0;
        // Read straight into the string: the index of a large tree is megabytes not worth zeroing first.
        bytes.resize_and_overwrite(size, [&](char* data, std::size_t room) {
            while (got < room) {
                const auto n = ::read(fd, data + got, room - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            return got;
        });
        // A file that changed size while read is read by git instead.
        char more = 0;
        read_whole = got == size && ::read(fd, &more, 1) == 0;
    }
    ::close(fd);
    if (!read_whole) return std::nullopt;
    return parse_git_index_paths(std::move(bytes));
}

}  // namespace tarnwick::editor::index
