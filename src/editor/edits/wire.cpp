/*
 * Converts multi-file text edits between JSON and their structs. Each reader hands
 * lsp::read_wire_record a list of member names and a callback that receives a member's index, so
 * the names and the callback's branches must stay in the same order. The readers nest from the
 * workspace edit down to a single position, and take and take_list carry an inner error outward as
 * text. The to_json overloads write the same names back.
 */
#include "editor/edits/wire.h"
#include "core/expected.h"

#include <array>

namespace tarnwick::editor::edits {

using nlohmann::json;

namespace {

using MemberResult = Expected<void, std::string>;

// `into` is assigned only after the read succeeded, so a failure leaves it as it was.
template <class T, class Read>
MemberResult take(T& into, const json& value, Read read) {
    auto one = read(value);
    if (!one) return std::unexpected(app::fault_text(std::move(one).error()));
    into = std::move(*one);
    return {};
}

// The member's own type picks the decoder: old_text, for one, goes through the decoder for an
// optional string.
template <class T>
MemberResult take(T& into, const json& value) {
    return take(into, value, [](const json& v) { return app::ArgDecoder<T>::decode(v, ""); });
}

// Stops at the first bad element, with `into` holding those read before it. An empty array is
// accepted and gives an empty list.
template <class T, class Read>
MemberResult take_list(std::vector<T>& into, const json& value, Read read) {
    if (!value.is_array()) return std::unexpected(app::invalid_type(value, "a sequence"));
    into.clear();
    into.reserve(value.size());
    for (const auto& element : value) {
        auto one = read(element);
        if (!one) return std::unexpected(app::fault_text(std::move(one).error()));
        into.push_back(std::move(*one));
    }
    return {};
}

}  // namespace

Result<WirePos> read_wire_pos(const json& value) {
    static constexpr std::array<std::string_view, 2> names{"line", "character"};
    return lsp::read_wire_record<WirePos>(value, "WirePos", names, 2, true,
                                          [](WirePos& out, std::size_t index, const json& member) {
                                              return take(index == 0 ? out.line : out.character, member);
                                          });
}

Result<WireRange> read_wire_range(const json& value) {
    static constexpr std::array<std::string_view, 2> names{"start", "end"};
    return lsp::read_wire_record<WireRange>(
        value, "WireRange", names, 2, true, [](WireRange& out, std::size_t index, const json& member) {
            return take(index == 0 ? out.start : out.end, member, read_wire_pos);
        });
}

Result<WireEdit> read_wire_edit(const json& value) {
    // oldText is the one member that to_json may leave out, so it stands last, beyond the count of
    // two passed below.
    static constexpr std::array<std::string_view, 3> names{"range", "newText", "oldText"};
    return lsp::read_wire_record<WireEdit>(
        value, "WireEdit", names, 2, true,
        [](WireEdit& out, std::size_t index, const json& member) -> MemberResult {
            if (index == 0) return take(out.range, member, read_wire_range);
            if (index == 1) return take(out.new_text, member);
            return take(out.old_text, member);
        });
}

Result<FileEdit> read_file_edit(const json& value) {
    static constexpr std::array<std::string_view, 2> names{"path", "edits"};
    return lsp::read_wire_record<FileEdit>(
        value, "FileEdit", names, 2, true,
        [](FileEdit& out, std::size_t index, const json& member) -> MemberResult {
            if (index == 0) return take(out.path, member);
            return take_list(out.edits, member, read_wire_edit);
        });
}

Result<WorkspaceEdit> read_workspace_edit(const json& value) {
    static constexpr std::array<std::string_view, 1> names{"files"};
    return lsp::read_wire_record<WorkspaceEdit>(value, "WorkspaceEdit", names, 1, true,
                                                [](WorkspaceEdit& out, std::size_t, const json& member) {
                                                    return take_list(out.files, member, read_file_edit);
                                                });
}

// ordered_json keeps the order of insertion, where plain json would sort the keys.
nlohmann::ordered_json to_json(const WireEdit& edit) {
    nlohmann::ordered_json out;
    out["range"] = lsp::to_json(edit.range);
    out["newText"] = edit.new_text;
    if (edit.old_text) out["oldText"] = *edit.old_text;
    return out;
}

nlohmann::ordered_json to_json(const FileEdit& file) {
    nlohmann::ordered_json out;
    out["path"] = file.path;
    // Set even when there are no edits: an untouched member would be null, which take_list refuses
    // because it is not an array.
    out["edits"] = nlohmann::ordered_json::array();
    for (const auto& edit : file.edits) out["edits"].push_back(to_json(edit));
    return out;
}

nlohmann::ordered_json to_json(const WorkspaceEdit& edit) {
    nlohmann::ordered_json out;
    out["files"] = nlohmann::ordered_json::array();
    for (const auto& file : edit.files) out["files"].push_back(to_json(file));
    return out;
}

// A path that occurs twice stays two entries here; group_file_edits merges them later. Without an
// old text, apply_file_edits skips its comparison for these edits.
WorkspaceEdit workspace_edit_of(const std::vector<lsp::FileEdits>& files) {
    WorkspaceEdit out;
    for (const auto& file : files) {
        FileEdit entry{file.path, {}};
        for (const auto& edit : file.edits) entry.edits.push_back({edit.range, edit.new_text, std::nullopt});
        out.files.push_back(std::move(entry));
    }
    return out;
}

}  // namespace tarnwick::editor::edits
