/*
 * Ties the local history to document saves and to the page's commands. A start builds one service,
 * publishes it in the shared state and then registers a listener, which records each saved file
 * under the deepest root of its thread that holds it. The commands read their arguments, fetch
 * that service, do their work in a lambda run at once, and turn history errors into answers
 * carrying the thread, root and path. Follows and reloads run on detached threads counted by
 * BackgroundWork, and the stop shuts that count before it stops the follower.
 */
#include "editor/history/commands.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "core/atomic_write.h"
#include "core/error_log.h"
#include "core/path_text.h"
#include "core/regular_file.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "editor/documents/errors.h"
#include "encodings/encoding.h"

namespace tarnwick::editor::history::commands {

namespace {

namespace fs = std::filesystem;
using documents::editor_error_from_kind;
using documents::RequestContext;

// Compares whole path components, so /a/b holds /a/b/c but not /a/bc. It works on the names alone
// and touches no disk: links and dot-dot parts are not resolved here.
bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

// Keeps what each saved file holds on disk, in the history of the root that holds it.
class HistoryListener : public documents::DocumentListener {
public:
    explicit HistoryListener(std::weak_ptr<HistoryService> service) : service_(std::move(service)) {}

    // Runs before the write, so the watch already knows the bytes when the file changes. Each
    // expectation set here is ended by saved or save_failed.
    void saving(documents::DocId id, const fs::path& path, const std::string& bytes) override {
        if (auto [service, root] = holder(id, path); root) service->history->expect_save(*root, path, bytes);
    }
    void saved(documents::DocId id, const fs::path& path, const std::string&) override {
        auto [service, root] = holder(id, path);
        if (!root) return;
        // The record comes before the end of the expectation: ended first, the watch could take
        // the same bytes as a change of its own. A failed record is only logged, so the
        // expectation still ends.
        keep_save(*service, *root, path);
        service->history->end_save(*root, path);
    }
    void save_failed(documents::DocId id, const fs::path& path) override {
        if (auto [service, root] = holder(id, path); root) service->history->end_save(*root, path);
    }

private:
    // The service and the root of the document's thread that holds `path`, when there are both.
    std::pair<std::shared_ptr<HistoryService>, std::optional<fs::path>> holder(documents::DocId id,
                                                                               const fs::path& path) {
        // The lock keeps the service alive for the whole callback. An empty pair means that there
        // is nothing to record: the service is gone, no store has the document, or its thread has
        // no root holding the path.
        auto service = service_.lock();
        if (!service || !service->stores) return {};
        auto store = service->stores->find_store_for_document(id);
        if (!store) return {};
        auto root = root_holding(service->thread_roots(store->thread_id()), path);
        return {std::move(service), std::move(root)};
    }
    // Reads the file back instead of taking the bytes the listener was given, so the history gets
    // what the disk holds. The save has already happened by now, so a failure is logged and not
    // passed on.
    static void keep_save(HistoryService& service, const fs::path& root, const fs::path& path) {
        // Only a regular file: a FIFO saved over would hold the worker for ever.
        auto bytes = app::read_regular_file(path, std::numeric_limits<std::size_t>::max() / 2);
        if (!bytes)
            return app::log_error("[history] the save of " + path.string() +
                                  " could not be kept: " + bytes.error());
        if (auto kept = service.history->record_content(root, path, *bytes); !kept)
            app::log_error("[history] the save of " + path.string() +
                           " could not be kept: " + kept.error().message);
    }

