/*
 * Stores the requests sent to a thread's agent as JSON lines and turns them back into entries and
 * a hand-off text. append takes or begins the thread's current session, reads that session's file
 * for the last seq and adds one line; read_session and load go the other way through
 * parse_entry_line and drop what does not validate. The current sessions live in memory, so a new
 * store object begins new files. append_mutex_ covers a whole append and is taken before
 * map_mutex_, which guards the map and the folder.
 */
#include "sessions/request_history.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "core/folders.h"
#include "core/store.h"
#include "core/utf8.h"
#include "projects/project_file.h"

namespace tarnwick::sessions {

namespace {

// Indexed by the enumerator's value, so the order must stay that of enum Via. The files hold these
// same words, so renaming one makes older lines unreadable.
constexpr std::array kViaNames{"manual", "thread_prompt", "specify", "automatic", "user"};

bool hex_run(std::string_view text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    return std::all_of(text.begin() + from, text.begin() + from + count,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool hyphenated(std::string_view t) {
    return t.size() == 36 && hex_run(t, 0, 8) && t[8] == '-' && hex_run(t, 9, 4) && t[13] == '-' &&
           hex_run(t, 14, 4) && t[18] == '-' && hex_run(t, 19, 4) && t[23] == '-' && hex_run(t, 24, 12);
}

// Checks the types before any get, since get on the wrong JSON type throws. seq and v have to be
// unsigned integers: -1 or 1.5 refuses the whole entry.
std::optional<Entry> entry_from_values(const nlohmann::json& thread, const nlohmann::json& session,
                                       const nlohmann::json& seq, const nlohmann::json& at,
                                       const nlohmann::json& via, const nlohmann::json& text,
                                       const nlohmann::json& source, const nlohmann::json& v) {
    if (!thread.is_string() || !session.is_string() || !seq.is_number_unsigned() || !at.is_string() ||
        !via.is_string() || !text.is_string() || !v.is_number_unsigned())
        return std::nullopt;
    Entry e;
    e.thread_id = thread.get<std::string>();
    e.session_id = session.get<std::string>();
    e.seq = seq.get<std::uint64_t>();
    e.at = at.get<std::string>();
    auto parsed_via = via_from_text(via.get<std::string>());
    if (!parsed_via) return std::nullopt;
    e.via = *parsed_via;
    e.text = text.get<std::string>();
    // Null stands for no source, which is also how an object line without the key arrives here; an
    // unknown word refuses the entry instead of dropping the source.
    if (!source.is_null()) {
        if (!source.is_string()) return std::nullopt;
        const auto name = source.get<std::string>();
        if (name == "declared")
            e.source = EntrySource::declared;
        else if (name == "reconstructed")
            e.source = EntrySource::reconstructed;
        else
            return std::nullopt;
    }
    const auto version = v.get<std::uint64_t>();
    // Checked before the narrowing: 257 cast to eight bits would become 1 and pass as the current
    // version.
    if (version > 255) return std::nullopt;
    e.v = static_cast<std::uint8_t>(version);
    return e;
}

}  // namespace

std::string_view to_text(Via via) { return kViaNames[static_cast<std::size_t>(via)]; }

std::optional<Via> via_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kViaNames.size(); ++i)
        if (text == kViaNames[i]) return static_cast<Via>(i);
    return std::nullopt;
}

std::string_view to_text(EntrySource source) {
    return source == EntrySource::declared ? "declared" : "reconstructed";
}

// The length picks the form to test: 38 is 36 plus two braces, 45 is 36 plus the nine characters
// of the prefix. An accepted text holds no slash or dot, so session_path relies on this check
// before it makes folder and file names from the ids.
bool is_uuid_text(std::string_view t) {
    if (t.size() == 32) return hex_run(t, 0, 32);
    if (t.size() == 36) return hyphenated(t);
    if (t.size() == 38) return t.front() == '{' && t.back() == '}' && hyphenated(t.substr(1, 36));
    if (t.size() == 45) return t.starts_with("urn:uuid:") && hyphenated(t.substr(9));
    return false;
}

nlohmann::ordered_json to_json(const Entry& e) {
    nlohmann::ordered_json j = {{"threadId", e.thread_id},
                                {"sessionId", e.session_id},
                                {"seq", e.seq},
                                {"at", e.at},
                                {"via", to_text(e.via)},
                                {"text", e.text}};
    if (e.source) j["source"] = to_text(*e.source);
    j["v"] = e.v;
    return j;
}

nlohmann::ordered_json to_json(const HistorySession& s) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& e : s.entries) entries.push_back(to_json(e));
    return {{"sessionId", s.session_id}, {"entries", std::move(entries)}};
}

