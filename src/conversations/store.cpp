/*
 * Keeps conversations as files of JSON lines and rebuilds one by folding its lines in order. The
 * first non-blank line must be a complete "open" record, which gives the header and message 1;
 * "message", "read" and "close" lines after it add to that. Listing looks at the first line of a
 * file only, while read_conversation takes the whole file. Changes are written by appending a
 * record, so earlier lines stay as they are.
 */
#include "conversations/store.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/folders.h"
#include "core/json_limits.h"
#include "core/json_lines.h"
#include "core/lenient_members.h"
#include "core/store.h"
#include "core/utf8.h"
#include "tasks/operations.h"

namespace tarnwick::conversations {

namespace {

std::optional<nlohmann::json> parse_conversation_line(std::string_view line) {
    auto parsed =
        app::parse_json_bounded<nlohmann::json>(line, app::kStoredFileLimits, "a conversation line");
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

using app::member_of;
using app::non_negative_integer;
using app::text_member;

std::string text_or_empty(const nlohmann::json& object, std::string_view name) {
    return text_member(object, name).value_or("");
}

std::optional<Party> party_of(const nlohmann::json& object, std::string_view name) {
    const auto* value = member_of(object, name);
    if (value == nullptr || !value->is_object()) return std::nullopt;
    auto thread = text_member(*value, "thread");
    auto project = text_member(*value, "project");
    // A party needs both members; if either is missing, read_conversation_header rejects the whole
    // record.
    if (!thread || !project) return std::nullopt;
    return Party{std::move(*thread), std::move(*project)};
}

// A line with an unknown op, or without a member it needs, is passed over without an error, so the
// rest of the conversation still loads.
void fold_line(Conversation& conversation, const nlohmann::json& line) {
    const auto op = text_member(line, "op");
    if (!op) return;
    if (*op == "message") {
        auto text = text_member(line, "text");
        if (!text) return;
        // Message numbers are counted, not stored: the opening text is 1, so the first "message"
        // line gets 1 + 1 = 2. A skipped line uses up no number.
        conversation.messages.push_back(Message{conversation.messages.size() + 1, text_or_empty(line, "by"),
                                                text_or_empty(line, "at"), std::move(*text)});
    } else if (*op == "read") {
        const auto upto = non_negative_integer(member_of(line, "upto"));
        if (!upto) return;
        conversation.reads.push_back(ReadMark{text_or_empty(line, "by"), *upto});
    } else if (*op == "close") {
        // The first close stands and later ones change nothing. Messages and read marks that
        // follow it are still added.
        if (conversation.closed) return;
        conversation.closed =
            Close{text_or_empty(line, "by"), text_or_empty(line, "at"), text_member(line, "agreement")};
    }
}

}  // namespace

std::string describe_store_error(const AppError& error) {
    return tasks::describe_task_store_error(error).message;
}

AppError conversation_io_failure(std::string_view cause) {
    return errors::conversation_store_failed("the conversation store could not be read or written: " +
                                             std::string(cause));
}

// Everything outside ASCII letters, digits, "-" and "_" is refused, dots and slashes included:
// "a-b_1" passes, "../x" does not.
bool is_acceptable_conversation_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

Result<fs::path> conversations_dir() {
    auto data = app::ui_state_dir();
    if (!data) return std::unexpected(errors::conversation_store_failed(describe_store_error(data.error())));
    return *data / "conversations";
}

std::optional<std::string> read_first_line(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    // An opening record is short; a first line past the stored-file limit is no conversation.
    char c = 0;
    // Going byte by byte lets the limit end the read early, however long the line is. A file
    // without a newline gives all its text as the line.
    while (in.get(c) && c != '\n') {
        line.push_back(c);
        if (line.size() > app::kStoredFileLimits.max_bytes) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || !app::is_valid_utf8(line)) return std::nullopt;
    return line;
}

std::optional<Conversation> read_conversation_header(std::string_view line) {
    auto json = parse_conversation_line(line);
    if (!json || text_member(*json, "op") != "open") return std::nullopt;
    auto id = text_member(*json, "id");
    auto subject = text_member(*json, "subject");
    auto text = text_member(*json, "text");
    auto from = party_of(*json, "from");
    auto to = party_of(*json, "to");
    // These five are required; a missing "at" or "by" becomes an empty text instead.
    if (!id || !subject || !text || !from || !to) return std::nullopt;
    Conversation conversation{.id = std::move(*id),
                              .at = text_or_empty(*json, "at"),
                              .subject = std::move(*subject),
                              .from = std::move(*from),
                              .to = std::move(*to)};
    conversation.messages.push_back(
        Message{1, text_or_empty(*json, "by"), conversation.at, std::move(*text)});
    return conversation;
}

std::optional<ConversationBrief> read_conversation_brief(const fs::path& file) {
    auto line = read_first_line(file);
    if (!line) return std::nullopt;
    auto header = read_conversation_header(*line);
    if (!header) return std::nullopt;
    return ConversationBrief{std::move(header->id), std::move(header->from.thread),
                             std::move(header->to.thread)};
}

std::optional<Conversation> fold_conversation(std::string_view text) {
    std::optional<Conversation> conversation;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final newline the rest of the text is the last line, and the empty view then
        // ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = app::trim_unicode_space(line);
        if (line.empty()) continue;
        if (!conversation) {
            conversation = read_conversation_header(line);
            // A bad opening line rejects the whole text, whereas a later line that does not parse
            // is only skipped. A text of nothing but blank lines also yields no conversation.
            if (!conversation) return std::nullopt;
            continue;
        }
        if (auto json = parse_conversation_line(line)) fold_line(*conversation, *json);
    }
    return conversation;
}

Result<std::optional<Conversation>> read_conversation(const fs::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes) {
        // A missing file is a success that holds no conversation, and so is a file whose opening
        // line is no header. Other read failures are errors.
        if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<Conversation>{};
        return std::unexpected(conversation_io_failure(bytes.error().message()));
    }
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(conversation_io_failure("stream did not contain valid UTF-8"));
    return fold_conversation(*bytes);
}

Result<std::vector<fs::path>> list_thread_conversations(std::string_view thread_id) {
    auto folder = conversations_dir();
    if (!folder) return std::unexpected(folder.error());
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    // A folder that does not exist means there are no conversations, not a failure.
    if (ec == std::errc::no_such_file_or_directory) return std::vector<fs::path>{};
    if (ec) return std::unexpected(conversation_io_failure(ec.message()));
    std::vector<fs::path> paths;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(conversation_io_failure(ec.message()));
        const auto& path = it->path();
        if (path.extension() != ".jsonl") continue;
        // A file whose header cannot be read is left out rather than failing the list. The thread
        // may be on either side of the conversation.
        const auto brief = read_conversation_brief(path);
        if (brief && (brief->from_thread == thread_id || brief->to_thread == thread_id))
            paths.push_back(path);
    }
    // Directory iteration has no specified order; sorting makes the result the same from call to
    // call.
    std::ranges::sort(paths);
    return paths;
}

Result<void> append_conversation_record(const fs::path& file, const nlohmann::json& record) {
    // A bare file name has no parent path and is refused before anything is written.
    if (!file.has_parent_path())
        return std::unexpected(errors::conversation_store_failed(
            "the conversations folder has no parent, so there is nowhere to write"));
    auto written = app::append_to_file(file, app::json_line(record));
    if (!written) return std::unexpected(conversation_io_failure(written.error()));
    return {};
}

}  // namespace tarnwick::conversations
