// Reading the documents the tool prints, one strict rule set for every report (core's record
// reader with text places): an object whose members match by exact name (unknown ones skipped, a
// known one given twice refused) or an array of the members in order, types checked strictly, and
// the whole document refused at the first fault, which says where it stands.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_read.h"

namespace tarnwick::governance::reports {

namespace jr = app::json_read;
using jr::Fault;
using jr::Node;
using jr::Read;
using Done = Expected<void, Fault>;
using enum jr::Presence;

// What a report may take: the output the driver keeps.
inline constexpr std::size_t kReportBytes = 256u << 20;

template <class R>
using Field = jr::Field<R>;

template <class R, std::size_t N>
Read<R> read_struct(const Node& node, std::string_view name, const std::array<Field<R>, N>& fields,
                    jr::LengthCount count = jr::LengthCount::elements) {
    return jr::read_struct<R>(node, name, std::span<const Field<R>>(fields), count);
}

inline Done text_into(const Node& node, std::string& out) {
    auto text = jr::read_string(node);
    if (!text) return std::unexpected(text.error());
    out = std::move(*text);
    return {};
}

// A text or null (none).
inline Done optional_text_into(const Node& node, std::optional<std::string>& out) {
    if (node.is_null()) {
        out.reset();
        return {};
    }
    std::string text;
    if (auto done = text_into(node, text); !done) return done;
    out = std::move(text);
    return {};
}

inline Done flag_into(const Node& node, bool& out) {
    auto flag = jr::read_bool(node);
    if (!flag) return std::unexpected(flag.error());
    out = *flag;
    return {};
}

inline Done texts_into(const Node& node, std::vector<std::string>& out) {
    auto texts = jr::read_strings(node);
    if (!texts) return std::unexpected(texts.error());
    out = std::move(*texts);
    return {};
}

inline Done u32_into(const Node& node, std::uint32_t& out) {
    if (node.kind == Node::Kind::integer)
        return std::unexpected(Fault{
            "invalid value: integer `" + std::to_string(node.integer_value) + "`, expected u32", node.end});
    if (node.kind != Node::Kind::unsigned_integer) return std::unexpected(jr::invalid_type(node, "u32"));
    if (node.unsigned_value > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(Fault{
            "invalid value: integer `" + std::to_string(node.unsigned_value) + "`, expected u32", node.end});
    out = static_cast<std::uint32_t>(node.unsigned_value);
    return {};
}

// A number or null (none).
inline Done optional_u32_into(const Node& node, std::optional<std::uint32_t>& out) {
    if (node.is_null()) {
        out.reset();
        return {};
    }
    std::uint32_t number = 0;
    if (auto done = u32_into(node, number); !done) return done;
    out = number;
    return {};
}

// Any values, kept as they were printed.
inline Done values_into(const Node& node, std::vector<nlohmann::json>& out) {
    if (node.kind != Node::Kind::array) return std::unexpected(jr::invalid_type(node, "a sequence"));
    out.clear();
    out.reserve(node.items.size());
    for (const Node& item : node.items) out.push_back(jr::to_value(item));
    return {};
}

template <class Item>
Done list_into(const Node& node, std::vector<Item>& out, Read<Item> (*read)(const Node&)) {
    auto list = jr::read_list<Item>(node, read);
    if (!list) return std::unexpected(list.error());
    out = std::move(*list);
    return {};
}

// The tool's whole output read as one document; the error's message is the fault with its place.
template <class Document>
Result<Document> read_document(std::string_view text, std::string_view what,
                               Read<Document> (*read)(const Node&)) {
    auto node = jr::parse_text(text, kReportBytes, what);
    if (!node) return std::unexpected(errors::engine_report_unreadable(node.error().text()));
    auto document = read(*node);
    if (!document) return std::unexpected(errors::engine_report_unreadable(document.error().text()));
    return std::move(*document);
}

}  // namespace tarnwick::governance::reports
