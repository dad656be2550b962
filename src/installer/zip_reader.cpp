/*
 * Unpacks a ZIP archive held in memory into an UnpackTarget. The central directory is parsed by
 * hand first, then libzip opens the same bytes, and both must agree on the number of entries
 * before the target is touched. Entries are then paired by index: the hand-read record supplies
 * name, sizes, flags and mode, while libzip supplies the decompressed data. The first failure ends
 * the unpacking, and what the target already received is not undone here.
 */
#include "installer/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::installer {

namespace {

AppError zip_failure(std::string text) { return errors::install_archive_invalid("zip: " + std::move(text)); }

// Reads `width` bytes as a little-endian number, highest byte first: 50 4B 05 06 gives 0x06054B50.
// The result has 32 bits, so `width` is at most 4, and the caller makes sure that the bytes exist.
std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// What the central directory says of one entry.
struct DirectoryEntry {
    std::uint16_t made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t size = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t attributes = 0;
    std::string name;
};

// The end record and the directory, read for the refusals libzip would not make.
Result<std::vector<DirectoryEntry>> read_directory(std::string_view bytes) {
    if (bytes.size() < 22) return std::unexpected(zip_failure("not a zip file"));
    // The end record is 22 bytes plus a comment of at most 65535, so it can only start between
    // `first` and `last`. For an archive of 100000 bytes that is 34443 to 99978.
    const std::size_t last = bytes.size() - 22;
    const std::size_t first = last > 65535 ? last - 65535 : 0;
    std::size_t end = std::string_view::npos;
    // Searching from the back makes the record nearest the end win. The condition compares before
    // it lowers `at`, so the loop visits offset 0 and still stops there.
    for (std::size_t at = last + 1; at-- > first;) {
        if (le(bytes, at, 4) == 0x06054B50) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return std::unexpected(zip_failure("not a zip file"));
    const auto count = le(bytes, end + 10, 2);
    std::size_t at = le(bytes, end + 16, 4);
    // The ZIP64 locator is 20 bytes long and stands directly before the end record. A field with
    // all bits set is the other sign of ZIP64: the real value is then kept elsewhere.
    const bool zip64_locator = end >= 20 && le(bytes, end - 20, 4) == 0x07064B50;
    if (count == 0xFFFF || at == 0xFFFFFFFF || zip64_locator)
        return std::unexpected(zip_failure("archives of the zip64 kind are not supported"));
    std::vector<DirectoryEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` is taken from the archive, so it is compared with the size first; the subtraction
        // would wrap for an offset past the end.
        if (at > bytes.size() || bytes.size() - at < 4 || le(bytes, at, 4) != 0x02014B50)
            return std::unexpected(zip_failure("the directory of the archive is damaged"));
        if (bytes.size() - at < 46) return std::unexpected(zip_failure("the data ends too soon"));
        // The values follow the order of the struct's fields, which puts the size at offset 24
        // before the compressed size at offset 20. Reordering only one of the two lists would mix
        // them up silently.
        DirectoryEntry entry{static_cast<std::uint16_t>(le(bytes, at + 4, 2)),
                             static_cast<std::uint16_t>(le(bytes, at + 8, 2)),
                             static_cast<std::uint16_t>(le(bytes, at + 10, 2)),
                             le(bytes, at + 24, 4),
                             le(bytes, at + 20, 4),
                             le(bytes, at + 38, 4),
                             {}};
        const std::size_t name_length = le(bytes, at + 28, 2);
        // The extra field and the entry's comment are not read, but they count in the step to the
        // next record. With a 9-byte name, 4 extra bytes and no comment, that record starts 46 +
        // 13 = 59 bytes on.
        const std::size_t rest = name_length + le(bytes, at + 30, 2) + le(bytes, at + 32, 2);
        if (bytes.size() - at - 46 < name_length)
            return std::unexpected(zip_failure("the data ends too soon"));
        entry.name = app::to_valid_utf8(bytes.substr(at + 46, name_length));
        entries.push_back(std::move(entry));
        at += 46 + rest;
    }
    return entries;
}

// Discards instead of closing, because nothing is to be written back. This also releases the
// source that a successful open took over.
struct Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

// Closes the entry on every way out of unpack_entry, and so before the Archive in unpack_zip is
// discarded.
struct Entry {
    zip_file_t* file = nullptr;
    ~Entry() {
        if (file) zip_fclose(file);
    }
};

// A fault libzip met while reading an entry's data.
AppError read_failure(zip_error_t* error, const std::string& name) {
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_CRC:
            return zip_failure(name + " does not match its checksum");
        case ZIP_ER_INCONS:
            return zip_failure(name + " is not the size it says");
        case ZIP_ER_EOF:
        case ZIP_ER_READ:
            return zip_failure("the data ends too soon");
        default:
            return zip_failure(name + ": " + zip_error_strerror(error));
    }
}

// What the directory record alone can settle is refused before libzip opens the entry, and a file
// is begun in the target only after that open succeeded. Bit 0 of the flags marks encryption.
Unpacked<> unpack_entry(zip_t* zip, zip_uint64_t index, const DirectoryEntry& entry, UnpackTarget& target) {
    const auto& name = entry.name;
    if (entry.flags & 1) return std::unexpected(zip_failure("encrypted entries are not supported"));
    if (entry.size == 0xFFFFFFFF || entry.compressed_size == 0xFFFFFFFF)
        return std::unexpected(zip_failure("archives of the zip64 kind are not supported"));
    auto rel = sanitize_entry_path(name);
    if (!rel) return std::unexpected(errors::install_archive_invalid(rel.error().message()));
    // A trailing slash of either kind marks a folder. It returns here, so the checks of the method
    // and of the empty path apply to files and links only.
    if (name.ends_with('/') || name.ends_with('\\')) return target.make_folder(*rel);
    if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE)
        return std::unexpected(
            zip_failure("the method " + std::to_string(entry.method) + " is not supported"));
    if (rel->empty()) return std::unexpected(zip_failure("a file without a name"));

    Entry file{zip_fopen_index(zip, index, 0)};
    if (!file.file) {
        auto* error = zip_get_error(zip);
        const int code = zip_error_code_zip(error);
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS)
            return std::unexpected(zip_failure("an entry does not start where the directory says"));
        if (code == ZIP_ER_EOF || code == ZIP_ER_READ)
            return std::unexpected(zip_failure("the data ends too soon"));
        return std::unexpected(zip_failure(name + ": " + zip_error_strerror(error)));
    }
    // The high byte of `made_by` names the system that wrote the entry; for Unix the high half of
    // the attributes is the file mode. 0x81ED0000 gives 0x81ED, octal 100755: a regular file with
    // execute bits. Entries of other systems get mode 0, so they are neither links nor executable.
    const unsigned mode = (entry.made_by >> 8) == ZIP_OPSYS_UNIX ? entry.attributes >> 16 : 0;
    const bool symlink = (mode & 0xF000) == 0xA000;
    // A link's target is held whole, so it is kept to the longest path the system takes.
    if (symlink && entry.size >= 4096)
        return std::unexpected(
            errors::install_io(std::error_code(ENAMETOOLONG, std::system_category()).message()));
    std::string link;
    // A file goes through begin_file, write for each piece, then end_file, and a failure in
    // between returns without end_file. A link skips all three: its text is gathered in `link` and
    // handed over once at the end.
    if (!symlink) TRY_VOID(target.begin_file(*rel, entry.size, (mode & 0111) != 0));
    std::vector<char> buffer(256 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        const auto n = zip_fread(file.file, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(read_failure(zip_file_get_error(file.file), name));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Tested before the piece is passed on, so no more than the declared size reaches the
        // target or `link`. Data that falls short is caught after the loop.
        if (total > entry.size) return std::unexpected(zip_failure(name + " is not the size it says"));
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        if (symlink) {
            link += piece;
        } else {
            TRY_VOID(target.write(piece));
        }
    }
    if (total != entry.size) return std::unexpected(zip_failure(name + " is not the size it says"));
    if (!symlink) return target.end_file();
    link = app::to_valid_utf8(link);
    std::replace(link.begin(), link.end(), '\\', '/');
    return target.unpack_symlink(*rel, link);
}

}  // namespace

Unpacked<> unpack_zip(std::string_view bytes, UnpackTarget& target) {
    auto entries = read_directory(bytes);
    if (!entries) return std::unexpected(std::move(entries).error());
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the buffer with the caller. libzip reads from it while the archive
    // is open, so `bytes` must stay valid throughout the call.
    auto* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    Archive archive;
    if (source) archive.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive.zip) {
        // A failed open leaves the source with the caller, while a successful one hands it to the
        // archive; freeing it in both cases would free it twice.
        if (source) zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        auto failure = code == ZIP_ER_NOZIP    ? zip_failure("not a zip file")
                       : code == ZIP_ER_INCONS ? zip_failure("the directory of the archive is damaged")
                                               : zip_failure(zip_error_strerror(&error));
        // Ended only after `failure` is built, because the text from zip_error_strerror belongs to
        // the error object.
        zip_error_fini(&error);
        return std::unexpected(std::move(failure));
    }
    zip_error_fini(&error);
    if (zip_get_num_entries(archive.zip, 0) != static_cast<zip_int64_t>(entries->size()))
        return std::unexpected(zip_failure("the directory of the archive is damaged"));
    for (std::size_t i = 0; i < entries->size(); ++i)
        TRY_VOID(unpack_entry(archive.zip, i, (*entries)[i], target));
    return {};
}

}  // namespace tarnwick::installer
