/*
 * Turns a server's JSON diagnostics into records, merges and deduplicates them, and keeps them
 * within per-server limits. A report is read by read_protocol_diagnostics and goes to
 * DiagnosticsStore::store, which replaces one of two lists and answers with their combination. Two
 * maps under one mutex carry the state: entries_ has the lists by thread and path, then by server,
 * and usage_ has the running totals by server. Each change to the first must be matched in the
 * second, since the limits are checked against the totals alone. Combined lists are not kept but
 * worked out again on each read.
 */
#include "editor/lsp/diagnostics.h"

#include <functional>
#include <limits>
#include <unordered_set>

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

// Reads an integer member that fits 32 bits; a missing member, a fraction or an out-of-range
// number gives none. The JSON library keeps unsigned and signed integers apart, so each is
// range-checked in its own type before narrowing: 4294967296 is refused rather than becoming 0,
// and -1 is refused too.
std::optional<std::uint32_t> u32(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto n = it->get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(n);
    }
    const auto n = it->get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

std::string_view severity_name(DiagnosticSeverity severity) {
    switch (severity) {
        case DiagnosticSeverity::error:
            return "error";
        case DiagnosticSeverity::warning:
            return "warning";
        case DiagnosticSeverity::information:
            return "info";
        case DiagnosticSeverity::hint:
            return "hint";
    }
    return "error";
}

void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Hashes and compares what the merge compares, over diagnostics held elsewhere.
struct MergeKey {
    // Not owned: the diagnostic must stay at its address for as long as a set holds the key.
    const StoredDiagnostic* d;
    bool operator==(const MergeKey& other) const { return same_diagnostic(*d, *other.d); }
};
// Covers the very fields same_diagnostic compares. Hashing one that it ignores, such as the
// source, would put equal keys in different buckets and let duplicates through.
struct MergeHash {
    std::size_t operator()(const MergeKey& key) const {
        const auto& d = *key.d;
        std::size_t seed = std::hash<std::string>{}(d.message);
        mix(seed, d.start_line);
        mix(seed, d.start_character);
        mix(seed, d.end_line);
        mix(seed, d.end_character);
        mix(seed, static_cast<std::size_t>(d.severity));
        mix(seed, d.code ? std::hash<std::string>{}(*d.code) : 0x51);
        return seed;
    }
};

}  // namespace

bool same_diagnostic(const StoredDiagnostic& a, const StoredDiagnostic& b) {
    return a.start_line == b.start_line && a.start_character == b.start_character &&
           a.end_line == b.end_line && a.end_character == b.end_character && a.severity == b.severity &&
           a.code == b.code && a.message == b.message;
}

// Range and message are required, so their absence refuses the diagnostic. For the optional
// members null counts as absent, while a wrong type refuses it, except for severity, which is then
// left at its default.
std::optional<StoredDiagnostic> read_protocol_diagnostic(const json& value) {
    if (!value.is_object()) return std::nullopt;
    StoredDiagnostic out;
    auto range = value.find("range");
    if (range == value.end() || !range->is_object()) return std::nullopt;
    auto start = range->find("start");
    auto end = range->find("end");
    if (start == range->end() || end == range->end()) return std::nullopt;
    auto sl = u32(*start, "line"), sc = u32(*start, "character"), el = u32(*end, "line"),
         ec = u32(*end, "character");
    if (!sl || !sc || !el || !ec) return std::nullopt;
    out.start_line = *sl, out.start_character = *sc, out.end_line = *el, out.end_character = *ec;
    auto message = value.find("message");
    if (message == value.end() || !message->is_string()) return std::nullopt;
    out.message = message->get<std::string>();
    if (auto severity = value.find("severity"); severity != value.end() && severity->is_number_integer()) {
        const auto n = severity->get<std::int64_t>();
        // The protocol counts from 1 and the enum from 0, so 2 becomes warning (1). A number
        // outside 1 to 4 keeps the default, error.
        if (n >= 1 && n <= 4) out.severity = static_cast<DiagnosticSeverity>(n - 1);
    }
    // Numbers are kept as text, so the codes 2304 and "2304" compare equal in the merge.
    if (auto code = value.find("code"); code != value.end() && !code->is_null()) {
        if (code->is_string()) {
            out.code = code->get<std::string>();
        } else if (code->is_number_unsigned()) {
            out.code = std::to_string(code->get<std::uint64_t>());
        } else if (code->is_number_integer()) {
            out.code = std::to_string(code->get<std::int64_t>());
        } else {
            return std::nullopt;
        }
    }
    if (auto source = value.find("source"); source != value.end() && !source->is_null()) {
        if (!source->is_string()) return std::nullopt;
        out.source = source->get<std::string>();
    }
    if (auto tags = value.find("tags"); tags != value.end() && !tags->is_null()) {
        if (!tags->is_array()) return std::nullopt;
        for (const auto& tag : *tags) {
            if (!tag.is_number_integer()) return std::nullopt;
            const auto n = tag.get<std::int64_t>();
            // Other tag numbers are dropped without refusing the diagnostic; only a tag that is
            // not an integer does that.
            if (n == 1) out.tags.push_back(DiagnosticTag::unnecessary);
            if (n == 2) out.tags.push_back(DiagnosticTag::deprecated);
        }
    }
    return out;
}

