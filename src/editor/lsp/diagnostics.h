// The diagnostics the servers report, pushed and pulled: the program's own record of one, read from
// the protocol's, the store that keeps per thread, path and server the two lists apart and hands out
// their combination (each server within its limits of documents and bytes), and the JSON forms the
// page reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/lsp/limits.h"

namespace tarnwick::editor::lsp {

namespace fs = std::filesystem;

enum class DiagnosticSeverity : std::uint8_t { error = 0, warning = 1, information = 2, hint = 3 };
enum class DiagnosticTag : std::uint8_t { unnecessary, deprecated };

struct StoredDiagnostic {
    std::uint32_t start_line = 0, start_character = 0, end_line = 0, end_character = 0;
    DiagnosticSeverity severity = DiagnosticSeverity::error;
    std::string message;
    std::optional<std::string> code;
    std::optional<std::string> source;
    std::vector<DiagnosticTag> tags;
    bool operator==(const StoredDiagnostic&) const = default;
};

// The same for the merge: range, severity, code and message (source and tags not compared).
bool same_diagnostic(const StoredDiagnostic& a, const StoredDiagnostic& b);

// One protocol `Diagnostic`; none when it is not one (no message, no range, a code of another kind).
std::optional<StoredDiagnostic> read_protocol_diagnostic(const nlohmann::json& value);
// A list of them; none when it is not an array or one element is unreadable.
std::optional<std::vector<StoredDiagnostic>> read_protocol_diagnostics(const nlohmann::json& value);

// The page's form: range, severity, message, code and source when present, tags when not empty.
nlohmann::ordered_json diagnostic_json(const StoredDiagnostic& diagnostic);

// The pushed list followed by every pulled one not the same as one before it.
std::vector<StoredDiagnostic> combine_diagnostics(const std::vector<StoredDiagnostic>& pushed,
                                                  const std::vector<StoredDiagnostic>& pulled);

// One server's combined list for one document, as the `diagnostics` event carries it.
struct DocumentDiagnostics {
    std::string thread_id;
    fs::path path;
    std::uint32_t server = 0;
    std::string source;  // "lsp:" and the server's name
    std::vector<StoredDiagnostic> items;
};

// The servers' lists one after the other, each diagnostic once (all its fields compared).
std::vector<StoredDiagnostic> distinct_diagnostics(const std::vector<DocumentDiagnostics>& lists);

// What one diagnostic counts against kMaxDiagnosticBytes: its record and its texts.
std::size_t held_bytes(const StoredDiagnostic& diagnostic);

// The combined list, or the limit that keeping the list would pass (then nothing changed).
struct StoreOutcome {
    DocumentDiagnostics combined;
    std::optional<ServerLimit> refused;
};

// What one server's reports hold in the store.
struct DiagnosticsUsage {
    std::size_t documents = 0;  // those with a report time
    std::size_t bytes = 0;      // its lists, by `held_bytes`
};

class DiagnosticsStore {
public:
    // Replaces the server's pushed or pulled list (each diagnostic without a source gets the
    // server's) and answers the combined list; when that is empty nothing of the server is shown
    // for the document, and only the report's time stays. Refused past the server's
    // kMaxDiagnosticDocuments or kMaxDiagnosticBytes.
    StoreOutcome store(const std::string& thread_id, const fs::path& path, std::uint32_t server,
                       const std::string& source, std::vector<StoredDiagnostic> list, bool pulled);
    // Takes the document's entries out; each server's, ascending, with an empty list.
    std::vector<DocumentDiagnostics> remove_document(const std::string& thread_id, const fs::path& path);
    // Takes out everything of the server; each document it had diagnostics for, with an empty list.
    std::vector<DocumentDiagnostics> remove_server(std::uint32_t server);
    DiagnosticsUsage usage(std::uint32_t server) const;
    // Every document and server of the thread with its combined list, in the store's order.
    std::vector<DocumentDiagnostics> of_thread(const std::string& thread_id) const;
    // The document's servers' combined lists, ascending by server.
    std::vector<DocumentDiagnostics> of_document(const std::string& thread_id, const fs::path& path) const;
    // When the server last reported for the document.
    std::optional<std::chrono::steady_clock::time_point> latest_report(const std::string& thread_id,
                                                                       const fs::path& path,
                                                                       std::uint32_t server) const;

private:
    // One server's report on one document. It stays while the report's time counts (until the
    // document closes), also when both lists are empty; one map holds both, as a path is the
    // largest part of an entry.
    struct Lists {
        std::string source;
        std::vector<StoredDiagnostic> pushed, pulled;
        std::chrono::steady_clock::time_point latest;
        bool shown() const { return !pushed.empty() || !pulled.empty(); }
    };
    using Key = std::pair<std::string, fs::path>;
    mutable std::mutex mutex_;
    std::map<Key, std::map<std::uint32_t, Lists>> entries_;
    std::map<std::uint32_t, DiagnosticsUsage> usage_;
};

}  // namespace tarnwick::editor::lsp
