/*
 * Stores pasted media for a terminal in a folder that only the current user can reach. The folder
 * is opened and checked once, and the new file is created relative to that same descriptor. Names
 * are random, with an extension taken from the media type. The terminal is told of the file only
 * after all of it has been written.
 */
#include "term/image_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/folders.h"
#include "core/try.h"
#include "platform/process.h"
#include "platform/random.h"
#include "term/control.h"
#include "term/errors.h"
#include "term/utf8.h"

namespace tarnwick::term {

namespace {

// Keep the array's size equal to its rows: a spare entry would hold two empty strings and make an
// empty media type acceptable.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> media_table{{
    {"image/png", "png"}, {"image/jpeg", "jpg"},    {"image/gif", "gif"},   {"image/webp", "webp"},
    {"image/bmp", "bmp"}, {"image/svg+xml", "svg"}, {"image/tiff", "tiff"}, {"image/x-icon", "ico"},
    {"audio/wav", "wav"}, {"audio/x-wav", "wav"},   {"audio/mpeg", "mp3"},  {"audio/mp4", "m4a"},
    {"audio/ogg", "ogg"}, {"audio/webm", "webm"},   {"video/webm", "webm"}, {"audio/flac", "flac"},
    {"audio/aac", "aac"}, {"video/mp4", "mp4"},     {"video/ogg", "ogv"},   {"video/quicktime", "mov"},
}};

AppError system_failure(int error) {
    return errors::term_failed(std::error_code(error, std::system_category()).message());
}

// The image folder, opened without following a link; refused unless it is a folder owned by us that
// nobody else may enter or list.
Result<platform::UniqueFd> open_private_folder(const std::filesystem::path& folder) {
    // An existing folder is fine here, but the mode given applies only to a new one, so the checks
    // below must still run.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_failure(errno));
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // A link in the folder's place fails the open with one of these codes, as does a plain
        // file, and both are reported as an insecure folder rather than a system failure.
        if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(errors::term_image_dir_insecure());
        return std::unexpected(system_failure(errno));
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the folder checked is the one the file is created
    // in even if the path is changed meanwhile.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_failure(errno));
    // The mask covers every group and other bit: 0700 leaves 0 and passes, 0755 leaves 055 and is
    // refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        return std::unexpected(errors::term_image_dir_insecure());
    }
    return fd;
}

Result<std::string> random_name() {
    auto name = platform::random_hex(16);
    if (!name) return std::unexpected(system_failure(name.error()));
    return *name;
}

Result<void> write_new_file(int folder, const std::string& name, std::string_view data) {
    // O_EXCL makes an existing name an error, so an earlier image is never overwritten.
    platform::UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(system_failure(errno));
    while (!data.empty()) {
        // A write may take only part of the data, so the loop drops what was taken and goes on
        // with the rest; an interrupted call is simply repeated.
        ssize_t n = ::write(fd.get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because unlinkat, which removes the half-written file, may change errno.
            int error = errno;
            ::unlinkat(folder, name.c_str(), 0);
            return std::unexpected(system_failure(error));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

Result<std::string_view> media_extension(std::string_view mime) {
    for (const auto& [type, extension] : media_table) {
        if (type == mime) return extension;
    }
    return std::unexpected(errors::term_media_unsupported());
}

Result<std::string> store_terminal_image(const TerminalRegistry& registry, std::uint32_t id,
                                         std::string_view data, std::string_view mime) {
    auto data_dir = TRY(app::ui_state_dir());
    if (data.size() > max_pasted_media_bytes) return std::unexpected(errors::term_image_too_large());
    auto terminal = registry.table().find(id);
    if (!terminal) return std::unexpected(errors::term_session_not_found());
    auto extension = TRY(media_extension(mime));
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return std::unexpected(errors::term_failed(ec.message()));

    auto folder_path = data_dir / image_folder_name;
    auto folder = TRY(open_private_folder(folder_path));
    std::string name = TRY(random_name()) + "." + std::string(extension);
    TRY_VOID(write_new_file(folder.get(), name, data));
    auto file = folder_path / name;
    // The lookup's shared ownership keeps the terminal alive to here, even if it was removed from
    // the table during the write.
    terminal->keep_image(file);
    return path_text_lossy(file);
}

}  // namespace tarnwick::term
