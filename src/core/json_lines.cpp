/*
 * Makes a JSON value into one line of text and appends bytes to a file through a plain descriptor,
 * reporting failures as text.
 */
#include "core/json_lines.h"
#include "core/expected.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace tarnwick::app {

std::string json_line(const nlohmann::json& value) {
    // Invalid UTF-8 is written as the replacement character instead of making dump throw.
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return text;
}

Expected<void, std::string> append_to_file(const std::filesystem::path& file, std::string_view bytes,
                                           bool exclusive) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // Still clear when the path names no folder.
    if (ec) return std::unexpected(ec.message());
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_CREAT | (exclusive ? O_EXCL : 0);
    const int fd = ::open(file.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(std::system_category().message(errno));
    std::optional<std::string> failure;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A signal before any byte was written; the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = std::system_category().message(errno);
            break;
        }
        if (n == 0) {
            failure = "failed to write whole buffer";
            break;
        }
        // A short write goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closing can report a delayed write error, but the first failure is kept.
    if (::close(fd) != 0 && !failure) failure = std::system_category().message(errno);
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace tarnwick::app
