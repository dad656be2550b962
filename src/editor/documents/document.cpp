/*
 * Turns the records of a document store into the text and JSON the page receives, and maps
 * .editorconfig and settings values onto the text buffer's types. An answer starts from
 * `wire_parts`, which serializes all but the text as two fragments. `json_wire_text` then puts the
 * escaped text between them, while `text_first_wire_text` puts the raw text ahead of them. The
 * `view_wire_text` overloads pick the layout by form. No state is kept and no lock is taken here,
 * so the caller must keep the view or rope unchanged during a call.
 */
#include "editor/documents/document.h"

#include "core/json_text.h"
#include "core/wire.h"

namespace tarnwick::editor::documents {

text::SaveRules save_rules(const EditorConfigProperties& properties) {
    return {.trim_trailing_whitespace = properties.trim_trailing_whitespace,
            .insert_final_newline = properties.insert_final_newline};
}

// `lf` leaves the switch by `break`, so it shares the final return with a value outside the
// enumerators.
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
    // An unset property stays distinct from an explicit `lf`, so the caller can apply its own
    // default.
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

// The view's JSON in two parts around its text: `head` without its closing brace, `rest` without its
// opening one.
std::pair<std::string, std::string> wire_parts(const DocumentView& view) {
    // `ordered_json` keeps insertion order, so the order of these assignments is the key order of
    // the answer.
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
    // Optional keys are written only when they say something: a missing "deleted" means false, a
    // missing "diskVersion" means 0.
    if (view.deleted) rest["deleted"] = true;
    rest["large"] = view.large;
    if (view.editorconfig) rest["editorconfig"] = filedefaults::to_json(*view.editorconfig);
    if (view.uri) rest["uri"] = *view.uri;
    if (view.ui_mode) rest["uiMode"] = *view.ui_mode;
    if (view.disk_version != 0) rest["diskVersion"] = view.disk_version;
    auto head_text = app::to_wire(head);
    // With id 7 and path "a", `{"id":7,"path":"a"}` loses its last brace here, and the rest loses
    // its first one below. Neither object is ever empty, so a comma can always join the parts.
    head_text.pop_back();
    auto rest_text = app::to_wire(rest);
    rest_text.erase(0, 1);
    return {std::move(head_text), std::move(rest_text)};
}

// `write_text` must append one complete JSON value, quotes included.
template <class WriteText>
std::string json_wire_text(const DocumentView& view, std::size_t text_size, WriteText write_text) {
    const auto [head, rest] = wire_parts(view);
    std::string out;
    // A sixteenth of the text is slack for escapes: 1600 bytes get 100 spare. The final 16 cover
    // the key, quotes and commas; a text with more escapes just makes the string grow.
    out.reserve(head.size() + rest.size() + text_size + text_size / 16 + 16);
    out += head;
    out += ",\"text\":";
    write_text(out);
    out += ',';
    out += rest;
    return out;
}

// `text` first, then a line break and the JSON without the text, which holds no raw line break: a
// text with room after it becomes the answer without being copied.
std::string text_first_wire_text(std::string text, const DocumentView& view) {
    const auto [head, rest] = wire_parts(view);
    // The 2 are the line break and the comma. As the JSON has no raw line break, the last one in
    // the answer marks where the text ends, even if the text has its own.
    text.reserve(text.size() + head.size() + rest.size() + 2);
    text += '\n';
    text += head;
    text += ',';
    text += rest;
    return text;
}

// Room left after a text copied from a rope, for the JSON that follows it.
constexpr std::size_t kHeadRoom = 4096;

}  // namespace

// A view written ahead carries its text in the form it was asked in.
std::string view_wire_text(const DocumentView& view, TextForm form) {
    // Must come first: `text` is empty when `wire` is set, so going on would send an empty
    // document.
    if (view.wire) return *view.wire;
    if (form == TextForm::text_first) return text_first_wire_text(view.text, view);
    return json_wire_text(view, view.text.size(),
                          [&](std::string& out) { app::append_json_string(out, view.text); });
}

std::string view_wire_text(DocumentView&& view, TextForm form) {
    if (view.wire) return *view.wire;
    // The text is moved out before the view is serialized, which works because `wire_parts` never
    // reads `text`.
    if (form == TextForm::text_first) return text_first_wire_text(std::move(view.text), view);
    // The named parameter is an lvalue, so this picks the const overload and does not recurse.
    return view_wire_text(view, form);
}

// Takes the text from the rope alone; `view.text` and `view.wire` are not looked at.
std::string view_wire_text(const DocumentView& view, const text::Rope& text, TextForm form) {
    if (form == TextForm::text_first) {
        std::string out;
        out.reserve(text.size().bytes + kHeadRoom);
        text.for_each_chunk([&](std::string_view chunk) { out += chunk; });
        return text_first_wire_text(std::move(out), view);
    }
    return json_wire_text(view, text.size().bytes, [&](std::string& out) {
        // Chunks end between characters, so each is escaped on its own.
        out += '"';
        text.for_each_chunk([&](std::string_view chunk) { app::append_json_string_body(out, chunk); });
        out += '"';
    });
}

std::string_view event_name(const DocumentEvent& event) {
    static constexpr std::string_view names[] = {"doc_patched", "doc_dirty", "doc_language"};
    // The names follow the order of the alternatives in `DocumentEvent`; reordering the variant
    // means reordering them too.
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
        // The last alternative is assumed: a fourth event type without its own branch would throw
        // `std::bad_variant_access` here.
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
    // `skipped` begins as an array, so with nothing skipped the page gets `[]` and not `null`.
    for (const auto id : result.skipped) skipped.push_back(skipped_entry_json(id));
    out["skipped"] = std::move(skipped);
    return out;
}

}  // namespace tarnwick::editor::documents
