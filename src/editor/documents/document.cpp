#include "editor/documents/document.h"

#include "core/json_text.h"
#include "core/wire.h"

namespace tarnwick::editor::documents {

text::SaveRules save_rules(const EditorConfigProperties& properties) {
    return {.trim_trailing_whitespace = properties.trim_trailing_whitespace,
            .insert_final_newline = properties.insert_final_newline};
}

text::LineEnding line_ending_of(filedefaults::LineSeparator separator) {
    switch (separator) {
        case filedefaults::LineSeparator::crlf:
            return text::LineEnding::crlf;
        case filedefaults::LineSeparator::cr:
            return text::LineEnding::cr;
        case filedefaults::LineSeparator::lf:
            break;
    }
    return text::LineEnding::lf;
}

std::optional<text::LineEnding> line_ending_of(const EditorConfigProperties& properties) {
    if (!properties.end_of_line) return std::nullopt;
    switch (*properties.end_of_line) {
        case filedefaults::EndOfLine::crlf:
            return text::LineEnding::crlf;
        case filedefaults::EndOfLine::cr:
            return text::LineEnding::cr;
        case filedefaults::EndOfLine::lf:
            break;
    }
    return text::LineEnding::lf;
}

namespace {

template <class WriteText>
std::string wire_text_with(const DocumentView& view, std::size_t text_size, TextForm form,
                           WriteText write_text) {
    nlohmann::ordered_json head;
    head["id"] = view.id;
    head["path"] = view.path;
    nlohmann::ordered_json rest;
    rest["version"] = view.version;
    rest["language"] = view.language;
    rest["encoding"] = view.encoding;
    rest["lineEnding"] = text::line_ending_name(view.line_ending);
    rest["readOnly"] = view.read_only;
    rest["dirty"] = view.dirty;
    rest["conflict"] = view.conflict;
    if (view.deleted) rest["deleted"] = true;
    rest["large"] = view.large;
    if (view.editorconfig) rest["editorconfig"] = filedefaults::to_json(*view.editorconfig);
    if (view.uri) rest["uri"] = *view.uri;
    if (view.ui_mode) rest["uiMode"] = *view.ui_mode;
    if (view.disk_version != 0) rest["diskVersion"] = view.disk_version;
    auto head_text = app::to_wire(head);
    auto rest_text = app::to_wire(rest);
    std::string out;
    if (form == TextForm::after_head) {
        // JSON text holds no raw line break: the first one ends the head.
        out.reserve(head_text.size() + rest_text.size() + text_size + 2);
        out.append(head_text, 0, head_text.size() - 1);
        out += ',';
        out.append(rest_text, 1);
        out += '\n';
        write_text(out);
        return out;
    }
    out.reserve(head_text.size() + rest_text.size() + text_size + text_size / 16 + 16);
    out.append(head_text, 0, head_text.size() - 1);
    out += ",\"text\":";
    write_text(out);
    out += ',';
    out.append(rest_text, 1);
    return out;
}

}  // namespace

// A view written ahead carries its text in the form it was asked in.
std::string view_wire_text(const DocumentView& view, TextForm form) {
    if (view.wire) return *view.wire;
    return wire_text_with(view, view.text.size(), form, [&](std::string& out) {
        if (form == TextForm::after_head)
            out += view.text;
        else
            app::append_json_string(out, view.text);
    });
}

std::string view_wire_text(DocumentView&& view, TextForm form) {
    if (view.wire) return std::move(*view.wire);
    return view_wire_text(view, form);
}

std::string view_wire_text(const DocumentView& view, const text::Rope& text, TextForm form) {
    return wire_text_with(view, text.size().bytes, form, [&](std::string& out) {
        if (form == TextForm::after_head) {
            text.for_each_chunk([&](std::string_view chunk) { out += chunk; });
            return;
        }
        // Chunks end between characters, so each is escaped on its own.
        out += '"';
        text.for_each_chunk([&](std::string_view chunk) { app::append_json_string_body(out, chunk); });
        out += '"';
    });
}

std::string_view event_name(const DocumentEvent& event) {
    static constexpr std::string_view names[] = {"doc_patched", "doc_dirty", "doc_language"};
    return names[event.index()];
}

nlohmann::ordered_json event_payload(const DocumentEvent& event) {
    nlohmann::ordered_json out;
    if (const auto* patched = std::get_if<PatchedEvent>(&event)) {
        out["doc"] = patched->doc;
        out["baseVersion"] = patched->base_version;
        out["version"] = patched->version;
        auto changes = nlohmann::ordered_json::array();
        for (const auto& change : patched->changes) changes.push_back(text::to_json(change));
        out["changes"] = std::move(changes);
        if (patched->workspace_edit) out["workspaceEdit"] = true;
        if (patched->from_disk) out["fromDisk"] = true;
    } else if (const auto* dirty = std::get_if<DirtyEvent>(&event)) {
        out["doc"] = dirty->doc;
        out["dirty"] = dirty->dirty;
        out["conflict"] = dirty->conflict;
        if (dirty->deleted) out["deleted"] = true;
        out["version"] = dirty->version;
    } else {
        const auto& language = std::get<LanguageEvent>(event);
        out["doc"] = language.doc;
        out["language"] = language.language;
        if (language.ui_mode) out["uiMode"] = *language.ui_mode;
    }
    return out;
}

nlohmann::ordered_json skipped_entry_json(DocId id) {
    nlohmann::ordered_json out;
    out["doc"] = id;
    out["kind"] = "conflict";
    return out;
}

nlohmann::ordered_json to_json(const SaveAllResult& result) {
    nlohmann::ordered_json out;
    out["saved"] = result.saved;
    // A save of all leaves out only documents in conflict with the disk: the one reason there is.
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const auto id : result.skipped) skipped.push_back(skipped_entry_json(id));
    out["skipped"] = std::move(skipped);
    return out;
}

}  // namespace tarnwick::editor::documents
