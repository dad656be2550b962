#include "core/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarnwick::app {

namespace fs = std::filesystem;

namespace {

fs::path private_parent() {
    std::error_code ec;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        fs::path folder(runtime);
        if (folder.is_absolute() && fs::is_directory(folder, ec)) return folder;
    }
    fs::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && fs::path(cache).is_absolute())
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute())
        base = fs::path(home) / ".cache";
    else
        return {};
    fs::create_directories(base, ec);
    return base;
}

}  // namespace

Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
    const auto parent = private_parent();
    if (parent.empty())
        return std::unexpected(
            errors::io_error("no private folder (neither XDG_RUNTIME_DIR nor HOME is set)"));
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(errors::io_error("could not make a private folder in " + parent.string() +
                                                ": " + std::strerror(errno)));
    return PrivateFolder(fs::path(pattern));
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace tarnwick::app
