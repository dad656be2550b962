/*
 * Builds application errors from one table and writes them as user text and as JSON. The table is
 * included three times: for the field declarations with their compile-time template checks, for
 * kind_table, and for the constructor functions in errors. Those functions store their arguments
 * in declared order, so position i of an error's fields is described by position i of its table
 * row. fmt_app_error fills the row's template from these values, and data() turns them into JSON
 * members. Diagnosis, editor, plugin and MCP failures travel as shared pointers and supply their
 * own message.
 */
#include "core/error.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <type_traits>

#include <execinfo.h>
#include <unistd.h>

#include "core/utf8.h"

namespace tarnwick {

using detail::FieldType;
using detail::FieldValue;

namespace {

// Describes one field of an error: type decides how the value is stored, which template forms may
// write it and how it appears in the data object; member is the name a template uses and, for
// fields that are not carried failures, the JSON name.
struct FieldDecl {
    FieldType type;
    std::string_view member;
};

// An empty kind means that the name comes from the failure carried in the first field
// (AppError::kind_name).
struct KindEntry {
    std::string_view kind;
    std::string_view message;
    std::span<const FieldDecl> fields;
};

// One place of a message template: "{member}", "{member:form}" or "{member:form:arg}".
struct Placeholder {
    std::string_view member;
    std::string_view form;
    std::string_view arg;
};

// Parses the placeholder that opens at text[0]; answers its length, or 0 when it is not closed.
constexpr std::size_t parse_placeholder(std::string_view text, Placeholder& out) {
    // For "{paths:join:, }" the brace closes at 14, the body splits at its first colon into paths
    // and "join:, ", and that rest splits again into the form join and the argument ", "; the
    // answer is 15. Later colons stay in the argument.
    const auto close = text.find('}');
    if (close == std::string_view::npos) return 0;
    const auto body = text.substr(1, close - 1);
    const auto colon = body.find(':');
    out.member = body.substr(0, colon);
    out.form = colon == std::string_view::npos ? std::string_view{} : body.substr(colon + 1);
    out.arg = {};
    if (const auto second = out.form.find(':'); second != std::string_view::npos) {
        // The argument is cut out before the form is shortened, since both are read from out.form.
        out.arg = out.form.substr(second + 1);
        out.form = out.form.substr(0, second);
    }
    return close + 1;
}

// Answers a pointer into fields itself, because field_named works out the value's position from
// it.
constexpr const FieldDecl* find_field(std::span<const FieldDecl> fields, std::string_view member) {
    for (const auto& field : fields)
        if (field.member == member) return &field;
    return nullptr;
}

constexpr bool is_list(FieldType type) { return type == FieldType::texts || type == FieldType::left_texts; }

// Whether a placeholder's form can write a field of this type.
constexpr bool form_fits(FieldType type, const Placeholder& place, std::span<const FieldDecl> fields) {
    // A bare {member} fits only the types that write_place can print directly. Optionals, flags
    // and lists fall to the default, so a template that names one of them without a form stops the
    // build.
    const auto form = place.form;
    if (form.empty()) {
        switch (type) {
            case FieldType::text:
            case FieldType::message_text:
            case FieldType::u16:
            case FieldType::u32:
            case FieldType::u64:
            case FieldType::count_text:
            case FieldType::error:
            case FieldType::refusal:
            case FieldType::trunk_source:
            case FieldType::diagnosis:
            case FieldType::editor:
            case FieldType::plugin:
            case FieldType::mcp:
                return true;
            default:
                return false;
        }
    }
    // join needs its separator, so "{paths:join:}" with an empty argument is refused. Rejections
    // can be joined but not listed: write_place has a branch for them under join alone.
    if (form == "join") return !place.arg.empty() && (is_list(type) || type == FieldType::rejections);
    if (form == "list" || form == "paren") return place.arg.empty() && is_list(type);
    if (form == "or")
        return !place.arg.empty() && (type == FieldType::opt_text || type == FieldType::opt_text_empty);
    if (form == "exit" || form == "exit_long") return place.arg.empty() && type == FieldType::opt_i32;
    if (form == "abort") {
        // The abort form also prints the neighbouring field called message when the flag is true,
        // so that field must exist and be a text.
        const auto* message = find_field(fields, "message");
        return place.arg.empty() && type == FieldType::flag && message && message->type == FieldType::text;
    }
    return false;
}

// A brace must belong to a placeholder; there is no escape for a literal one. Passing this check
// is what lets fmt_app_error and field_named work without testing for an unclosed placeholder or a
// missing field.
constexpr bool template_is_valid(std::string_view text, std::span<const FieldDecl> fields) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}') return false;
        if (text[i] != '{') continue;
        Placeholder place;
        const auto length = parse_placeholder(text.substr(i), place);
        if (length == 0) return false;
        const auto* field = find_field(fields, place.member);
        if (!field || !form_fits(field->type, place, fields)) return false;
        // The loop adds the last step itself: "{path}" is 6 long, so i moves by 5 here and by 1 in
        // the loop header.
        i += length - 1;
    }
    return true;
}

