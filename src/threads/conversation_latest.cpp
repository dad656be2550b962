/*
 * Finds a thread's newest conversation in the store and converts it into the view that is written
 * as JSON. All files of the thread are read and compared, and only the winner is joined with
 * thread names from the threads folder. An error on the way ends the search and is returned,
 * whereas a thread without conversations is a success with an empty optional.
 */
#include "threads/conversation_latest.h"

#include "core/folders.h"
#include "threads/listing.h"

namespace tarnwick::threads {

Result<std::map<std::string, std::string, std::less<>>> thread_names() {
    auto folder = app::threads_dir();
    // Folder and listing failures are both reported as conversation store errors, so callers see
    // one kind of error here.
    if (!folder)
        return std::unexpected(
            errors::conversation_store_failed(conversations::describe_store_error(folder.error())));
    auto listing = list_threads_sorted(*folder);
    if (!listing)
        return std::unexpected(
            errors::conversation_store_failed(conversations::describe_store_error(listing.error())));
    std::map<std::string, std::string, std::less<>> names;
    // Should two records share an id, emplace keeps the name of the first one listed.
    for (auto& thread : listing->threads) names.emplace(std::move(thread.id), std::move(thread.name));
    return names;
}

Conversation conversation_view(const conversations::Conversation& c,
                               const std::map<std::string, std::string, std::less<>>& names) {
    const auto party = [&](const conversations::Party& p) {
        const auto name = names.find(p.thread);
        // A thread with no record, such as one since deleted, keeps its id and simply has no name.
        return ConversationParty{p.thread, name == names.end() ? std::nullopt : std::optional(name->second),
                                 p.project};
    };
    Conversation view{.id = c.id,
                      .subject = c.subject,
                      .state = c.closed ? ConversationState::closed : ConversationState::open,
                      .opened_by = party(c.from),
                      .with = party(c.to)};
    for (const auto& m : c.messages) view.messages.push_back({m.number, m.by, m.at, m.text});
    // The closing fields are filled only for a closed conversation, which keeps them in step with
    // the state set above.
    if (c.closed) {
        view.closed_by = c.closed->by;
        view.closed_at = c.closed->at;
        view.agreement = c.closed->agreement;
    }
    return view;
}

Result<std::optional<Conversation>> latest_conversation_view(std::string_view thread_id) {
    auto files = conversations::list_thread_conversations(thread_id);
    if (!files) return std::unexpected(files.error());
    std::optional<conversations::Conversation> latest;
    for (const auto& file : *files) {
        auto read = conversations::read_conversation(file);
        if (!read) return std::unexpected(read.error());
        // A file that yields no conversation is skipped, unlike a failed read, which fails the
        // whole lookup.
        if (!*read) continue;
        // On equal opening times the larger id wins, so the result does not depend on the order of
        // the files.
        if (!latest || (*read)->at > latest->at || ((*read)->at == latest->at && (*read)->id > latest->id))
            latest = std::move(**read);
    }
    // Returning before the names are loaded spares a thread without conversations the folder
    // listing and its possible failure.
    if (!latest) return std::optional<Conversation>{};
    auto names = thread_names();
    if (!names) return std::unexpected(names.error());
    return conversation_view(*latest, *names);
}

}  // namespace tarnwick::threads
