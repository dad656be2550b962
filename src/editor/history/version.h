// One entry of a root's local history, a line of its `index.jsonl`: a version of a file, a label, or
// a deletion. The record, its line and its reader.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

namespace tarnwick::editor::history {

// `remove` is written "delete".
enum class HistoryKind { save, disk, remove, edit, label, operation };

struct HistoryEntry {
    std::string id;    // empty for a root label
    std::string path;  // the file's key; empty for a root label
    std::uint64_t timestamp_ms = 0;
    std::optional<std::string> label;
    std::uint64_t size = 0;
    HistoryKind kind = HistoryKind::save;
    bool operator==(const HistoryEntry&) const = default;

    bool is_root_label() const { return kind == HistoryKind::label && path.empty(); }
};

// The kind's name: "save", "disk", "delete", "edit", "label", "operation".
std::string_view to_text(HistoryKind kind);

// Reads one line: an object (members in any order, others skipped, one given twice refused) or an
// array of the six members in order; only white space may follow. The error is the reader's text.
Result<HistoryEntry> read_version_record(std::string_view text);

// The entry as the front end and the index see it: `label` left out when there is none.
nlohmann::ordered_json to_json(const HistoryEntry& entry);
// One index line: compact JSON and a line feed.
std::string encode_history_line(const HistoryEntry& entry);
// The lines of the entries, in order.
std::string encode_history_index(const std::vector<HistoryEntry>& entries);

}  // namespace tarnwick::editor::history