#define TW_FIELD_DECL(type, name, member) \
    FieldDecl { FieldType::type, member }
// First pass over the table: an array of declarations for each error, and a build failure for a
// message whose placeholders do not match them.
#define TW_ERROR(name, kind, message, ...)                                       \
    constexpr std::array<FieldDecl, TW_ERR_COUNT(__VA_ARGS__)> fields_of_##name{ \
        {TW_ERR_MAP(TW_FIELD_DECL __VA_OPT__(, ) __VA_ARGS__)}};                 \
    static_assert(template_is_valid(message, fields_of_##name),                  \
                  "the message of " #name " does not fit its fields");
#include "core/error_table.def"
#undef TW_ERROR

// Second pass. entry_of uses the ErrorKind value as the index, so the rows must stand in the order
// of the enumerators.
constexpr KindEntry kind_table[] = {
#define TW_ERROR(name, kind, message, ...) {kind, message, fields_of_##name},
#include "core/error_table.def"
#undef TW_ERROR
};
#undef TW_FIELD_DECL

// Stops the build when the number of rows differs from the number of kinds; entry_of does no range
// check of its own.
static_assert(std::size(kind_table) == error_kind_count);

const KindEntry& entry_of(ErrorKind kind) { return kind_table[static_cast<std::size_t>(kind)]; }

// The fold over the comma operator appends from left to right, so the values keep the order of the
// declarations that data() and field_named pair them with by position.
template <class... V>
std::vector<FieldValue> field_list(V&&... values) {
    std::vector<FieldValue> out;
    out.reserve(sizeof...(values));
    (out.emplace_back(std::forward<V>(values)), ...);
    return out;
}

// Widens a present number to 64 bits, signed or unsigned after its own type, and turns an absent
// one into std::monostate. Readers must ask for the same alternative: exit_code_of takes
// std::int64_t, and std::get throws if the value was stored as unsigned.
template <class T>
FieldValue optional_value(std::optional<T> value) {
    if (!value) return std::monostate{};
    if constexpr (std::is_signed_v<T>)
        return static_cast<std::int64_t>(*value);
    else
        return static_cast<std::uint64_t>(*value);
}

// Reduces the many field types to the few alternatives of FieldValue. Plain numbers share one wide
// form, enumerations become their ordinals and an absent optional becomes std::monostate, so the
// declared FieldType is needed to read a value back: a stored 2 may be a count or a trunk source.
template <FieldType T>
FieldValue store(detail::FieldParam<T>&& value) {
    using enum FieldType;
    if constexpr (T == text || T == message_text || T == texts || T == left_texts || T == flag ||
                  T == rejections) {
        return std::move(value);
    } else if constexpr (T == u16 || T == u32 || T == u64 || T == count_text) {
        return static_cast<std::uint64_t>(value);
    } else if constexpr (T == opt_i32 || T == opt_u32 || T == opt_u64 || T == opt_u16_omit ||
                         T == opt_i64_omit || T == exit_text) {
        return optional_value(value);
    } else if constexpr (T == opt_text || T == opt_text_empty || T == opt_text_omit || T == opt_texts_omit) {
        if (!value) return std::monostate{};
        return std::move(*value);
    } else if constexpr (T == refusal || T == trunk_source) {
        return static_cast<std::uint64_t>(value);
    } else {
        using Carried = std::remove_cvref_t<decltype(value)>;
        // The carried failure moves to the heap behind a pointer to const, so copies of the
        // pointer share one object that cannot be changed through them. This is also how one
        // AppError can carry another.
        return std::shared_ptr<const Carried>(std::make_shared<Carried>(std::move(value)));
    }
}

// Throws std::bad_variant_access for a value that is not a list, so callers go by the field's type
// first.
const std::vector<std::string>& texts_of(const FieldValue& value) {
    return std::get<std::vector<std::string>>(value);
}

void join_into(std::string& sink, const std::vector<std::string>& items, std::string_view separator) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) sink += separator;
        sink += items[i];
    }
}

