/*
 * Turns history entries into JSON lines and back. Reading runs a strict parse, then hands each
 * member by its position in a name table to a typed decoder, and finally checks that the required
 * members appeared; the first fault ends the read with its text, which the public reader wraps in
 * an editor error. Writing builds an ordered object and dumps it compactly. Both directions share
 * the kind names and the path text conversion, so a change to either must suit lines already
 * stored.
 */
#include "editor/history/version.h"
#include "core/expected.h"

#include <array>

#include <nlohmann/json.hpp>

#include "core/json_strict.h"
#include "core/path_text.h"
#include "core/record_reader.h"

namespace tarnwick::editor::history {

namespace {

using nlohmann::json;
using Fail = std::unexpected<std::string>;

// Indexed by the enumerator's value in both directions, so the order must match HistoryKind:
// "delete" sits at 2, where `remove` is.
constexpr std::array<std::string_view, 6> kHistoryKinds{"save", "disk",  "delete",
                                                        "edit", "label", "operation"};
// The positions serve as the case numbers in the reader's switch and as the order of the array
// form, so reordering this list means changing both.
constexpr std::array<std::string_view, 6> kVersionMembers{"id",    "path", "timestampMs",
                                                          "label", "size", "kind"};

// Accepts any text that holds one JSON value at its start: tells trailing characters from a fault
// of the value itself. Builds nothing, so no depth can hurt it.
struct AcceptAll : nlohmann::json_sax<json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    // Returning false makes the whole parse report failure, so a fault inside the first value
    // isn't mistaken for trailing text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

bool one_value_then_more(std::string_view text) {
    AcceptAll sax;
    // The final `false` turns off the strict end check: `{} x` gives true here, while `{"id":`
    // gives false.
    return json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, false);
}

Expected<HistoryKind, std::string> version_kind(const json& value) {
    if (!value.is_string()) return Fail(app::invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    // The match is exact and case-sensitive: "edit" is found at 3 and becomes HistoryKind::edit,
    // while "Edit" is refused.
    for (std::size_t i = 0; i < kHistoryKinds.size(); ++i)
        if (text == kHistoryKinds[i]) return static_cast<HistoryKind>(i);
    return Fail("unknown variant `" + text +
                "`, expected one of `save`, `disk`, `delete`, `edit`, `label`, `operation`");
}

template <class T>
Expected<void, std::string> put_value(T& target, const json& value) {
    // The target is assigned only after decoding succeeds, so a failure leaves it as it was.
    auto got = app::ArgDecoder<T>::decode(value, {});
    if (!got) return Fail(std::move(got).error());
    target = std::move(*got);
    return {};
}

}  // namespace

std::string_view to_text(HistoryKind kind) { return kHistoryKinds[static_cast<std::size_t>(kind)]; }

namespace {

Expected<HistoryEntry, std::string> read_version_record_text(std::string_view text) {
    app::DuplicateKeyWatch watch(
        [](const app::KeyPlace& place, std::string_view) { return place.depth == 1; });
    auto value =
        app::parse_watching_keys<json>(text, watch, app::kStoredFileLimits, "a local-history version");
    if (!value) {
        // The second parse runs only for faults that aren't a limit, and only to choose the
        // message.
        if (!value.error().limit && one_value_then_more(text)) return Fail("trailing characters");
        return Fail(std::move(value.error().text));
    }
    // A seventh array element gets the same message as text after the value.
    if (value->is_array() && value->size() > kVersionMembers.size()) return Fail("trailing characters");
    HistoryEntry out;
    std::array<bool, 6> seen{};
    const app::RecordReader in(*value, app::RecordWords::fault_alone, {}, {},
                               app::RecordPlace{.repeated = &watch.repeated(), .pointer = {}});
    auto done = in.each(
        {.record = "HistoryEntry",
         .names = kVersionMembers,
         .array_form = true,
         .shortest_array = kVersionMembers.size()},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> Expected<void, std::string> {
            seen[i] = true;
            switch (i) {
                case 0:
                    return put_value(out.id, item);
                case 1: {
                    // Stored as path text, so a name that is not UTF-8 keeps its bytes.
                    auto put = put_value(out.path, item);
                    // Undoes the `path_to_text` applied when the entry is written; the two must
                    // stay paired or keys would stop matching.
                    if (put) out.path = app::path_from_text(out.path);
                    return put;
                }
                case 2:
                    return put_value(out.timestamp_ms, item);
                case 3:
                    return put_value(out.label, item);
                case 4:
                    return put_value(out.size, item);
                default: {
                    auto kind = version_kind(item);
                    if (!kind) return Fail(std::move(kind).error());
                    out.kind = *kind;
                    return {};
                }
            }
        },
        [](const std::string&, const json&) {});
    if (!done) return Fail(std::move(done).error());
    // Reports the first gap in table order: an object with only "id" and "path" fails on
    // `timestampMs`. A missing label is fine and leaves the optional empty.
    for (std::size_t i = 0; i < kVersionMembers.size(); ++i)
        if (!seen[i] && kVersionMembers[i] != "label")
            return Fail("missing field `" + std::string(kVersionMembers[i]) + "`");
    return out;
}

}  // namespace

Result<HistoryEntry> read_version_record(std::string_view text) {
    auto read = read_version_record_text(text);
    if (!read) return std::unexpected(errors::editor_value_invalid(std::move(read).error()));
    return std::move(*read);
}

nlohmann::ordered_json to_json(const HistoryEntry& entry) {
    nlohmann::ordered_json out;
    out["id"] = entry.id;
    out["path"] = app::path_to_text(entry.path);
    out["timestampMs"] = entry.timestamp_ms;
    if (entry.label) out["label"] = *entry.label;
    out["size"] = entry.size;
    out["kind"] = to_text(entry.kind);
    return out;
}

std::string encode_history_line(const HistoryEntry& entry) {
    // Invalid UTF-8 is replaced, where the default handler would throw. Line feeds inside strings
    // are escaped, so an entry stays on one line.
    return to_json(entry).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string encode_history_index(const std::vector<HistoryEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) text += encode_history_line(entry);
    return text;
}

}  // namespace tarnwick::editor::history
