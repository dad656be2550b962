// The manager's side of the diagnostics: the pulls of the servers that offer them, one task per
// document and server at a time, and what the commands read and re-announce.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "editor/lsp/manager.h"

#include "editor/lsp/errors.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Limits each request on its own; a task that pulls several times in a row gets the full 10
// seconds for every pull.
constexpr auto kPullTimeOut = 10s;

// A provider may be an options object, even an empty one, or the literal `true`. `false`, null or
// a missing member means that the server is not asked.
bool offers_pulls(const json& capabilities) {
    if (!capabilities.is_object()) return false;
    auto provider = capabilities.find("diagnosticProvider");
    return provider != capabilities.end() &&
           (provider->is_object() || (provider->is_boolean() && provider->get<bool>()));
}

json pull_params(const fs::path& path) { return {{"textDocument", {{"uri", path_to_file_uri(path)}}}}; }

}  // namespace

// A missing `thread_roots` callback counts like an empty list of roots: the thread is reported as
// not open.
Result<void> LspManager::thread_open(const std::string& thread_id) const {
    if (!options_.editor.thread_roots || options_.editor.thread_roots(thread_id).empty())
        return std::unexpected(thread_failure(true, "thread '" + thread_id + "' is not open", thread_id));
    return {};
}

// Reads `documents_`, so the caller must hold `mutex_`; `server.mutex` is taken inside it, and
// that order must stay the same everywhere. It returns nothing when the document is closed or
// belongs to another thread, when the server is no longer attached to it, or when the server is
// not initialized, has no connection or offers no pulls.
std::optional<LspManager::PullSnapshot> LspManager::pull_snapshot(DocId id,
                                                                  const LanguageServer& server) const {
    auto it = documents_.find(id);
    if (it == documents_.end() || it->second.thread_id != server.key.thread_id) return std::nullopt;
    if (std::ranges::none_of(it->second.servers, [&](const auto& s) { return s->id == server.id; }))
        return std::nullopt;
    std::lock_guard lock(server.mutex);
    if (!offers_pulls(server.capabilities) || !server.initialized || !server.connection) return std::nullopt;
    return PullSnapshot{it->second.path, server.connection, it->second.version};
}

// An entry lives from scheduling until its task finds nothing more to pull, so the size is the
// number of unfinished tasks.
std::size_t LspManager::pulls_running() const {
    std::lock_guard lock(mutex_);
    return pulls_.size();
}

// `pulls_` allows one task per document and server: the key marks the task as running and the
// value says whether another pull was forced meanwhile.
void LspManager::schedule_diagnostics_pull(DocId id, const std::shared_ptr<LanguageServer>& server,
                                           bool force) {
    {
        std::lock_guard lock(mutex_);
        if (!pull_snapshot(id, *server)) return;
        const auto key = std::pair{id, server->id};
        if (auto it = pulls_.find(key); it != pulls_.end()) {
            // The running task picks this flag up after its current answer. An unforced call can
            // simply return, because the task compares versions itself before it ends.
            if (force) it->second = true;
            return;
        }
        // Inserted under the same lock as the lookup, so a second call finds the entry even before
        // the coroutine has started.
        pulls_.emplace(key, false);
    }
    asio::co_spawn(runtime_.io(), run_diagnostics_pull(id, server), kRecordPanics);
}

asio::awaitable<void> LspManager::run_diagnostics_pull(DocId id, std::shared_ptr<LanguageServer> server) {
    const auto key = std::pair{id, server->id};
    std::optional<PullSnapshot> last;
    // The next pull, or none when nothing changed since the last and nothing forced one.
    auto next = [&]() -> std::optional<PullSnapshot> {
        // Deciding to stop and erasing the entry happen under one lock. A concurrent schedule
        // either sets the flag before this check or finds no entry and starts a new task, so no
        // change is lost between the two.
        std::lock_guard lock(mutex_);
        auto& forced = pulls_[key];
        const bool force = forced;
        forced = false;
        auto snapshot = pull_snapshot(id, *server);
        // `last` is empty on the first round, so that round pulls whenever a snapshot exists. If
        // version 3 was asked and an edit made it 4 during the request, the versions differ and
        // the loop pulls again.
        const bool unchanged = last && snapshot && snapshot->connection == last->connection &&
                               snapshot->version == last->version;
        if (!snapshot || (!force && unchanged)) {
            pulls_.erase(key);
            return std::nullopt;
        }
        return snapshot;
    };
    // An answer counts only while the document, the connection and the version are the ones asked.
    auto apply = [&](const json& report) {
        // The gate stays held from the check to the storing of the report, while `mutex_` is
        // released before the report is accepted. The lock order is the gate, then `mutex_`, then
        // the server's mutex.
        std::lock_guard gate(events_->diagnostics_gate);
        bool current;
        {
            std::lock_guard lock(mutex_);
            auto fresh = pull_snapshot(id, *server);
            current = fresh && fresh->connection == last->connection && fresh->version == last->version;
        }
        if (current) accept_pull_report(*events_, *server, last->path, report);
    };
    for (;;) {
        last = next();
        if (!last) co_return;
        auto answer = co_await send_request(last->connection, "textDocument/diagnostic",
                                            pull_params(last->path), kPullTimeOut);
        // A failed request is dropped without a retry; the loop goes round again only for a new
        // version, a new connection or a forced pull.
        if (answer) apply(*answer);
    }
}