    // Weak, so that the listener held by the stores does not keep the service alive.
    std::weak_ptr<HistoryService> service_;
};

// A file written here and then recorded as a save: while it is, the watch leaves those bytes to
// that record.
class ExpectedSave {
public:
    // The path is the one later passed to record_content, and the object has to live until that
    // record is made. The bytes are handed on and not kept here.
    ExpectedSave(LocalHistory& history, fs::path root, fs::path path, std::string_view bytes)
        : history_(history), root_(std::move(root)), path_(std::move(path)) {
        history_.expect_save(root_, path_, bytes);
    }
    // A copy would end the same expectation a second time.
    ExpectedSave(const ExpectedSave&) = delete;
    ExpectedSave& operator=(const ExpectedSave&) = delete;
    // Ends the expectation on every way out, including the early returns of a failed write or
    // record.
    ~ExpectedSave() { history_.end_save(root_, path_); }

private:
    // A reference, so the history must outlive this object; restore_version's service holds it for
    // that long.
    LocalHistory& history_;
    fs::path root_;
    fs::path path_;
};

AppError not_started() { return errors::not_implemented("the local history has not been started"); }

// The document is its id and version, given only by restore_version once it has opened one.
RequestContext context_of(std::string_view thread, std::string_view root, std::string_view path,
                          std::optional<std::pair<std::uint32_t, std::uint32_t>> document = std::nullopt) {
    return {.thread = std::string(thread),
            .path = std::string(path),
            .root = std::string(root),
            .document = document,
            .file = std::nullopt};
}

// The one place where a history error becomes an answer's error. A void result has no value to
// move out, hence the separate branch.
template <class T>
Result<T> converted(HistoryResult<T> result, const RequestContext& context) {
    if (!result) return std::unexpected(editor_error_from_kind(result.error(), context));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

struct Decoded {
    std::string text;
    bool binary = false;
    text::LineEnding ending = text::LineEnding::lf;
};

// The ending is detected before the text is changed, as the replacement would erase it: "a\r\nb"
// gives "a\nb" with crlf. A binary version gives empty text, and its ending stays at the default
// lf and means nothing.
Decoded decode_version(std::string bytes) {
    auto decoded = encodings::decode_text_detected(std::move(bytes));
    if (decoded.binary) return {"", true};
    const auto ending = encodings::detect_line_ending(decoded.text);
    return {app::replace_all(decoded.text, "\r\n", "\n"), false,
            ending == "\r\n" ? text::LineEnding::crlf
            : ending == "\r" ? text::LineEnding::cr
                             : text::LineEnding::lf};
}

nlohmann::ordered_json entries_json(const std::vector<HistoryEntry>& entries) {
    // Made as an array from the start, so that no entries give [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& entry : entries) out.push_back(to_json(entry));
    return out;
}

// The started service, or the answer that it is not.
std::shared_ptr<HistoryService> started(app::CommandCall& call, Context& ctx) {
    auto service = ctx.state.service();
    // The call is answered here, so a caller that gets null has only to return.
    if (!service) call.reject_error(not_started());
    return service;
}

// Puts a version back in one of two ways. A file that is neither open nor on disk is written
// directly from the stored bytes; any other goes through its document, so that open text,
// conflicts and unsaved changes are respected.
Result<void> restore_version(HistoryService& service, Context& ctx, std::string_view thread,
                             std::string_view root, std::string_view path, std::string_view id) {
    const auto context = context_of(thread, root, path);
    auto file = TRY(ctx.confine(thread, root, path));
    const fs::path root_path(root);
    // Read before anything is changed, so an id that cannot be read leaves the file and its
    // document as they were.
    auto bytes = TRY(converted(service.history->read_version(root_path, id), context));
    auto store = service.stores->store_for_thread(thread);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // being on disk.
    const bool on_disk = fs::exists(fs::symlink_status(file, ec));
    if (!store->document_text_for_path(file) && !on_disk) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) return std::unexpected(editor_error_from_kind(editor_io_error_from_io(ec), context));
        // Declared before the write and alive until the record below is made, so the watch leaves
        // these bytes alone throughout.
        const ExpectedSave expected(*service.history, root_path, file, bytes);
        // The stored bytes go out undecoded, so a binary version can be restored on this path,
        // though the document path refuses it.
        TRY_VOID(converted(app::write_file_atomic(file, bytes, false), context));
        TRY_VOID(converted(service.history->record_content(root_path, file, bytes), context));
        return {};
    }
    // Decodes a copy: the original bytes are needed again if the deleted file has to be written at
    // the end.
    auto decoded = decode_version(bytes);
    if (decoded.binary)
        return std::unexpected(editor_error_from_kind(
            EditorIoError{"a binary version cannot be restored into a document", IoErrorClass::invalid},
            context));
    // Paired with close_document below. Nothing between the two may return from this function, or
    // the document would stay open.
    auto view = TRY(converted(store->open_document(file, root_path), context));
    // The version as it was at opening; the steps below do not update it, so an error names that
    // one.
    const auto document = std::pair{view.id, view.version};
    // A lambda, so that each step can return its failure and the close after it still runs.
    auto through_document = [&]() -> HistoryResult<void> {
        // Checked before any change, so a refused restore leaves both the unsaved text and the
        // file on disk untouched.
        if (view.conflict)
            return std::unexpected(EditorIoError{
                std::string(path) + ": changed on disk and has unsaved changes: resolve it first",
                IoErrorClass::conflict});
        // The unsaved text is kept nowhere else: it goes into the history before it is replaced.
        if (view.dirty)
            if (auto unsaved = store->document_text_for_path(file)) {
                // If the unsaved text cannot be kept, the restore stops while the document still
                // holds it.
                auto kept = service.history->record_content(root_path, file, *unsaved);
                if (!kept) return std::unexpected(kept.error());
            }
        // Text, then line ending, then save: the save has to come last to write both. The text is
        // already normalised to "\n", so the ending must be set separately.
        if (auto replaced = store->replace_document_text(view.id, decoded.text, false); !replaced)
            return std::unexpected(replaced.error());
        // The version's own line breaks, so that the restored file is the version byte for byte.
        if (auto ending = store->set_line_ending(view.id, decoded.ending); !ending)
            return std::unexpected(ending.error());
        // This save reaches the history through the listener like any other, so nothing is
        // recorded here.
        if (auto saved = store->save_document(view.id, documents::SaveReason::explicit_save); !saved)
            return std::unexpected(saved.error());
        // A deleted file whose document is still open holds the version's text already: its save
        // writes nothing, so the file is put back here.
        std::error_code gone;
        // The disk is looked at again because on_disk dates from before the save: if the save did
        // write the file, there is nothing left to do.
        if (!on_disk && !fs::exists(fs::symlink_status(file, gone))) {
            fs::create_directories(file.parent_path(), gone);
            const ExpectedSave expected(*service.history, root_path, file, bytes);
            if (auto made = app::write_file_atomic(file, bytes, false); !made)
                return std::unexpected(made.error());
            if (auto kept = service.history->record_content(root_path, file, bytes); !kept)
                return std::unexpected(kept.error());
        }
        return {};
    };
    auto done = through_document();
    // Reached after success and failure alike.
    store->close_document(view.id);
    return converted(std::move(done), context_of(thread, root, path, document));
}

}  // namespace

