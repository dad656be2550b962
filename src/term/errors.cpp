/*
 * Builds the terminal errors and reads their kind and text back. The constructors all go through
 * make, which packs both strings into an io_error, and error_kind and error_message unpack them
 * again. Errors from elsewhere pass through those two with their own kind name and message.
 */
#include "term/errors.h"

namespace tarnwick::term {

namespace {

// Carried as an ioError whose first field is the user message and whose second is the kind.
AppError make(std::string kind, std::string message) {
    // The order of the two fields is a contract with the readers below, which fetch the message
    // under "0" and the kind under "1".
    return AppError(ErrorKind::io_error, {std::move(message), std::move(kind)});
}

// The second field tells these apart from a plain io_error that carries only one.
bool is_stand_in(const AppError& error) {
    return error.kind() == ErrorKind::io_error && error.data().contains("1");
}

}  // namespace

namespace errors {

AppError term_spawn_failed(std::string shell, std::string reason) {
    return make("termSpawnFailed", "failed to start shell `" + shell + "`: " + reason);
}
AppError term_open_pty_failed(std::string reason) {
    return make("termOpenPtyFailed", "openpty failed: " + reason);
}
// The id is dropped, so every missing terminal gives the same text.
AppError term_not_found(std::uint32_t) { return make("termNotFound", "no such terminal"); }
AppError term_resize_failed(std::string reason) {
    return make("termResizeFailed", "resize failed: " + reason);
}
AppError term_image_too_large() {
    return make("termImageTooLarge", "image is too large to paste (limit 20 MB)");
}
AppError term_session_not_found() { return make("termSessionNotFound", "terminal session not found"); }
AppError term_media_unsupported() { return make("termMediaUnsupported", "unsupported clipboard media type"); }
AppError term_image_dir_insecure() {
    return make("termImageDirInsecure",
                "terminal image directory is not private or owned by the current user");
}
AppError term_failed(std::string reason) { return make("termFailed", std::move(reason)); }

}  // namespace errors

std::string error_kind(const AppError& error) {
    if (is_stand_in(error)) return error.data()["1"].get<std::string>();
    return std::string(error.kind_name());
}

std::string error_message(const AppError& error) {
    if (is_stand_in(error)) return error.data()["0"].get<std::string>();
    return error.message();
}

}  // namespace tarnwick::term
