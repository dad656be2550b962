// The conversation store both programs share: the folder `conversations` in the data folder, one
// append-only `<id>.jsonl` per conversation. The MCP servers of the two threads append its records
// (open, message, read, close), each as one whole line, without locks; the workbench only reads and
// watches. A reader folds the whole file and passes over any line it does not understand, so a line
// still being written counts for nothing until it is whole.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::conversations {

namespace fs = std::filesystem;

struct Party {
    std::string thread;
    std::string project;  // the folder of the thread's project when the conversation was opened
};

struct Message {
    std::uint64_t number = 0;  // 1 is the opening text
    std::string by;
    std::string at;
    std::string text;
};

struct ReadMark {
    std::string by;
    std::uint64_t upto = 0;
};

struct Close {
    std::string by;
    std::string at;
    std::optional<std::string> agreement;
};

struct Conversation {
    std::string id;
    std::string at;
    std::string subject;
    Party from;
    Party to;
    std::vector<Message> messages;
    std::vector<ReadMark> reads;
    std::optional<Close> closed;
};

struct ConversationBrief {
    std::string id;
    std::string from_thread;
    std::string to_thread;
};

// The task store's description of an application error of the folder resolvers or the record
// listings, which every shared store reports alike.
std::string describe_store_error(const AppError& error);
// conversationStoreFailed "the conversation store could not be read or written: <cause>"; the MCP
// server answers the store's failures with the code store_unavailable.
AppError conversation_io_failure(std::string_view cause);

// 1 to 64 ASCII letters, digits, '-' or '_': the only ids that name a file.
bool is_acceptable_conversation_id(std::string_view id);
// <data folder>/conversations.
Result<fs::path> conversations_dir();

// The first line without its line end; none when the file cannot be read, is empty, or the line is
// not UTF-8.
std::optional<std::string> read_first_line(const fs::path& file);
// One line as an opening record: the conversation with message 1 and no reads and no close.
std::optional<Conversation> read_conversation_header(std::string_view line);
std::optional<ConversationBrief> read_conversation_brief(const fs::path& file);
// The whole file folded; none when it does not exist or does not begin with an opening record.
Result<std::optional<Conversation>> read_conversation(const fs::path& file);
// Folds a file's text (the part of read_conversation after the read).
std::optional<Conversation> fold_conversation(std::string_view text);
// The files of the conversations the thread takes part in, ascending by path.
Result<std::vector<fs::path>> list_thread_conversations(std::string_view thread_id);

// Appends one record as a whole line, creating the folder and the file as needed.
Result<void> append_conversation_record(const fs::path& file, const nlohmann::json& record);

}  // namespace tarnwick::conversations
