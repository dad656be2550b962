// The request history of each thread: every request that reached its agent, one JSON-lines file per
// history session in <data folder>/request-history/<threadId>/<sessionId>.jsonl. Each start or
// restart of the agent begins a history session; lines are only ever appended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::sessions {

namespace fs = std::filesystem;

enum class Via { manual, thread_prompt, specify, automatic, user };
enum class EntrySource { declared, reconstructed };

std::string_view to_text(Via via);
std::optional<Via> via_from_text(std::string_view text);
std::string_view to_text(EntrySource source);

struct Entry {
    std::string thread_id;
    std::string session_id;
    std::uint64_t seq = 0;
    std::string at;
    Via via = Via::user;
    std::string text;
    std::optional<EntrySource> source;
    std::uint8_t v = 1;
    bool operator==(const Entry&) const = default;
};

struct HistorySession {
    std::string session_id;
    std::vector<Entry> entries;
};

nlohmann::ordered_json to_json(const Entry& entry);
nlohmann::ordered_json to_json(const HistorySession& session);
// One line's entry (object or array form); none when the line is not one.
std::optional<Entry> parse_entry_line(std::string_view line);

// 32 hex digits, the 8-4-4-4-12 form, that form in braces, or behind "urn:uuid:".
bool is_uuid_text(std::string_view text);

class RequestHistoryStore {
public:
    RequestHistoryStore() = default;
    RequestHistoryStore(const RequestHistoryStore&) = delete;
    RequestHistoryStore& operator=(const RequestHistoryStore&) = delete;

    // A new random session id, now the thread's current one.
    Result<std::string> begin_history_session(std::string_view thread_id);
    // Appends to the thread's current session (begun here when there is none).
    Result<Entry> append(std::string_view thread_id, std::string at, Via via, std::string text,
                         std::optional<EntrySource> source);
    // The data folder to use instead of the resolved one (tests).
    void set_data_folder(fs::path folder);

    Result<fs::path> session_path(std::string_view thread_id, std::string_view session_id) const;
    // The valid entries of one file, in file order; empty when it cannot be read.
    Result<std::vector<Entry>> read_session(std::string_view thread_id, std::string_view session_id) const;
    // The thread's sessions: those without entries first, then by their first entry's `at`.
    Result<std::vector<HistorySession>> load(std::string_view thread_id) const;
    // What the user asked before, for an agent that takes the thread over; none without a request.
    Result<std::optional<std::string>> handoff_text(std::string_view thread_id) const;

private:
    Result<fs::path> data_folder() const;

    std::mutex append_mutex_;
    mutable std::mutex map_mutex_;
    std::map<std::string, std::string, std::less<>> current_;
    std::optional<fs::path> data_folder_;
};

inline constexpr std::size_t kHandoffBudget = 24000;
// The hand-off text built from the sessions as load() answers them.
std::optional<std::string> handoff_from_sessions(const std::vector<HistorySession>& sessions);

}  // namespace tarnwick::sessions
