/*
 * Works out what a thread still has to read in its conversation files. The thread's highest read
 * mark is set against the message numbers of a conversation, what lies above it becomes JSON
 * items, and the conversations are ordered by their oldest unread item. The same items then yield
 * the read marks to store, one per file. Size snapshots let a caller notice that files have
 * changed without parsing them.
 */
#include "mcp/conversation_unread.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <tuple>

namespace tarnwick::mcp {

// A thread's own messages and its own closing do not count as unread for it. If the thread left
// several marks the highest one counts; without a mark the value stays 0.
std::vector<UnreadItem> unread_items(const conversations::Conversation& conversation,
                                     std::string_view thread) {
    std::uint64_t mark = 0;
    for (const auto& read : conversation.reads)
        if (read.by == thread) mark = std::max(mark, read.upto);
    std::vector<UnreadItem> items;
    for (const auto& message : conversation.messages)
        if (message.by != thread && message.number > mark)
            items.push_back({UnreadKind::message, message.text, message.by, message.at, message.number});
    const std::uint64_t count = conversation.messages.size();
    // The closing is numbered as one more item after the last message. With 3 messages it gets
    // number 4, so a mark of 3 still shows it and a mark of 4 hides it.
    if (conversation.closed && conversation.closed->by != thread && count >= mark)
        items.push_back({UnreadKind::closed, conversation.closed->agreement, conversation.closed->by,
                         conversation.closed->at, count + 1});
    return items;
}

json thread_ref_object(std::string_view thread, std::string_view project, const ThreadNames& names) {
    const auto name = names.find(thread);
    return json{{"thread", thread}, {"name", name == names.end() ? "" : name->second}, {"project", project}};
}

ArgResult<std::vector<HandedItem>> collect_unread_items(const std::vector<std::filesystem::path>& files,
                                                        std::string_view thread, const ThreadNames& names) {
    struct Group {
        std::string oldest;
        std::string id;
        std::vector<HandedItem> items;
    };
    std::vector<Group> groups;
    for (const auto& file : files) {
        // An error in one file ends the whole call and drops what earlier files gave; a file that
        // yields no conversation is skipped.
        auto read = read_conversation_file(file);
        if (!read) return std::unexpected(read.error());
        if (!*read) continue;
        const auto& conversation = **read;
        const auto items = unread_items(conversation, thread);
        if (items.empty()) continue;
        const auto& other = conversation.from.thread == thread ? conversation.to : conversation.from;
        const auto& own = conversation.from.thread == thread ? conversation.from : conversation.to;
        Group group{items.front().at, conversation.id, {}};
        for (const auto& item : items) {
            // A later item may carry an earlier time, so the minimum is searched for. Times are
            // compared as text here and in the sort below.
            if (item.at < group.oldest) group.oldest = item.at;
            // Stays empty when the author is neither of the two parties.
            std::string_view project;
            if (other.thread == item.by)
                project = other.project;
            else if (own.thread == item.by)
                project = own.project;
            json object{{"conversation", conversation.id},
                        {"number", item.number},
                        {"from", thread_ref_object(item.by, project, names)},
                        {"at", item.at},
                        {"kind", item.kind == UnreadKind::message ? "message" : "closed"}};
            if (item.kind == UnreadKind::message)
                object["text"] = item.content.value_or("");
            else if (item.content)
                object["agreement"] = *item.content;
            group.items.push_back({file, item.at, item.number, std::move(object)});
        }
        groups.push_back(std::move(group));
    }
    std::ranges::stable_sort(groups, [](const Group& a, const Group& b) {
        // The id decides between conversations whose oldest items have equal times.
        return std::tie(a.oldest, a.id) < std::tie(b.oldest, b.id);
    });
    std::vector<HandedItem> handed;
    for (auto& group : groups)
        for (auto& item : group.items) handed.push_back(std::move(item));
    return handed;
}

std::vector<ReadMarkToWrite> read_marks_of_items(const std::vector<HandedItem>& items) {
    std::map<std::filesystem::path, std::uint64_t> marks;
    for (const auto& item : items) {
        // A new entry starts at 0, so items 4, 5 and 7 of one file leave a single mark of 7.
        auto& upto = marks[item.file];
        upto = std::max(upto, item.number);
    }
    std::vector<ReadMarkToWrite> result;
    for (const auto& [file, upto] : marks) result.push_back({file, upto});
    return result;
}

ArgResult<FilesSnapshot> conversation_files_snapshot(const std::optional<std::string>& conversation,
                                                     std::string_view thread) {
    std::vector<std::filesystem::path> files;
    if (conversation) {
        auto path = conversation_file_path(*conversation);
        if (!path) return std::unexpected(path.error());
        files.push_back(std::move(*path));
    } else {
        auto listed = list_conversation_files(thread);
        if (!listed) return std::unexpected(listed.error());
        files = std::move(*listed);
    }
    FilesSnapshot snapshot;
    for (auto& file : files) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        // A size that cannot be read counts as 0, so a missing file and an empty one look the
        // same. The size is taken before the path is moved away.
        snapshot.emplace_back(std::move(file), ec ? 0 : size);
    }
    return snapshot;
}

bool snapshots_equal(const FilesSnapshot& a, const FilesSnapshot& b) { return a == b; }

}  // namespace tarnwick::mcp
