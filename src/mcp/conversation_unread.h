// The reading side of the conversation tools: what a thread has not read of a conversation, the
// items handed over in order, the read marks they leave, and the size snapshots a waiting read
// compares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversations/store.h"
#include "mcp/conversation_files.h"
#include "mcp/tools.h"

namespace tarnwick::mcp {

enum class UnreadKind { message, closed };

struct UnreadItem {
    UnreadKind kind = UnreadKind::message;
    std::optional<std::string> content;  // the text; for a closing the agreement, when any
    std::string by;
    std::string at;
    std::uint64_t number = 0;
};

struct HandedItem {
    std::filesystem::path file;
    std::string at;
    std::uint64_t number = 0;
    json object;
};

struct ReadMarkToWrite {
    std::filesystem::path file;
    std::uint64_t upto = 0;
};

using FilesSnapshot = std::vector<std::pair<std::filesystem::path, std::uint64_t>>;

std::vector<UnreadItem> unread_items(const conversations::Conversation& conversation,
                                     std::string_view thread);
json thread_ref_object(std::string_view thread, std::string_view project, const ThreadNames& names);
ArgResult<std::vector<HandedItem>> collect_unread_items(const std::vector<std::filesystem::path>& files,
                                                        std::string_view thread, const ThreadNames& names);
std::vector<ReadMarkToWrite> read_marks_of_items(const std::vector<HandedItem>& items);
ArgResult<FilesSnapshot> conversation_files_snapshot(const std::optional<std::string>& conversation,
                                                     std::string_view thread);
bool snapshots_equal(const FilesSnapshot& a, const FilesSnapshot& b);

}  // namespace tarnwick::mcp
