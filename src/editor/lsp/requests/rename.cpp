/*
 * Works out what can be renamed at a position and collects the edits that servers propose for the
 * new name. Preparing asks a server for the range, or falls back on the word in the document's own
 * text; renaming uses the same step to pick among several servers, then turns their answers into
 * edits grouped by file and merges them. The edits are returned, not applied. They hold only for
 * the text the servers saw, so the document's version is read before and after the requests and a
 * difference discards the result.
 */
#include "editor/lsp/requests/rename.h"
#include "core/expected.h"

#include <map>

#include "core/utf8.h"
#include "core/wire.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

// Reads the version as it is at the moment of the call; a rename calls this once on each side of
// its requests and compares the two.
Result<std::uint32_t> document_version(const LspManager& manager, DocId doc) {
    auto document = manager.document_state(doc);
    if (!document)
        return std::unexpected(document_failure(doc_not_open_text(doc), DocumentFailure::not_found));
    return document->version;
}

// Characters above U+FFFF take two surrogate units, so they are never part of a word here, even
// when they are letters.
bool alphanumeric_unit(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;  // a surrogate ends the word
    return is_word_character(unit);
}

// Decodes the text by hand into the units that LSP positions count by default. For U+1F600 the
// bytes F0 9F 98 80 give 0x1F600; less 0x10000 that is 0xF600, whose upper bits 0x3D and lower ten
// bits 0x200 make the pair D83D DE00.
std::u16string utf16_units(std::string_view text) {
    std::u16string out;
    // The loop does not check that continuation bytes are well formed, so it depends on this step
    // having run first.
    const std::string valid = app::to_valid_utf8(text);
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        char32_t c = lead;
        std::size_t length = 1;
        // Tested from the longest form down, because a four-byte lead such as 0xF0 would also pass
        // the two lower bounds.
        if (lead >= 0xf0) {
            c = lead & 0x07;
            length = 4;
        } else if (lead >= 0xe0) {
            c = lead & 0x0f;
            length = 3;
        } else if (lead >= 0xc0) {
            c = lead & 0x1f;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < valid.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3f);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

nlohmann::ordered_json edit_json(const TextEditRecord& edit) {
    nlohmann::ordered_json out;
    out["range"] = to_json(edit.range);
    out["newText"] = edit.new_text;
    return out;
}

}  // namespace

// ---- workspace edits ----

namespace {

// Reads both shapes of a workspace edit into one entry per file. The map is keyed by path, so two
// entries that resolve to the same path are joined. The first thing that cannot be read fails the
// whole edit, since applying the rest would leave a rename half done. An edit with neither shape
// gives an empty list.
Expected<std::vector<FileEdits>, std::string> edits_of_files(const json& edit) {
    std::map<fs::path, FileEdits> files;
    auto add = [&](const std::string& uri, const json& edits) -> Expected<void, std::string> {
        auto path = file_uri_to_path(uri);
        if (!path) return std::unexpected("the edit names " + uri + ", which is not a file");
        // The entry is made before the edits are looked at, so a file named without edits still
        // appears in the result, with an empty list.
        auto& entry = files[*path];
        entry.path = path->string();
        if (!edits.is_array()) return {};
        for (const auto& one : edits) {
            // Indexing a const object with a missing key is undefined in this JSON library, hence
            // the `contains` test. The null stands in so that the range reader words the error.
            auto range = read_range(one.is_object() && one.contains("range") ? one["range"] : json(nullptr));
            if (!range)
                return std::unexpected("an edit of " + uri +
                                       " is not a text edit: " + range.error().message());
            auto text = one.is_object() ? one.find("newText") : one.end();
            if (text == one.end() || !text->is_string())
                return std::unexpected("an edit of " + uri + " is not a text edit: missing field `newText`");
            entry.edits.push_back({*range, text->get<std::string>()});
        }
        return {};
    };
    // `documentChanges` wins when a server sends both shapes, as it alone can carry versions;
    // `changes` is read only when the former is absent or not an array.
    if (auto changes = edit.is_object() ? edit.find("documentChanges") : edit.end();
        edit.is_object() && changes != edit.end() && changes->is_array()) {
        for (const auto& entry : *changes) {
            // Entries with a `kind` create, rename or delete files. They cannot be expressed as
            // text edits, so the edit is refused rather than carried out without them.
            if (entry.is_object() && entry.contains("kind") && entry["kind"].is_string())
                return std::unexpected("the edit asks to " + entry["kind"].get<std::string>() +
                                       " a file, which is not an edit of text");
            const json::json_pointer at("/textDocument/uri");
            if (!entry.is_object() || !entry.contains(at) || !entry.at(at).is_string())
                return std::unexpected(std::string("an entry of the edit names no document"));
            auto edits = entry.find("edits");
            if (auto added =
                    add(entry.at(at).get<std::string>(), edits == entry.end() ? json::array() : *edits);
                !added)
                return std::unexpected(added.error());
            // The version is kept only if it is an unsigned number that fits 32 bits; null, which
            // LSP allows, and 4294967296 are both passed over. If a file has several entries, the
            // last usable version stays.
            const json::json_pointer version("/textDocument/version");
            if (entry.contains(version) && entry.at(version).is_number_unsigned() &&
                entry.at(version).get<std::uint64_t>() <= 0xffffffffULL)
                if (auto path = file_uri_to_path(entry.at(at).get<std::string>()))
                    files[*path].version = entry.at(version).get<std::uint32_t>();
        }
    } else if (auto by_uri = edit.is_object() ? edit.find("changes") : edit.end();
               edit.is_object() && by_uri != edit.end() && by_uri->is_object()) {
        for (auto it = by_uri->begin(); it != by_uri->end(); ++it)  // ascending URI order
            if (auto added = add(it.key(), it.value()); !added) return std::unexpected(added.error());
    }
    // The files come out in path order, whatever order the server used. Within a file the edits
    // keep the order in which they were read.
    std::vector<FileEdits> out;
    out.reserve(files.size());
    for (auto& [path, entry] : files) out.push_back(std::move(entry));
    return out;
}

}  // namespace

