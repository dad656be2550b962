#include "core/record_reader.h"

#include "core/wire.h"

namespace tarnwick::app {
namespace {

template <class Json>
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + to_wire(value);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "a value";
    }
}

template <class Json>
std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a floating point number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "an unexpected value";
    }
}

std::string invalid_type_text(std::string_view described, std::string_view expected) {
    return "invalid type: " + std::string(described) + ", expected " + std::string(expected);
}

std::string pointer_segment(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string describe_json(const nlohmann::json& value) { return describe(value); }
std::string describe_json(const nlohmann::ordered_json& value) { return describe(value); }

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return invalid_type_text(describe(value), expected);
}
std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected) {
    return invalid_type_text(describe(value), expected);
}

std::string stored_type_name(const nlohmann::json& value) { return type_name(value); }
std::string stored_type_name(const nlohmann::ordered_json& value) { return type_name(value); }

std::string stored_invalid_type(const nlohmann::json& value, std::string_view expected) {
    return invalid_type_text(type_name(value), expected);
}
std::string stored_invalid_type(const nlohmann::ordered_json& value, std::string_view expected) {
    return invalid_type_text(type_name(value), expected);
}

RecordPlace RecordPlace::member(std::string_view key) const {
    return {repeated, pointer + "/" + pointer_segment(key)};
}

RecordPlace RecordPlace::item(std::size_t index) const {
    return {repeated, pointer + "/" + std::to_string(index)};
}

bool RecordPlace::repeats(std::string_view key) const {
    return repeated != nullptr && repeated->contains(std::pair<std::string, std::string>(pointer, key));
}

template <class Json>
std::string BasicRecordReader<Json>::fault(std::string_view name, std::string_view problem) const {
    const std::string key(name);
    switch (words_) {
        case RecordWords::arguments:
            return "invalid args `" + key + "` for command `" + context_ + "`: " + std::string(problem);
        case RecordWords::field_then_fault:
            return "field `" + key + "`: " + std::string(problem);
        case RecordWords::fault_then_field:
            return std::string(problem) + " at field `" + key + "`";
        case RecordWords::fault_alone:
            return std::string(problem);
        case RecordWords::stored_file:
            break;
    }
    return context_ + ": field `" + key + "`: " + std::string(problem);
}

template <class Json>
std::string BasicRecordReader<Json>::missing(std::string_view name) const {
    switch (words_) {
        case RecordWords::arguments:
            return fault(name, "command " + context_ + " missing required key " + std::string(name));
        case RecordWords::stored_file:
            return fault(name, "missing");
        case RecordWords::field_then_fault:
        case RecordWords::fault_then_field:
        case RecordWords::fault_alone:
            break;
    }
    return "missing field `" + std::string(name) + "`";
}

template class BasicRecordReader<nlohmann::json>;
template class BasicRecordReader<nlohmann::ordered_json>;

}  // namespace tarnwick::app
