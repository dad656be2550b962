// The editor's input/output error: what failed, and a coarse class the front end can act on.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace tarnwick::editor {

// The byte values are part of the error's data.
enum class IoErrorClass : std::uint8_t {
    not_found = 0,
    already_exists = 1,
    permission_denied = 2,
    invalid = 3,
    // A change made against an older version of a document.
    out_of_sync = 4,
    other = 5,
    // Not the system's failure: a state the code should never reach.
    internal = 6,
    path_outside_root = 7,
    root_foreign = 8,
    doc_foreign = 9,
    too_large = 10,
    // An automatic save refused because the file changed on disk under unsaved changes.
    conflict = 11,
};

struct EditorIoError {
    std::string message;
    IoErrorClass kind = IoErrorClass::other;

    friend bool operator==(const EditorIoError&, const EditorIoError&) = default;
};

inline IoErrorClass io_error_class_of(const std::error_code& ec) {
    if (ec.category() != std::generic_category() && ec.category() != std::system_category())
        return IoErrorClass::other;
    switch (ec.value()) {
        case ENOENT:
            return IoErrorClass::not_found;
        case EEXIST:
            return IoErrorClass::already_exists;
        case EACCES:
        case EPERM:
            return IoErrorClass::permission_denied;
        case EINVAL:
        case EILSEQ:
            return IoErrorClass::invalid;
        default:
            return IoErrorClass::other;
    }
}

// An operating-system failure: its description as the message, its class as above.
inline EditorIoError editor_io_error_from_io(const std::error_code& ec) {
    return EditorIoError{ec.message(), io_error_class_of(ec)};
}

}  // namespace tarnwick::editor
