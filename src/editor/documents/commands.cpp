/*
 * Answers the page's document requests: a handler decodes its arguments, calls a document store
 * and answers with the result or with an error that carries context. A path is confined to the
 * thread's roots before a store sees it, while a DocId leads to the store that holds the document,
 * looked up anew for the request. URIs take a third way, which refuses files inside the roots. The
 * decoders at the end turn JSON into the enums and text changes the handlers work with. State
 * between requests lives in the stores and the language lookup behind Context, not here.
 */
#include "editor/documents/commands.h"

#include "core/editor_error.h"
#include "core/path_text.h"
#include "core/percent.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "editor/documents/errors.h"
#include "editor/documents/syntax.h"

namespace tarnwick::editor::documents {
namespace {

// The context of a document request: its store's thread, its path (or "DocId#" and the number) and
// its version now.
RequestContext document_context(const std::shared_ptr<DocumentStore>& store, DocId id) {
    // The context starts from what is known without a store, such as "DocId#7" and version 0, and
    // is filled in as far as the store can answer. A null store or a document it no longer knows
    // therefore still gives a usable context.
    RequestContext context;
    context.path = "DocId#" + std::to_string(id);
    std::uint32_t version = 0;
    if (store) {
        context.thread = store->thread_id();
        // The text form is for messages and must be valid UTF-8; `file` keeps the path itself,
        // whose bytes may not be.
        if (auto path = store->document_path(id)) {
            context.path = app::to_valid_utf8(path->string());
            context.file = *path;
        }
        if (auto current = store->document_version(id)) version = *current;
    }
    context.document = std::pair{id, version};
    return context;
}

// Runs `body` on the store that holds the document; a failure leaves with the document's context.
template <class Body>
auto on_document(Context& ctx, DocId id, Body body)
    -> Result<typename decltype(body(std::declval<DocumentStore&>()))::value_type> {
    // The handle stays in this function until `body` and the error's context are done, since both
    // work on the store.
    auto store = ctx.stores.find_store_for_document(id);
    if (!store)
        return std::unexpected(editor_error_from_kind(
            EditorIoError{"document " + std::to_string(id) + " is not open", IoErrorClass::not_found},
            document_context(nullptr, id)));
    auto result = body(*store);
    // The context is read after the failure, so its version is the document's version at that
    // moment, which may be later than the one the request was made for.
    if (!result) return std::unexpected(editor_error_from_kind(result.error(), document_context(store, id)));
    // A Result<void> has no value to move out, so the two returns have to be chosen at compile
    // time.
    if constexpr (std::is_void_v<typename decltype(result)::value_type>)
        return {};
    else
        return std::move(*result);
}

// `path` and `root` stay in the request's own spelling for the page to recognise, while `file` is
// the path they led to. No document belongs to this context, since the request failed before it
// had an id.
RequestContext file_context(std::string_view thread, std::string_view root, std::string_view path,
                            const std::filesystem::path& file) {
    return {.thread = std::string(thread),
            .path = std::string(path),
            .root = std::string(root),
            .document = std::nullopt,
            .file = file};
}

// The root a request names, links resolved as the documents keep it, with its settings' file types
// handed to the language lookup.
std::filesystem::path use_root(Context& ctx, std::string_view root) {
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so a root
    // that is partly gone still gets a form. On an error the root is used as it was written.
    auto folder = std::filesystem::weakly_canonical(std::filesystem::path(root), ec);
    if (ec) folder = std::filesystem::path(root);
    ctx.languages.use_root(folder);
    return folder;
}

// A view written ahead goes out as it is, shared with whoever still reads it.
void resolve_view(app::CommandCall& call, DocumentView&& view, TextForm form) {
    // `form` counts only for a view that has no text written ahead; otherwise that text decides
    // the layout. This is why doc_open hands the same form to the store as well.
    if (view.wire) return call.resolve_shared_text(std::move(view.wire));
    call.resolve_text(view_wire_text(std::move(view), form));
}

// For the commands that offer no choice of layout: the view goes out as plain JSON, and a failure
// rejects the call with the error as it stands.
void answer_view(app::CommandCall& call, Result<DocumentView> view) {
    if (!view) return call.reject_error(view.error());
    resolve_view(call, std::move(*view), TextForm::json);
}

}  // namespace

void doc_open(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    // The page takes the text before the answer's JSON (TextForm::text_first) where it asks to.
    const auto form =
        TRY_ARG(call, optional<bool>("textFirst")).value_or(false) ? TextForm::text_first : TextForm::json;
    // A name that is not UTF-8 comes as the text the listings gave for it (core/path_text).
    auto file = ctx.confine(thread, app::path_from_text(root), app::path_from_text(path));
    // Only the error is carried on, so the value type of the Result does not matter here and void
    // will do.
    if (!file) return call.answer(Result<void>(std::unexpected(file.error())));
    // Answered as soon as the view is known: a large file's rope is built after its answer.
    auto opened = ctx.stores.store_for_thread(thread)->open_document(
        *file, std::filesystem::path(app::path_from_text(root)), form,
        [&](DocumentView view) { resolve_view(call, std::move(view), form); });
    // On success nothing is left to do, because the callback has given the answer. The callback
    // borrows `call` and `form` from this frame, so it has to run before open_document returns and
    // must not be stored for later.
    if (!opened)
        return call.answer(Result<void>(std::unexpected(
            editor_error_from_kind(opened.error(), file_context(thread, root, path, *file)))));
}

namespace {

// Component by component, so "/a/bc" is not inside "/a/b".
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // The form of mismatch with both ends stops at the shorter range, so a path with fewer
    // components than the folder is not read past its end. For folder "/a/b" and path "/a/bc" it
    // stops at "b" against "bc", with `left` short of the folder's end.
    auto [left, right] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    // A folder counts as inside itself. The second half is for a folder written with a slash at
    // its end: "/a/b/" has an empty last component, which matches nothing in "/a/b/c" and must not
    // make the answer false.
    return left == folder.end() || (std::next(left) == folder.end() && left->empty());
}

// The path and, when links change it, where they lead.
std::vector<std::filesystem::path> path_forms(const std::filesystem::path& path) {
    // The order is relied on by open_by_uri: the first entry is the path with its dots worked out
    // and no link followed, the last is where links lead. The list has at least one entry, and
    // just one when both forms agree or the path can't be resolved.
    std::vector<std::filesystem::path> out{app::normalize_lexically(path)};
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec && resolved != out.front()) out.push_back(std::move(resolved));
    return out;
}