// Sends one request per document and attached live server, all at once and outside the bookkeeping
// in `pulls_`. Requests that fail leave the stored diagnostics alone and do not make the call
// fail.
Result<void> LspManager::pull_diagnostics_now(const std::string& thread_id, const std::vector<DocId>& ids) {
    if (auto open = thread_open(thread_id); !open) return open;
    struct Item {
        std::shared_ptr<LanguageServer> server;
        std::shared_ptr<RpcConnection> connection;
        DocId id;
        fs::path path;
    };
    std::vector<Item> items;
    {
        // All ids are checked under one lock before anything is sent, so a single id that is not
        // open in the thread fails the call with no request made.
        std::lock_guard lock(mutex_);
        for (DocId id : ids) {
            auto it = documents_.find(id);
            if (it == documents_.end() || it->second.thread_id != thread_id)
                return std::unexpected(thread_failure(
                    true, "DocId#" + std::to_string(id) + " is not open in thread '" + thread_id + "'",
                    thread_id));
            for (const auto& server : it->second.servers)
                if (auto connection = server_live_connection(*server))
                    items.push_back({server, std::move(connection), id, it->second.path});
        }
    }
    // Needed for more than speed: with no items no completion handler would run, and the latch
    // below would never be set.
    if (items.empty()) return {};
    // What the frame needs is passed in, not captured: the frame may outlive a closure.
    auto pull = [](LspManager* self, Item item) -> asio::awaitable<void> {
        auto answer = co_await send_request(item.connection, "textDocument/diagnostic",
                                            pull_params(item.path), kPullTimeOut);
        if (!answer) co_return;
        // Looser than the scheduled pull: the document must still be open in the thread with this
        // server attached, but its version and the connection are not compared.
        std::lock_guard gate(self->events_->diagnostics_gate);
        bool held;
        {
            std::lock_guard lock(self->mutex_);
            auto it = self->documents_.find(item.id);
            held = it != self->documents_.end() && it->second.thread_id == item.server->key.thread_id &&
                   std::ranges::any_of(it->second.servers,
                                       [&](const auto& s) { return s->id == item.server->id; });
        }
        if (held) accept_pull_report(*self->events_, *item.server, item.path, *answer);
    };
    block_on_lsp_runtime<bool>(
        executor(),
        [this, items = std::move(items), pull]() -> asio::awaitable<bool> {
            // Shared by the completion handlers. With three items `fetch_sub` returns 3, 2 and 1,
            // and the handler that sees 1 opens the latch.
            auto remaining = std::make_shared<std::atomic<std::size_t>>(items.size());
            Latch done;
            for (const auto& item : items)
                asio::co_spawn(executor(), pull(this, item),
                               [remaining, done](std::exception_ptr escaped) mutable {
                                   // The handler also runs when a pull ends with an exception, so
                                   // the count still reaches zero and the wait ends.
                                   note_task_end(escaped);
                                   if (remaining->fetch_sub(1) == 1) done.set();
                               });
            co_await done.wait();
            co_return true;
        },
        false);
    return {};
}

Result<std::vector<StoredDiagnostic>> LspManager::document_diagnostics(const std::string& thread_id,
                                                                       DocId id) const {
    if (auto open = thread_open(thread_id); !open) return std::unexpected(open.error());
    fs::path path;
    {
        std::lock_guard lock(mutex_);
        auto it = documents_.find(id);
        if (it == documents_.end() || it->second.thread_id != thread_id)
            return std::unexpected(thread_failure(
                true, "DocId#" + std::to_string(id) + " is not open in thread '" + thread_id + "'",
                thread_id));
        // Copied so that the diagnostics store is read after `mutex_` is released.
        path = it->second.path;
    }
    return distinct_diagnostics(events_->diagnostics.of_document(thread_id, path));
}

// Emits what is already stored and asks no server; a thread without stored entries succeeds and
// emits nothing.
Result<void> LspManager::resend_diagnostics(const std::string& thread_id) {
    if (auto open = thread_open(thread_id); !open) return open;
    for (auto& entry : events_->diagnostics.of_thread(thread_id)) events_->emit(std::move(entry));
    return {};
}

}  // namespace tarnwick::editor::lsp
