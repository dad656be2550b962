// The one application error: a closed set of variants, each with its camelCase kind, its data
// members and its user message. Every variant comes from the table in core/error_table.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/editor_error.h"
#include "core/expected.h"
#include "core/plugin_error.h"

// Applies m to each parenthesised field of a table row and joins the results with commas
// (rows have at most five fields).
#define TW_ERR_CAT(a, b) TW_ERR_CAT_I(a, b)
#define TW_ERR_CAT_I(a, b) a##b
#define TW_ERR_COUNT(...) TW_ERR_COUNT_I(__VA_ARGS__ __VA_OPT__(, ) 5, 4, 3, 2, 1, 0)
#define TW_ERR_COUNT_I(a1, a2, a3, a4, a5, n, ...) n
#define TW_ERR_MAP(m, ...) TW_ERR_CAT(TW_ERR_MAP_, TW_ERR_COUNT(__VA_ARGS__))(m __VA_OPT__(, ) __VA_ARGS__)
#define TW_ERR_MAP_0(m)
#define TW_ERR_MAP_1(m, a) m a
#define TW_ERR_MAP_2(m, a, ...) m a, TW_ERR_MAP_1(m, __VA_ARGS__)
#define TW_ERR_MAP_3(m, a, ...) m a, TW_ERR_MAP_2(m, __VA_ARGS__)
#define TW_ERR_MAP_4(m, a, ...) m a, TW_ERR_MAP_3(m, __VA_ARGS__)
#define TW_ERR_MAP_5(m, a, ...) m a, TW_ERR_MAP_4(m, __VA_ARGS__)
#define TW_ERR_PARAM(type, name, member) \
    ::tarnwick::detail::FieldParam<::tarnwick::detail::FieldType::type> name

namespace tarnwick {

// Why the coordination server refused an exchange (the cause of residentRefused).
enum class ResidentRefusalCause : std::uint8_t {
    not_configured,
    unauthorized,
    forbidden,
    unreachable,
    conflict,
    archived,
    stale_edition,
    not_found,
    refused,
};
// "notConfigured", "unauthorized", ... "refused".
std::string_view resident_refusal_cause_name(ResidentRefusalCause cause);

// Where a trunk name came from.
enum class TrunkSource : std::uint8_t { model, project, default_ };
// "model", "project", "default".
std::string_view trunk_source_name(TrunkSource source);

// One profile that Drovikar refused in a profiles file.
struct ProfileRejection {
    std::string profile;
    std::string code;
    std::string stderr_text;
};

// A failure raised by run diagnosis: its own kind name and a finished message, no data.
struct DiagnosisFailure {
    std::string kind;
    std::string message;
};

// A failure raised by MCP registration: a snake_case kind, a finished message and named texts.
struct McpRegistrationFailure {
    std::string kind;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
};

class AppError;

namespace detail {

// How a table field is taken, stored and written; see core/error_table.def.
enum class FieldType : std::uint8_t {
    text,
    message_text,
    texts,
    left_texts,
    u16,
    u32,
    u64,
    opt_i32,
    opt_u32,
    opt_u64,
    opt_text,
    opt_text_empty,
    opt_text_omit,
    opt_u16_omit,
    opt_i64_omit,
    opt_texts_omit,
    flag,
    exit_text,
    count_text,
    error,
    refusal,
    trunk_source,
    rejections,
    diagnosis,
    editor,
    plugin,
    mcp,
};

template <FieldType>
struct FieldParamOf;
template <FieldType T>
using FieldParam = typename FieldParamOf<T>::type;

// clang-format off
template <> struct FieldParamOf<FieldType::text> { using type = std::string; };
template <> struct FieldParamOf<FieldType::message_text> { using type = std::string; };
template <> struct FieldParamOf<FieldType::texts> { using type = std::vector<std::string>; };
template <> struct FieldParamOf<FieldType::left_texts> { using type = std::vector<std::string>; };
template <> struct FieldParamOf<FieldType::u16> { using type = std::uint16_t; };
template <> struct FieldParamOf<FieldType::u32> { using type = std::uint32_t; };
template <> struct FieldParamOf<FieldType::u64> { using type = std::uint64_t; };
template <> struct FieldParamOf<FieldType::opt_i32> { using type = std::optional<std::int32_t>; };
template <> struct FieldParamOf<FieldType::opt_u32> { using type = std::optional<std::uint32_t>; };
template <> struct FieldParamOf<FieldType::opt_u64> { using type = std::optional<std::uint64_t>; };
template <> struct FieldParamOf<FieldType::opt_text> { using type = std::optional<std::string>; };
template <> struct FieldParamOf<FieldType::opt_text_empty> { using type = std::optional<std::string>; };
template <> struct FieldParamOf<FieldType::opt_text_omit> { using type = std::optional<std::string>; };
template <> struct FieldParamOf<FieldType::opt_u16_omit> { using type = std::optional<std::uint16_t>; };
template <> struct FieldParamOf<FieldType::opt_i64_omit> { using type = std::optional<std::int64_t>; };
template <> struct FieldParamOf<FieldType::opt_texts_omit> { using type = std::optional<std::vector<std::string>>; };
template <> struct FieldParamOf<FieldType::flag> { using type = bool; };
template <> struct FieldParamOf<FieldType::exit_text> { using type = std::optional<std::int32_t>; };
template <> struct FieldParamOf<FieldType::count_text> { using type = std::uint64_t; };
template <> struct FieldParamOf<FieldType::error> { using type = AppError; };
template <> struct FieldParamOf<FieldType::refusal> { using type = ResidentRefusalCause; };
template <> struct FieldParamOf<FieldType::trunk_source> { using type = TrunkSource; };
template <> struct FieldParamOf<FieldType::rejections> { using type = std::vector<ProfileRejection>; };
template <> struct FieldParamOf<FieldType::diagnosis> { using type = DiagnosisFailure; };
template <> struct FieldParamOf<FieldType::editor> { using type = editor::EditorError; };
template <> struct FieldParamOf<FieldType::plugin> { using type = plugins::PluginError; };
template <> struct FieldParamOf<FieldType::mcp> { using type = McpRegistrationFailure; };
// clang-format on

// A stored field; monostate is an absent optional. Integers are widened, enumerations kept by
// ordinal, and large or recursive values shared (an error is immutable once built).
using FieldValue =
    std::variant<std::monostate, std::string, std::vector<std::string>, std::uint64_t, std::int64_t, bool,
                 std::shared_ptr<const AppError>, std::vector<ProfileRejection>,
                 std::shared_ptr<const DiagnosisFailure>, std::shared_ptr<const editor::EditorError>,
                 std::shared_ptr<const plugins::PluginError>, std::shared_ptr<const McpRegistrationFailure>>;

}  // namespace detail

enum class ErrorKind : std::uint16_t {
#define TW_ERROR(name, ...) name,
#include "core/error_table.def"
#undef TW_ERROR
};

inline constexpr std::size_t error_kind_count = 0
#define TW_ERROR(...) +1
#include "core/error_table.def"
#undef TW_ERROR
    ;

class AppError {
public:
    ErrorKind kind() const { return kind_; }
    // The camelCase kind name, e.g. "noHomeDir"; a wrapped failure gives the kind it carries.
    std::string_view kind_name() const;
    // The user message.
    std::string message() const;
    // The data object (members in ascending byte order of name).
    nlohmann::json data() const;
    // What a failed removal or rollback left behind; empty for most kinds.
    std::vector<std::string> left_behind() const;
    // The four-member JSON value (members ordered by name).
    nlohmann::json to_json() const;
    // Compact JSON text with members in the order kind, message, leftBehind, data.
    std::string to_json_text() const;