// Each folder is tried in both of its forms, so a folder reached through a link matches under
// either name. `path` is compared as given: a caller that cares about links passes each form of it
// in turn. An empty list of folders gives false.
bool inside_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders)
        for (const auto& form : path_forms(folder))
            if (path_inside(path, form)) return true;
    return false;
}

// The decoded path of a "file://" URI, as written (a host part stays in it); none for another
// scheme or a broken escape.
std::optional<std::string> file_uri_path(std::string_view uri) {
    if (!uri.starts_with("file://")) return std::nullopt;
    std::string_view rest = uri.substr(7);
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    auto decoded = app::percent_decode_strict(rest);
    // An escape can also decode to bytes that are not UTF-8; such a URI gets no path either and is
    // then treated like one of another scheme.
    if (!decoded || !app::is_valid_utf8(*decoded)) return std::nullopt;
    return decoded;
}

// Splits on whether the URI yields a file path. Without one, the document is looked for in the
// store and then asked of a language server; with one, the file has to lie outside the thread's
// roots and inside its library folders. What fails on the way is answered as not found, with the
// URI as the context's path, except a failure to open the file itself.
Result<DocumentView> open_by_uri(Context& ctx, const std::string& thread, const std::string& uri) {
    const auto store = ctx.stores.store_for_thread(thread);
    const RequestContext context{
        .thread = thread, .path = uri, .root = std::nullopt, .document = std::nullopt, .file = std::nullopt};
    auto not_found = [&](std::string text) {
        return std::unexpected(
            editor_error_from_kind(EditorIoError{std::move(text), IoErrorClass::not_found}, context));
    };
    const auto decoded = file_uri_path(uri);
    if (!decoded) {
        // A document the store can reopen is taken from there first, which spares a question to
        // the server.
        if (auto open = store->reopen_uri_document(uri)) return std::move(*open);
        // A server's failure never replaces this one: the user asked for a document nobody has.
        if (ctx.server_document)
            if (auto text = ctx.server_document(thread, uri)) {
                auto view = store->open_server_document(uri, text->language, std::move(text->text));
                if (view) return std::move(*view);
            }
        return not_found("there is no virtual document " + uri);
    }
    // A function that is not bound counts as an empty list, so without `thread_roots` no file is
    // opened by URI at all.
    const auto roots = ctx.thread_roots ? ctx.thread_roots(thread) : std::vector<std::filesystem::path>{};
    if (roots.empty()) return not_found("thread '" + thread + "' has no roots");
    const std::filesystem::path path(*decoded);
    if (!path.is_absolute()) return not_found(uri + " does not name an absolute path");
    const auto forms = path_forms(path);
    const std::string shown = app::to_valid_utf8(forms.front().string());
    // One form inside a root is enough to refuse. A link outside the roots that leads into one is
    // refused just like the plain path, since such a file belongs to doc_open.
    for (const auto& form : forms)
        if (inside_any(form, roots))
            return not_found(shown + " is inside a root of thread '" + thread +
                             "': it is opened with doc_open");
    // Any file of the machine is no document of a thread: only one its servers pointed to, where
    // links lead included.
    const auto libraries =
        ctx.library_roots ? ctx.library_roots(thread) : std::vector<std::filesystem::path>{};
    // Here each form has to pass, the reverse of the test above: "/lib/a.h" that links to
    // "/srv/a.h" is refused when only "/lib" is listed. With no libraries the test fails, because
    // `forms` is not empty.
    if (!std::ranges::all_of(forms, [&](const auto& form) { return inside_any(form, libraries); }))
        return not_found(shown + " is outside the roots of thread '" + thread +
                         "' and no language server of it named it");
    // The resolved form is opened, while the document keeps the URI the page asked with.
    auto view = store->open_outside_file(forms.back(), uri);
    if (!view)
        return std::unexpected(editor_error_from_kind(view.error(), {.thread = thread,
                                                                     .path = shown,
                                                                     .root = std::nullopt,
                                                                     .document = std::nullopt,
                                                                     .file = forms.back()}));
    return std::move(*view);
}

}  // namespace