// All or nothing, so a partly read list is never taken for a full report. An empty array is a
// valid, empty list and not none: stored, it clears what was there before.
std::optional<std::vector<StoredDiagnostic>> read_protocol_diagnostics(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<StoredDiagnostic> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto read = read_protocol_diagnostic(element);
        if (!read) return std::nullopt;
        out.push_back(std::move(*read));
    }
    return out;
}

// The ordered JSON type keeps the members in the order they are set here.
nlohmann::ordered_json diagnostic_json(const StoredDiagnostic& d) {
    nlohmann::ordered_json out;
    out["range"] = {{"start", {{"line", d.start_line}, {"character", d.start_character}}},
                    {"end", {{"line", d.end_line}, {"character", d.end_character}}}};
    out["severity"] = severity_name(d.severity);
    out["message"] = d.message;
    if (d.code) out["code"] = *d.code;
    if (d.source) out["source"] = *d.source;
    if (!d.tags.empty()) {
        auto tags = nlohmann::ordered_json::array();
        for (auto tag : d.tags)
            tags.push_back(tag == DiagnosticTag::unnecessary ? "unnecessary" : "deprecated");
        out["tags"] = std::move(tags);
    }
    return out;
}

// Only pulled entries are filtered: repeats within the pushed list stay. Pushed [A, A] with pulled
// [A, B, B] gives [A, A, B]. Where both lists have a diagnostic, the pushed one is kept with its
// source and tags.
std::vector<StoredDiagnostic> combine_diagnostics(const std::vector<StoredDiagnostic>& pushed,
                                                  const std::vector<StoredDiagnostic>& pulled) {
    std::vector<StoredDiagnostic> out = pushed;
    if (pulled.empty()) return out;
    std::unordered_set<MergeKey, MergeHash> seen;
    seen.reserve(pushed.size() + pulled.size());
    // The keys point into the two parameters and not into the result, whose elements move when it
    // grows.
    for (const auto& d : pushed) seen.insert(MergeKey{&d});
    for (const auto& d : pulled)
        if (seen.insert(MergeKey{&d}).second) out.push_back(d);
    return out;
}

// Stricter than the merge: two servers reporting the same text under different sources both stay.
// The first occurrence decides the position.
std::vector<StoredDiagnostic> distinct_diagnostics(const std::vector<DocumentDiagnostics>& lists) {
    struct Full {
        const StoredDiagnostic* d;
        bool operator==(const Full& other) const { return *d == *other.d; }
    };
    struct FullHash {
        std::size_t operator()(const Full& key) const {
            // Builds on the merge's hash and adds the source and the number of tags. Lists of
            // equal length with different tags share a hash and are separated by the full
            // comparison.
            std::size_t seed = MergeHash{}(MergeKey{key.d});
            mix(seed, key.d->source ? std::hash<std::string>{}(*key.d->source) : 0x53);
            mix(seed, key.d->tags.size());
            return seed;
        }
    };
    std::vector<StoredDiagnostic> out;
    std::unordered_set<Full, FullHash> seen;
    for (const auto& list : lists)
        for (const auto& d : list.items)
            if (seen.insert(Full{&d}).second) out.push_back(d);
    return out;
}

// ---- the store ----

std::size_t held_bytes(const StoredDiagnostic& d) {
    // Counts text lengths, not allocated capacity, and one byte for each tag. A 20-byte message
    // with a 3-byte code, one tag and no source counts as the record's size plus 24.
    return sizeof(StoredDiagnostic) + d.message.size() + (d.code ? d.code->size() : 0) +
           (d.source ? d.source->size() : 0) + d.tags.size();
}

namespace {

std::size_t held_bytes(const std::vector<StoredDiagnostic>& list) {
    std::size_t total = 0;
    for (const auto& d : list) total += held_bytes(d);
    return total;
}

}  // namespace

