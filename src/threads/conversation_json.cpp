/*
 * Writes conversations as JSON by appending to a string the caller owns, without clearing it
 * first. The message and party writers each emit one complete object, and the conversation writer
 * places them inside its own. Keys and texts pass through the JSON string escaper, while
 * punctuation and numbers are appended directly, so the order of the statements is the order of
 * the members.
 */
#include "threads/conversation_json.h"

#include <string_view>

#include "core/json_text.h"

namespace tarnwick::threads {
namespace {

// ,"key":"text" (or {"key":... as the first member).
void conversation_member(std::string& out, std::string_view key, std::string_view text, bool first = false) {
    // The first member opens the object and later ones bring their own comma; closing the brace is
    // left to the caller.
    out += first ? '{' : ',';
    app::append_json_string(out, key);
    out += ':';
    app::append_json_string(out, text);
}

}  // namespace

void conversation_party_json(std::string& out, const ConversationParty& party) {
    conversation_member(out, "threadId", party.thread_id, true);
    // An absent name leaves the key out instead of writing null: {"threadId":"a","project":"p"}.
    if (party.name) conversation_member(out, "name", *party.name);
    conversation_member(out, "project", party.project);
    out += '}';
}

void conversation_message_json(std::string& out, const ConversationMessage& message) {
    // The number is written bare, without quotes, so this object is opened by hand; the members
    // after it then start with a comma as usual.
    out += "{\"number\":";
    out += std::to_string(message.number);
    conversation_member(out, "by", message.by);
    conversation_member(out, "at", message.at);
    conversation_member(out, "text", message.text);
    out += '}';
}

void conversation_json(std::string& out, const Conversation& c) {
    conversation_member(out, "id", c.id, true);
    conversation_member(out, "subject", c.subject);
    conversation_member(out, "state", c.state == ConversationState::closed ? "closed" : "open");
    out += ",\"openedBy\":";
    conversation_party_json(out, c.opened_by);
    out += ",\"with\":";
    conversation_party_json(out, c.with);
    out += ",\"messages\":[";
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        // The comma goes before each message but the first, so an empty list gives [] and no comma
        // trails.
        if (i > 0) out += ',';
        conversation_message_json(out, c.messages[i]);
    }
    out += ']';
    if (c.closed_by) conversation_member(out, "closedBy", *c.closed_by);
    if (c.closed_at) conversation_member(out, "closedAt", *c.closed_at);
    if (c.agreement) conversation_member(out, "agreement", *c.agreement);
    out += '}';
}

}  // namespace tarnwick::threads