void doc_open_virtual(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto uri = TRY_ARG(call, required<std::string>("uri"));
    answer_view(call, open_by_uri(ctx, thread, uri));
}

// Works from the path alone, so the file need not be open as a document. The root is handed to the
// language lookup before the store is asked, and having no mode is a successful answer with an
// empty optional, not an error.
void doc_ui_mode(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto file = ctx.confine(thread, root, path);
    if (!file) return call.answer(Result<void>(std::unexpected(file.error())));
    use_root(ctx, root);
    call.answer(
        Result<std::optional<std::string>>(ctx.stores.store_for_thread(thread)->ui_mode_for_path(*file)));
}

void doc_snapshot(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<DocId>("doc"));
    answer_view(call, on_document(ctx, id, [&](DocumentStore& store) { return store.document_view(id); }));
}

// The changes go to the store together with the version they were made against. A request without
// `conflict` counts as false.
void doc_edit(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<DocId>("doc"));
    auto base = TRY_ARG(call, required<std::uint32_t>("baseVersion"));
    auto changes = TRY_ARG(call, required<std::vector<text::TextChange>>("changes"));
    auto conflict = TRY_ARG(call, optional<bool>("conflict")).value_or(false);
    call.answer(on_document(
        ctx, id, [&](DocumentStore& store) { return store.edit_document(id, base, changes, conflict); }));
}

void doc_save(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<DocId>("doc"));
    auto reason = TRY_ARG(call, required<SaveReason>("reason"));
    // The hook has to run before the save, or the changes it makes to the document would not be in
    // the file written. An automatic save skips it, so text is not reformatted while the user is
    // typing.
    if (reason == SaveReason::explicit_save && ctx.before_explicit_save) ctx.before_explicit_save(id);
    auto saved = on_document(ctx, id, [&](DocumentStore& store) { return store.save_document(id, reason); });
    // The value that save_document returns is dropped; the page learns only whether the save
    // worked.
    call.answer(saved ? Result<void>() : Result<void>(std::unexpected(saved.error())));
}

void doc_save_all(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto reason = TRY_ARG(call, required<SaveReason>("reason"));
    auto store = ctx.stores.store_for_thread(thread);
    auto result = store->save_all_documents(reason);
    // This error names the document it arose from, so the context can show that document's path
    // and version although the request named only a thread.
    if (!result)
        return call.answer(Result<void>(std::unexpected(
            editor_error_from_kind(result.error().error, document_context(store, result.error().doc)))));
    call.answer(Result<SaveAllResult>(std::move(*result)));
}

// Answers with a view of the document rather than a bare success, so the page can show the text
// that stands after the choice.
void doc_resolve_conflict(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<DocId>("doc"));
    auto choice = TRY_ARG(call, required<ConflictChoice>("choice"));
    answer_view(
        call, on_document(ctx, id, [&](DocumentStore& store) { return store.resolve_conflict(id, choice); }));
}

