// One entry of a file's local history, a line of the history's `index.jsonl`: the record and its
// reader, for the local history of the editor when it comes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::pending {

enum class VersionKind { save, disk, remove, edit, label, operation };

struct Version {
    std::string id;
    std::string path;
    std::uint64_t timestamp_ms = 0;
    std::optional<std::string> label;
    std::uint64_t size = 0;
    VersionKind kind = VersionKind::save;
    bool operator==(const Version&) const = default;
};

// The kind's name: "save", "disk", "delete", "edit", "label", "operation".
std::string_view to_text(VersionKind kind);

// Reads one line: an object (members in any order, others skipped, one given twice refused) or an
// array of the six members in order; only white space may follow. The error is the reader's text.
std::expected<Version, std::string> read_version_record(std::string_view text);

}  // namespace tarnwick::pending
