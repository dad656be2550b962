// The one checked open for reading a file a repository or an agent may have made: opened without
// blocking (a FIFO nobody writes, a device, a socket would hold the thread for ever) and refused
// unless it is a regular file.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/beneath.h"
#include "core/expected.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

// Why a file was not opened: the system's error, or the kind of what is there when it is no regular
// file (`kind` then says "a FIFO", "a socket", "a device", "a folder" or "something else").
struct OpenRefusal {
    std::error_code error;
    std::string kind;

    // "it is a FIFO, not a regular file", or the system's message.
    std::string cause() const;
    bool absent() const;
};

// "a FIFO", "a socket", "a device", "a folder", "a link", "something else".
std::string_view special_kind(mode_t mode);
// The same for a listing's entry type: empty for a regular file or a folder.
std::string_view special_kind_of(fs::file_type type);

// `file` opened read-only (O_NONBLOCK, then blocking again for the read; no controlling terminal,
// not inherited), with its status; a link is followed unless `no_links`.
struct RegularFile {
    beneath::Fd fd;
    struct stat status {};
};
Expected<RegularFile, OpenRefusal> open_regular_file(const fs::path& file, bool no_links = false);
// The same beneath an open folder (`relative` as beneath::open_beneath takes it).
Expected<RegularFile, OpenRefusal> open_regular_file_beneath(int folder, std::string_view relative);

// Checks an open descriptor: a regular file answers its status and leaves blocking reads on.
Expected<struct stat, OpenRefusal> check_regular(int fd);

// Up to `limit` bytes of a regular file (more is refused as "larger than <limit> bytes"); `file`
// names it in the refusal's text: "<file>: it is a FIFO, not a regular file".
Expected<std::string, std::string> read_regular_file(const fs::path& file, std::size_t limit);

}  // namespace tarnwick::app