Result<std::vector<FileEdits>> workspace_edit_from_lsp(const json& edit) {
    auto files = edits_of_files(edit);
    if (!files) return std::unexpected(errors::editor_value_invalid(std::move(files).error()));
    return std::move(*files);
}

// Adds the second list to the first, matching files by path. A new path is moved over whole; for a
// known one only edits not already held are appended, and the version already there stays. Edits
// that do not compare equal are both kept, even if they touch the same text.
void merge_file_edits(std::vector<FileEdits>& into, std::vector<FileEdits> next) {
    for (auto& entry : next) {
        auto same = std::ranges::find(into, entry.path, &FileEdits::path);
        if (same == into.end()) {
            into.push_back(std::move(entry));
            continue;
        }
        // Two servers proposing the same edit would make the plan refuse it as an overlap.
        for (auto& edit : entry.edits)
            if (std::ranges::find(same->edits, edit) == same->edits.end())
                same->edits.push_back(std::move(edit));
    }
}

// File versions are not written out. `incomplete` is null for a rename, whatever the files hold.
std::string rename_result_json(const std::vector<FileEdits>& files) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& file : files) {
        nlohmann::ordered_json entry;
        entry["path"] = file.path;
        entry["edits"] = nlohmann::ordered_json::array();
        for (const auto& edit : file.edits) entry["edits"].push_back(edit_json(edit));
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json out;
    out["edit"]["files"] = std::move(list);
    out["incomplete"] = nullptr;
    return app::to_wire(out);
}

// ---- prepare ----

std::optional<Range> word_range_at(std::string_view text, std::uint32_t line, std::uint32_t character) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < line; ++i) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
    const auto end = text.find('\n', start);
    const std::u16string units =
        utf16_units(text.substr(start, end == std::string_view::npos ? end : end - start));
    // A position beyond the line's end counts as the end, which also keeps the indexing below
    // within bounds.
    const std::size_t at = std::min<std::size_t>(character, units.size());
    // Growing to both sides lets a cursor just behind a word find it. In "foo bar" at character 3
    // the left edge moves to 0 and the right stays at the space, so the range is 0 to 3.
    std::size_t left = at, right = at;
    while (left > 0 && alphanumeric_unit(units[left - 1])) --left;
    while (right < units.size() && alphanumeric_unit(units[right])) ++right;
    // Neither edge moved: the position touches no word, or the line is empty.
    if (left >= right) return std::nullopt;
    return Range{{line, static_cast<std::uint32_t>(left)}, {line, static_cast<std::uint32_t>(right)}};
}

