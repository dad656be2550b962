/*
 * Turns a conversation event into one line of text and adds it as a task to the receiving thread's
 * register. notify_other_thread checks the receiver, has notice_text build a line that fits the
 * limit, and hands it to add_notice_task. Failures on that path come back inside a NoticeOutcome
 * rather than as an error, and put_notice_fields copies the outcome into the tool's result.
 */
#include "mcp/conversation_notices.h"
#include "core/expected.h"

#include "conversations/store.h"
#include "core/folders.h"
#include "core/json_lines.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "mcp/conversation_files.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::mcp {

namespace {

// A new NoticeKind needs its own case here; without one the text would be the tail alone.
std::string compose_notice(NoticeKind kind, std::string_view id, std::string_view name) {
    constexpr std::string_view tail = ": read it with the tarnwick tool read_messages";
    std::string text;
    switch (kind) {
        case NoticeKind::opened:
            text = "New conversation " + std::string(id) + " from project " + std::string(name);
            break;
        case NoticeKind::message:
            text = "New message in conversation " + std::string(id) + " from project " + std::string(name);
            break;
        case NoticeKind::closed:
            text = "Conversation " + std::string(id) + " was closed by project " + std::string(name);
            break;
    }
    return text + std::string(tail);
}

// Counts code points but cuts at a byte offset, so a multi-byte character is never split. A count
// beyond the end returns the whole text.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < count && bytes < text.size(); ++k)
        bytes += app::decode_utf8(text.substr(bytes)).length;
    return std::string(text.substr(0, bytes));
}

// The notice is a task the receiver's agent finds on its own list, added as an agent adds one.
Result<void> add_notice_task(std::string_view receiver, const std::string& text) {
    auto file = tasks::task_register_path(receiver);
    if (!file) return std::unexpected(file.error());
    auto added = tasks::add_task(*file, {.text = text, .by_agent = true});
    if (!added) return std::unexpected(added.error());
    return {};
}

}  // namespace

// "C:\work\app\" gives "app", a folder without separators comes back whole, and "/" gives an empty
// name.
std::string project_name_of(std::string_view folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
    const auto last = folder.find_last_of("/\\");
    return std::string(last == std::string_view::npos ? folder : folder.substr(last + 1));
}

std::string notice_text(NoticeKind kind, std::string_view conversation_id, std::string_view project_folder) {
    const std::string name = project_name_of(project_folder);
    std::string text = compose_notice(kind, conversation_id, name);
    if (char_count(text) <= kNoticeMaxChars) return text;
    // Composing with an empty name measures the fixed part. For an opened notice with an id of 23
    // characters that is 17 + 14 + 46 + 23 = 100, which leaves 400 for the name.
    const std::size_t rest = char_count(compose_notice(kind, conversation_id, ""));
    // The comparison comes first because the subtraction is unsigned and would wrap.
    const std::size_t keep = rest >= kNoticeMaxChars ? 0 : kNoticeMaxChars - rest;
    return compose_notice(kind, conversation_id, first_chars(name, keep));
}

NoticeOutcome notify_other_thread(std::string_view receiver, NoticeKind kind,
                                  std::string_view conversation_id, std::string_view sender_project) {
    // The receiver's id names its register file, so it must be one plain name.
    if (!app::is_single_component(receiver))
        return {false, "the task list could not be read or written: the thread id names no task list"};
    auto added = add_notice_task(receiver, notice_text(kind, conversation_id, sender_project));
    if (!added) return {false, tasks::describe_task_store_error(added.error()).message};
    return {true, std::nullopt};
}

// On success notice_error is left out of the result, not set to null.
void put_notice_fields(json& result, const NoticeOutcome& outcome) {
    result["notified"] = outcome.notified;
    if (outcome.notice_error) result["notice_error"] = *outcome.notice_error;
}

}  // namespace tarnwick::mcp
