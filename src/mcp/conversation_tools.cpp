/*
 * Answers the six conversation tools and describes their schemas to the client.
 * conversation_tool_call picks a handler by name; the handler resolves the session thread, checks
 * the arguments, and then reads conversation files or appends a record to them. Opening, sending
 * and closing append first and notify the other thread second, so a failed notice shows up in the
 * result without undoing the write. Nothing is cached here between calls: thread names, project
 * states and conversations are loaded again, and the files are the shared state through which two
 * sessions meet.
 */
#include "mcp/conversation_tools.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <tuple>

#include "core/shared_ops.h"
#include "core/utf8.h"
#include "mcp/conversation_files.h"
#include "mcp/conversation_notices.h"
#include "mcp/conversation_unread.h"

namespace tarnwick::mcp {

namespace {

// The same six names appear in conversation_tool_entries and in conversation_tool_call. A tool
// added or renamed in one place has to change in all three, or it is announced without being
// callable, or the reverse.
constexpr std::array<std::string_view, 6> kConversationToolNames{"list_peers",         "start_conversation",
                                                                 "send_message",       "read_messages",
                                                                 "list_conversations", "close_conversation"};

constexpr std::string_view kConversationNeedsThread =
    "A conversation is between threads, so every conversation tool needs it";
// Counted in characters, not bytes, and after trimming. The error text in start_conversation
// spells the number out, so the two change together.
constexpr std::size_t kSubjectMaxChars = 500;

json type_of(std::string_view type) { return json{{"type", type}}; }

// Unknown arguments are ruled out by the schema, and "required" is left out altogether when no
// argument is mandatory, as for list_peers.
json input_schema(json properties, std::vector<std::string> required) {
    json schema{{"type", "object"}, {"additionalProperties", false}, {"properties", std::move(properties)}};
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

// Leaves additional properties open and takes the mandatory ones by name, so fields that appear
// only in some results, such as notice_error or read_error, are described but not listed as
// required.
json output_schema(json properties, std::vector<std::string> required) {
    return json{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

// Adds the two notice fields to the properties of a tool that notifies the other thread. It does
// not make them mandatory: the caller still has to put "notified" in its required list.
json with_notice_fields(json properties) {
    json notice = notice_field_schemas();
    properties["notified"] = std::move(notice["notified"]);
    properties["notice_error"] = std::move(notice["notice_error"]);
    return properties;
}

// Passes on the error of a failed step whatever value type that step has, which is why it is a
// template. The error is moved out, so the caller must return at once and not look at the result
// again.
template <class T>
ToolOutcome fail(ArgResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

AppError error(ToolErrorCode code, std::string message) { return tool_error(code, std::move(message)); }

// Any thread that is not the "from" party is taken to be the "to" party, here and in other_side,
// so the caller must already know that the thread takes part. The reference points into the
// conversation and lives no longer than it.
const conversations::Party& own_side(const conversations::Conversation& c, std::string_view thread) {
    return c.from.thread == thread ? c.from : c.to;
}
const conversations::Party& other_side(const conversations::Conversation& c, std::string_view thread) {
    return c.from.thread == thread ? c.to : c.from;
}

// Goes through the project states, skips the session's own project, and keeps the threads that
// still have a name record. The result is sorted and free of duplicates.
ToolOutcome list_peers(const json& arguments) {
    auto session = session_thread(kConversationNeedsThread);
    if (!session) return fail(session);
    auto args = check_tool_args(arguments, {});
    if (!args) return fail(args);
    auto states = load_project_states();
    if (!states) return fail(states);
    // The pointer refers to an element of states, which therefore has to stay alive and unchanged
    // while own is in use.
    const auto* own = project_state_of_thread(*states, session->id);
    if (own == nullptr) return std::unexpected(no_project_error(WhichThread::this_thread));
    struct Peer {
        std::string project, name, thread;
        // The defaulted comparison goes in declaration order: project folder, then name, then
        // thread id. That sets the order of the answer and also decides what counts as a
        // duplicate, so reordering the members changes the listing.
        auto operator<=>(const Peer&) const = default;
    };
    std::vector<Peer> peers;
    for (const auto& state : *states) {
        if (state.id == own->id) continue;
        // A project state can list a thread id that has no thread record; such an id is dropped,
        // since start_conversation would refuse it with thread_not_found.
        for (const auto& id : state.thread_ids)
            if (const auto name = session->names.find(id); name != session->names.end())
                peers.push_back({state.root, name->second, id});
    }
    // Sorting has to come before unique, which removes only neighbours that are equal. A thread
    // listed twice under the same root ends up side by side and is kept once.
    std::ranges::sort(peers);
    const auto [first, last] = std::ranges::unique(peers);
    peers.erase(first, last);
    json list = json::array();
    for (const auto& peer : peers)
        list.push_back(thread_ref_object(peer.thread, peer.project, session->names));
    return json{{"ok", true}, {"peers", std::move(list)}};
}

// All checks run before the first write, so a refused call leaves no file and no notice behind. On
// success the conversation starts with a single "open" record that carries the subject, both
// parties and the first message.
ToolOutcome start_conversation(const json& arguments) {
    auto session = session_thread(kConversationNeedsThread);
    if (!session) return fail(session);
    static constexpr std::array<std::string_view, 3> accepted{"thread", "subject", "text"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return fail(args);
    auto thread = required_string_arg(**args, "thread");
    if (!thread) return fail(thread);
    auto subject = required_string_arg(**args, "subject");
    if (!subject) return fail(subject);
    // The trimmed subject is what gets measured and stored: 500 letters with spaces around them
    // pass, and spaces alone count as empty. The message text is stored as it was given.
    const std::string trimmed_subject(app::trim_unicode_space(*subject));
    if (trimmed_subject.empty())
        return std::unexpected(
            error(ToolErrorCode::invalid_subject, "subject must not be empty after trimming"));
    if (const auto count = char_count(trimmed_subject); count > kSubjectMaxChars)
        return std::unexpected(
            error(ToolErrorCode::invalid_subject,
                  "subject must be at most 500 characters (got " + std::to_string(count) + ")"));
    auto text = required_string_arg(**args, "text");
    if (!text) return fail(text);
    if (auto checked = check_message_text(*text); !checked) return fail(checked);
    // Checked before the lookups so that a thread naming itself gets a message that says so; the
    // project comparison further down would refuse it with the same code but a less exact reason.
    if (*thread == session->id)
        return std::unexpected(
            error(ToolErrorCode::same_project,
                  "a conversation is between threads of different projects, and that is this thread"));
    if (!session->names.contains(*thread))
        return std::unexpected(
            error(ToolErrorCode::thread_not_found,
                  "no thread with that id in this installation; the ids come from list_peers"));
    auto states = load_project_states();
    if (!states) return fail(states);
    const auto* own = project_state_of_thread(*states, session->id);
    if (own == nullptr) return std::unexpected(no_project_error(WhichThread::this_thread));
    // Both pointers refer into the one states vector, so the two projects are compared within a
    // single reading of the project states.
    const auto* theirs = project_state_of_thread(*states, *thread);
    if (theirs == nullptr) return std::unexpected(no_project_error(WhichThread::that_thread));
    // Projects are told apart by id; the root folder plays no part in this comparison.
    if (own->id == theirs->id)
        return std::unexpected(error(
            ToolErrorCode::same_project,
            "that thread is of this thread's own project, and conversations are only between projects"));
    // One id serves three purposes: it names the file, goes into the record, and is returned to
    // the caller for later calls.
    const std::string id = new_conversation_id();
    auto file = conversation_file_path(id);
    if (!file) return fail(file);
    // Both project folders are written down at opening. Later notices take the sender's project
    // from the conversation through own_side and do not load the project states again.
    const json record{{"op", "open"},
                      {"at", app::current_utc_stamp()},
                      {"by", session->id},
                      {"id", id},
                      {"subject", trimmed_subject},
                      {"text", *text},
                      {"from", json{{"thread", session->id}, {"project", own->root}}},
                      {"to", json{{"thread", *thread}, {"project", theirs->root}}}};
    // The record has to be stored before the notice goes out, or the other thread could be told of
    // a conversation it cannot open.
    if (auto appended = append_conversation_line(*file, record); !appended) return fail(appended);
    const auto notice = notify_other_thread(*thread, NoticeKind::opened, id, own->root);
    json result{{"ok", true}, {"conversation", id}};
    put_notice_fields(result, notice);
    return result;
}

// Appends one message to an open conversation and notifies the other party. The text is checked
// before the conversation is opened, so bad text is reported even when the id is wrong too.
ToolOutcome send_message(const json& arguments) {
    auto session = session_thread(kConversationNeedsThread);
    if (!session) return fail(session);
    static constexpr std::array<std::string_view, 2> accepted{"conversation", "text"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return fail(args);
    auto id = required_string_arg(**args, "conversation");
    if (!id) return fail(id);
    auto text = required_string_arg(**args, "text");
    if (!text) return fail(text);
    if (auto checked = check_message_text(*text); !checked) return fail(checked);
    auto opened = open_participating_conversation(*id, session->id);
    if (!opened) return fail(opened);
    // These names are references into opened, which must outlive their use further down, including
    // the reference to the other party.
    const auto& [file, conversation] = *opened;
    if (conversation.closed)
        return std::unexpected(error(ToolErrorCode::conversation_closed,
                                     "that conversation is closed, and nobody writes in it afterwards"));
    const auto& other = other_side(conversation, session->id);
    // A message to a thread without a record would have no reader, so it is refused here.
    // close_conversation accepts the same situation, which lets the remaining thread still finish
    // the conversation.
    if (!session->names.contains(other.thread))
        return std::unexpected(
            error(ToolErrorCode::peer_gone,
                  "the other thread of that conversation no longer exists, so there is nobody to "
                  "write to; the conversation can still be read and closed"));
    const json record{
        {"op", "message"}, {"at", app::current_utc_stamp()}, {"by", session->id}, {"text", *text}};
    if (auto appended = append_conversation_line(file, record); !appended) return fail(appended);
    const auto notice = notify_other_thread(other.thread, NoticeKind::message, conversation.id,
                                            own_side(conversation, session->id).project);
    // The conversation was read before the append, so its message count does not include the new
    // one: with 3 messages read, the new message is reported as number 4.
    json result{{"ok", true}, {"number", conversation.messages.size() + 1}};
    put_notice_fields(result, notice);
    return result;
}

// Collects what is unread, waits for a change if nothing is and the caller asked for it, then
// appends read marks and returns the items. Marking comes last, so a call that fails while
// collecting or waiting leaves everything unread.
ToolOutcome read_messages(const json& arguments) {
    auto session = session_thread(kConversationNeedsThread);
    if (!session) return fail(session);
    static constexpr std::array<std::string_view, 2> accepted{"conversation", "wait_seconds"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return fail(args);
    auto conversation = optional_string_arg(**args, "conversation");
    if (!conversation) return fail(conversation);
    // An omitted wait_seconds arrives as an empty optional and is treated as 0, which means
    // answering at once.
    auto wait = integer_arg_in_range(**args, "wait_seconds", 0, 60);
    if (!wait) return fail(wait);
    // With an id, the conversation must be one the session thread takes part in, otherwise the
    // call fails; without one, the thread's own files are listed. Both ways end in a list of
    // paths, so the code below needs no distinction when collecting.
    const auto chosen_files = [&]() -> ArgResult<std::vector<std::filesystem::path>> {
        if (!*conversation) return list_conversation_files(session->id);
        auto opened = open_participating_conversation(**conversation, session->id);
        if (!opened) return std::unexpected(opened.error());
        return std::vector{std::move(opened->first)};
    };
    auto files = chosen_files();
    if (!files) return fail(files);
    // The snapshot the wait compares against is taken before the unread items are read: a message
    // written between the two is then a change the wait sees, not one it misses until the time runs out.
    const bool may_wait = wait->value_or(0) > 0;
    // Stays an empty snapshot when no wait is possible, which spares the call the work of taking
    // one.
    ArgResult<FilesSnapshot> before = FilesSnapshot{};
    if (may_wait) before = conversation_files_snapshot(*conversation, session->id);
    if (!before) return fail(before);
    auto items = collect_unread_items(*files, session->id, session->names);
    if (!items) return fail(items);
    after_first_look();
    bool timed_out = false;
    if (items->empty() && may_wait) {
        // A steady clock, so that changing the system time neither shortens nor lengthens the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(**wait);
        while (true) {
            const auto now = std::chrono::steady_clock::now();
            // The deadline is tested at the top of the loop, before the next step. After the last
            // step the files are therefore compared once more, and a message that came in during
            // that step is delivered rather than reported as a timeout.
            if (now >= deadline) {
                timed_out = true;
                break;
            }
            tool_wait_step(deadline);
            auto after = conversation_files_snapshot(*conversation, session->id);
            if (!after) return fail(after);
            // Equal snapshots mean there is nothing new to parse, so the files are read again only
            // after a change.
            if (after->size() == before->size() && snapshots_equal(*after, *before)) continue;
            // The newer snapshot becomes the baseline, or the same change would trigger a new
            // reading on every round. It was taken before the items are collected, so a write in
            // between still shows up next time.
            before = std::move(after);
            // Another thread may open a conversation during the wait, and its file is missing from
            // the first list. When one conversation was asked for, its path stays the same and no
            // new listing is needed.
            if (!*conversation) {
                files = list_conversation_files(session->id);
                if (!files) return fail(files);
            }
            items = collect_unread_items(*files, session->id, session->names);
            if (!items) return fail(items);
            // A change need not bring an unread item; this thread's own records change the files
            // too. In that case the wait goes on towards the same deadline.
            if (!items->empty()) break;
        }
    }
    // A failed mark does not fail the call, because the items are already in hand and would
    // otherwise be withheld. They stay unread and come again at the next call.
    std::optional<AppError> read_error;
    for (const auto& mark : read_marks_of_items(*items)) {
        const json record{
            {"op", "read"}, {"at", app::current_utc_stamp()}, {"by", session->id}, {"upto", mark.upto}};
        // The loop carries on after a failure so that the other conversations are still marked. If
        // two appends fail, the later error is the one reported.
        if (auto appended = append_conversation_line(mark.file, record); !appended)
            read_error = appended.error();
    }
    json list = json::array();
    // Moves the JSON out of the items, so the read marks have to be worked out before this point.
    for (auto& item : *items) list.push_back(std::move(item.object));
    json result{{"ok", true}, {"items", std::move(list)}, {"timed_out", timed_out}};
    if (read_error) result["read_error"] = tool_error_json(*read_error);
    return result;
}

// Reads the session thread's conversation files and builds one summary for each that is kept. It
// appends nothing, so looking at the unread counts does not mark anything as read.
ToolOutcome list_conversations(const json& arguments) {
    auto session = session_thread(kConversationNeedsThread);
    if (!session) return fail(session);
    static constexpr std::array<std::string_view, 1> accepted{"include_closed"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return fail(args);
    auto include_closed = optional_bool_arg(**args, "include_closed");
    if (!include_closed) return fail(include_closed);
    auto files = list_conversation_files(session->id);
    if (!files) return fail(files);
    // The sort keys sit beside the JSON object so that sorting need not look inside it.
    struct Entry {
        std::string at, id;
        json object;
    };
    std::vector<Entry> entries;
    for (const auto& file : *files) {
        auto read = read_conversation_file(file);
        // One file that fails to read fails the whole call, whereas a file that yields no
        // conversation is skipped without a word.
        if (!read) return fail(read);
        if (!*read) continue;
        const auto& c = **read;
        if (c.closed && !include_closed->value_or(false)) continue;
        const auto& other = other_side(c, session->id);
        entries.push_back({c.at, c.id,
                           json{{"conversation", c.id},
                                {"subject", c.subject},
                                {"with", thread_ref_object(other.thread, other.project, session->names)},
                                {"opened_by_me", c.from.thread == session->id},
                                {"state", c.closed ? "closed" : "open"},
                                {"unread", unread_items(c, session->id).size()},
                                {"messages", c.messages.size()}}});
    }
    // The greater-than comparison puts the latest stamp first, and equal stamps are ordered by id,
    // also descending: "b" comes before "a". Comparing stamps as text works as long as they share
    // one fixed-width format.
    std::ranges::stable_sort(
        entries, [](const Entry& a, const Entry& b) { return std::tie(a.at, a.id) > std::tie(b.at, b.id); });
    json list = json::array();
    for (auto& entry : entries) list.push_back(std::move(entry.object));
    return json{{"ok", true}, {"conversations", std::move(list)}};
}

// Either party may close, and a second close is refused. The closing record is written even if the
// other thread is gone or cannot be notified.
ToolOutcome close_conversation(const json& arguments) {
    auto session = session_thread(kConversationNeedsThread);
    if (!session) return fail(session);
    static constexpr std::array<std::string_view, 2> accepted{"conversation", "agreement"};
    auto args = check_tool_args(arguments, accepted);
    if (!args) return fail(args);
    auto id = required_string_arg(**args, "conversation");
    if (!id) return fail(id);
    auto agreement = optional_string_arg(**args, "agreement");
    if (!agreement) return fail(agreement);
    // An agreement is limited like a message but may be empty. The limit is spelled out in the
    // error text and has to change along with kMessageMaxChars.
    if (*agreement)
        if (const auto count = char_count(**agreement); count > kMessageMaxChars)
            return std::unexpected(
                error(ToolErrorCode::invalid_agreement,
                      "agreement must be at most 32000 characters (got " + std::to_string(count) + ")"));
    auto opened = open_participating_conversation(*id, session->id);
    if (!opened) return fail(opened);
    const auto& [file, conversation] = *opened;
    if (conversation.closed)
        return std::unexpected(
            error(ToolErrorCode::conversation_closed, "that conversation is already closed"));
    json record{{"op", "close"}, {"at", app::current_utc_stamp()}, {"by", session->id}};
    // An empty agreement is treated like an omitted one, so the field appears in the record only
    // when there is text in it.
    if (*agreement && !(*agreement)->empty()) record["agreement"] = **agreement;
    if (auto appended = append_conversation_line(file, record); !appended) return fail(appended);
    const auto& other = other_side(conversation, session->id);
    // The record is already stored here. Without a thread record for the other party no task is
    // attempted, and the result says notified is false together with the reason.
    const auto notice =
        session->names.contains(other.thread)
            ? notify_other_thread(other.thread, NoticeKind::closed, conversation.id,
                                  own_side(conversation, session->id).project)
            : NoticeOutcome{false, "the other thread no longer exists, so there is nobody to tell"};
    json result{{"ok", true}};
    put_notice_fields(result, notice);
    return result;
}

}  // namespace

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const std::string_view> conversation_tool_names() { return kConversationToolNames; }

// Shared by the results of list_peers, read_messages and list_conversations, so a change here
// alters the described output of all three.
json thread_ref_schema() {
    return json{
        {"type", "object"},
        {"properties",
         {{"thread", described(type_of("string"), "The thread's opaque id.")},
          {"name", described(type_of("string"), "What the thread is called. '' if it no longer exists.")},
          {"project", described(type_of("string"), "The main folder of the thread's project.")}}},
        {"required", json::array({"thread", "name", "project"})}};
}

// Two separate entries rather than an object schema, so that with_notice_fields can merge them
// into the properties of a tool's result.
json notice_field_schemas() {
    return json{{"notified",
                 described(type_of("boolean"), "Whether the other thread's task register got the notice.")},
                {"notice_error", described(type_of("string"),
                                           "Why it did not. Only when notified is false; the "
                                           "message itself is written either way.")}};
}

// Builds the descriptors in the order of kConversationToolNames. The item schemas used by the two
// listing results are put together first to keep the descriptors readable.
std::vector<ToolEntry> conversation_tool_entries() {
    const json ok = type_of("boolean");
    // text and agreement are missing from the required list because each belongs to one kind of
    // item: text to "message", agreement to "closed", and even there only if something was
    // written.
    const json read_item = output_schema(
        {{"conversation", type_of("string")},
         {"number", type_of("integer")},
         {"from", thread_ref_schema()},
         {"at", described(type_of("string"), "ISO 8601 UTC.")},
         {"kind", json{{"type", "string"}, {"enum", json::array({"message", "closed"})}}},
         {"text", described(type_of("string"), "The message. Only when kind is message.")},
         {"agreement", described(type_of("string"),
                                 "What was agreed, if anything was written. Only when kind is closed.")}},
        {"conversation", "number", "from", "at", "kind"});
    // All seven fields are required, which holds because list_conversations sets every one of them
    // for each entry.
    const json conversation_item = output_schema(
        {{"conversation", type_of("string")},
         {"subject", type_of("string")},
         {"with", thread_ref_schema()},
         {"opened_by_me", type_of("boolean")},
         {"state", json{{"type", "string"}, {"enum", json::array({"open", "closed"})}}},
         {"unread", described(type_of("integer"), "How many items read_messages would hand over right now.")},
         {"messages", type_of("integer")}},
        {"conversation", "subject", "with", "opened_by_me", "state", "unread", "messages"});
    // Only list_peers and list_conversations are marked read-only and idempotent. read_messages is
    // not, although its name suggests it: it appends read records, so a second call gives a
    // different answer.
    return {
        tool_descriptor(
            "list_peers",
            "List the threads of OTHER projects in this installation of tarnwick that this session can open "
            "a "
            "conversation with. Each has an id, a name and its project's folder. Threads of this session's "
            "own "
            "project are not listed: conversations are only between projects.",
            input_schema(json::object(), {}),
            output_schema({{"ok", ok}, {"peers", json{{"type", "array"}, {"items", thread_ref_schema()}}}},
                          {"ok", "peers"}),
            {.read_only = true, .destructive = false, .idempotent = true}),
        tool_descriptor(
            "start_conversation",
            "Open a conversation with a thread of another project (a thread id from list_peers), with a "
            "subject "
            "and a first message. The other thread is told through its task register, and its session reads "
            "the "
            "message with read_messages. Returns the conversation id.",
            input_schema(
                {{"thread", described(type_of("string"), "The other thread's id, from list_peers.")},
                 {"subject", described(type_of("string"), "One line, what the conversation is about.")},
                 {"text", described(type_of("string"), "The first message.")}},
                {"thread", "subject", "text"}),
            output_schema(with_notice_fields(
                              {{"ok", ok},
                               {"conversation", described(type_of("string"), "The new conversation's id.")}}),
                          {"ok", "conversation", "notified"}),
            {}),
        tool_descriptor(
            "send_message",
            "Write a message in an open conversation this thread takes part in. Messages cannot be edited or "
            "removed. The other thread is told through its task register.",
            input_schema({{"conversation", described(type_of("string"), "The conversation's id.")},
                          {"text", described(type_of("string"), "The message.")}},
                         {"conversation", "text"}),
            output_schema(
                with_notice_fields(
                    {{"ok", ok},
                     {"number", described(type_of("integer"), "The message's number in the conversation.")}}),
                {"ok", "number", "notified"}),
            {}),
        tool_descriptor(
            "read_messages",
            "Return the messages the other thread wrote that this thread has not read yet, oldest first, and "
            "mark "
            "them read. Without conversation, from every conversation this thread takes part in. With "
            "wait_seconds "
            "(1 to 60) and nothing unread, wait until something arrives or the time runs out, and say which "
            "happened. When the other thread closed a conversation, its closing and its agreement come as "
            "the last "
            "item.",
            input_schema(
                {{"conversation",
                  described(type_of("string"), "Only this conversation. Omit for every one of them.")},
                 {"wait_seconds",
                  described(
                      json{{"type", "integer"}, {"minimum", 0}, {"maximum", 60}},
                      "How long to wait when there is nothing unread. 0 or omitted answers right away.")}},
                {}),
            output_schema(
                {{"ok", ok},
                 {"items", json{{"type", "array"}, {"items", read_item}}},
                 {"timed_out",
                  described(type_of("boolean"), "True only when it waited and nothing arrived.")},
                 {"read_error",
                  described(
                      json{{"type", "object"},
                           {"properties", {{"code", type_of("string")}, {"message", type_of("string")}}},
                           {"required", json::array({"code", "message"})}},
                      "The items were delivered but could not be marked read, so they come again. Only when "
                      "that happened.")}},
                {"ok", "items", "timed_out"}),
            {}),
        tool_descriptor(
            "list_conversations",
            "List the conversations this thread takes part in, newest first: id, subject, the other thread "
            "and its "
            "project, whether it is open or closed, how many messages it has and how many are unread. Closed "
            "ones "
            "only with include_closed.",
            input_schema({{"include_closed",
                           described(type_of("boolean"), "Include closed conversations. Default false.")}},
                         {}),
            output_schema(
                {{"ok", ok}, {"conversations", json{{"type", "array"}, {"items", conversation_item}}}},
                {"ok", "conversations"}),
            {.read_only = true, .destructive = false, .idempotent = true}),
        tool_descriptor(
            "close_conversation",
            "Close an open conversation this thread takes part in, optionally writing what was agreed. "
            "Nobody can "
            "write in it afterwards; both threads can still read it. Writing the agreed contract into each "
            "project's own governance is each session's job, not the server's.",
            input_schema({{"conversation", described(type_of("string"), "The conversation's id.")},
                          {"agreement", described(type_of("string"), "What was agreed, as text. Optional.")}},
                         {"conversation"}),
            output_schema(with_notice_fields({{"ok", ok}}), {"ok", "notified"}), {}),
    };
}

// Names are compared exactly, including case. An unknown name comes back as an invalid_arguments
// error before any file or session thread is looked at.
ToolOutcome conversation_tool_call(std::string_view name, const json& arguments) {
    if (name == "list_peers") return list_peers(arguments);
    if (name == "start_conversation") return start_conversation(arguments);
    if (name == "send_message") return send_message(arguments);
    if (name == "read_messages") return read_messages(arguments);
    if (name == "list_conversations") return list_conversations(arguments);
    if (name == "close_conversation") return close_conversation(arguments);
    return std::unexpected(
        error(ToolErrorCode::invalid_arguments, "unknown tool '" + std::string(name) + "'"));
}

}  // namespace tarnwick::mcp