// Characters written as \u{..} in a bracketed list: controls, separators other than the space,
// format characters, combining marks, private use and noncharacters. Unassigned code points are
// not told apart: no Unicode tables are carried for that.
bool is_unprintable(char32_t cp) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0300, 0x036F},    {0x0483, 0x0489},
        {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x1680, 0x1680},
        {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},    {0x2028, 0x202F},
        {0x205F, 0x2064},   {0x2066, 0x206F},   {0x20D0, 0x20FF},   {0x3000, 0x3000},    {0xE000, 0xF8FF},
        {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},    {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x1BCA0, 0x1BCA3}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
    };
    // Holds for the last two code points of each plane: 0x1FFFE and 0x1FFFF both leave 0xFFFE
    // under the mask. The remaining noncharacters, 0xFDD0 to 0xFDEF, are in the table.
    if ((cp & 0xFFFE) == 0xFFFE) return true;
    for (const auto& range : ranges)
        if (cp >= range.first && cp <= range.last) return true;
    return false;
}

// Walks the item by code point rather than by byte, so a valid multi-byte character is either
// copied whole or escaped whole. An empty item still gives its two quotes, which keeps it visible
// in a list.
void append_quoted_item(std::string& sink, std::string_view item) {
    static constexpr char hex[] = "0123456789abcdef";
    sink += '"';
    for (std::size_t i = 0; i < item.size();) {
        const auto [cp, sequence_length, valid] = app::decode_utf8(item.substr(i));
        // Every byte of a broken sequence is shown as a U+FFFD of its own.
        const std::size_t length = valid ? sequence_length : 1;
        switch (cp) {
            case U'\\':
                sink += "\\\\";
                break;
            case U'"':
                sink += "\\\"";
                break;
            case U'\t':
                sink += "\\t";
                break;
            case U'\r':
                sink += "\\r";
                break;
            case U'\n':
                sink += "\\n";
                break;
            case U'\0':
                sink += "\\0";
                break;
            default:
                if (is_unprintable(cp)) {
                    std::string digits;
                    for (char32_t rest = cp; rest || digits.empty(); rest >>= 4)
                        digits.insert(digits.begin(), hex[rest & 0xF]);
                    sink += "\\u{" + digits + "}";
                } else if (!valid) {
                    sink += app::utf8_replacement;
                } else {
                    sink.append(item.substr(i, length));
                }
        }
        i += length;
    }
    sink += '"';
}