void doc_set_line_ending(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<DocId>("doc"));
    auto ending = TRY_ARG(call, required<text::LineEnding>("lineEnding"));
    call.answer(
        on_document(ctx, id, [&](DocumentStore& store) { return store.set_line_ending(id, ending); }));
}

void doc_set_encoding(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<DocId>("doc"));
    auto label = TRY_ARG(call, required<std::string>("encoding"));
    auto reload = TRY_ARG(call, required<bool>("reload"));
    call.answer(
        on_document(ctx, id, [&](DocumentStore& store) { return store.set_encoding(id, label, reload); }));
}

void doc_sync_from_disk(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto synced = ctx.stores.store_for_thread(thread)->sync_all_from_disk();
    // The failure is not tied to one document here, so the thread's id stands in the place of the
    // path.
    if (!synced)
        return call.answer(Result<void>(
            std::unexpected(editor_error_from_kind(synced.error(), {.thread = thread, .path = thread}))));
    call.answer(Result<void>());
}

void doc_close(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<DocId>("doc"));
    // The page's close ends the document whoever else opened it; holds taken inside the program are
    // for their own opens and closes.
    if (auto store = ctx.stores.find_store_for_document(id)) store->close_document(id, true);
    // Closing a document that no store holds is a success too, so a second close of the same id
    // does no harm.
    call.answer(Result<void>());
}

// Finds the open document for a path, works out its language again and stores it when it has
// changed. The returned struct carries the store, text and version along, so a caller needs no
// second lookup.
Result<ResolvedDocument> document_language_lookup(Context& ctx, std::string_view thread,
                                                  std::string_view root, std::string_view path) {
    const auto file = TRY(ctx.confine(thread, root, path));
    auto root_folder = use_root(ctx, root);
    // Shared by the steps below, because the document can be closed on another thread between any
    // two of them. Each step that no longer finds it gives this same error.
    auto not_open = [&] {
        EditorError error;
        error.kind = EditorErrorKind::editor_not_found;
        error.message = std::string(path) + " is not open in thread '" + std::string(thread) + "'";
        error.path = app::to_valid_utf8(file.native());
        return std::unexpected(errors::editor_failure(std::move(error)));
    };
    // A thread without a store gets the not-open error, just as one whose store doesn't hold the
    // file.
    auto store = ctx.stores.existing_store(thread);
    const auto id = store ? store->document_id_by_path(file) : std::nullopt;
    if (!id) return not_open();
    auto snapshot = store->document_snapshot(*id);
    if (!snapshot) return not_open();
    // The first line of the text counts beside the file's name, so an edit to that line can change
    // the language of a file that keeps its name.
    const auto language = ctx.languages.registry().language_for_file(file, first_line_of(snapshot->text));
    // The store is written to only when the language differs; a false from set_language is read as
    // the document being gone.
    if (language != snapshot->language && !store->set_language(*id, language)) return not_open();
    // `text` and `version` come from the same snapshot and belong together even if an edit lands
    // meanwhile. `language` is the new one, not the snapshot's.
    return ResolvedDocument{.store = std::move(store),
                            .id = *id,
                            .path = file,
                            .root = std::move(root_folder),
                            .language = language,
                            .text = std::move(snapshot->text),
                            .version = snapshot->version,
                            .large = snapshot->large};
}

namespace {

// Shapes the lookup's result for the page. "uiMode" is left out when the registry finds none,
// while "servers" is present in every answer, as an empty array for a language without a
// definition or without servers.
Result<nlohmann::ordered_json> document_language(Context& ctx, const std::string& thread,
                                                 const std::string& root, const std::string& path) {
    const auto document = TRY(document_language_lookup(ctx, thread, root, path));
    const auto& registry = ctx.languages.registry();
    nlohmann::ordered_json out;
    out["language"] = document.language;
    if (auto mode = registry.framework_ui_mode(document.language, document.path, document.root))
        out["uiMode"] = *mode;
    auto servers = nlohmann::ordered_json::array();
    if (auto definition = registry.language_by_id(document.language))
        for (const auto& server : definition->language_servers) servers.push_back(server.name);
    out["servers"] = std::move(servers);
    return out;
}

}  // namespace

void doc_language(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    call.answer(document_language(ctx, thread, root, path));
}

void editor_languages(app::CommandCall call, Context& ctx) {
    auto all = nlohmann::ordered_json::array();
    for (const auto& config : ctx.languages.registry().all_language_configs())
        all.push_back(languages::language_info(config));
    call.answer(all);
}

}  // namespace tarnwick::editor::documents

