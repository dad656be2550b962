// Reading the documents the tool prints, one strict rule set for every report: an object whose
// members match by exact name (unknown ones skipped, a known one given twice refused) or an array of
// the members in order, types checked strictly, and the whole document refused at the first fault.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_strict.h"
#include "core/record_reader.h"
#include "core/try.h"

namespace tarnwick::governance::reports {

using nlohmann::json;
using Fail = std::unexpected<std::string>;
using Taken = std::expected<void, std::string>;
using Place = const app::RecordPlace&;

// The depth a report may nest.
inline constexpr app::JsonLimits kReportLimits{.max_bytes = 256u << 20, .max_depth = app::kJsonMaxDepth};

// One member of a record: its key, whether it must be there, and how its value is taken in (the
// place locates nested records for the repeated-key check).
template <class Record>
struct Member {
    std::string_view key;
    bool required;
    Taken (*take)(const json& value, const app::RecordPlace& place, Record& record);
};

template <class Record, std::size_t N>
std::expected<Record, std::string> read_record(const json& value, const app::RecordPlace& place,
                                               std::string_view name, const std::array<Member<Record>, N>& members,
                                               Record record = Record{}) {
    std::array<std::string_view, N> keys{};
    std::size_t shortest = 0;  // trailing members that have defaults may be left out of the array form
    for (std::size_t i = 0; i < N; ++i) {
        keys[i] = members[i].key;
        if (members[i].required) shortest = i + 1;
    }
    const app::RecordReader reader(value, app::RecordWords::fault_then_field, {}, {}, place);
    std::bitset<N> seen;
    auto done = reader.each(
        {.record = name, .names = keys, .array_form = true, .shortest_array = shortest},
        [&](std::size_t index, const json& member, const app::RecordPlace& at) -> Taken {
            seen.set(index);
            auto taken = members[index].take(member, at, record);
            if (!taken) return Fail(reader.fault(members[index].key, taken.error()));
            return {};
        },
        [](const std::string&, const json&) {});
    if (!done) return Fail(std::move(done).error());
    for (std::size_t i = 0; i < N; ++i)
        if (members[i].required && !seen.test(i)) return Fail("missing field `" + std::string(members[i].key) + "`");
    return record;
}

inline Taken text_into(const json& value, std::string& out) {
    if (!value.is_string()) return Fail(app::invalid_type(value, "a string"));
    out = value.get<std::string>();
    return {};
}

inline Taken optional_text_into(const json& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    std::string text;
    TRY_VOID(text_into(value, text));
    out = std::move(text);
    return {};
}

inline Taken flag_into(const json& value, bool& out) {
    if (!value.is_boolean()) return Fail(app::invalid_type(value, "a boolean"));
    out = value.get<bool>();
    return {};
}

inline Taken texts_into(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return Fail(app::invalid_type(value, "a sequence"));
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        std::string text;
        TRY_VOID(text_into(item, text));
        out.push_back(std::move(text));
    }
    return {};
}

inline Taken u32_into(const json& value, std::uint32_t& out) {
    auto number = app::ArgDecoder<std::uint32_t>::decode(value, {});
    if (!number) return Fail(std::move(number).error());
    out = *number;
    return {};
}

inline Taken optional_u32_into(const json& value, std::optional<std::uint32_t>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    std::uint32_t number = 0;
    TRY_VOID(u32_into(value, number));
    out = number;
    return {};
}

inline Taken values_into(const json& value, std::vector<json>& out) {
    if (!value.is_array()) return Fail(app::invalid_type(value, "a sequence"));
    out.assign(value.begin(), value.end());
    return {};
}

template <class Item>
Taken list_into(const json& value, const app::RecordPlace& place, std::vector<Item>& out,
                std::expected<Item, std::string> (*read)(const json&, const app::RecordPlace&)) {
    if (!value.is_array()) return Fail(app::invalid_type(value, "a sequence"));
    out.clear();
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back(TRY(read(value[i], place.item(i))));
    return {};
}

// Parses the tool's whole output (a key given twice anywhere is noted, and refused when a reader
// comes to it as a member it knows; only white space may follow the document) and reads it.
template <class Document>
std::expected<Document, std::string> read_document(
    std::string_view text, std::string_view what,
    std::expected<Document, std::string> (*read)(const json&, const app::RecordPlace&)) {
    app::DuplicateKeyWatch watch([](const app::KeyPlace&, std::string_view) { return true; });
    auto value = app::parse_watching_keys<json>(text, watch, kReportLimits, what);
    if (!value) return Fail(std::move(value.error().text));
    return read(*value, app::RecordPlace{.repeated = &watch.repeated(), .pointer = {}});
}

}  // namespace tarnwick::governance::reports