// Tries the carried types in turn; the last std::get throws if the value is none of them. store
// builds these pointers with make_shared, so they can be dereferenced without a null test.
std::string_view wrapped_message(const FieldValue& value) {
    if (const auto* d = std::get_if<std::shared_ptr<const DiagnosisFailure>>(&value)) return (*d)->message;
    if (const auto* e = std::get_if<std::shared_ptr<const editor::EditorError>>(&value)) return (*e)->message;
    if (const auto* p = std::get_if<std::shared_ptr<const plugins::PluginError>>(&value))
        return (*p)->message;
    return std::get<std::shared_ptr<const McpRegistrationFailure>>(value)->message;
}

// The name of a stored enumeration field.
std::string_view enumeration_name(FieldType type, const FieldValue& value) {
    // Any type other than refusal is read as a trunk source, so callers must pass one of these two
    // only.
    const auto ordinal = std::get<std::uint64_t>(value);
    if (type == FieldType::refusal)
        return resident_refusal_cause_name(static_cast<ResidentRefusalCause>(ordinal));
    return trunk_source_name(static_cast<TrunkSource>(ordinal));
}

// The stored value of the field a template names (the template was checked against the fields).
std::pair<FieldType, const FieldValue&> field_named(const AppError& error, const KindEntry& entry,
                                                    std::string_view member) {
    // The distance of the declaration from the start of the row's fields is the index of its
    // value. The row must therefore be the one of this error's kind, and the reference in the pair
    // is good only as long as the error lives.
    const auto* field = find_field(entry.fields, member);
    return {field->type, error.fields()[static_cast<std::size_t>(field - entry.fields.data())]};
}

std::optional<std::int32_t> exit_code_of(const FieldValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    // The cast back loses nothing: form_fits lets the exit forms name opt_i32 fields only, whose
    // 32-bit value store had widened.
    return static_cast<std::int32_t>(std::get<std::int64_t>(value));
}

// The branches read the value with std::get and no test of their own, relying on form_fits having
// accepted this form for this type when the program was built.
void write_place(std::string& sink, const AppError& error, const KindEntry& entry, const Placeholder& place) {
    const auto [type, value] = field_named(error, entry, place.member);
    const auto form = place.form;
    if (form == "join") {
        if (type == FieldType::rejections) {
            const auto& rejections = std::get<std::vector<ProfileRejection>>(value);
            for (std::size_t i = 0; i < rejections.size(); ++i) {
                if (i) sink += place.arg;
                sink += rejections[i].profile;
            }
        } else {
            join_into(sink, texts_of(value), place.arg);
        }
    } else if (form == "list") {
        sink += bracketed_list(texts_of(value));
    } else if (form == "paren") {
        // The leading space belongs to the form, so an empty list leaves no gap in the sentence;
        // the items a and b give " (a, b)".
        if (!texts_of(value).empty()) {
            sink += " (";
            join_into(sink, texts_of(value), ", ");
            sink += ')';
        }
    } else if (form == "or") {
        // Only an absent value takes the argument; a text that is present but empty is written as
        // it is.
        if (const auto* text = std::get_if<std::string>(&value))
            sink += *text;
        else
            sink += place.arg;
    } else if (form == "exit") {
        sink += exit_code_short(exit_code_of(value));
    } else if (form == "exit_long") {
        sink += exit_code_long(exit_code_of(value));
    } else if (form == "abort") {
        // True selects the text for a merge that could not be aborted, followed by the message
        // field that form_fits required. False selects the other sentence, and this form then
        // leaves the message field alone.
        if (std::get<bool>(value)) {
            sink +=
                " The merge could NOT be aborted, so the development worktree is left half-merged. Git "
                "said: ";
            sink += std::get<std::string>(field_named(error, entry, "message").second);
        } else {
            sink += " The merge was aborted and the development worktree is as it was.";
        }
    } else {
        switch (type) {
            case FieldType::text:
            case FieldType::message_text:
                sink += std::get<std::string>(value);
                break;
            case FieldType::u16:
            case FieldType::u32:
            case FieldType::u64:
            case FieldType::count_text:
                sink += std::to_string(std::get<std::uint64_t>(value));
                break;
            case FieldType::error:
                // The inner error's own template is filled in place, so nested errors recurse once
                // for each level.
                fmt_app_error(*std::get<std::shared_ptr<const AppError>>(value), sink);
                break;
            case FieldType::refusal:
            case FieldType::trunk_source:
                sink += enumeration_name(type, value);
                break;
            // Of the types that form_fits accepts without a form, only diagnosis, editor, plugin
            // and mcp are left for this branch.
            default:
                sink += wrapped_message(value);
                break;
        }
    }
}

