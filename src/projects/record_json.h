// Reading the two project records (the machine-local state and the repository's project file) from
// JSON text: one object, no byte-order mark, nothing after it but white space, a known key given
// twice refused, unknown keys kept in an ordered map so they are written back as they came.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_strict.h"
#include "core/record_reader.h"

namespace tarnwick::projects::detail {

using nlohmann::ordered_json;

// Keys that this program does not interpret, ordered by key (byte order).
using ExtraKeys = std::map<std::string, ordered_json>;

// Parses `text` as one object: else recordUnreadable, "invalid type: ..., expected <struct_name>".
Result<ordered_json> parse_record_object(std::string_view text, const app::KnownMembers& known,
                                         std::string_view struct_name);

// The members of one object of a project record: a fault is "field `k`: …" in the stores' words.
inline app::OrderedRecordReader members_of(const ordered_json& object) {
    return app::OrderedRecordReader(object, app::RecordWords::field_then_fault);
}

// Every member whose key is not among `known`.
ExtraKeys extras(const app::OrderedRecordReader& members, std::span<const std::string_view> known);

}  // namespace tarnwick::projects::detail