// Swaps the service in only while the slot is null. Of two starts racing here, one gets true; the
// other gets false and its service is dropped.
bool EditorHistoryState::settle(std::shared_ptr<HistoryService> service) {
    std::shared_ptr<HistoryService> empty;
    return slot_.compare_exchange_strong(empty, std::move(service));
}

// Depth is the number of path components: with roots /w and /w/lib, the path /w/lib/a.c matches
// both, and /w/lib wins with 3 against 2. Between equal depths the first listed stays. Nothing is
// returned when no root holds the path.
std::optional<fs::path> root_holding(const std::vector<fs::path>& roots, const fs::path& path) {
    std::optional<fs::path> best;
    for (const auto& root : roots)
        if (inside(root, path) &&
            (!best || std::distance(root.begin(), root.end()) > std::distance(best->begin(), best->end())))
            best = root;
    return best;
}

void start_local_history(EditorHistoryState& state, documents::DocumentStores& stores,
                         const fs::path& history_folder, ThreadRoots thread_roots, HistoryClock now,
                         ThreadGroups thread_groups, documents::WatchListener disk_sync,
                         RootSettingsReader root_settings) {
    // Only spares the work of a second start; a race between two starts is decided by settle
    // below.
    if (state.service()) return;
    auto history = std::make_shared<LocalHistory>(history_folder, std::move(now));
    // The follower shares the history and takes its own copy of the settings reader, so it has to
    // be built before both are moved into the service.
    auto follower = std::make_unique<RootFollower>(history, std::move(disk_sync), root_settings);
    auto service = std::make_shared<HistoryService>(
        HistoryService{std::move(history), &stores, std::move(thread_roots), std::move(thread_groups),
                       std::move(follower), std::move(root_settings)});
    // The start that lost must not add a listener, or a save could be recorded twice.
    if (!state.settle(service)) return;
    stores.add_listener(std::make_shared<HistoryListener>(service));
}