// The JSON value of one field; nullopt when the member is left out.
std::optional<nlohmann::json> member_value(FieldType type, const FieldValue& value) {
    const bool absent = std::holds_alternative<std::monostate>(value);
    switch (type) {
        // This text can enter the message through the template, but it is left out of the data
        // object.
        case FieldType::message_text:
            return std::nullopt;
        // Absent members of these types disappear, while present ones go on to the visit below. An
        // absent opt_text, opt_i32, opt_u32 or opt_u64 has no case here and becomes null in that
        // visit.
        case FieldType::opt_text_omit:
        case FieldType::opt_u16_omit:
        case FieldType::opt_i64_omit:
        case FieldType::opt_texts_omit:
            if (absent) return std::nullopt;
            break;
        // An absent text becomes an empty string, so the member is a JSON string in both cases.
        case FieldType::opt_text_empty:
            if (absent) return nlohmann::json("");
            break;
        // The exit code goes out as a string: 1 gives "1", and no code gives an empty string.
        case FieldType::exit_text:
            if (absent) return nlohmann::json("");
            return nlohmann::json(std::to_string(std::get<std::int64_t>(value)));
        // Also a string, unlike u64, which goes out as a JSON number: a count of 12 becomes "12".
        case FieldType::count_text:
            return nlohmann::json(std::to_string(std::get<std::uint64_t>(value)));
        case FieldType::refusal:
        case FieldType::trunk_source:
            return nlohmann::json(enumeration_name(type, value));
        case FieldType::error:
            return std::get<std::shared_ptr<const AppError>>(value)->to_json();
        case FieldType::rejections: {
            auto list = nlohmann::json::array();
            for (const auto& r : std::get<std::vector<ProfileRejection>>(value))
                list.push_back({{"profile", r.profile}, {"code", r.code}, {"stderr", r.stderr_text}});
            return list;
        }
        default:
            break;
    }
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<V, std::string> ||
                               std::is_same_v<V, std::vector<std::string>> ||
                               std::is_same_v<V, std::uint64_t> || std::is_same_v<V, std::int64_t> ||
                               std::is_same_v<V, bool>)
                return v;
            else
                return nullptr;  // carried failures add their own members, never one of their own
        },
        value);
}

// A member of the same name that is already in data is replaced.
void add_members(nlohmann::json& data, const nlohmann::json& members) {
    for (const auto& [name, value] : members.items()) data[name] = value;
}

// The members of a carried failure go straight into the outer data object. The field itself gets
// no member there, so its declared name matters to templates only.
void add_carried_members(nlohmann::json& data, FieldType type, const FieldValue& value) {
    switch (type) {
        case FieldType::editor:
            add_members(data, editor::editor_error_data(
                                  *std::get<std::shared_ptr<const editor::EditorError>>(value)));
            break;
        case FieldType::plugin:
            add_members(data, plugins::plugin_error_data(
                                  *std::get<std::shared_ptr<const plugins::PluginError>>(value)));
            break;
        case FieldType::mcp:
            for (const auto& [name, text] :
                 std::get<std::shared_ptr<const McpRegistrationFailure>>(value)->fields)
                data[name] = text;
            break;
        default:
            break;  // the diagnosis failure carries no data
    }
}

bool is_carried(FieldType type) {
    return type == FieldType::diagnosis || type == FieldType::editor || type == FieldType::plugin ||
           type == FieldType::mcp;
}

