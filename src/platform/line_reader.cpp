/*
 * Cuts a byte stream into lines by gathering reads in one buffer; the callback gets views into it,
 * valid only during the call.
 */
#include "platform/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tarnwick::platform {

SysResult<void> read_lines(int fd, std::size_t longest, const std::function<void(std::string_view)>& line) {
    std::string pending;
    char buffer[8192];
    SysResult<void> outcome;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) outcome = std::unexpected(last_error());
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            line(std::string_view(pending).substr(start, end - start));
        // Erased once per read, after the views handed out are done with.
        pending.erase(0, start);
        // With longest 4, "abcdefghij" goes on as "abcd" and "efgh", and "ij" waits; 0 sets no
        // limit.
        while (longest > 0 && pending.size() >= longest) {
            line(std::string_view(pending).substr(0, longest));
            pending.erase(0, longest);
        }
    }
    if (!pending.empty()) line(pending);
    return outcome;
}

}  // namespace tarnwick::platform
