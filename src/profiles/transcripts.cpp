/*
 * Turns an agent program's stored JSONL sessions into a list of turns. Each of the two readers
 * gathers candidate files its own way and hands them to read_transcript_candidates with two
 * callbacks: one finds the session's folder in a record, the other turns a record into a turn or
 * rejects it. The candidates are tried newest first, and the first whose folder matches the
 * session root is read again from its start for the turns. A line that holds no JSON object is
 * skipped, so one damaged line does not cost the transcript.
 */
#include "profiles/transcripts.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"
#include "core/lenient_members.h"
#include "core/utf8.h"

namespace tarnwick::profiles {

namespace {

using nlohmann::json;

// A line longer than this is passed over unread, so one bad line cannot take the memory.
constexpr std::size_t kTranscriptLineLimit = 16u << 20;

// The next line without its line feed; false at the end or on a read error. A line past the limit
// comes back empty, as a line that is not JSON.
bool next_transcript_line(std::istream& in, std::string& line) {
    line.clear();
    bool any = false, too_long = false;
    char buffer[64 * 1024];
    while (true) {
        in.getline(buffer, sizeof buffer);
        const auto got = static_cast<std::size_t>(in.gcount());
        // An empty line still counts its line feed, so zero with failbit means that nothing was
        // left to read.
        if (got == 0 && in.fail()) return any && !in.bad();
        any = true;
        // gcount counts the line feed that getline takes out; a full buffer sets failbit instead.
        const bool fed = !in.fail() && !in.eof();
        // "ab" with its line feed gives a count of 3 and 2 bytes of text; "ab" at the end of the
        // file gives 2 and loses nothing.
        const std::size_t text = fed ? got - 1 : got;
        if (!too_long && line.size() + text <= kTranscriptLineLimit) {
            line.append(buffer, text);
        } else {
            // Stays set up to the line feed, so the rest of the line is read and dropped and the
            // next call starts on a new line.
            too_long = true;
            line.clear();
        }
        if (fed || in.eof()) return !in.bad();
        // Failbit from a full buffer would make the next getline extract nothing. A line of 100000
        // bytes takes two passes: 65535 bytes, then 34465 and the line feed.
        in.clear();
    }
}

// A transcript line is a JSON object; invalid UTF-8 or JSON is passed over.
std::optional<json> transcript_line_json(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto value =
        app::parse_json_bounded<json>(line, {.max_bytes = kTranscriptLineLimit}, "a transcript line");
    if (value && value->is_object()) return std::move(*value);
    return std::nullopt;
}

bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_left_view(std::string_view text) {
    while (!text.empty() && is_space_byte(text.front())) text.remove_prefix(1);
    return text;
}

// Holds for empty text too, which drops turns without a text item.
bool blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return is_space_byte(c); });
}

// A key for comparing folders, not for opening them: trailing separators go and ASCII capitals are
// lowered, so "/Work/App/" and "/work/app" match. Separators inside the path stay as they are.
std::string folder_key(std::string text) {
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

// Newest first; files without readable times last; equal times keep their found order.
void order_newest_first(std::vector<fs::path>& files) {
    struct Stamped {
        fs::path path;
        std::optional<fs::file_time_type> at;
    };
    // The times are read once, before the sort: a file written to meanwhile would otherwise give
    // the comparison changing answers.
    std::vector<Stamped> stamped;
    for (auto& file : files) {
        std::error_code ec;
        auto at = fs::last_write_time(file, ec);
        stamped.push_back({std::move(file), ec ? std::nullopt : std::optional(at)});
    }
    std::stable_sort(stamped.begin(), stamped.end(), [](const Stamped& a, const Stamped& b) {
        if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
        return a.at && *a.at > *b.at;
    });
    files.clear();
    for (auto& s : stamped) files.push_back(std::move(s.path));
}

using FolderOf = std::function<std::optional<std::string>(const json&, bool& stop)>;
using TurnOf = std::function<std::optional<TranscriptTurn>(const json&)>;

// Answers with a list, possibly empty, once a candidate belongs to the root, and with none when no
// candidate does. The second pass starts at the top because turns may stand before the record that
// named the folder.
TranscriptRead read_transcript_candidates(std::vector<fs::path> files, const fs::path& session_root,
                                          const FolderOf& folder_of, const TurnOf& turn_of) {
    order_newest_first(files);
    const std::string root = folder_key(app::to_valid_utf8(session_root.native()));
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::optional<std::string> folder;
        std::string line;
        while (!folder && next_transcript_line(in, line)) {
            auto value = transcript_line_json(line);
            if (!value) continue;
            bool stop = false;
            folder = folder_of(*value, stop);
            if (stop) break;
        }
        if (!folder || folder_key(*folder) != root) continue;
        std::ifstream whole(file, std::ios::binary);
        // The file is already known to be the right one. Passing it over, as the first open does,
        // could answer with an older session.
        if (!whole) return std::unexpected(errors::transcript_unopenable(file.string()));
        std::vector<TranscriptTurn> turns;
        while (next_transcript_line(whole, line)) {
            auto value = transcript_line_json(line);
            if (!value) continue;
            if (auto turn = turn_of(*value)) turns.push_back(std::move(*turn));
        }
        return turns;
    }
    return std::optional<std::vector<TranscriptTurn>>{};
}