std::string json_text(const nlohmann::json& value) {
    // Compact output with non-ASCII characters left unescaped. The replace handler turns broken
    // UTF-8 into U+FFFD; the default handler would throw, and an error quoting such bytes could
    // not be written.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The ordinal picks the name without a range check, so the names must stand in the order of
// ResidentRefusalCause, and a new cause needs its name here. trunk_source_name follows the same
// rule.
std::string_view resident_refusal_cause_name(ResidentRefusalCause cause) {
    static constexpr std::string_view names[] = {"notConfigured", "unauthorized", "forbidden",
                                                 "unreachable",   "conflict",     "archived",
                                                 "staleEdition",  "notFound",     "refused"};
    return names[static_cast<std::size_t>(cause)];
}

std::string_view trunk_source_name(TrunkSource source) {
    static constexpr std::string_view names[] = {"model", "project", "default"};
    return names[static_cast<std::size_t>(source)];
}

std::string_view AppError::kind_name() const {
    const auto& entry = entry_of(kind_);
    if (!entry.kind.empty()) return entry.kind;
    // A row with an empty kind must declare the carried failure as its first field, because
    // front() is read without testing for an empty list.
    const FieldValue& carried = fields_.front();
    if (const auto* d = std::get_if<std::shared_ptr<const DiagnosisFailure>>(&carried)) return (*d)->kind;
    if (const auto* e = std::get_if<std::shared_ptr<const editor::EditorError>>(&carried))
        return editor::editor_error_kind_name((*e)->kind);
    if (const auto* p = std::get_if<std::shared_ptr<const plugins::PluginError>>(&carried))
        return plugins::plugin_error_kind_name((*p)->kind);
    return std::get<std::shared_ptr<const McpRegistrationFailure>>(carried)->kind;
}

std::string AppError::message() const {
    std::string text;
    fmt_app_error(*this, text);
    return text;
}

nlohmann::json AppError::data() const {
    const auto& entry = entry_of(kind_);
    auto data = nlohmann::json::object();
    // Declarations and values are walked in step, which relies on the constructor functions
    // storing one value for each declared field.
    for (std::size_t i = 0; i < entry.fields.size(); ++i) {
        const FieldType type = entry.fields[i].type;
        if (is_carried(type)) {
            add_carried_members(data, type, fields_[i]);
        } else if (auto value = member_value(type, fields_[i])) {
            data[std::string(entry.fields[i].member)] = std::move(*value);
        }
    }
    return data;
}

// Answers the first left_texts field, or an empty list when the kind has none. The same texts also
// appear in data() under the field's member name.
std::vector<std::string> AppError::left_behind() const {
    const auto& entry = entry_of(kind_);
    for (std::size_t i = 0; i < entry.fields.size(); ++i)
        if (entry.fields[i].type == FieldType::left_texts) return texts_of(fields_[i]);
    return {};
}

nlohmann::json AppError::to_json() const {
    return {{"kind", kind_name()}, {"message", message()}, {"leftBehind", left_behind()}, {"data", data()}};
}

std::string AppError::to_json_text() const {
    std::string text;
    write_app_error_json(*this, text);
    return text;
}

namespace errors {
#define TW_ERR_STORE(type, name, member) store<FieldType::type>(std::move(name))
// Third pass: a function for each table row, which moves its arguments through store and tags the
// result with the ErrorKind of the same name.
#define TW_ERROR(name, kind, message, ...)                                                                 \
    AppError name(TW_ERR_MAP(TW_ERR_PARAM __VA_OPT__(, ) __VA_ARGS__)) {                                   \
        return AppError(ErrorKind::name, field_list(TW_ERR_MAP(TW_ERR_STORE __VA_OPT__(, ) __VA_ARGS__))); \
    }
#include "core/error_table.def"
#undef TW_ERROR
#undef TW_ERR_STORE
}  // namespace errors

std::string_view app_error_kind(const AppError& error) { return error.kind_name(); }

void fmt_app_error(const AppError& error, std::string& sink) {
    const auto& entry = entry_of(error.kind());
    const std::string_view text = entry.message;
    for (std::size_t i = 0; i < text.size();) {
        const auto open = text.find('{', i);
        // When no brace is left, open is npos and the count is far too large; substr cuts it to
        // the end, so this line writes the remaining text before the loop ends.
        sink.append(text.substr(i, open - i));
        if (open == std::string_view::npos) break;
        Placeholder place;
        const auto length = parse_placeholder(text.substr(open), place);
        write_place(sink, error, entry, place);
        // Goes on behind the placeholder. A length of 0 would read the same brace again without
        // end, which template_is_valid rules out.
        i = open + length;
    }
}

nlohmann::json app_error_data(const AppError& error) { return error.data(); }

nlohmann::json app_error_to_json_value(const AppError& error) { return error.to_json(); }

// Writes kind, message, leftBehind and data in this order, whereas a dump of to_json() sorts the
// members by name. The text is appended to sink, and the values pass through json_text for quoting
// and escaping.
void write_app_error_json(const AppError& error, std::string& sink) {
    sink += "{\"kind\":";
    sink += json_text(error.kind_name());
    sink += ",\"message\":";
    sink += json_text(error.message());
    sink += ",\"leftBehind\":[";
    const auto left = error.left_behind();
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i) sink += ',';
        sink += json_text(left[i]);
    }
    sink += "],\"data\":";
    sink += json_text(error.data());
    sink += '}';
}

