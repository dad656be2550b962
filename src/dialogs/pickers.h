// Native file and folder dialogs for the pages: pick_folder, pick_file, pick_file_path and
// pick_save_path. The dialog runs on the main thread (the window shell's); the command does not wait
// for it on a runtime thread but goes on when the answer comes, so an open dialog holds no worker.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"
#include "dialogs/context.h"
#include "shell/shell.h"

namespace tarnwick::dialogs {

// Hands a dialog to the main thread (the window shell's post_dialog).
using PostDialog = std::function<shell::Status(shell::DialogRequest, shell::DialogAnswer)>;
// Runs work away from the main thread (the runtime's blocking pool).
using RunBlocking = std::function<void(std::move_only_function<void()>)>;

// pick_file reads a chosen file only up to this size.
inline constexpr std::uint64_t kPickedFileLimit = 536'870'912;

inline constexpr std::string_view kFolderTitle = "Elige la carpeta del repositorio de gobierno";
inline constexpr std::string_view kFileTitle = "Elige un fichero";
inline constexpr std::string_view kSaveTitle = "Elige dónde guardar";
// The one filter a dialog gets when extensions are given.
inline constexpr std::string_view kFilterName = "ficheros";

struct PickedFile {
    std::string path;
    std::string content;
};
nlohmann::ordered_json to_json(const PickedFile& file);
// {"path": text or null}
nlohmann::ordered_json picked_path_json(const std::optional<std::string>& path);

// What each command hands to the main thread. A folder that is not an existing folder, or not an
// absolute path, is not used as the start; an empty or absent extension list adds no filter.
shell::DialogRequest folder_request(std::string title, const std::optional<std::string>& default_path);
shell::DialogRequest file_request(std::string title,
                                  const std::optional<std::vector<std::string>>& extensions);
shell::DialogRequest save_request(std::string title, std::optional<std::string> default_name,
                                  const std::optional<std::vector<std::string>>& extensions);

// The chosen path as text (invalid UTF-8 as U+FFFD), or nothing when the user cancelled. `done` runs
// exactly once: on the main thread with the answer, or where the failure is found.
using PathDone = std::move_only_function<void(Result<std::optional<std::string>>)>;
void choose_folder(const PostDialog& post, std::string title, const std::optional<std::string>& default_path,
                   PathDone done);
void choose_file_path(const PostDialog& post, std::string title,
                      const std::optional<std::vector<std::string>>& extensions, PathDone done);
void choose_save_path(const PostDialog& post, std::string title, std::optional<std::string> default_name,
                      const std::optional<std::vector<std::string>>& extensions, PathDone done);

// The save dialog with one filter of that name for that extension (without the dot), for the exports:
// the chosen path as it is, nothing when the user cancelled. `done` runs exactly once, as above.
using ChosenPathDone = std::move_only_function<void(Result<std::optional<std::filesystem::path>>)>;
void choose_save_target(const PostDialog& post, std::string title, std::string file_name,
                        std::string filter_name, std::string extension, ChosenPathDone done);

// The shell's post_dialog and the runtime's blocking pool of the application, as the dialogs take them.
PostDialog dialog_poster(shell::Shell& window_shell);
// The same, the dialog shown in the window `label` where the page draws it (a browser tab).
PostDialog dialog_poster(shell::Shell& window_shell, std::string label);
RunBlocking blocking_runner(app::Runtime& runtime);

// The chosen file with its text; nothing when the user cancelled. The file is read through
// run_blocking, never on the main thread.
using FileDone = std::move_only_function<void(Result<std::optional<PickedFile>>)>;
void choose_file_with_content(const PostDialog& post, const RunBlocking& run_blocking, std::string title,
                              const std::optional<std::vector<std::string>>& extensions, FileDone done);

// The whole file as text: fileTooLarge above the limit, fileNotText when it is not UTF-8, ioError when
// it cannot be read.
Result<PickedFile> read_picked_file(const std::filesystem::path& path,
                                    std::uint64_t limit = kPickedFileLimit);

void pick_folder(app::CommandCall call, Context& ctx);
void pick_file(app::CommandCall call, Context& ctx);
void pick_file_path(app::CommandCall call, Context& ctx);
void pick_save_path(app::CommandCall call, Context& ctx);
// The files on the system clipboard, with "/" between names; empty when there are none or the
// clipboard cannot be read.
void clipboard_file_list(app::CommandCall call, Context& ctx);
// Puts the files of "paths" on the system clipboard; answers whether the file list is there. An empty
// list answers false and leaves the clipboard as it was.
void clipboard_set_file_list(app::CommandCall call, Context& ctx);
// Whether the system clipboard holds a file list.
void clipboard_has_files(app::CommandCall call, Context& ctx);

// The dialog and clipboard commands, each run as a task on the async runtime; the clipboard's answer
// comes from the shell's main thread.
inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"pick_folder", app::CommandMode::asynchronous, &pick_folder},
    {"pick_file", app::CommandMode::asynchronous, &pick_file},
    {"pick_file_path", app::CommandMode::asynchronous, &pick_file_path},
    {"pick_save_path", app::CommandMode::asynchronous, &pick_save_path},
    {"clipboard_file_list", app::CommandMode::asynchronous, &clipboard_file_list},
    {"clipboard_set_file_list", app::CommandMode::asynchronous, &clipboard_set_file_list},
    {"clipboard_has_files", app::CommandMode::asynchronous, &clipboard_has_files},
});

}  // namespace tarnwick::dialogs