// There are three outcomes to tell apart: an error when the request fails, an empty optional when
// there is nothing to rename here, and otherwise the range.
Result<std::optional<Range>> prepare_rename_on_server(LspManager& manager, DocId doc, const fs::path& path,
                                                      const ServerHandle& handle, Position position) {
    // Fetches the text when called, not when defined, so after a wait for the server it works on
    // the document as it then stands.
    auto word = [&]() -> std::optional<Range> {
        auto document = manager.document_state(doc);
        if (!document) return std::nullopt;
        return word_range_at(document->text, position.line, position.character);
    };
    const auto provider = handle.capabilities.is_object() ? handle.capabilities.find("renameProvider")
                                                          : handle.capabilities.end();
    // A server may offer renaming with a bare `true`, or with options that lack prepare support.
    // It is then not asked, and the word under the cursor is taken.
    if (provider == handle.capabilities.end() || !provider->is_object() ||
        !capability_offered(*provider, "prepareProvider"))
        return word();
    auto answer = run_request(manager, std::nullopt, handle.connection, "textDocument/prepareRename",
                              text_document_position(path, position), kInteractiveTimeOut);
    if (!answer) return std::unexpected(server_answer_failure(answer.error(), handle.id));
    // In LSP a null answer means that a rename is not valid at this position, so the word is not
    // used as a fallback.
    if (answer->is_null()) return std::optional<Range>{};
    if (answer->is_object()) {
        auto behaviour = answer->find("defaultBehavior");
        if (behaviour != answer->end() && behaviour->is_boolean() && behaviour->get<bool>()) return word();
    }
    // The range comes either bare or in an object beside a placeholder; the placeholder is not
    // used.
    const json& range = answer->is_object() && answer->contains("range") ? (*answer)["range"] : *answer;
    auto read = read_range(range);
    // An answer in no known shape counts as "nothing to rename", not as a failure of the server.
    if (!read) return std::optional<Range>{};
    return std::optional(*read);
}

Result<std::optional<Range>> prepare_rename(LspManager& manager, DocId doc, Position position) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    auto chosen = choose_servers(*servers, "renameProvider", "rename");
    if (!chosen) return std::unexpected(chosen.error());
    std::optional<AppError> first_failure;
    bool answered = false;
    for (const auto& handle : *chosen) {
        auto range = prepare_rename_on_server(manager, doc, servers->path, handle, position);
        if (!range) {
            if (!first_failure) first_failure = std::move(range).error();
            continue;
        }
        answered = true;
        // The outer result is known to be good here; this tests the optional inside it. The first
        // server with a range settles the matter, and an empty answer lets the next one try.
        if (*range) return range;
    }
    // A failure is reported only if no server answered; one that answered "nothing here" outweighs
    // the failures of the others.
    if (!answered && first_failure) return std::unexpected(std::move(*first_failure));
    return std::optional<Range>{};
}

Result<std::vector<FileEdits>> rename_symbol(LspManager& manager, DocId doc, Position position,
                                             const std::string& new_name) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    auto chosen = choose_servers(*servers, "renameProvider", "rename");
    if (!chosen) return std::unexpected(chosen.error());
    auto before = document_version(manager, doc);
    if (!before) return std::unexpected(before.error());
    json params = text_document_position(servers->path, position);
    params["newName"] = new_name;
    // With a single server the prepare step is skipped and the rename itself decides. With
    // several, only those that confirm a range are asked, but if none does, all of them are, so
    // failed prepare requests do not block the rename.
    std::vector<ServerHandle> asked = *chosen;
    if (chosen->size() > 1) {
        std::vector<ServerHandle> confirming;
        for (const auto& handle : *chosen) {
            auto range = prepare_rename_on_server(manager, doc, servers->path, handle, position);
            if (range && *range) confirming.push_back(handle);
        }
        if (!confirming.empty()) asked = std::move(confirming);
    }
    std::vector<FileEdits> result;
    std::optional<AppError> first_failure;
    bool answered = false;
    for (const auto& handle : asked) {
        auto answer = run_request(manager, std::nullopt, handle.connection, "textDocument/rename", params,
                                  kLongTimeOut);
        if (!answer) {
            if (!first_failure) first_failure = server_answer_failure(answer.error(), handle.id);
            continue;
        }
        answered = true;
        // The server had no changes to propose. It still counts as having answered, so the result
        // can be an empty list rather than an error.
        if (answer->is_null()) continue;
        auto edits = workspace_edit_from_lsp(*answer);
        // Unlike a failed request, which is passed over, an edit that cannot be read ends the
        // whole rename, even if other servers gave usable ones.
        if (!edits) return std::unexpected(protocol_failure(edits.error().message(), handle.id));
        merge_file_edits(result, std::move(*edits));
    }
    if (!answered && first_failure) return std::unexpected(std::move(*first_failure));
    auto after = document_version(manager, doc);
    if (!after) return std::unexpected(after.error());
    // The ranges point into the text as it stood at `before`. If the version went from 7 to 8
    // during the wait, they could land in the wrong place, so the collected edits are dropped.
    // Only the document the rename started from is compared.
    if (*after != *before) return std::unexpected(out_of_sync_failure(doc));
    return result;
}

}  // namespace tarnwick::editor::lsp
