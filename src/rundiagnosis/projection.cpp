/*
 * Cuts a run file down to a listed set of fields before it goes into a diagnosis package.
 * `project_run_file` parses the bytes, picks a table by file name or by the `record` flag, and
 * lets `copy_typed_fields` walk that table rather than the input, so a field no table lists cannot
 * reach the output. Strings that are kept pass through `redact_evidence_text` on the way. Lists of
 * objects carry a table of their own, and the walk recurses into them.
 */
#include "rundiagnosis/projection.h"

#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "rundiagnosis/redaction.h"

namespace tarnwick::rundiagnosis {
namespace {

namespace jr = app::json_read;
using jr::Node;
using json = nlohmann::json;  // std::map members: keys come out in byte order

// The JSON type a field must have to be kept. `texts` is a list of strings, `objects` a list of
// objects with their own table, and `scope` a single object with a fixed one.
enum class Kind : std::uint8_t { text, number, flag, texts, objects, scope };

// One permitted field. `items` is read only for `Kind::objects`; it is a view, so the table it
// points to has to outlive it, as the constant tables below do.
struct Key {
    std::string_view name;
    Kind kind;
    std::span<const Key> items = {};  // the item table of a list of objects
};

// The pointer leads into `object` and is good only as long as that node lives; null means the name
// is absent.
const Node* member(const Node& object, std::string_view name) {
    // The first occurrence stands; a run file is not ours to refuse for a repeated name.
    for (const auto& m : object.members)
        if (m.key == name) return &m.value;
    return nullptr;
}

std::optional<json> number(const Node& node) {
    switch (node.kind) {
        case Node::Kind::unsigned_integer:
            // The sign would be lost in an unsigned zero, so "-0" is carried as a floating value
            // and comes out as -0.0.
            if (node.negative_zero) return json(-0.0);
            return json(node.unsigned_value);
        case Node::Kind::integer:
            return json(node.integer_value);
        case Node::Kind::floating:
            return json(node.floating_value);
        default:
            return std::nullopt;
    }
}

// Declared ahead because it and `project_object_array` call each other.
json copy_typed_fields(const Node& object, std::span<const Key> table);

json project_string_array(const Node& array) {
    json out = json::array();
    // Items of another type are dropped one by one and the list itself stays: `["a", 3, "b"]`
    // keeps two items, and `[3]` becomes an empty list.
    for (const Node& item : array.items)
        if (item.kind == Node::Kind::string) out.push_back(redact_evidence_text(item.text));
    return out;
}

json project_object_array(const Node& array, std::span<const Key> items) {
    json out = json::array();
    for (const Node& item : array.items)
        if (item.kind == Node::Kind::object) out.push_back(copy_typed_fields(item, items));
    return out;
}

// A field that is absent or has the wrong type is left out without failing the file, so the result
// may be an empty object. The table's order does not show in the output, since `json` sorts its
// keys.
json copy_typed_fields(const Node& object, std::span<const Key> table) {
    json out = json::object();
    for (const Key& key : table) {
        const Node* value = member(object, key.name);
        if (value == nullptr) continue;
        const std::string name(key.name);
        switch (key.kind) {
            case Kind::text:
                if (value->kind == Node::Kind::string) out[name] = redact_evidence_text(value->text);
                break;
            case Kind::number:
                if (auto n = number(*value)) out[name] = std::move(*n);
                break;
            case Kind::flag:
                if (value->kind == Node::Kind::boolean) out[name] = value->boolean;
                break;
            case Kind::texts:
                if (value->kind == Node::Kind::array) out[name] = project_string_array(*value);
                break;
            case Kind::objects:
                if (value->kind == Node::Kind::array) out[name] = project_object_array(*value, key.items);
                break;
            case Kind::scope:
                if (value->kind == Node::Kind::object) {
                    // Both fields of the scope object are lists of strings; anything else found
                    // inside it is dropped.
                    static constexpr Key scope[] = {{"files", Kind::texts}, {"out_of_scope", Kind::texts}};
                    out[name] = copy_typed_fields(*value, scope);
                }
                break;
        }
    }
    return out;
}

// From here on the tables decide what a package may hold: adding a key lets that field through. An
// item table has to stand above the table that refers to it, as this one does for `kSpec`.
constexpr Key kCriterion[] = {{"id", Kind::text}, {"statement", Kind::text}, {"verifiable_by", Kind::text}};
constexpr Key kSpec[] = {{"requirement_summary", Kind::text},
                         {"acceptance_criteria", Kind::objects, kCriterion},
                         {"scope", Kind::scope},
                         {"open_questions", Kind::texts}};
constexpr Key kState[] = {{"run_id", Kind::text},     {"outcome", Kind::text}, {"iteration", Kind::number},
                          {"ceiling", Kind::number},  {"shape", Kind::text},   {"started_at", Kind::text},
                          {"finished_at", Kind::text}};
constexpr Key kReport[] = {{"commit", Kind::text},
                           {"notes", Kind::text},
                           {"criteria_addressed", Kind::texts},
                           {"files_changed", Kind::texts}};
constexpr Key kPhase[] = {
    {"phase", Kind::text}, {"adapter", Kind::text}, {"model", Kind::text}, {"effort", Kind::text}};
constexpr Key kTool[] = {{"tool", Kind::text},    {"named_by", Kind::text}, {"path", Kind::text},
                         {"version", Kind::text}, {"pinned", Kind::flag},   {"mismatch", Kind::flag}};
constexpr Key kRecord[] = {{"schema_version", Kind::number},
                           {"run_id", Kind::text},
                           {"outcome", Kind::text},
                           {"shape", Kind::text},
                           {"started_at", Kind::text},
                           {"finished_at", Kind::text},
                           {"iterations_consumed", Kind::number},
                           {"phases", Kind::objects, kPhase},
                           {"toolchain", Kind::objects, kTool}};
constexpr Key kFinding[] = {
    {"id", Kind::text},     {"severity", Kind::text},  {"cause", Kind::text},
    {"class", Kind::text},  {"criterion", Kind::text}, {"file", Kind::text},
    {"line", Kind::number}, {"summary", Kind::text},   {"required_change", Kind::text}};
constexpr Key kProbe[] = {{"criterion", Kind::text}, {"what", Kind::text}, {"result", Kind::text}};
constexpr Key kVerdict[] = {
    {"verdict", Kind::text}, {"findings", Kind::objects, kFinding}, {"probes", Kind::objects, kProbe}};

// The spans point at constants with static lifetime, so they may be returned freely.
std::optional<std::span<const Key>> table_of(std::string_view source, bool record) {
    if (record) return kRecord;
    // Only the part after the last slash counts: "a/b/spec.json" and "spec.json" both pick
    // `kSpec`, while "a/spec.json/" leaves an empty name and picks nothing.
    const auto slash = source.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? source : source.substr(slash + 1);
    if (name == "spec.json") return kSpec;
    if (name == "state.json") return kState;
    if (name == "report.json") return kReport;
    if (name == "record.json") return kRecord;
    if (name == "verdict.json") return kVerdict;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> project_run_file(std::string_view source, bool record, std::string_view bytes) {
    auto document = jr::parse_text(bytes, bytes.size(), "a run file", kRecordDepth);
    if (!document) return std::nullopt;
    const auto table = table_of(source, record);
    if (!table) return std::nullopt;
    const Node& root = *document;
    if (root.kind != Node::Kind::object) return std::nullopt;
    // Compares addresses, not content: it asks whether the chosen table is `kRecord` itself, which
    // covers both the flag and the name record.json.
    if (table->data() == kRecord) {
        const Node* version = member(root, "schema_version");
        // Only an unsigned integer passes, so 10 is accepted while "10" and 10.0 are not.
        if (version == nullptr || version->kind != Node::Kind::unsigned_integer || version->negative_zero ||
            version->unsigned_value != 10)
            return std::nullopt;
    }
    try {
        // The strict handler throws on text that is not valid UTF-8; the file then gets no
        // projection instead of a damaged one.
        return copy_typed_fields(root, *table).dump(2, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick::rundiagnosis