// Items of other kinds, or without a text, are skipped, and no fitting item gives an empty string,
// not none. `first` places the separators instead of text.empty(), so an empty item followed by
// "a" gives a line feed and "a".
std::optional<std::string> joined_texts(const json& items, std::initializer_list<std::string_view> kinds) {
    std::string text;
    bool first = true;
    for (const auto& item : items) {
        if (!item.is_object()) continue;
        auto type = item.find("type");
        if (type == item.end() || !type->is_string()) continue;
        const auto& name = type->get_ref<const std::string&>();
        if (std::find(kinds.begin(), kinds.end(), name) == kinds.end()) continue;
        auto member = item.find("text");
        if (member == item.end() || !member->is_string()) continue;
        if (!first) text += '\n';
        text += member->get_ref<const std::string&>();
        first = false;
    }
    return text;
}

using app::text_member;

std::optional<TranscriptTurn> claude_turn(const json& value) {
    auto type = text_member(value, "type");
    if (!type || (*type != "user" && *type != "assistant")) return std::nullopt;
    if (app::flag_member(value, "isMeta") || app::flag_member(value, "isSidechain")) return std::nullopt;
    const json::json_pointer pointer("/message/content");
    if (!value.contains(pointer)) return std::nullopt;
    const auto& content = value.at(pointer);
    std::optional<std::string> text;
    if (content.is_string())
        text = content.get<std::string>();
    else if (content.is_array())
        text = joined_texts(content, {"text"});
    if (!text || blank_text(*text)) return std::nullopt;
    const bool assistant = *type == "assistant";
    // Checked for user turns alone: an assistant's answer that opens with a tag is kept.
    if (!assistant && starts_like_markup_tag(*text)) return std::nullopt;
    return TranscriptTurn{std::move(*text), assistant};
}

// A message must pass the record's type, the payload's type and the role; a missing member fails
// the comparison like a wrong one.
std::optional<TranscriptTurn> codex_turn(const json& value) {
    if (text_member(value, "type") != "response_item") return std::nullopt;
    auto payload = value.find("payload");
    if (payload == value.end() || !payload->is_object()) return std::nullopt;
    if (text_member(*payload, "type") != "message") return std::nullopt;
    auto role = text_member(*payload, "role");
    if (!role || (*role != "user" && *role != "assistant")) return std::nullopt;
    auto content = payload->find("content");
    if (content == payload->end() || !content->is_array()) return std::nullopt;
    auto text = joined_texts(*content, {"input_text", "output_text"});
    if (!text || blank_text(*text)) return std::nullopt;
    const bool assistant = *role == "assistant";
    if (!assistant &&
        (trim_left_view(*text).starts_with("# AGENTS.md instructions for") || starts_like_markup_tag(*text)))
        return std::nullopt;
    return TranscriptTurn{std::move(*text), assistant};
}

}  // namespace

// "<note>", "<note id" and a text that ends at "<note" count; "<Note>", "<br/>" and "< 5" do not,
// since a small letter must follow the bracket and the name may hold just small letters, digits,
// "_" and "-".
bool starts_like_markup_tag(std::string_view text) {
    text = trim_left_view(text);
    if (text.size() < 2 || text[0] != '<' || text[1] < 'a' || text[1] > 'z') return false;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == ' ' || c == '>') return true;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    }
    return true;
}

// Different roots can share a folder name: "/srv/my_app" and "/srv/my-app" both give
// "-srv-my-app". The folder therefore just narrows the search, and the first `cwd` text in each
// file decides.
TranscriptRead read_claude_code_transcript(const fs::path& store, const fs::path& session_root) {
    // Character by character: a letter or digit of ASCII stays, anything else (a broken sequence
    // counts as one character) becomes one "-".
    const std::string root = session_root.native();
    std::string name;
    for (std::size_t at = 0; at < root.size();) {
        const auto unit = app::decode_utf8(std::string_view(root).substr(at));
        const char c = root[at];
        const bool kept =
            unit.length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        name += kept ? c : '-';
        at += unit.length;
    }
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(store / name, ec);
    if (ec) return std::optional<std::vector<TranscriptTurn>>{};
    for (const auto& entry : it) {
        std::error_code kind;
        if (entry.is_regular_file(kind) && entry.path().extension() == ".jsonl")
            files.push_back(entry.path());
    }
    return read_transcript_candidates(
        std::move(files), session_root, [](const json& value, bool&) { return text_member(value, "cwd"); },
        claude_turn);
}

// Nothing in the path is compared with the session root, so each rollout file found below the
// store is a candidate and its session record decides.
TranscriptRead read_codex_rollout_transcript(const fs::path& store, const fs::path& session_root) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(store, fs::directory_options::skip_permission_denied, ec);
    if (ec) return std::optional<std::vector<TranscriptTurn>>{};
    for (auto end = fs::recursive_directory_iterator(); it != end; it.increment(ec)) {
        if (ec) {
            ec.clear();
            continue;
        }
        const std::string file = it->path().filename().string();
        std::error_code kind;
        if (file.starts_with("rollout-") && file.ends_with(".jsonl") && it->is_regular_file(kind))
            files.push_back(it->path());
    }
    return read_transcript_candidates(
        std::move(files), session_root,
        [](const json& value, bool& stop) -> std::optional<std::string> {
            // Records before the session record leave `stop` unset, so the search goes on past
            // them.
            if (text_member(value, "type") != "session_meta") return std::nullopt;
            stop = true;  // the first session record decides, whatever it holds
            const json::json_pointer pointer("/payload/cwd");
            if (!value.contains(pointer) || !value.at(pointer).is_string()) return std::nullopt;
            return value.at(pointer).get<std::string>();
        },
        codex_turn);
}

std::optional<TranscriptReader> transcript_reader(std::string_view format) {
    if (format == "claude-code-jsonl") return &read_claude_code_transcript;
    if (format == "codex-rollout-jsonl") return &read_codex_rollout_transcript;
    return std::nullopt;
}

}  // namespace tarnwick::profiles
