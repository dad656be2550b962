// A conversation between threads of different projects in the JSON form the front end reads for a
// thread's latest conversation: compact, members in a fixed order, optional members left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::threads {

enum class ConversationState { open, closed };

struct ConversationParty {
    std::string thread_id;
    std::optional<std::string> name;
    std::string project;
};

struct ConversationMessage {
    std::uint64_t number = 0;
    std::string by;
    std::string at;
    std::string text;
};

struct Conversation {
    std::string id;
    std::string subject;
    ConversationState state = ConversationState::open;
    ConversationParty opened_by;
    ConversationParty with;
    std::vector<ConversationMessage> messages;
    std::optional<std::string> closed_by;
    std::optional<std::string> closed_at;
    std::optional<std::string> agreement;
};

// {threadId, name?, project}.
void conversation_party_json(std::string& out, const ConversationParty& party);
// {number, by, at, text}.
void conversation_message_json(std::string& out, const ConversationMessage& message);
// {id, subject, state, openedBy, with, messages, closedBy?, closedAt?, agreement?}.
void conversation_json(std::string& out, const Conversation& conversation);

}  // namespace tarnwick::threads
