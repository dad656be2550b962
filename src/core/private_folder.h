// A scratch folder only the user can enter: made by mkdtemp (0700, a fresh name each time) under
// $XDG_RUNTIME_DIR, else the user's cache folder, never under a shared /tmp; removed with what it
// holds when dropped.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace tarnwick::app {

class PrivateFolder {
public:
    // ioError when there is no private place (neither XDG_RUNTIME_DIR nor HOME) or mkdtemp fails.
    static Result<PrivateFolder> make(std::string_view prefix);
    PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    ~PrivateFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace tarnwick::app
