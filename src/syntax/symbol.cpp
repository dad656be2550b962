/*
 * Turns a Symbol into JSON and reads one back, checking the values it uses as it goes. The readers
 * nest: read_symbol gives each value to take, which passes the kind to read_kind and the range to
 * read_range, and a range is two positions of two numbers, both levels read through read_pair. The
 * inner readers fail with plain text made where the mismatch is found, and read_symbol wraps that
 * text in an editor value error. Nothing is kept between calls.
 */
#include "syntax/symbol.h"
#include "core/expected.h"

#include "core/json_strict.h"
#include "core/record_reader.h"

namespace tarnwick::editor::syntax {
namespace {

using nlohmann::json;
using Read = Expected<void, std::string>;

// A float is refused before the decoder sees it, so 3.0 fails as a u32 although its value is
// whole.
Expected<std::uint32_t, std::string> read_u32(const json& value) {
    if (value.is_number_float()) return std::unexpected(app::invalid_type(value, "u32"));
    return app::ArgDecoder<std::uint32_t>::decode(value, {});
}

std::string invalid_length(std::size_t length, std::string_view record, std::size_t elements) {
    return "invalid length " + std::to_string(length) + ", expected struct " + std::string(record) +
           " with " + std::to_string(elements) + " elements";
}

// A record of two required members, from an object or a two-element array.
template <class T, class First, class Second>
Expected<T, std::string> read_pair(const json& value, std::string_view record, std::string_view first_name,
                                   std::string_view second_name, First first, Second second) {
    // An array is matched by position and must hold exactly two values; an object is matched by
    // name and its other members are ignored. Each reader writes its own member of the result,
    // which is returned only when both succeeded.
    T out{};
    if (value.is_array()) {
        if (value.size() != 2)
            return std::unexpected(value.size() > 2 ? "invalid length " + std::to_string(value.size()) +
                                                          ", expected fewer elements in array"
                                                    : invalid_length(value.size(), record, 2));
        if (auto done = first(value[0], out); !done) return std::unexpected(done.error());
        if (auto done = second(value[1], out); !done) return std::unexpected(done.error());
        return out;
    }
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "struct " + std::string(record)));
    // Members are looked up in this order, not the object's, so when both are missing the error
    // names the first. The number picks the reader because First and Second may be different types
    // and could not share one list.
    for (const auto& [name, read] : {std::pair{first_name, 0}, std::pair{second_name, 1}}) {
        const auto found = value.find(name);
        if (found == value.end()) return std::unexpected("missing field `" + std::string(name) + "`");
        auto done = read == 0 ? first(*found, out) : second(*found, out);
        if (!done) return std::unexpected(done.error());
    }
    return out;
}

Expected<Pos, std::string> read_pos(const json& value) {
    auto member = [](std::uint32_t Pos::*field) {
        return [field](const json& v, Pos& pos) -> Read {
            auto n = read_u32(v);
            if (!n) return std::unexpected(n.error());
            pos.*field = *n;
            return {};
        };
    };
    return read_pair<Pos>(value, "Pos", "line", "col", member(&Pos::line), member(&Pos::col));
}

// Each end is read on its own, so the two forms may be mixed: [[1, 0], {"line": 2, "col": 5}] is
// accepted.
Expected<Range, std::string> read_range(const json& value) {
    auto member = [](Pos Range::*field) {
        return [field](const json& v, Range& range) -> Read {
            auto pos = read_pos(v);
            if (!pos) return std::unexpected(pos.error());
            range.*field = *pos;
            return {};
        };
    };
    return read_pair<Range>(value, "Range", "start", "end", member(&Range::start), member(&Range::end));
}

std::string unknown_kind(std::string_view text) {
    std::string out = "unknown variant `" + std::string(text) + "`, expected one of ";
    for (std::size_t i = 0; i < kSymbolKindNames.size(); ++i)
        out += (i ? ", `" : "`") + std::string(kSymbolKindNames[i]) + "`";
    return out;
}

// A kind is its name, or an object whose single member has that name and the value null, so
// "class" and {"class": null} read alike. Case counts: "Class" is unknown.
Expected<SymbolKind, std::string> read_kind(const json& value) {
    std::string text;
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        text = value.begin().key();
    } else {
        return std::unexpected(app::invalid_type(value, "enum SymbolKind"));
    }
    // The place in kSymbolKindNames becomes the enum value, so names and enumerators must keep the
    // same order: "class" is found at 2, which is class_.
    for (std::size_t i = 0; i < kSymbolKindNames.size(); ++i)
        if (kSymbolKindNames[i] == text) return static_cast<SymbolKind>(i);
    return std::unexpected(unknown_kind(text));
}