namespace tarnwick::app {
namespace {

// serde's words for an unknown name of a closed set.
std::string unknown_variant(std::string_view given, std::string_view expected) {
    // With "x" and "`reload` or `keep`" this gives: unknown variant `x`, expected `reload` or
    // `keep`.
    return "unknown variant `" + std::string(given) + "`, expected " + std::string(expected);
}

// A name of a closed set: a text, or an object whose only key is the text.
template <class E>
Result<E> variant_of(const nlohmann::json& value, std::initializer_list<std::pair<std::string_view, E>> names,
                     std::string_view expected) {
    std::string name;
    // Both "auto" and {"auto": null} read as the name "auto"; what stands under the key is not
    // looked at. An object with no key or with several is refused as the wrong type.
    if (value.is_string())
        name = value.get<std::string>();
    else if (value.is_object() && value.size() == 1)
        name = value.begin().key();
    else
        return std::unexpected(errors::editor_value_invalid(invalid_type(value, "a string")));
    // Names are compared exactly, so "Auto" is unknown. `expected` serves only the message and has
    // to be kept in step with `names` by hand.
    for (const auto& [text, variant] : names)
        if (text == name) return variant;
    return std::unexpected(errors::editor_value_invalid(unknown_variant(name, expected)));
}

}  // namespace

// Accepts two spellings of the same change: [3, 5, "x"] and {"from": 3, "to": 5, "insert": "x"}.
// Either branch sets all three pointers or returns, so the decoding below them can follow the
// pointers without a test. They point into `value` and hold only as long as it does.
Result<editor::text::TextChange> ArgDecoder<editor::text::TextChange>::decode(const nlohmann::json& value,
                                                                              std::string_view label) {
    const nlohmann::json* from = nullptr;
    const nlohmann::json* to = nullptr;
    const nlohmann::json* insert = nullptr;
    if (value.is_array()) {
        if (value.size() != 3)
            return std::unexpected(
                errors::editor_value_invalid("invalid length " + std::to_string(value.size()) +
                                             ", expected struct TextChange with 3 elements"));
        from = &value[0], to = &value[1], insert = &value[2];
    } else if (value.is_object()) {
        // The fields are looked for in this order, so when several are absent the first of them is
        // named. Further keys in the object are ignored.
        for (auto [key, slot] :
             {std::pair{"from", &from}, std::pair{"to", &to}, std::pair{"insert", &insert}}) {
            auto it = value.find(key);
            if (it == value.end())
                return std::unexpected(
                    errors::editor_value_invalid("missing field `" + std::string(key) + "`"));
            *slot = &*it;
        }
    } else {
        return std::unexpected(errors::editor_value_invalid(invalid_type(value, "struct TextChange")));
    }
    auto start = ArgDecoder<std::uint32_t>::decode(*from, label);
    // The inner decoder's error is wrapped, so a bad field is reported as the same kind of error
    // as a bad shape.
    if (!start) return std::unexpected(errors::editor_value_invalid(start.error()));
    auto end = ArgDecoder<std::uint32_t>::decode(*to, label);
    if (!end) return std::unexpected(errors::editor_value_invalid(end.error()));
    auto text = ArgDecoder<std::string>::decode(*insert, label);
    if (!text) return std::unexpected(errors::editor_value_invalid(text.error()));
    return editor::text::TextChange{*start, *end, std::move(*text)};
}

Result<editor::documents::SaveReason> ArgDecoder<editor::documents::SaveReason>::decode(
    const nlohmann::json& value, std::string_view) {
    using enum editor::documents::SaveReason;
    // The page's words `explicit` and `auto` are keywords in C++, so the enumerators have names of
    // their own and this table joins the two.
    return variant_of<editor::documents::SaveReason>(
        value, {{"explicit", explicit_save}, {"auto", automatic}}, "`explicit` or `auto`");
}

Result<editor::documents::ConflictChoice> ArgDecoder<editor::documents::ConflictChoice>::decode(
    const nlohmann::json& value, std::string_view) {
    using enum editor::documents::ConflictChoice;
    return variant_of<editor::documents::ConflictChoice>(value, {{"reload", reload}, {"keep", keep}},
                                                         "`reload` or `keep`");
}

Result<editor::text::LineEnding> ArgDecoder<editor::text::LineEnding>::decode(const nlohmann::json& value,
                                                                              std::string_view) {
    using enum editor::text::LineEnding;
    return variant_of<editor::text::LineEnding>(value, {{"lf", lf}, {"crlf", crlf}, {"cr", cr}},
                                                "one of `lf`, `crlf`, `cr`");
}

}  // namespace tarnwick::app