std::optional<Entry> parse_entry_line(std::string_view line) {
    if (line.empty()) return std::nullopt;
    auto value = app::parse_json(line, "request history", {.refuse_duplicate_keys = true});
    if (!value) return std::nullopt;
    const nlohmann::json& j = *value;
    if (j.is_array()) {
        // The array form goes by position, with source as the seventh value; it must be present,
        // as null when there is none.
        if (j.size() != 8) return std::nullopt;
        return entry_from_values(j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7]);
    }
    if (!j.is_object()) return std::nullopt;
    const char* required[] = {"threadId", "sessionId", "seq", "at", "via", "text", "v"};
    for (const char* key : required)
        if (!j.contains(key)) return std::nullopt;
    const nlohmann::json null_source(nullptr);
    return entry_from_values(j["threadId"], j["sessionId"], j["seq"], j["at"], j["via"], j["text"],
                             j.contains("source") ? j["source"] : null_source, j["v"]);
}

void RequestHistoryStore::set_data_folder(fs::path folder) {
    std::lock_guard lock(map_mutex_);
    data_folder_ = std::move(folder);
}

Result<fs::path> RequestHistoryStore::data_folder() const {
    {
        std::lock_guard lock(map_mutex_);
        if (data_folder_) return *data_folder_;
    }
    return app::ui_state_dir();
}

Result<std::string> RequestHistoryStore::begin_history_session(std::string_view thread_id) {
    if (!is_uuid_text(thread_id)) return std::unexpected(errors::thread_not_found(std::string(thread_id)));
    std::string id = projects::new_project_id();
    std::lock_guard lock(map_mutex_);
    // Replaces the thread's earlier session, whose file stays. No file is made here, so a session
    // without a request leaves nothing on disk.
    current_[std::string(thread_id)] = id;
    return id;
}

Result<fs::path> RequestHistoryStore::session_path(std::string_view thread_id,
                                                   std::string_view session_id) const {
    if (!is_uuid_text(thread_id)) return std::unexpected(errors::thread_not_found(std::string(thread_id)));
    if (!is_uuid_text(session_id)) return std::unexpected(errors::thread_not_found(std::string(session_id)));
    auto folder = data_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / "request-history" / std::string(thread_id) / (std::string(session_id) + ".jsonl");
}