    // Internal: built by the constructors in namespace errors, fields in table order.
    AppError(ErrorKind kind, std::vector<detail::FieldValue> fields)
        : kind_(kind), fields_(std::move(fields)) {}
    const std::vector<detail::FieldValue>& fields() const { return fields_; }

private:
    ErrorKind kind_;
    std::vector<detail::FieldValue> fields_;
};

// A value or the AppError that stopped it: the one failure type that crosses folders, checked in the
// test build as every Expected is (core/expected.h).
template <class T>
using Result = Expected<T, AppError>;

// One constructor per variant, e.g. errors::thread_not_found(std::string id).
namespace errors {
#define TW_ERROR(name, kind, message, ...) AppError name(TW_ERR_MAP(TW_ERR_PARAM __VA_OPT__(, ) __VA_ARGS__));
#include "core/error_table.def"
#undef TW_ERROR
}  // namespace errors

// The kind name (borrowed from the error).
std::string_view app_error_kind(const AppError& error);
// Appends the user message to sink.
void fmt_app_error(const AppError& error, std::string& sink);
// The data object; empty for kinds without particulars.
nlohmann::json app_error_data(const AppError& error);
// The JSON form as a value: members data, kind, leftBehind, message.
nlohmann::json app_error_to_json_value(const AppError& error);
// Appends the JSON form as compact text, members in the order kind, message, leftBehind, data.
void write_app_error_json(const AppError& error, std::string& sink);
// A failed command's answer: the JSON value, or a JSON string with the reason it could not be made.
nlohmann::json app_error_to_invoke_error(AppError&& error);

// An operating-system input/output failure as ioError, its description taken whole.
AppError app_error_from_io(const std::error_code& ec);

// ["a", "b"] with backslash, double quote and unprintable characters escaped; "[]" when empty.
std::string bracketed_list(const std::vector<std::string>& items);
// "3", "-1", or "without a code".
std::string exit_code_short(std::optional<std::int32_t> code);
// "code 3", "code -1", or "no exit code".
std::string exit_code_long(std::optional<std::int32_t> code);

}  // namespace tarnwick