// Takes the error over, so the caller's object is left moved from. A std::exception thrown while
// the JSON is built becomes a plain JSON string with its text, so the caller still gets a value to
// reject with.
nlohmann::json app_error_to_invoke_error(AppError&& error) {
    const AppError consumed = std::move(error);
    try {
        return consumed.to_json();
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// Only the message text is carried on; the number and category of the code are dropped.
AppError app_error_from_io(const std::error_code& ec) { return errors::io_error(ec.message()); }

void detail::abort_on_dropped_failure(std::string_view what) noexcept {
    // The precision bounds the print, because a string_view need not end in a NUL.
    std::fprintf(stderr, "a failure was dropped without anybody looking at it: %.*s\n",
                 static_cast<int>(what.size()), what.data());
    // Where it was dropped: the frames, for addr2line when the program has no symbols of its own.
    std::array<void*, 32> frames{};
    const int depth = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // backtrace_symbols_fd writes to the descriptor and bypasses the stdio buffer, so the line
    // above is flushed first and comes out before the frames.
    std::fflush(stderr);
    ::backtrace_symbols_fd(frames.data(), depth, STDERR_FILENO);
    std::abort();
}

// The items a"b and c give ["a\"b", "c"], and an empty list gives [].
std::string bracketed_list(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        append_quoted_item(text, items[i]);
    }
    text += ']';
    return text;
}

// Writes the exit form of a template: 1 gives "1", to stand where the template supplies the words
// around it.
std::string exit_code_short(std::optional<std::int32_t> code) {
    return code ? std::to_string(*code) : "without a code";
}

// Writes the exit_long form, which brings its own noun: 1 gives "code 1".
std::string exit_code_long(std::optional<std::int32_t> code) {
    return code ? "code " + std::to_string(*code) : "no exit code";
}

namespace editor {

// The names stand in the order of EditorErrorKind and are picked by ordinal: editor_too_large is 2
// and gives "editorTooLarge". An enumerator inserted in the middle needs its name at the same
// place.
std::string_view editor_error_kind_name(EditorErrorKind kind) {
    static constexpr std::string_view names[] = {
        "editorNotFound",         "editorRootForeign", "editorTooLarge",           "editorOutOfSync",
        "editorConflict",         "editorReadOnly",    "editorCancelled",          "editorTimedOut",
        "editorUnavailable",      "editorProtocol",    "editorToolMissing",        "editorToolInstallFailed",
        "editorEditOutsideRoots", "editorEditStale",   "editorSettingsUnreadable", "editorSettingsInvalid",
        "editorOutsideRoots",     "editorIo",          "editorLinkRefused",        "editorFormatFailed",
        "editorExists",
    };
    return names[static_cast<std::size_t>(kind)];
}

// Reads only the members that belong to the error's class, so values set in other fields are
// silently left out. Cancelled and timed-out failures give an empty object.
nlohmann::json editor_error_data(const EditorError& error) {
    using enum EditorErrorKind;
    auto data = nlohmann::json::object();
    switch (error.kind) {
        case editor_root_foreign:
            data["root"] = error.root;
            data["threadId"] = error.thread_id;
            break;
        case editor_too_large:
            data["path"] = error.path;
            data["size"] = error.size;
            data["limit"] = error.limit;
            break;
        case editor_out_of_sync:
            data["doc"] = error.doc;
            data["version"] = error.version;
            break;
        case editor_conflict:
        case editor_read_only:
            data["doc"] = error.doc;
            break;
        case editor_cancelled:
        case editor_timed_out:
            break;
        case editor_unavailable:
        case editor_protocol:
            data["server"] = error.server;
            break;
        case editor_tool_missing:
        case editor_tool_install_failed:
        case editor_format_failed:
            data["tool"] = error.tool;
            break;
        case editor_edit_outside_roots:
            data["path"] = error.path;
            // One outside path is already the path; the list is only worth sending for several.
            if (error.paths.size() >= 2) data["paths"] = error.paths;
            break;
        case editor_settings_invalid:
            data["key"] = error.key;
            break;
        case editor_link_refused:
            data["url"] = error.url;
            break;
        case editor_not_found:
        case editor_edit_stale:
        case editor_settings_unreadable:
        case editor_outside_roots:
        case editor_io:
        case editor_exists:
            data["path"] = error.path;
            break;
    }
    return data;
}

}  // namespace editor

namespace plugins {

// Picked by ordinal, so the order must follow PluginErrorKind. "editorIo" is also a name of the
// editor's own failures, and in both cases the data holds a path.
std::string_view plugin_error_kind_name(PluginErrorKind kind) {
    static constexpr std::string_view names[] = {
        "pluginNotFound",       "pluginInvalid",         "pluginUnavailable",
        "pluginFailed",         "pluginCommandFailed",   "editorIo",
        "pluginSettingInvalid", "pluginQuestionUnknown", "pluginRequestUnknown",
    };
    return names[static_cast<std::size_t>(kind)];
}

nlohmann::json plugin_error_data(const PluginError& error) {
    using enum PluginErrorKind;
    auto data = nlohmann::json::object();
    switch (error.kind) {
        case plugin_not_found:
            data["id"] = error.id;
            break;
        case plugin_invalid:
            data["reason"] = error.reason;
            break;
        case plugin_unavailable:
            data["id"] = error.id;
            data["status"] = error.status;
            break;
        case plugin_failed:
            data["id"] = error.id;
            data["reason"] = error.reason;
            break;
        case plugin_command_failed:
            data["id"] = error.id;
            data["command"] = error.command;
            // The failure's message is sent as data too, beside the copy that wrapped_message
            // hands to the template.
            data["message"] = error.message;
            break;
        case editor_io:
            data["path"] = error.path;
            break;
        case plugin_setting_invalid:
            data["id"] = error.id;
            data["key"] = error.key;
            data["reason"] = error.reason;
            break;
        case plugin_question_unknown:
            data["id"] = error.id;
            data["question"] = error.question;
            break;
        case plugin_request_unknown:
            data["requestId"] = error.request_id;
            break;
    }
    return data;
}

}  // namespace plugins

}  // namespace tarnwick