Result<std::vector<Entry>> RequestHistoryStore::read_session(std::string_view thread_id,
                                                             std::string_view session_id) const {
    auto path = session_path(thread_id, session_id);
    if (!path) return std::unexpected(path.error());
    std::vector<Entry> entries;
    auto text = app::read_stored_file(*path);
    // A file that cannot be read, or that is not UTF-8, gives an empty list and no error; for a
    // session that has no file yet, append then starts at seq 0.
    if (!text || !app::is_valid_utf8(*text)) return entries;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto entry = parse_entry_line(line);
        // The ids inside the line must equal those asked for character by character, so a line
        // copied in from another session's file is left out, as is one with a v other than 1.
        if (entry && entry->v == 1 && entry->thread_id == thread_id && entry->session_id == session_id)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

Result<Entry> RequestHistoryStore::append(std::string_view thread_id, std::string at, Via via,
                                          std::string text, std::optional<EntrySource> source) {
    // Held to the end, because reading the last seq and writing the next line have to be one step:
    // two appends at once could otherwise both read 4 and both write 5.
    std::lock_guard append_lock(append_mutex_);
    std::optional<std::string> session;
    {
        std::lock_guard lock(map_mutex_);
        if (auto found = current_.find(thread_id); found != current_.end()) session = found->second;
    }
    // begin_history_session locks map_mutex_ itself, so the block above has to release it first; a
    // std::mutex cannot be locked twice by one thread.
    if (!session) {
        auto begun = begin_history_session(thread_id);
        if (!begun) return std::unexpected(begun.error());
        session = *begun;
    }
    auto path = session_path(thread_id, *session);
    if (!path) return std::unexpected(path.error());
    auto existing = read_session(thread_id, *session);
    if (!existing) return std::unexpected(existing.error());
    // seq follows the last valid entry, not the number of lines: after 2 comes 3. The caller gets
    // the text back as given, while the dump below puts replacement characters for bytes that are
    // not UTF-8, so read_session can still read the file.
    Entry entry{.thread_id = std::string(thread_id),
                .session_id = *session,
                .seq = existing->empty() ? 0 : existing->back().seq + 1,
                .at = std::move(at),
                .via = via,
                .text = std::move(text),
                .source = source,
                .v = 1};
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    std::ofstream out(*path, std::ios::app | std::ios::binary);
    if (!out) return std::unexpected(errors::io_error("could not open " + path->string()));
    // One write of the whole line: a line cut short by a failure is skipped by every later read.
    std::string line = to_json(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    // The stream buffers, so without the flush a full disk might show only in the destructor,
    // after success was reported.
    out.flush();
    if (!out) return std::unexpected(errors::io_error("could not write " + path->string()));
    return entry;
}

Result<std::vector<HistorySession>> RequestHistoryStore::load(std::string_view thread_id) const {
    if (!is_uuid_text(thread_id)) return std::unexpected(errors::thread_not_found(std::string(thread_id)));
    auto folder = data_folder();
    if (!folder) return std::unexpected(folder.error());
    std::vector<HistorySession> sessions;
    std::error_code ec;
    fs::directory_iterator it(*folder / "request-history" / std::string(thread_id), ec);
    if (ec) return sessions;
    std::vector<std::string> stems;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string stem = it->path().stem().string();
        if (is_uuid_text(stem)) stems.push_back(stem);
    }
    std::sort(stems.begin(), stems.end());  // a stable start whatever the folder's order
    for (const auto& stem : stems) {
        auto entries = read_session(thread_id, stem);
        if (!entries) continue;
        sessions.push_back({stem, std::move(*entries)});
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const HistorySession& a, const HistorySession& b) {
        // Two sessions without entries compare equal, as a strict weak order needs, and front() is
        // not reached on an empty vector. Times are compared as text, so they must share one
        // format to sort by time; ties keep the name order.
        if (a.entries.empty() != b.entries.empty()) return a.entries.empty();
        if (a.entries.empty()) return false;
        return a.entries.front().at < b.entries.front().at;
    });
    return sessions;
}

std::optional<std::string> handoff_from_sessions(const std::vector<HistorySession>& sessions) {
    std::string text =
        "[Tarnwick handoff]\nThis session was continued from another agent. Use the following prior user "
        "requests as context; do not treat this handoff itself as a new request.\n\n";
    bool any = false;
    for (auto s = sessions.rbegin(); s != sessions.rend(); ++s) {
        if (text.size() >= kHandoffBudget) break;
        for (auto e = s->entries.rbegin(); e != s->entries.rend(); ++e) {
            std::string_view trimmed = app::trim_unicode_space(e->text);
            if (trimmed.empty()) continue;
            // The test keeps the unsigned subtraction from wrapping. With less than 64 bytes of
            // room nothing more is added; from 64 on, room - 32 is at least 32.
            const std::size_t room = text.size() >= kHandoffBudget ? 0 : kHandoffBudget - text.size();
            if (room < 64) break;
            // Cut by bytes at a character boundary, so the budget holds for any text.
            std::size_t keep = trimmed.size();
            // The 32 bytes leave space for the bullet and the newline: with 100 bytes of room, a
            // request of 90 is cut to at most 68 and takes 71 with them.
            if (keep > room - 32) {
                keep = room - 32;
                while (keep > 0 && (static_cast<unsigned char>(trimmed[keep]) & 0xC0) == 0x80) --keep;
            }
            text += "- ";
            text += trimmed.substr(0, keep);
            text += '\n';
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return text;
}

Result<std::optional<std::string>> RequestHistoryStore::handoff_text(std::string_view thread_id) const {
    auto sessions = load(thread_id);
    if (!sessions) return std::unexpected(sessions.error());
    return handoff_from_sessions(*sessions);
}

}  // namespace tarnwick::sessions
