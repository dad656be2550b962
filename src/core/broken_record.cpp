/*
 * Moves an unreadable record out of the way under a time-stamped name in its own folder, and words
 * the outcome for the log.
 */
#include "core/broken_record.h"
#include "core/expected.h"

#include <ctime>

namespace tarnwick::app {

namespace fs = std::filesystem;

namespace {

std::string broken_stamp_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

}  // namespace

Expected<std::string, std::error_code> set_aside_broken(const fs::path& file) {
    const std::string base = file.filename().string() + ".broken-" + broken_stamp_now();
    std::string name = base;
    std::error_code ec;
    // symlink_status sees a dangling link as taken too, which the rename would otherwise replace.
    // A failed check ends the search, and `ec` is then set afresh by the rename, whose result
    // alone decides.
    for (int n = 2; fs::exists(fs::symlink_status(file.parent_path() / name, ec)); ++n)
        name = base + "-" + std::to_string(n);
    fs::rename(file, file.parent_path() / name, ec);
    if (ec) return std::unexpected(ec);
    return name;
}

// Takes the result of set_aside_broken as it is, so success and failure both yield a notice.
std::string set_aside_notice(const fs::path& file, const std::string& fault,
                             const Expected<std::string, std::error_code>& aside) {
    std::string text = file.string() + " could not be read (" + fault + ")";
    if (aside) return text + "; it was set aside as " + *aside;
    return text + " nor set aside (" + aside.error().message() + ")";
}

}  // namespace tarnwick::app