// The index is the place in kNames of read_symbol and in the array form; a change of order there
// must be made here too.
Read take(std::size_t index, const json& value, Symbol& symbol) {
    switch (index) {
        case 0: {
            if (!value.is_string()) return std::unexpected(app::invalid_type(value, "a string"));
            symbol.name = value.get<std::string>();
            return {};
        }
        case 1: {
            auto kind = read_kind(value);
            if (!kind) return std::unexpected(kind.error());
            symbol.kind = *kind;
            return {};
        }
        case 2: {
            // Null leaves the container empty, which is also how to_json writes a symbol without
            // one.
            if (value.is_null()) return {};
            if (!value.is_string()) return std::unexpected(app::invalid_type(value, "a string"));
            symbol.container = value.get<std::string>();
            return {};
        }
        default: {
            auto range = read_range(value);
            if (!range) return std::unexpected(range.error());
            symbol.range = *range;
            return {};
        }
    }
}

}  // namespace

// The ordered type keeps the members as listed here, where plain json would sort them by name.
nlohmann::ordered_json to_json(const Symbol& symbol) {
    auto pos = [](const Pos& p) { return nlohmann::ordered_json{{"line", p.line}, {"col", p.col}}; };
    return {{"name", symbol.name},
            {"kind", kSymbolKindNames[static_cast<std::size_t>(symbol.kind)]},
            {"container", symbol.container ? nlohmann::ordered_json(*symbol.container) : nullptr},
            {"range", {{"start", pos(symbol.range.start)}, {"end", pos(symbol.range.end)}}}};
}

Result<Symbol> read_symbol(const json& value) {
    static constexpr std::array<std::string_view, 4> kNames{"name", "kind", "container", "range"};
    Symbol symbol;
    if (value.is_array()) {
        // A missing container is none, so an array that ends before the range is short by the range.
        const std::size_t size = value.size();
        if (size > 4)
            return std::unexpected(errors::editor_value_invalid("invalid length " + std::to_string(size) +
                                                                ", expected fewer elements in array"));
        // Sizes 0 and 1 are reported as they are, but 2 and 3 both as 3: [name, kind] counts its
        // absent container as read and lacks only the range.
        if (size < 4)
            return std::unexpected(
                errors::editor_value_invalid(invalid_length(size < 2 ? size : 3, "Symbol", 4)));
        for (std::size_t i = 0; i < 4; ++i)
            if (auto done = take(i, value[i], symbol); !done)
                return std::unexpected(errors::editor_value_invalid(done.error()));
        return symbol;
    }
    if (!value.is_object())
        return std::unexpected(errors::editor_value_invalid(app::invalid_type(value, "struct Symbol")));
    bool seen[4] = {false, false, false, false};
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (it.key() != kNames[i]) continue;
            seen[i] = true;
            if (auto done = take(i, it.value(), symbol); !done)
                return std::unexpected(errors::editor_value_invalid(done.error()));
        }
    }
    // The container, index 2, may be absent. The lowest missing index is reported, so an empty
    // object fails with the name.
    for (const std::size_t i : {0u, 1u, 3u})
        if (!seen[i])
            return std::unexpected(
                errors::editor_value_invalid("missing field `" + std::string(kNames[i]) + "`"));
    return symbol;
}

Result<std::vector<Symbol>> read_symbol_list(std::string_view array_text) {
    // Repeated names must be caught during the parse, since a finished json object holds one value
    // per name.
    auto parsed = app::parse_refusing_duplicates<json>(
        array_text, [](const app::KeyPlace&, std::string_view) { return true; }, app::kStoredFileLimits,
        "symbols");
    if (!parsed) return std::unexpected(errors::editor_value_invalid(std::move(parsed).error()));
    if (!parsed->is_array())
        return std::unexpected(errors::editor_value_invalid(app::invalid_type(*parsed, "a sequence")));
    std::vector<Symbol> symbols;
    // One bad element fails the whole list and drops the symbols read before it; an empty array
    // gives an empty list.
    for (const auto& element : *parsed) {
        auto symbol = read_symbol(element);
        if (!symbol) return std::unexpected(std::move(symbol).error());
        symbols.push_back(std::move(*symbol));
    }
    return symbols;
}

}  // namespace tarnwick::editor::syntax
