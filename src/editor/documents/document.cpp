#include "editor/documents/document.h"

namespace tarnwick::editor::documents {

nlohmann::ordered_json to_json(const EditorConfig& config) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (config.end_of_line) out["endOfLine"] = text::line_ending_name(*config.end_of_line);
    if (config.charset) out["charset"] = *config.charset;
    if (config.save.trim_trailing_whitespace) out["trimTrailingWhitespace"] = *config.save.trim_trailing_whitespace;
    if (config.save.insert_final_newline) out["insertFinalNewline"] = *config.save.insert_final_newline;
    return out;
}

nlohmann::ordered_json to_json(const DocumentView& view) {
    nlohmann::ordered_json out;
    out["id"] = view.id;
    out["path"] = view.path;
    out["text"] = view.text;
    out["version"] = view.version;
    out["language"] = view.language;
    out["encoding"] = view.encoding;
    out["lineEnding"] = text::line_ending_name(view.line_ending);
    out["readOnly"] = view.read_only;
    out["dirty"] = view.dirty;
    out["conflict"] = view.conflict;
    if (view.deleted) out["deleted"] = true;
    out["large"] = view.large;
    if (view.editorconfig) out["editorconfig"] = to_json(*view.editorconfig);
    if (view.uri) out["uri"] = *view.uri;
    if (view.ui_mode) out["uiMode"] = *view.ui_mode;
    return out;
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
    } else if (const auto* dirty = std::get_if<DirtyEvent>(&event)) {
        out["doc"] = dirty->doc;
        out["dirty"] = dirty->dirty;
        out["conflict"] = dirty->conflict;
        if (dirty->deleted) out["deleted"] = true;
    } else {
        const auto& language = std::get<LanguageEvent>(event);
        out["doc"] = language.doc;
        out["language"] = language.language;
        if (language.ui_mode) out["uiMode"] = *language.ui_mode;
    }
    return out;
}

nlohmann::ordered_json to_json(const SaveAllResult& result) {
    nlohmann::ordered_json out;
    out["saved"] = result.saved;
    out["skipped"] = result.skipped;
    return out;
}

}  // namespace tarnwick::editor::documents
