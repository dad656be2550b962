/*
 * Decides from one setting and the entries of a device folder, stopping at the first sign that
 * settles it.
 */
#include "shell/webkit/graphics.h"

#include <system_error>

namespace tarnwick::shell::webkit {

bool graphics_in_software(const std::filesystem::path& dev, std::string_view always_software) {
    if (!always_software.empty() && always_software != "0") return true;
    std::error_code ec;
    if (std::filesystem::exists(dev / "nvidiactl", ec)) return false;
    // A missing or unreadable folder sets `ec`, which ends the loop as if empty.
    for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return false;
    return true;
}

}  // namespace tarnwick::shell::webkit