// Does nothing when the start was given no thread groups. The follower gets the function itself
// and not a list read beforehand.
void history_follow_threads(HistoryService& service) {
    if (!service.thread_groups) return;
    service.follower->follow_listed_groups(service.thread_groups);
}

namespace {

// The thread owns a share of the service, so the service lives until the work is done. It enters
// from inside the thread: one that gets going only after the shutdown returns without touching
// anything.
template <class Work>
void in_background(std::shared_ptr<HistoryService> service, Work work) {
    std::thread([service = std::move(service), work = std::move(work)] {
        if (!service->background->enter()) return;
        // Made only after a successful enter, so each entry is matched by one leave and a refused
        // one is not counted out.
        struct Leave {
            BackgroundWork& background;
            ~Leave() { background.leave(); }
        } leave{*service->background};
        work(*service);
    }).detach();
}

}  // namespace

// The check and the count happen under one lock, so a worker is either refused or already counted
// when shut_and_wait looks.
bool BackgroundWork::enter() {
    std::lock_guard guard(lock_);
    if (shut_) return false;
    ++inside_;
    return true;
}

void BackgroundWork::leave() {
    std::lock_guard guard(lock_);
    // Only the last one out wakes the waiter.
    if (--inside_ == 0) idle_.notify_all();
}

// Shutting before waiting means that the count can only fall. The wait releases the lock, which
// leave needs. Work run by in_background must not call this: it would wait for itself.
void BackgroundWork::shut_and_wait() {
    std::unique_lock guard(lock_);
    shut_ = true;
    idle_.wait(guard, [this] { return inside_ == 0; });
}

void follow_thread(const EditorHistoryState& state, const std::string& thread_id) {
    auto service = state.service();
    if (!service) return;
    // The id is copied into the work, as the caller's string may be gone by the time it runs. The
    // thread's own roots are pruned and followed first, then all listed threads are synchronised.
    in_background(std::move(service), [thread_id](HistoryService& started) {
        start_thread_history(started, thread_id);
        history_follow_threads(started);
    });
}

void start_thread_history(HistoryService& service, const std::string& thread_id) {
    const auto roots = service.thread_roots(thread_id);
    // A root that cannot be pruned is logged and the next one is still tried; every root is
    // followed afterwards, pruned or not.
    for (const auto& root : roots) {
        // Read anew for each root on each call, so changed retention limits take effect the next
        // time a thread is taken up.
        const auto settings = service.root_settings ? service.root_settings(root) : RootHistorySettings{};
        if (auto pruned = service.history->prune(root, settings.max_bytes, settings.days); !pruned)
            app::log_error("[history] the history of " + root.string() +
                           " could not be pruned: " + pruned.error().message);
    }
    service.follower->follow_roots(thread_id, roots);
}

void history_settings_changed(const EditorHistoryState& state) {
    auto service = state.service();
    if (!service) return;
    // Only the exclusions are taken again; nothing is pruned here.
    in_background(std::move(service), [](HistoryService& started) { started.follower->reload_excludes(); });
}

void stop_local_history(const EditorHistoryState& state) {
    auto service = state.service();
    if (!service) return;
    // The workers are waited for before the follower stops: one still running could otherwise
    // follow roots after the stop. The service stays in the state, so commands still find it.
    service->background->shut_and_wait();
    service->follower->stop();
}

// Unlike follow_thread, this prunes nothing.
void follow_threads(const EditorHistoryState& state) {
    auto service = state.service();
    if (!service) return;
    in_background(std::move(service), [](HistoryService& started) { history_follow_threads(started); });
}

void history_list(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto service = started(call, ctx);
    if (!service) return;
    // The lambda is called on the spot, so that TRY can return an error from it as the answer. The
    // other commands that answer this way rely on the same.
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        auto file = TRY(ctx.confine(thread, root, path));
        // The key is made from the confined file and not from the path as given, so the versions
        // are those of the file the path leads to.
        auto key = TRY(converted(history_path_key(root, file), context_of(thread, root, path)));
        return entries_json(service->history->list_versions(root, KeyFilter{KeyFilter::Kind::file, key}));
    }());
}

