/*
 * Sits between the conversation tools and the stores of threads, projects and conversations,
 * turning each store's failure into a tool error. session_thread takes the server's own thread
 * from the environment and checks it against the thread list. open_participating_conversation then
 * builds the path, reads the file and admits only a thread at one of the conversation's two ends.
 * No state is kept between calls, so each one reads its store anew.
 */
#include "mcp/conversation_files.h"

#include <cstdlib>

#include "core/folders.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "mcp/task_tools.h"
#include "projects/state_store.h"
#include "threads/listing.h"

namespace tarnwick::mcp {

namespace {

AppError store_unavailable(std::string message) {
    return tool_error(ToolErrorCode::store_unavailable, std::move(message));
}

}  // namespace

// Keeps the message alone; whatever kind the failure had, the tool reports store_unavailable.
AppError store_failure_error(const AppError& failure) { return store_unavailable(failure.message()); }

ArgResult<ThreadNames> load_thread_names() {
    auto folder = app::threads_dir();
    if (!folder) return std::unexpected(task_store_tool_error(folder.error()));
    auto listing = threads::list_threads_sorted(*folder);
    if (!listing) return std::unexpected(task_store_tool_error(listing.error()));
    ThreadNames names;
    // The listing is local to this call, so its strings can be moved out instead of copied.
    for (auto& thread : listing->threads) names.emplace(std::move(thread.id), std::move(thread.name));
    return names;
}

// `asked_for` is placed in the middle of the message for an unset variable and should read as a
// sentence without its full stop. On success the names come back with the thread, so the caller
// need not list the threads again.
ArgResult<SessionThread> session_thread(std::string_view asked_for) {
    const char* value = std::getenv("TARNWICK_THREAD");
    // The null test must come first, as the others read the text. Empty and non-UTF-8 values get
    // the same answer as an unset variable.
    if (value == nullptr || *value == '\0' || !app::is_valid_utf8(value))
        return std::unexpected(tool_error(
            ToolErrorCode::no_thread,
            "this server does not know which thread it belongs to: the 'TARNWICK_THREAD' environment "
            "variable is "
            "not set. " +
                std::string(asked_for) +
                "; the client that launched this server has to pass the session's environment through"));
    auto names = load_thread_names();
    if (!names) return std::unexpected(names.error());
    // A well-formed value is not enough: the thread has to be in the list just loaded, so one
    // deleted since the server was launched is refused.
    if (!names->contains(std::string_view(value)))
        return std::unexpected(tool_error(
            ToolErrorCode::no_thread, "'TARNWICK_THREAD' names a thread this installation does not have"));
    return SessionThread{value, std::move(*names)};
}

ArgResult<std::vector<ProjectState>> load_project_states() {
    auto states = projects::list_project_states();
    if (!states) return std::unexpected(task_store_tool_error(states.error()));
    std::vector<ProjectState> result;
    result.reserve(states->size());
    for (auto& state : *states)
        result.push_back({std::move(state.id), std::move(state.root), std::move(state.thread_ids)});
    return result;
}

// The result points into `states`, so it is valid only while that vector lives unchanged; do not
// pass a temporary. Null means that no project holds the thread, and if several did, the first
// would be returned.
const ProjectState* project_state_of_thread(const std::vector<ProjectState>& states,
                                            std::string_view thread) {
    for (const auto& state : states)
        for (const auto& id : state.thread_ids)
            if (id == thread) return &state;
    return nullptr;
}

AppError no_project_error(WhichThread which) {
    static constexpr std::string_view kRest =
        " belongs to no project of this installation, and a conversation is between threads of "
        "different projects";
    const std::string_view subject = which == WhichThread::this_thread ? "this thread" : "that thread";
    // Its room made first: g++ 12 at -O2 takes the copy into a fresh string for one past its short
    // buffer (a false -Warray-bounds).
    std::string text;
    text.reserve(subject.size() + kRest.size());
    text.append(subject).append(kRest);
    return tool_error(ToolErrorCode::no_project, std::move(text));
}

ArgResult<fs::path> conversation_file_path(std::string_view id) {
    // Checked before the id becomes part of a file name. A refused id gets the same answer as a
    // conversation that does not exist. Whether the file exists is not looked at here.
    if (!conversations::is_acceptable_conversation_id(id))
        return std::unexpected(tool_error(ToolErrorCode::conversation_not_found,
                                          "there is no conversation '" + std::string(id) + "'"));
    auto folder = conversations::conversations_dir();
    if (!folder) return std::unexpected(store_failure_error(folder.error()));
    return *folder / (std::string(id) + ".jsonl");
}

ArgResult<void> append_conversation_line(const fs::path& file, const json& record) {
    auto appended = conversations::append_conversation_record(file, record);
    if (!appended) return std::unexpected(store_failure_error(appended.error()));
    return {};
}

// An empty optional is not a failure: it is passed on as it is, and
// open_participating_conversation answers it with conversation_not_found.
ArgResult<std::optional<conversations::Conversation>> read_conversation_file(const fs::path& file) {
    auto read = conversations::read_conversation(file);
    if (!read) return std::unexpected(store_failure_error(read.error()));
    return std::move(*read);
}

ArgResult<std::vector<fs::path>> list_conversation_files(std::string_view thread) {
    auto listed = conversations::list_thread_conversations(thread);
    if (!listed) return std::unexpected(store_failure_error(listed.error()));
    return std::move(*listed);
}

// The path is returned with the conversation so that a caller can append to the same file without
// building it again.
ArgResult<std::pair<fs::path, conversations::Conversation>> open_participating_conversation(
    std::string_view id, std::string_view session_thread) {
    auto path = conversation_file_path(id);
    if (!path) return std::unexpected(path.error());
    auto conversation = read_conversation_file(*path);
    if (!conversation) return std::unexpected(conversation.error());
    // The outer result has succeeded by now; this tests the optional inside it.
    if (!*conversation)
        return std::unexpected(tool_error(ToolErrorCode::conversation_not_found,
                                          "there is no conversation '" + std::string(id) + "'"));
    // Refused only when the session's thread is neither the `from` nor the `to` end.
    if ((*conversation)->from.thread != session_thread && (*conversation)->to.thread != session_thread)
        return std::unexpected(tool_error(ToolErrorCode::not_a_participant,
                                          "this thread does not take part in that conversation"));
    return std::pair{std::move(*path), std::move(**conversation)};
}

// Counts decoded characters, not bytes: `é` in UTF-8 is two bytes and counts as one.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        text.remove_prefix(app::decode_utf8(text).length);
        ++count;
    }
    return count;
}

ArgResult<void> check_message_text(std::string_view text) {
    // Trimming serves this test alone. The length below is that of the text as given, so spaces at
    // its ends count towards the limit.
    if (app::trim_unicode_space(text).empty())
        return std::unexpected(
            tool_error(ToolErrorCode::invalid_text, "text must not be empty after trimming"));
    // The message spells the limit out as a number, so it has to be changed together with
    // kMessageMaxChars.
    if (const auto count = char_count(text); count > kMessageMaxChars)
        return std::unexpected(
            tool_error(ToolErrorCode::invalid_text,
                       "text must be at most 32000 characters (got " + std::to_string(count) + ")"));
    return {};
}

std::string new_conversation_id() { return app::random_uuid_v4(); }

}  // namespace tarnwick::mcp
