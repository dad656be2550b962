/*
 * Turns names and keys from JSON into small integers: a variant name becomes its position in a
 * name table, a field key becomes a fixed field number. The variant readers return failures
 * through Read, while the plain lookups signal a miss with nullopt or with a number one past the
 * last field.
 */
#include "settings/generated/other_areas.h"

namespace tarnwick::editor::settings {

Read<std::size_t> git_operation_variant(const Json& value) { return read_variant_identifier(value, kGitOperationNames); }

Read<std::size_t> remote_op_variant(const Json& value) { return read_variant_identifier(value, kRemoteOpNames); }

Read<std::size_t> waiting_setup_step_kind(const Json& value) { return read_variant_identifier(value, kWaitingSetupStepNames); }

Read<std::size_t> observe_event_kind_from_value(const Json& value) { return read_variant_identifier(value, kObserveEventKindNames); }
std::optional<std::size_t> parse_observe_event_kind(std::string_view text) {
    // A miss comes back as the table size, which is not a valid position, so it is turned into
    // nullopt before a caller can index with it.
    const std::size_t index = position_of(text, kObserveEventKindNames);
    return index == kObserveEventKindNames.size() ? std::nullopt : std::optional<std::size_t>(index);
}

std::size_t waiting_verify_field_from_string(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "args") return 1;
            break;
        case 7:
            if (key == "command") return 0;
            break;
        case 8:
            if (key == "contains") return 2;
            break;
    }
    return 3;
}

// Keys are matched in their dashed form: `root-markers` has 12 characters and gives 4, while
// `rootMarkers` has 11, meets no case and gives 13.
std::size_t language_server_config_field(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "env") return 3;
            break;
        case 4:
            if (key == "name") return 0;
            if (key == "args") return 2;
            break;
        case 7:
            if (key == "command") return 1;
            if (key == "connect") return 9;
            break;
        case 8:
            if (key == "settings") return 7;
            if (key == "fallback") return 10;
            if (key == "max-java") return 11;
            break;
        case 12:
            if (key == "root-markers") return 4;
            if (key == "install-hint") return 8;
            break;
        case 16:
            if (key == "tsserver-project") return 12;
            break;
        case 19:
            if (key == "require-root-marker") return 5;
            break;
        case 22:
            if (key == "initialization-options") return 6;
            break;
    }
    return 13;
}
// Nullopt means the cursor gave no further key; 13 means a key was present but matched no field. A
// loop over the entries must end on the first and not on the second.
std::optional<std::size_t> next_language_server_config_key(ObjectCursor& entries) {
    auto key = entries.next();
    if (!key) return std::nullopt;
    return language_server_config_field(*key);
}

}  // namespace tarnwick::editor::settings
