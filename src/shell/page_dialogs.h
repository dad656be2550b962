// The loopback shell's dialogs: a browser tab has no native file dialog, so the page shows its own.
// A command's dialog request goes to every window as an event; the page lists folders through the
// shell, and its answer (a path, or nothing on cancel) settles the dialog as the native one would.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "shell/shell.h"

namespace tarnwick::shell {

// The shell's own commands for the page's dialog (answered by the shell, never by the program).
inline constexpr std::string_view kFolderListCommand = "__folder_list";
inline constexpr std::string_view kDialogAnswerCommand = "__dialog_answer";
inline constexpr std::string_view kDialogsOpenCommand = "__dialogs_open";
// Sent to every window: {id, kind, title, startingFolder, fileName, filters}; and {id} once answered.
inline constexpr std::string_view kDialogRequestedEvent = "shell_dialog_requested";
inline constexpr std::string_view kDialogClosedEvent = "shell_dialog_closed";

// A folder listing holds at most this many entries; `truncated` says when there were more.
inline constexpr std::size_t kFolderListLimit = 5000;

// {path?: absolute folder (the home folder when absent), hidden?: bool} to
// {path, parent (null at the root), home, entries: [{name, kind: "folder" | "file" | "other"}],
// truncated, unnamed}: folders first, then by name; hidden entries only when asked. `unnamed` counts
// the entries whose names are not UTF-8 text, which the page could not name back. A folder that
// cannot be read is refused with the reason (shellRefused, the reason its message).
Result<nlohmann::json> list_folder(const nlohmann::json& args);

class PageDialogs {
public:
    // Keeps the answer under a new id; the request as the event carries it.
    nlohmann::json open(const DialogRequest& request, DialogAnswer answer);
    // {id, path: absolute path or null}: the dialog's answer, taken out; the checks the native dialog
    // makes (a folder for a folder, an existing file to open, a save path in an existing folder).
    // Answers the settled id, or the refusal (shellRefused).
    Result<std::uint64_t> answer(const nlohmann::json& args);
    // The requests still open, oldest first: what a page loaded meanwhile shows.
    nlohmann::json open_requests() const;
    // Drops every open dialog unanswered: their callers learn that the dialog closed.
    void close_all();

private:
    struct Open {
        DialogRequest::Kind kind;
        nlohmann::json request;
        DialogAnswer answer;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Open> open_;
    std::uint64_t next_id_ = 1;
};

}  // namespace tarnwick::shell