// Works in two phases under the lock: first the checks, which only look things up, then the
// changes. A refusal in the first phase therefore leaves both maps as they were.
StoreOutcome DiagnosticsStore::store(const std::string& thread_id, const fs::path& path, std::uint32_t server,
                                     const std::string& source, std::vector<StoredDiagnostic> list,
                                     bool pulled) {
    // Done before the bytes are counted, so that the filled-in source is part of what is charged
    // and later given back.
    for (auto& d : list)
        if (!d.source) d.source = source;
    const std::size_t added = held_bytes(list);
    StoreOutcome out{DocumentDiagnostics{thread_id, path, server, source, {}}, std::nullopt};
    std::lock_guard lock(mutex_);
    Key key{thread_id, path};
    const Lists* known = nullptr;
    // Looked up with find, as indexing would create an empty entry that a refusal would leave
    // behind.
    if (auto it = entries_.find(key); it != entries_.end())
        if (auto lists = it->second.find(server); lists != it->second.end()) known = &lists->second;
    // Only the list of the same kind is replaced; the other one stays and remains charged.
    const std::size_t replaced = known ? held_bytes(pulled ? known->pulled : known->pushed) : 0;
    const DiagnosticsUsage before = usage_.contains(server) ? usage_.at(server) : DiagnosticsUsage{};
    // A document counts once for a server, however many reports arrive for it, so a known one can
    // still be updated at the limit.
    if (!known && before.documents + 1 > kMaxDiagnosticDocuments) {
        out.refused = ServerLimit::diagnostic_documents;
        return out;
    }
    // The replaced bytes are part of the total, so the unsigned subtraction cannot wrap. With 1000
    // held, 300 replaced and 500 added the new total is 1200; a total equal to the limit is
    // accepted.
    if (before.bytes - replaced + added > kMaxDiagnosticBytes) {
        out.refused = ServerLimit::diagnostic_bytes;
        return out;
    }
    auto& usage = usage_[server];
    if (!known) ++usage.documents;
    usage.bytes = usage.bytes - replaced + added;
    auto& lists = entries_[key][server];
    lists.source = source;
    lists.latest = std::chrono::steady_clock::now();
    (pulled ? lists.pulled : lists.pushed) = std::move(list);
    // Computed while the lock is held, since the lists are read in place from the map.
    out.combined.items = combine_diagnostics(lists.pushed, lists.pulled);
    return out;
}

std::vector<DocumentDiagnostics> DiagnosticsStore::remove_document(const std::string& thread_id,
                                                                   const fs::path& path) {
    std::vector<DocumentDiagnostics> out;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(Key{thread_id, path});
    if (it == entries_.end()) return out;
    for (auto& [server, lists] : it->second) {
        // A server whose lists are both empty has nothing on show to clear and gets no row, but
        // its document is still taken off the usage below.
        if (lists.shown()) out.push_back({thread_id, path, server, lists.source, {}});
        if (auto usage = usage_.find(server); usage != usage_.end()) {
            usage->second.bytes -= held_bytes(lists.pushed) + held_bytes(lists.pulled);
            // The total goes with the last document, so usage_ keeps no servers without entries.
            if (--usage->second.documents == 0) usage_.erase(usage);
        }
    }
    entries_.erase(it);
    return out;
}

std::vector<DocumentDiagnostics> DiagnosticsStore::remove_server(std::uint32_t server) {
    std::vector<DocumentDiagnostics> out;
    std::lock_guard lock(mutex_);
    // Entries are ordered by thread and path, so finding one server's means walking them all.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (auto lists = it->second.find(server); lists != it->second.end()) {
            if (lists->second.shown())
                out.push_back({it->first.first, it->first.second, server, lists->second.source, {}});
            // Must follow the row above, which still reads the source from this entry.
            it->second.erase(lists);
        }
        // Erasing invalidates the iterator, so the walk continues from the one erase returns.
        // Documents left without a server go as well.
        it = it->second.empty() ? entries_.erase(it) : std::next(it);
    }
    // Dropped whole, without subtracting, since none of the server's lists are left.
    usage_.erase(server);
    return out;
}

DiagnosticsUsage DiagnosticsStore::usage(std::uint32_t server) const {
    std::lock_guard lock(mutex_);
    auto it = usage_.find(server);
    return it == usage_.end() ? DiagnosticsUsage{} : it->second;
}

// Goes through the entries of all threads and merges under the lock; the rows are copies that stay
// valid after later changes.
std::vector<DocumentDiagnostics> DiagnosticsStore::of_thread(const std::string& thread_id) const {
    std::vector<DocumentDiagnostics> out;
    std::lock_guard lock(mutex_);
    for (const auto& [key, servers] : entries_) {
        if (key.first != thread_id) continue;
        for (const auto& [server, lists] : servers)
            if (lists.shown())
                out.push_back({key.first, key.second, server, lists.source,
                               combine_diagnostics(lists.pushed, lists.pulled)});
    }
    return out;
}

std::vector<DocumentDiagnostics> DiagnosticsStore::of_document(const std::string& thread_id,
                                                               const fs::path& path) const {
    std::vector<DocumentDiagnostics> out;
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(Key{thread_id, path}); it != entries_.end())
        for (const auto& [server, lists] : it->second)
            if (lists.shown())
                out.push_back(
                    {thread_id, path, server, lists.source, combine_diagnostics(lists.pushed, lists.pulled)});
    return out;
}

// An empty report counts too: after a server clears a document its time is still found here, until
// the document or the server is removed.
std::optional<std::chrono::steady_clock::time_point> DiagnosticsStore::latest_report(
    const std::string& thread_id, const fs::path& path, std::uint32_t server) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(Key{thread_id, path});
    if (it == entries_.end()) return std::nullopt;
    auto lists = it->second.find(server);
    if (lists == it->second.end()) return std::nullopt;
    return lists->second.latest;
}

}  // namespace tarnwick::editor::lsp
