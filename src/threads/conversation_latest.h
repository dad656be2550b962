// The most recently opened conversation a thread takes part in, as the front end shows it, with
// the names of both threads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "conversations/store.h"
#include "threads/conversation_json.h"

namespace tarnwick::threads {

// Thread id -> name of every thread record of the maker's threads folder.
Result<std::map<std::string, std::string, std::less<>>> thread_names();

// The view of a folded conversation, names looked up in `names`.
Conversation conversation_view(const conversations::Conversation& conversation,
                               const std::map<std::string, std::string, std::less<>>& names);

// The newest conversation by opening time (then id) that the thread takes part in; none without one.
Result<std::optional<Conversation>> latest_conversation_view(std::string_view thread_id);

}  // namespace tarnwick::threads
