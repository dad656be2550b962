// The conversation store watched for the workbench's front end: a conversation that appears is
// announced with `conversation_opened`, one that grows with `conversations_changed`, each naming its
// two threads, opener first. Growth is told by the file size in the folder listing, so a batch reads
// only first lines. Conversations already there when the watch starts are not announced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/poison_lock.h"
#include "platform/watcher.h"

namespace tarnwick::conversations {

inline constexpr std::string_view kConversationOpened = "conversation_opened";
inline constexpr std::string_view kConversationsChanged = "conversations_changed";

struct ConversationChange {
    bool opened = false;          // false: it grew
    std::string conversation_id;  // only when opened
    std::string from_thread;
    std::string to_thread;
};

// Full path of a conversation file -> its size when last seen. Entries are never removed.
using ConversationSnapshot = std::map<std::filesystem::path, std::uint64_t>;

// Lists the folder and records what it finds; answers the changes in listing order.
std::vector<ConversationChange> scan_conversations(const std::filesystem::path& folder,
                                                   ConversationSnapshot& snapshot);
// The event name and compact JSON payload of a change.
std::pair<std::string_view, std::string> conversation_event(const ConversationChange& change);

// Holds the one live watch of the store; storing another drops the one before.
class WatchedConversations {
public:
    void store(std::unique_ptr<platform::FolderWatcher> watcher);
    bool watching();
    void stop();

private:
    app::Guarded<std::unique_ptr<platform::FolderWatcher>> watcher_;
};

// Creates the folder and watches it; gives up silently when the data folder cannot be resolved or
// the folder made, and logs when the watch cannot start.
void watch_conversations(WatchedConversations& watched,
                         app::events::EmitEvent emit = app::events::app_events(),
                         platform::WatchTiming timing = {});

}  // namespace tarnwick::conversations
