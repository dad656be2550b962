// What the conversation tools share below the tools themselves: the session thread, the thread names
// and project states read anew at each call, and the conversation files (where one lies, which ids
// are accepted, opening one the session thread takes part in, appending a record).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversations/store.h"
#include "core/error.h"
#include "mcp/tools.h"

namespace tarnwick::mcp {

namespace fs = std::filesystem;

AppError store_failure_error(const AppError& failure);

// Thread id -> name, every thread record of the maker's threads folder.
using ThreadNames = std::map<std::string, std::string, std::less<>>;
ArgResult<ThreadNames> load_thread_names();

struct SessionThread {
    std::string id;
    ThreadNames names;
};
// TARNWICK_THREAD, which must name a thread record; `asked_for` finishes the no_thread message
// ("A conversation is between threads, so every conversation tool needs it").
ArgResult<SessionThread> session_thread(std::string_view asked_for);

struct ProjectState {
    std::string id;
    std::string root;
    std::vector<std::string> thread_ids;
};
ArgResult<std::vector<ProjectState>> load_project_states();
const ProjectState* project_state_of_thread(const std::vector<ProjectState>& states, std::string_view thread);
enum class WhichThread { this_thread, that_thread };
AppError no_project_error(WhichThread which);

inline constexpr std::size_t kMessageMaxChars = 32000;

ArgResult<fs::path> conversation_file_path(std::string_view id);
ArgResult<void> append_conversation_line(const fs::path& file, const json& record);
ArgResult<std::optional<conversations::Conversation>> read_conversation_file(const fs::path& file);
ArgResult<std::vector<fs::path>> list_conversation_files(std::string_view thread);
ArgResult<std::pair<fs::path, conversations::Conversation>> open_participating_conversation(
    std::string_view id, std::string_view session_thread);
ArgResult<void> check_message_text(std::string_view text);
std::string new_conversation_id();

// Unicode scalar values of valid UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace tarnwick::mcp
