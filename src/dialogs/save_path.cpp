/*
 * Shows a save dialog and blocks the caller until it is answered, with a promise and future
 * joining the shell's callback to the waiting thread.
 */
#include "dialogs/save_path.h"

#include <future>
#include <memory>
#include <string>

namespace tarnwick::dialogs {

// Must not run on the thread that shows the dialog, which would then wait for itself.
Result<std::optional<std::filesystem::path>> ask_save_path(shell::Shell& window_shell, std::string_view title,
                                                           std::string_view file_name,
                                                           std::string_view filter_name,
                                                           std::string_view extension) {
    // A shell that drops the answer unanswered breaks the promise: the wait below then ends.
    auto choice = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
    // Taken first, because the promise is given up before the wait.
    auto answered = choice->get_future();
    shell::DialogRequest request{
        .kind = shell::DialogRequest::Kind::save_file,
        .title = std::string(title),
        .starting_folder = std::nullopt,
        .file_name = std::string(file_name),
        .filters = {{.name = std::string(filter_name), .extensions = {std::string(extension)}}},
    };
    auto shown =
        window_shell.post_dialog(std::move(request), [choice](std::optional<std::filesystem::path> path) {
            try {
                choice->set_value(std::move(path));
            } catch (const std::future_error&) {
                // Answered already: the first answer stands.
            }
        });
    if (!shown) return std::unexpected(errors::io_error("could not open the save dialog: " + shown.error()));
    // Leaves the callback as the promise's owner. If this copy stayed, destroying an unanswered
    // callback would not break the promise and the wait would not end.
    choice.reset();
    try {
        return answered.get();
    } catch (const std::future_error&) {
        return std::unexpected(errors::io_error("the save dialog closed without answering"));
    }
}

}  // namespace tarnwick::dialogs
