#include "term/records.h"
#include "core/expected.h"

#include <functional>
#include <limits>
#include <string_view>

#include "core/record_reader.h"

namespace tarnwick::term {

namespace {

using nlohmann::json;

using app::invalid_type;

// The readers' own faults, in the shell's words.
template <class T>
using Read = Expected<T, std::string>;

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// A value in the shell's words (core/record_reader.h).
template <class T>
Read<T> decode(const json& v) {
    return app::ArgDecoder<T>::decode(v, {});
}

constexpr auto read_string = decode<std::string>;
constexpr auto read_optional_string = decode<std::optional<std::string>>;
constexpr auto read_bool = decode<bool>;
constexpr auto read_string_list = decode<std::vector<std::string>>;

Read<std::map<std::string, std::string>> read_string_map(const json& v) {
    if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, std::string> map;
    for (const auto& [key, value] : v.items()) {
        auto s = read_string(value);
        if (!s) return std::unexpected(s.error());
        map.emplace(key, std::move(*s));
    }
    return map;
}

constexpr auto read_u16 = decode<std::uint16_t>;
constexpr auto read_u32 = decode<std::uint32_t>;

// Reads one field into its slot, answering the reader's message on a fault.
template <class T, class Reader>
std::optional<std::string> read_into(std::optional<T>& slot, const json& v, Reader reader) {
    auto r = reader(v);
    if (!r) return r.error();
    slot = std::move(*r);
    return std::nullopt;
}

// A record with fields named in order: an object (keys visited in ascending order, unknown ones
// skipped) or an array of the fields by position, at least `required_in_array` of them.
template <class Fields>
std::optional<std::string> read_fields(const json& value, std::string_view struct_name, Fields& fields,
                                       std::size_t required_in_array) {
    std::size_t total = fields.size();
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            for (auto& field : fields) {
                if (field.name == key) {
                    if (auto fault = field.read(member)) return fault;
                }
            }
        }
        for (auto& field : fields) {
            if (field.required && !field.present()) return missing_field(field.name);
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        std::size_t n = value.size();
        for (std::size_t i = 0; i < total && i < n; ++i) {
            if (auto fault = fields[i].read(value[i])) return fault;
        }
        if (n < required_in_array) {
            std::string with = "struct " + std::string(struct_name) + " with " + std::to_string(total) +
                               (total == 1 ? " element" : " elements");
            return invalid_length(n, with);
        }
        if (n > total) return invalid_length(n, "fewer elements in array");
        return std::nullopt;
    }
    return invalid_type(value, "struct " + std::string(struct_name));
}

struct Field {
    std::string_view name;
    bool required;
    std::function<std::optional<std::string>(const json&)> read;
    std::function<bool()> present;
};

}  // namespace

ReadResult<TerminalOptions> read_terminal_options(const json& value) {
    std::optional<std::string> cwd;
    std::optional<std::optional<std::string>> shell;
    std::optional<std::vector<std::string>> args;
    std::optional<std::map<std::string, std::string>> env;
    std::optional<std::uint16_t> cols, rows;
    std::optional<bool> integration;
    std::vector<Field> fields{
        {"cwd", true, [&](const json& v) { return read_into(cwd, v, read_string); },
         [&] { return cwd.has_value(); }},
        {"shell", false, [&](const json& v) { return read_into(shell, v, read_optional_string); },
         [&] { return shell.has_value(); }},
        {"args", true, [&](const json& v) { return read_into(args, v, read_string_list); },
         [&] { return args.has_value(); }},
        {"env", true, [&](const json& v) { return read_into(env, v, read_string_map); },
         [&] { return env.has_value(); }},
        {"cols", true, [&](const json& v) { return read_into(cols, v, read_u16); },
         [&] { return cols.has_value(); }},
        {"rows", true, [&](const json& v) { return read_into(rows, v, read_u16); },
         [&] { return rows.has_value(); }},
        {"shellIntegration", false, [&](const json& v) { return read_into(integration, v, read_bool); },
         [&] { return integration.has_value(); }},
    };
    if (auto fault = read_fields(value, "TerminalOptions", fields, 6))
        return std::unexpected(errors::argument_invalid(*fault));
    TerminalOptions options;
    options.cwd = std::move(*cwd);
    options.shell = shell ? std::move(*shell) : std::nullopt;
    options.args = std::move(*args);
    options.env = std::move(*env);
    options.cols = *cols;
    options.rows = *rows;
    options.shell_integration = integration.value_or(false);
    return options;
}

ReadResult<SizeArg> read_size_arg(const json& value) {
    std::optional<std::uint16_t> cols, rows;
    std::vector<Field> fields{
        {"cols", true, [&](const json& v) { return read_into(cols, v, read_u16); },
         [&] { return cols.has_value(); }},
        {"rows", true, [&](const json& v) { return read_into(rows, v, read_u16); },
         [&] { return rows.has_value(); }},
    };
    if (auto fault = read_fields(value, "SizeArg", fields, 2))
        return std::unexpected(errors::argument_invalid(*fault));
    return SizeArg{*cols, *rows};
}

ReadResult<std::uint32_t> read_terminal_id(const json& value) {
    auto id = read_u32(value);
    if (!id) return std::unexpected(errors::argument_invalid(std::move(id).error()));
    return *id;
}

ReadResult<FormAnswer> read_form_answer(const json& value) {
    std::optional<std::string> id, answer;
    std::vector<Field> fields{
        {"id", true, [&](const json& v) { return read_into(id, v, read_string); },
         [&] { return id.has_value(); }},
        {"value", true, [&](const json& v) { return read_into(answer, v, read_string); },
         [&] { return answer.has_value(); }},
    };
    if (auto fault = read_fields(value, "FormAnswer", fields, 2))
        return std::unexpected(errors::argument_invalid(*fault));
    return FormAnswer{std::move(*id), std::move(*answer)};
}

namespace {

template <class T, class Reader>
ReadResult<std::vector<T>> read_list(const json& value, Reader reader) {
    if (!value.is_array())
        return std::unexpected(errors::argument_invalid(invalid_type(value, "a sequence")));
    std::vector<T> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        auto item = reader(element);
        if (!item) return std::unexpected(item.error());
        list.push_back(std::move(*item));
    }
    return list;
}

}  // namespace

ReadResult<std::vector<FormAnswer>> read_form_answers(const json& value) {
    return read_list<FormAnswer>(value, read_form_answer);
}

nlohmann::ordered_json to_json(const TerminalInfo& info) {
    nlohmann::ordered_json j;
    j["id"] = info.id;
    j["title"] = info.title;
    j["pid"] = info.pid ? nlohmann::ordered_json(*info.pid) : nlohmann::ordered_json(nullptr);
    return j;
}

nlohmann::ordered_json to_json(const TerminalExited& exited) {
    nlohmann::ordered_json j;
    j["terminal"] = exited.terminal;
    j["code"] = exited.code ? nlohmann::ordered_json(*exited.code) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace tarnwick::term
