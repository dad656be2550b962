/*
 * Converts between Value trees and a compact little-endian byte layout, steered at each step by
 * the WIT type's JSON. The public functions start the recursive encode and decode at depth zero
 * and turn their plain error texts into plugin faults. Both walk the type in the same order:
 * primitives first, then lists, records, tuples and flags, then the shapes that pick a case. The
 * bytes carry no type information, so the two functions must change together, and with the codec
 * on the other side. Parameter lists are such values laid end to end.
 */
#include "wasm/values.h"
#include "core/expected.h"

#include <bit>
#include <cstring>

#include "core/try.h"
#include "wasm/fault.h"

namespace tarnwick::wasm {

using nlohmann::json;

namespace {

// Bounds the recursion in both directions. The outermost value has depth 0 and depth 64 is still
// accepted.
constexpr std::size_t kMaxDepth = 64;

struct Primitive {
    // The type's name as the WIT type JSON spells it.
    std::string_view name;
    // Bytes in the layout; 0 for string, whose length travels in front of it.
    unsigned size;
    enum class Kind { boolean, signed_int, unsigned_int, floating, text } kind;
};

constexpr Primitive kPrimitives[] = {
    {"bool", 1, Primitive::Kind::boolean},     {"s8", 1, Primitive::Kind::signed_int},
    {"u8", 1, Primitive::Kind::unsigned_int},  {"s16", 2, Primitive::Kind::signed_int},
    {"u16", 2, Primitive::Kind::unsigned_int}, {"s32", 4, Primitive::Kind::signed_int},
    {"u32", 4, Primitive::Kind::unsigned_int}, {"s64", 8, Primitive::Kind::signed_int},
    {"u64", 8, Primitive::Kind::unsigned_int}, {"f32", 4, Primitive::Kind::floating},
    {"f64", 8, Primitive::Kind::floating},     {"char", 4, Primitive::Kind::unsigned_int},
    {"string", 0, Primitive::Kind::text},
};

// Null means that the type is a compound shape or an unknown name; the callers tell these apart
// afterwards. The pointer leads into the static table.
const Primitive* primitive(const json& type) {
    if (!type.is_string()) return nullptr;
    const auto& name = type.get_ref<const std::string&>();
    for (const auto& p : kPrimitives)
        if (p.name == name) return &p;
    return nullptr;
}

// Writes the low bytes first. A negative number arrives in two's complement, so its low bytes are
// already right: -2 as s8 writes fe, as s16 fe ff.
void put(std::string& out, std::uint64_t bits, unsigned size) {
    for (unsigned i = 0; i < size; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

bool take(std::string_view& in, unsigned size, std::uint64_t& bits) {
    // On short input neither the view nor the bits change, so a failed read consumes nothing.
    if (in.size() < size) return false;
    bits = 0;
    // The cast to unsigned char comes first because a plain char may be signed, and a byte such as
    // 0xfe would then spread ones over the higher bits.
    for (unsigned i = 0; i < size; ++i) bits |= std::uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(size);
    return true;
}

// A short name for error texts: a type {"list": "u32"} gives list, while JSON that is neither a
// name nor a filled object is printed whole.
std::string shape_of(const json& type) {
    if (type.is_string()) return type.get<std::string>();
    if (type.is_object() && !type.empty()) return type.begin().key();
    return type.dump();
}

Expected<void, std::string> mismatch(const json& type) {
    return std::unexpected("a value that is not a " + shape_of(type));
}

// An optional payload type: null for none.
bool has(const json& type) { return !type.is_null(); }

// Appends as it goes, so a failure deep inside a list or record leaves the bytes of the earlier
// parts in out; a caller must discard out after an error.
Expected<void, std::string> encode(const json& type, const Value& value, std::string& out,
                                   std::size_t depth) {
    if (depth > kMaxDepth) return std::unexpected("a value nested too deeply");
    if (const auto* p = primitive(type)) {
        switch (p->kind) {
            case Primitive::Kind::boolean:
                if (!std::holds_alternative<bool>(value.data)) return mismatch(type);
                out.push_back(std::get<bool>(value.data) ? 1 : 0);
                return {};
            case Primitive::Kind::signed_int:
                // The variant's alternative must match exactly: a Value::number is refused for an
                // s32 even when it would fit, so the signed and unsigned factories are not
                // interchangeable.
                if (!std::holds_alternative<std::int64_t>(value.data)) return mismatch(type);
                put(out, static_cast<std::uint64_t>(std::get<std::int64_t>(value.data)), p->size);
                return {};
            case Primitive::Kind::unsigned_int:
                if (!std::holds_alternative<std::uint64_t>(value.data)) return mismatch(type);
                put(out, std::get<std::uint64_t>(value.data), p->size);
                return {};
            case Primitive::Kind::floating: {
                if (!std::holds_alternative<double>(value.data)) return mismatch(type);
                const double d = std::get<double>(value.data);
                // An f32 is narrowed to float before its bit pattern is taken, since the value is
                // held as a double.
                if (p->size == 4)
                    put(out, std::bit_cast<std::uint32_t>(static_cast<float>(d)), 4);
                else
                    put(out, std::bit_cast<std::uint64_t>(d), 8);
                return {};
            }
            case Primitive::Kind::text:
                if (!std::holds_alternative<std::string>(value.data)) return mismatch(type);
                // The prefix counts bytes, not characters.
                put(out, value.as_text().size(), 4);
                out += value.as_text();
                return {};
        }
    }
    // Also reached by a type name that the primitive table does not hold.
    if (!type.is_object() || type.empty()) return std::unexpected("an unknown type " + type.dump());
    // A copy: the entry `*begin()` refers to dies with the statement.
    const auto [shape, inner] = *type.items().begin();
    if (shape == "list") {
        // Byte lists are packed like a string and held as text, so a Value::list of numbers is
        // refused here.
        if (inner == "u8") {
            if (!std::holds_alternative<std::string>(value.data)) return mismatch(type);
            put(out, value.as_text().size(), 4);
            out += value.as_text();
            return {};
        }
        if (!std::holds_alternative<Value::List>(value.data)) return mismatch(type);
        // Other lists start with their item count, not a byte length.
        put(out, value.as_list().size(), 4);
        for (const auto& item : value.as_list())
            if (auto done = encode(inner, item, out, depth + 1); !done) return done;
        return {};
    }
    if (shape == "record" || shape == "tuple") {
        if (!std::holds_alternative<Value::List>(value.data) || value.as_list().size() != inner.size())
            return mismatch(type);
        // Record entries are [name, type] pairs and tuple entries bare types. No count or name is
        // written: fields u8 and u16 with the values 1 and 2 give 01 02 00.
        for (std::size_t i = 0; i < inner.size(); ++i)
            if (auto done =
                    encode(shape == "record" ? inner[i][1] : inner[i], value.as_list()[i], out, depth + 1);
                !done)
                return done;
        return {};
    }
    if (shape == "flags") {
        if (!std::holds_alternative<std::uint64_t>(value.data)) return mismatch(type);
        // Flags take eight bytes however many the type declares.
        put(out, value.as_number(), 8);
        return {};
    }
    if (!std::holds_alternative<Value::Case>(value.data)) return mismatch(type);
    const auto& c = value.as_case();
    // The payload type of the case, null for none.
    json payload;
    // The type's number of cases bounds the index, and each lookup below tests its own range
    // first, so an index too large reaches the check after them with a null payload.
    std::size_t cases = 0;
    if (shape == "enum")
        cases = inner.size();
    else if (shape == "variant") {
        cases = inner.size();
        if (c.index < cases) payload = inner[c.index][1];
    } else if (shape == "option") {
        cases = 2;
        if (c.index == 1) payload = inner;
    } else if (shape == "result") {
        cases = 2;
        if (c.index < 2) payload = inner[c.index];
    } else {
        return std::unexpected("a " + shape + " cannot cross to the plugin");
    }
    // The payload must be present exactly when the chosen case has a type for it.
    if (c.index >= cases || c.payload.size() != (has(payload) ? 1u : 0u)) return mismatch(type);
    // Options and results use a one-byte tag, enums and variants four bytes. some("hi") for an
    // option of string becomes 01, then 02 00 00 00, then 68 69.
    if (shape == "option" || shape == "result")
        out.push_back(static_cast<char>(c.index));
    else
        put(out, c.index, 4);
    if (has(payload)) return encode(payload, c.payload.front(), out, depth + 1);
    return {};
}

// Consumes from the front of the view it is given, so after an error the view may stand in the
// middle of a value.
Expected<Value, std::string> decode(const json& type, std::string_view& in, std::size_t depth) {
    const auto short_input = [] {
        return std::unexpected(std::string("a value from the plugin ends early"));
    };
    if (depth > kMaxDepth) return std::unexpected("a value nested too deeply");
    std::uint64_t bits = 0;
    if (const auto* p = primitive(type)) {
        if (p->kind == Primitive::Kind::text) {
            // The length is compared with what is left once its own four bytes are gone, before
            // anything is copied.
            if (!take(in, 4, bits) || in.size() < bits) return short_input();
            Value v = Value::text(std::string(in.substr(0, bits)));
            in.remove_prefix(bits);
            return v;
        }
        if (!take(in, p->size, bits)) return short_input();
        switch (p->kind) {
            case Primitive::Kind::boolean:
                return Value::boolean(bits != 0);
            case Primitive::Kind::signed_int: {
                // Moves the sign bit to the top and shifts back, which copies it downwards: the s8
                // byte fe is 254, and a shift of 56 each way gives -2. For s64 the shift is 0.
                const unsigned shift = 64 - 8 * p->size;
                return Value::integer(static_cast<std::int64_t>(bits << shift) >> shift);
            }
            case Primitive::Kind::unsigned_int:
                return Value::number(bits);
            case Primitive::Kind::floating:
                return Value::floating(p->size == 4
                                           ? double(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                                           : std::bit_cast<double>(bits));
            // Strings have returned above; the label keeps the switch complete.
            case Primitive::Kind::text:
                break;
        }
    }
    if (!type.is_object() || type.empty()) return std::unexpected("an unknown type " + type.dump());
    const auto [shape, inner] = *type.items().begin();
    if (shape == "list") {
        if (!take(in, 4, bits)) return short_input();
        if (inner == "u8") {
            if (in.size() < bits) return short_input();
            Value v = Value::text(std::string(in.substr(0, bits)));
            in.remove_prefix(bits);
            return v;
        }
        // Every item takes at least one byte, except empty records and tuples.
        if (bits > in.size() && !(inner.is_object() && inner.begin()->is_array() && inner.begin()->empty()))
            return short_input();
        Value::List items;
        items.reserve(bits);
        for (std::uint64_t i = 0; i < bits; ++i) {
            auto item = decode(inner, in, depth + 1);
            if (!item) return item;
            items.push_back(std::move(*item));
        }
        return Value::list(std::move(items));
    }
    if (shape == "record" || shape == "tuple") {
        Value::List items;
        // Fields are read in the type's order, since the input names none of them.
        for (const auto& field : inner) {
            auto item = decode(shape == "record" ? field[1] : field, in, depth + 1);
            if (!item) return item;
            items.push_back(std::move(*item));
        }
        return Value::list(std::move(items));
    }
    if (shape == "flags") {
        if (!take(in, 8, bits)) return short_input();
        return Value::number(bits);
    }
    // The tag widths must mirror those in encode.
    const bool tagged = shape == "option" || shape == "result";
    if (!take(in, tagged ? 1 : 4, bits)) return short_input();
    json payload;
    std::size_t cases = 0;
    if (shape == "enum")
        cases = inner.size();
    else if (shape == "variant") {
        cases = inner.size();
        if (bits < cases) payload = inner[bits][1];
    } else if (shape == "option") {
        cases = 2;
        if (bits == 1) payload = inner;
    } else if (shape == "result") {
        cases = 2;
        if (bits < 2) payload = inner[bits];
    } else {
        return std::unexpected("a " + shape + " cannot cross from the plugin");
    }
    // Refuses a tag beyond the type's cases; the range tests above have kept it from indexing the
    // type.
    if (bits >= cases) return std::unexpected("a " + shape + " case the type does not have");
    if (!has(payload)) return Value::of_case(static_cast<std::uint32_t>(bits));
    auto item = decode(payload, in, depth + 1);
    if (!item) return item;
    return Value::of_case(static_cast<std::uint32_t>(bits), std::move(*item));
}

}  // namespace

Result<void> encode_value(const json& type, const Value& value, std::string& out) {
    if (auto done = encode(type, value, out, 0); !done) return fault(std::move(done).error());
    return {};
}

Result<Value> decode_value(const json& type, std::string_view& in) {
    auto value = decode(type, in, 0);
    if (!value) return fault(std::move(value).error());
    return std::move(*value);
}

// Each parameter is a [name, type] pair and the type alone steers the layout. A params value that
// is not an array is refused even when there are no values.
Result<std::string> encode_values(const json& params, const std::vector<Value>& values) {
    if (!params.is_array() || params.size() != values.size())
        return fault("expected " + std::to_string(params.is_array() ? params.size() : 0) + " values, not " +
                     std::to_string(values.size()));
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) TRY_VOID(encode_value(params[i][1], values[i], out));
    return out;
}

// The view is a copy, so the caller's own stays put while decode_value moves this one from value
// to value.
Result<std::vector<Value>> decode_values(const json& params, std::string_view in) {
    std::vector<Value> values;
    if (!params.is_array()) return fault("no parameter list");
    for (const auto& param : params) values.push_back(TRY(decode_value(param[1], in)));
    // Bytes left over mean that sender and types disagree about the layout, so values that did
    // decode are refused too.
    if (!in.empty()) return fault("a value from the plugin has bytes left over");
    return values;
}

}  // namespace tarnwick::wasm