void history_list_folder(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto service = started(call, ctx);
    if (!service) return;
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        // Confining serves only as a check here: its result is dropped and the listing takes the
        // path as the page gave it.
        TRY_VOID(ctx.confine(thread, root, path));
        auto listed = TRY(
            converted(service->history->list_folder_versions(root, path), context_of(thread, root, path)));
        return entries_json(listed);
    }());
}

void history_list_dir(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto service = started(call, ctx);
    if (!service) return;
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        TRY_VOID(ctx.confine(thread, root, path));
        auto listed = TRY(converted(service->history->list_folder_versions_and_deleted(root, path),
                                    context_of(thread, root, path)));
        nlohmann::ordered_json out;
        // Added before the reference below is taken: ordered_json keeps its members in a vector,
        // so a later key could move the array the reference names.
        out["versions"] = entries_json(listed.versions);
        auto& deleted = out["deleted"] = nlohmann::ordered_json::array();
        for (const auto& name : listed.deleted) deleted.push_back(app::path_to_text(name));
        return out;
    }());
}

void history_label(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto label = TRY_ARG(call, required<std::string>("label"));
    auto service = started(call, ctx);
    if (!service) return;
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        auto file = TRY(ctx.confine(thread, root, path));
        const auto context = context_of(thread, root, path);
        // Trimmed before the check, so a label of nothing but spaces counts as empty, and the
        // stored label has no space around it.
        const auto text = std::string(app::trim_unicode_space(label));
        if (text.empty())
            return std::unexpected(editor_error_from_kind(
                EditorIoError{"a label cannot be empty", IoErrorClass::invalid}, context));
        return to_json(TRY(converted(service->history->label_file(root, file, text), context)));
    }());
}

void history_put_label(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto label = TRY_ARG(call, required<std::string>("label"));
    auto service = started(call, ctx);
    if (!service) return;
    call.answer([&]() -> Result<void> {
        // The roots come from the thread and not from the page, so there is no path to confine.
        const auto roots = service->thread_roots(thread);
        const auto text = std::string(app::trim_unicode_space(label));
        // Checked before the label, because the empty-label error names the first root.
        if (roots.empty()) return std::unexpected(errors::thread_not_found(thread));
        if (text.empty())
            return std::unexpected(
                editor_error_from_kind(EditorIoError{"a label cannot be empty", IoErrorClass::invalid},
                                       context_of(thread, roots[0].string(), "")));
        // Roots are labelled one after another, and the first failure ends the loop; those already
        // done keep their label.
        for (const auto& root : roots)
            TRY_VOID(
                converted(service->history->label_root(root, text), context_of(thread, root.string(), "")));
        return {};
    }());
}

void history_read(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto service = started(call, ctx);
    if (!service) return;
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        // There is no file to name, so the empty path confines the root alone.
        TRY_VOID(ctx.confine(thread, root, ""));
        // The id stands in for the path in the error's context.
        auto bytes = TRY(converted(service->history->read_version(root, id), context_of(thread, root, id)));
        auto decoded = decode_version(std::move(bytes));
        nlohmann::ordered_json out;
        out["text"] = std::move(decoded.text);
        // Tells a binary version from an empty one, since both give empty text.
        out["binary"] = decoded.binary;
        return out;
    }());
}

void history_content(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto service = started(call, ctx);
    if (!service) return;
    call.answer([&]() -> Result<std::string> {
        // With no thread or root given, the version is looked up by its id across roots, and the
        // context carries only that id.
        auto bytes = TRY(converted(service->history->read_version_any_root(id), context_of("", "", id)));
        return decode_version(std::move(bytes)).text;
    }());
}

void history_restore(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto service = started(call, ctx);
    if (!service) return;
    // Success carries no value; the restored text reaches the page by other ways than this answer.
    call.answer(restore_version(*service, ctx, thread, root, path, id));
}

}  // namespace tarnwick::editor::history::commands
