// Values crossing between a component and the workbench, typed by their WIT type (the type JSON the
// host program reads from the component: "u32", {"list": t}, {"record": [[field, t]…]}, …) and
// carried in the binary layout resources/wasm-host/codec.mjs writes and reads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::wasm {

// One WIT value. bool; s8…s64 as signed; u8…u64, char (its scalar value) and flags (their bits) as
// unsigned; f32 and f64 as double; string and list<u8> as bytes; list, record and tuple as their
// items; enum, variant, option (0 none, 1 some) and result (0 ok, 1 err) as a case with at most one
// payload.
struct Value {
    using List = std::vector<Value>;
    struct Case {
        std::uint32_t index = 0;
        List payload;  // empty, or the one payload
        bool operator==(const Case&) const = default;
    };
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, List, Case> data;

    bool operator==(const Value&) const = default;

    static Value boolean(bool b) { return {b}; }
    static Value integer(std::int64_t n) { return {n}; }
    static Value number(std::uint64_t n) { return {n}; }
    static Value floating(double d) { return {d}; }
    static Value text(std::string s) { return {std::move(s)}; }
    static Value list(List items) { return {std::move(items)}; }
    static Value of_case(std::uint32_t index) { return {Case{index, {}}}; }
    static Value of_case(std::uint32_t index, Value payload) { return {Case{index, {std::move(payload)}}}; }
    static Value none() { return of_case(0); }
    static Value some(Value v) { return of_case(1, std::move(v)); }
    static Value ok() { return of_case(0); }
    static Value ok(Value v) { return of_case(0, std::move(v)); }
    static Value err(Value v) { return of_case(1, std::move(v)); }
    static Value optional_text(const std::optional<std::string>& v) { return v ? some(text(*v)) : none(); }

    // Typed reads; each throws std::bad_variant_access for a value of another shape.
    const std::string& as_text() const { return std::get<std::string>(data); }
    std::uint64_t as_number() const { return std::get<std::uint64_t>(data); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(data); }
    bool as_bool() const { return std::get<bool>(data); }
    const List& as_list() const { return std::get<List>(data); }
    const Case& as_case() const { return std::get<Case>(data); }
    // An option's payload, or none.
    const Value* payload() const {
        const auto& c = as_case();
        return c.payload.empty() ? nullptr : &c.payload.front();
    }
};

// Appends `value` in the layout of `type`. Failure: a text naming what does not fit the type.
Result<void> encode_value(const nlohmann::json& type, const Value& value, std::string& out);
// Reads one value of `type` from the front of `in`, which moves past it.
Result<Value> decode_value(const nlohmann::json& type, std::string_view& in);

// Every value of a parameter list (the types of a function's [[name, type]…]) in turn; the whole
// input must be used.
Result<std::string> encode_values(const nlohmann::json& params, const std::vector<Value>& values);
Result<std::vector<Value>> decode_values(const nlohmann::json& params, std::string_view in);

}  // namespace tarnwick::wasm
