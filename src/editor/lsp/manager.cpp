/*
 * Picks, starts, stops and restarts the language servers of the editor's threads, and keeps them
 * told about the open documents. Document events are posted to one worker thread that runs them in
 * the order they came, so a server hears of an open before the changes that follow it. servers_
 * and documents_ are guarded by mutex_, the caches of settings and resolved programs by
 * settings_mutex_, and a server's own state by its mutex, which is taken after mutex_ where both
 * are held. Supervision and messages run on a two-worker runtime; code that blocks on it must stay
 * off those workers.
 */
#include "editor/lsp/manager.h"

#include <algorithm>
#include <latch>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "code_languages/paths.h"
#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "editor/lsp/errors.h"
#include "editor/lsp/runtimes/relay.h"
#include "editor/lsp/tcp.h"
#include "editor/lsp/uri.h"
#include "platform/process.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;
using namespace std::chrono_literals;

// One counter for the whole process, starting at 1. A later server has the higher id, so sorting
// by id gives the order in which servers were made; several methods below rely on that.
std::uint32_t next_server_id() {
    static std::atomic<std::uint32_t> counter{1};
    return counter.fetch_add(1);
}

std::string server_id_text(std::uint32_t id) { return "ServerId#" + std::to_string(id); }

// ---- the document worker ----

// An edit's changes come in bursts (typing, a replace, an agent's patches): after a job the thread
// lingers a moment before it sleeps, since waking a sleeping thread costs the posting thread a
// system call (on a virtual machine an interrupt to another processor) on every edit.
constexpr auto kLinger = std::chrono::microseconds(100);

// The thread takes jobs from the front, one at a time, and runs them without holding mutex_, so a
// job may post another. It starts inside this initialiser and uses the mutex, the queue and the
// flags at once, so those members have to be constructed before thread_.
SerialWorker::SerialWorker()
    : thread_([this](std::stop_token stop) {
          platform::set_thread_name("tarnwick-lsp");
          for (;;) {
              std::move_only_function<void()> job;
              // queued_ mirrors the length of jobs_ so that this look and the linger below need no
              // lock. It is only a hint: whether there is a job is decided under mutex_ further
              // down.
              if (queued_.load(std::memory_order_acquire) == 0) {
                  const auto until = std::chrono::steady_clock::now() + kLinger;
                  while (queued_.load(std::memory_order_acquire) == 0 && !stop.stop_requested() &&
                         std::chrono::steady_clock::now() < until)
                      std::this_thread::yield();
              }
              {
                  std::unique_lock lock(mutex_);
                  // Set under the mutex that post() holds while it pushes. Either post() sees the
                  // flag and notifies, or its job is already in the queue when the wait checks it,
                  // so no wake-up is lost.
                  sleeping_ = true;
                  // The wait answers with its condition even when a stop is requested: with jobs
                  // left it is true and the loop goes on, and only an empty queue ends the thread.
                  const bool any = wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
                  sleeping_ = false;
                  if (!any) return;
                  job = std::move(jobs_.front());
                  jobs_.pop_front();
                  queued_.fetch_sub(1, std::memory_order_relaxed);
              }
              // An exception that left the thread function would end the program. A failed job is
              // logged instead and the next one runs.
              try {
                  job();
              } catch (const std::exception& e) {
                  app::log_error(std::string("[lsp] a document update failed: ") + e.what());
              } catch (...) {
                  app::log_error("[lsp] a document update failed");
              }
          }
      }) {}

// Jobs still queued are run before the join returns, as the loop leaves only once the queue is
// empty.
SerialWorker::~SerialWorker() {
    thread_.request_stop();
    thread_.join();
}

void SerialWorker::post(std::move_only_function<void()> job) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        queued_.fetch_add(1, std::memory_order_release);
        // Read under the lock and used after it. A worker that is busy or lingering needs no
        // notification, as it looks at the queue again by itself; a sleeping one is woken once the
        // mutex is free, so it need not wait for it.
        wake = sleeping_;
    }
    if (wake) wake_.notify_one();
}

// Posts a marker job and waits for it. As jobs run in order, everything posted before the call is
// done when it returns; jobs posted meanwhile may still be waiting. Called from a job of this
// worker it would wait for itself for ever.
void SerialWorker::drain() {
    std::latch done(1);
    post([&done] { done.count_down(); });
    done.wait();
}

namespace {

// The runtime has no names of its own for its threads: each worker takes one task that names it
// and waits until both have, so no worker takes two.
void name_workers(app::Runtime& runtime, unsigned workers) {
    // Shared with the tasks, since one may still be inside the latch when this function has
    // returned. The count must equal the number of the runtime's threads: with two, the first task
    // holds its thread until the second arrives on the other, while a count above the threads
    // would never be reached.
    auto named = std::make_shared<std::latch>(workers);
    for (unsigned i = 0; i < workers; ++i) {
        asio::post(runtime.io(), [named] {
            platform::set_thread_name("tarnwick-lsp");
            named->arrive_and_wait();
        });
    }
    named->wait();
}

// The form in which roots are compared and in which settings_cache_, warned_ and resolutions_ are
// keyed. A lookup there with the path as given could miss its entry.
fs::path root_key(const fs::path& root) { return app::normalize_path(root); }

bool same_root(const fs::path& a, const fs::path& b) { return root_key(a) == root_key(b); }

// Looks at whole components: "a/../b" has one, "a/..b" does not.
bool has_dot_dot(const fs::path& path) {
    return std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; });
}

// The answer points into `capabilities`, so it holds only while that value lives unchanged;
// rename_candidates uses it under the server's mutex. "didRename" is looked up at
// /workspace/fileOperations/didRename, and a missing step on the way gives null rather than an
// exception.
const json* file_operation(const json& capabilities, std::string_view operation) {
    if (!capabilities.is_object()) return nullptr;
    const json::json_pointer pointer("/workspace/fileOperations/" + std::string(operation));
    return capabilities.contains(pointer) ? &capabilities.at(pointer) : nullptr;
}

// Copies the filters so they can be matched after the server's mutex is released. A declaration
// without a "filters" array gives an empty list.
std::vector<json> operation_filters(const json& declaration) {
    std::vector<json> filters;
    if (declaration.is_object())
        if (auto at = declaration.find("filters"); at != declaration.end() && at->is_array())
            for (const auto& filter : *at) filters.push_back(filter);
    return filters;
}

// True for {"changes": {"file": []}}, as the member has an entry, and false for {"changes": {}},
// for a null answer and for a member that is absent.
bool non_empty_edit(const json& answer, const char* member) {
    if (!answer.is_object()) return false;
    auto at = answer.find(member);
    return at != answer.end() && (at->is_object() || at->is_array()) && !at->empty();
}

// Gives {"files": [{"oldUri": ..., "newUri": ...}]}, a list of one even when a whole folder moves.
json rename_params(const fs::path& from, const fs::path& to) {
    return {{"files", json::array({{{"oldUri", path_to_file_uri(from)}, {"newUri", path_to_file_uri(to)}}})}};
}

// What a rename needs of a server, copied under its mutex so that the filters are matched and the
// messages sent without it. The shared pointer keeps the connection object alive even if the
// server is stopped or restarted meanwhile.
struct RenameCandidate {
    std::uint32_t id;
    std::string name;
    std::vector<json> filters;
    std::shared_ptr<RpcConnection> connection;
};

// Those of `servers` that `concerns` picks, initialized, declaring the operation and with filters
// that take the path; ascending by id, the order they were made in.
std::vector<RenameCandidate> rename_candidates(const std::vector<std::shared_ptr<LanguageServer>>& servers,
                                               std::string_view operation, const fs::path& path, bool folder,
                                               const std::function<bool(const LanguageServer&)>& concerns) {
    std::vector<RenameCandidate> out;
    for (const auto& server : servers) {
        // Asked before the server's mutex is taken, because the predicate may call into the editor
        // for the thread's roots.
        if (!concerns(*server)) continue;
        std::lock_guard lock(server->mutex);
        if (!server->initialized || !server->connection) continue;
        if (const json* declared = file_operation(server->capabilities, operation))
            out.push_back({server->id, server->key.name, operation_filters(*declared), server->connection});
    }
    // The servers come in the order of their keys. will_rename_files takes the first useful
    // answer, so the order by id decides whose edit wins.
    std::ranges::sort(out, {}, &RenameCandidate::id);
    std::erase_if(out, [&](const RenameCandidate& c) {
        return !file_operation_filters_match(c.filters, path, folder);
    });
    return out;
}

}  // namespace

// The callbacks put into the context here are how the tasks of servers reach back into the
// manager. They capture `this`, so the destructor has to see those tasks ended before the members
// go.
LspManager::LspManager(LspManagerOptions options)
    : runtime_(app::Runtime::Options{.workers = 2, .blocking = 4}), options_(std::move(options)) {
    // The same number as the runtime's workers above; the two must change together, or this waits
    // for ever on a thread that does not exist.
    name_workers(runtime_, 2);
    context_ = std::make_shared<ServerContext>();
    context_->executor = runtime_.io().get_executor();
    context_->spawn_blocking = [this](std::move_only_function<void()> task) {
        runtime_.spawn_blocking(std::move(task));
    };
    context_->status_listener = [this](const ServerStatusInfo& info) { announce(info); };
    // Reading the documents may wait for a document's lock: not on the runtime's own workers.
    context_->restarted = [this](const std::shared_ptr<LanguageServer>& server) {
        runtime_.spawn_blocking([this, server] { resend_open_documents(server); });
    };
    // A server stopped for a limit shows none of what it reported; the gate keeps a pull that raced
    // the stop from landing between the removal and the clearing events.
    context_->overran = [this](const std::shared_ptr<LanguageServer>& server) {
        std::lock_guard gate(events_->diagnostics_gate);
        for (auto& cleared : events_->diagnostics.remove_server(server->id))
            events_->emit(std::move(cleared));
    };
    context_->paths = options_.paths;
    context_->launch_environment = std::make_shared<runtimes::LaunchEnvironment>(options_.launch);
    context_->trusted = options_.trusted;
    // Once per root and text until the settings change, as the withheld keys are.
    context_->warn = [this](const LanguageServer& server, const std::string& note) {
        {
            // Held for the insertion only, so the sink is called without it. An insertion that
            // finds the pair already there means the warning was given before.
            std::lock_guard lock(settings_mutex_);
            if (!warned_.insert({root_key(server.key.root), note}).second) return;
        }
        events_->emit(LanguageServerWarning{server.key.thread_id, server.id, server.key.name,
                                            server.key.name + ": " + note, ""});
    };
    events_ = std::make_shared<ManagerEvents>();
    events_->sink = options_.emit;
    context_->make_handler = [this, events = std::weak_ptr<ManagerEvents>(events_)](
                                 const std::shared_ptr<LanguageServer>& server, std::uint64_t generation) {
        return std::make_shared<runtimes::RelayingHandler>(
            std::make_shared<ServerHandler>(events, server, generation), executor(),
            [this](const ServerKey& key) { return find(key); }, server, generation);
    };
    // A server that has just started is asked for the diagnostics of what it holds.
    context_->handshake_done = [this](const std::shared_ptr<LanguageServer>& server) {
        std::vector<DocId> ids;
        {
            // Only the ids are copied, so mutex_ is free again when the pulls are scheduled. The
            // ids of all registered documents are passed on, including those given to other
            // servers.
            std::lock_guard lock(mutex_);
            for (const auto& [id, document] : documents_) ids.push_back(id);
        }
        for (DocId id : ids) schedule_diagnostics_pull(id, server, false);
        start_external_project(server);
    };
}

// The order matters. With closing_ set, launch refuses; draining the worker then means no queued
// job can touch a server later; the servers' tasks are waited for while the runtime they run on is
// still alive; and only then is the runtime shut down.
LspManager::~LspManager() {
    closing_ = true;
    documents_worker_.drain();
    stop_all_and_wait();
    runtime_.shutdown();
}

Executor LspManager::executor() { return runtime_.io().get_executor(); }

void LspManager::announce(const ServerStatusInfo& info) const { events_->emit(info); }

// Starts the relay only when one of the server's languages has a built-in entry of this server's
// name that is marked tsserver_project. The state is copied in one go under the mutex, so the
// generation and the connection handed to the relay belong to the same run.
void LspManager::start_external_project(const std::shared_ptr<LanguageServer>& server) {
    std::set<std::string> language_ids;
    std::uint64_t generation = 0;
    std::shared_ptr<RpcConnection> connection;
    {
        std::lock_guard lock(server->mutex);
        language_ids = server->language_ids;
        generation = server->generation;
        connection = server->connection;
    }
    // The connection may be gone again by the time the handshake's callback gets here.
    if (!connection || !options_.languages) return;
    const bool wanted = std::ranges::any_of(language_ids, [&](const std::string& id) {
        auto language = options_.languages->language_by_id(id);
        return language && std::ranges::any_of(language->language_servers, [&](const auto& entry) {
                   return entry.name == server->key.name && entry.tsserver_project;
               });
    });
    if (!wanted) return;
    asio::co_spawn(
        runtime_.io(),
        runtimes::external_project_relay(server, generation, std::move(connection), context_->spawn_blocking),
        kRecordPanics);
}

void LspManager::set_settings_source(SettingsSource source) {
    std::lock_guard lock(settings_mutex_);
    // The first source stays in place; a later call changes nothing.
    if (!settings_source_) settings_source_ = std::move(source);
}

// ---- servers ----

std::shared_ptr<LanguageServer> LspManager::start_server(ServerKey key, LanguageServerConfig config,
                                                         fs::path program) {
    std::shared_ptr<LanguageServer> server;
    {
        std::lock_guard lock(mutex_);
        auto it = servers_.find(key);
        if (it != servers_.end()) {
            std::lock_guard server_lock(it->second->mutex);
            // Only a stopped server gives way to a new object with a new id. One in any other
            // status, crashed or missing included, is returned as it is and not launched.
            if (it->second->status != ServerStatus::stopped) return it->second;
        }
        server = std::make_shared<LanguageServer>(key, next_server_id(), std::move(config));
        servers_.insert_or_assign(std::move(key), server);
    }
    launch(server, program, true);
    return server;
}

// Begins a new run of the server's task. Without `forced` a live server is left alone; with it a
// running one is stopped first and its count of quick crashes is cleared. Without a program the
// definition's own command is used. It may block until the former task ends, so it must not be
// called on one of the runtime's workers.
void LspManager::launch(const std::shared_ptr<LanguageServer>& server, const std::optional<fs::path>& program,
                        bool forced) {
    if (closing_) return;
    bool running;
    {
        std::lock_guard lock(server->mutex);
        if (!forced && status_is_live(server->status)) return;
        // Generation 0 means never launched. The status alone is not enough here: a server can be
        // marked stopped while its task is still winding down, and only the latch tells that the
        // task is over.
        running = server->generation != 0 && !server->task_ended.is_set();
    }
    // The former task shares this object, so it has to be gone before the state below is reset for
    // the next run. The mutex is free here because stopping takes it again.
    if (running) stop_servers_and_wait({server});
    std::uint64_t generation;
    CancelToken stop;
    fs::path command;
    {
        std::lock_guard lock(server->mutex);
        // The new number goes to the supervisor with the new token, so a run can be told from the
        // one before it.
        server->generation += 1;
        generation = server->generation;
        server->stop = CancelToken{};
        stop = server->stop;
        server->status = ServerStatus::starting;
        server->message.reset();
        server->untrusted = false;
        server->overrun.reset();
        server->started_at = std::chrono::steady_clock::now();
        // Only a forced launch forgives earlier crashes. apply_resolution reads this count to
        // leave a crashed server alone until the user restarts it.
        if (forced) server->quick_crashes = 0;
        server->output_tail.clear();
        reset_connection_state(*server);
        server->pid.reset();
        // A new latch, not the old one reopened: whoever copied the former latch still waits for
        // the end of the former run, which has already come.
        server->task_ended = Latch{};
        command = program ? *program : fs::path(server->definition.command);
    }
    announce(server_status_snapshot(*server));
    asio::co_spawn(runtime_.io(), supervise_server(context_, server, std::move(command), generation, stop),
                   kRecordPanics);
}

// Acts on the outcome of looking for the program, and answers true only when it launched the
// server, which tells servers_for_file to send the open documents to it. A program that was not
// found changes the status and message instead.
bool LspManager::apply_resolution(const std::shared_ptr<LanguageServer>& server,
                                  const CommandResolution& resolution, bool forced) {
    if (const auto* found = std::get_if<CommandFound>(&resolution)) {
        if (!forced) {
            std::lock_guard lock(server->mutex);
            // Given up on after its crashes, or crashed for a limit: the user restarts it.
            if (server->status == ServerStatus::crashed && (server->quick_crashes != 0 || server->overrun))
                return false;
            if (status_is_live(server->status)) return false;
        }
        launch(server, found->program, forced);
        return true;
    }
    const auto* missing = std::get_if<CommandMissing>(&resolution);
    // The resolution is one of three kinds. Found has returned above, so what is not missing is
    // misconfigured, and the get cannot throw.
    const std::string message =
        missing ? missing->message : std::get<CommandMisconfigured>(resolution).message;
    const bool untrusted = missing && missing->untrusted;
    const ServerStatus status = missing ? ServerStatus::missing : ServerStatus::misconfigured;
    bool changed = false;
    {
        std::lock_guard lock(server->mutex);
        // Unless forced, a failed lookup replaces only a status that itself says the server does
        // not run for want of a start or a program. A live server keeps running, and a crashed one
        // keeps its crash message.
        if (forced || server->status == ServerStatus::stopped || server->status == ServerStatus::missing ||
            server->status == ServerStatus::misconfigured) {
            // Compared before the fields are overwritten, so that opening ten files for the same
            // missing program announces it once and not ten times.
            changed =
                server->status != status || server->message != message || server->untrusted != untrusted;
            server->status = status;
            server->message = message;
            server->untrusted = untrusted;
        }
    }
    if (changed) announce(server_status_snapshot(*server));
    return false;
}

std::shared_ptr<LanguageServer> LspManager::find(const ServerKey& key) const {
    std::lock_guard lock(mutex_);
    auto it = servers_.find(key);
    return it == servers_.end() ? nullptr : it->second;
}

void LspManager::stop_servers_and_wait(const std::vector<std::shared_ptr<LanguageServer>>& servers) {
    // Two passes: all servers are told to stop before the first is waited for, so they wind down
    // side by side and the wait is about that of the slowest, not the sum.
    for (const auto& server : servers) {
        mark_stopped(*server);
        announce(server_status_snapshot(*server));
    }
    for (const auto& server : servers) {
        Latch ended;
        {
            std::lock_guard lock(server->mutex);
            if (server->generation == 0) continue;  // never started: no task to wait for
            // Copied under the mutex, so the wait is for the run that was just stopped even if a
            // new launch puts another latch in its place.
            ended = server->task_ended;
        }
        block_on_lsp_runtime<bool>(
            executor(),
            [ended]() -> asio::awaitable<bool> {
                co_await ended.wait();
                co_return true;
            },
            false);
    }
}

void LspManager::stop_all_and_wait() {
    std::vector<std::shared_ptr<LanguageServer>> running;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, server] : servers_) {
            std::lock_guard server_lock(server->mutex);
            // A server that is marked stopped but whose task still runs is included, since the
            // caller counts on no task being left. One that was never launched, such as a missing
            // one, has nothing to wait for.
            if (server->generation != 0 &&
                (server->status != ServerStatus::stopped || !server->task_ended.is_set()))
                running.push_back(server);
        }
    }
    // mutex_ is released before the wait, because a server's task can need it on its way, for
    // instance in the handshake callback that lists the documents.
    stop_servers_and_wait(running);
}

std::shared_ptr<LanguageServer> LspManager::server_by_id(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, server] : servers_)
        if (server->id == id) return server;
    return nullptr;
}

std::optional<fs::path> LspManager::thread_root_of(const std::string& thread_id, const fs::path& path) const {
    if (!options_.editor.thread_roots) return std::nullopt;
    return thread_root_for_path(options_.editor.thread_roots, thread_id, path);
}

// ---- definitions and settings ----

std::vector<LanguageServerConfig> LspManager::server_definitions_for_language(std::string_view language_id,
                                                                              const UserServers& user) const {
    // A language the table does not know starts from an empty list. The order of the result
    // matters to the callers, which skip a fallback server once an earlier one was found.
    std::vector<LanguageServerConfig> entries;
    if (options_.languages)
        if (auto language = options_.languages->language_by_id(language_id))
            for (const auto& entry : language->language_servers) entries.push_back(server_config_from(entry));
    return resolve_language_servers(language_id, std::move(entries), user);
}

namespace {
// A program the project's own layer names but may not choose while untrusted: missing until trusted.
void note_withheld_program(CommandResolution& resolution, const std::string& name,
                           const LanguageServersRead& read) {
    // Changes the caller's copy only; the resolution kept in the cache stays without the mark.
    // Resolutions that found a program, or that already carry the mark, are left alone.
    auto* missing = std::get_if<CommandMissing>(&resolution);
    if (!missing || missing->untrusted) return;
    // The closing dot keeps names apart: for "clangd" the prefix matches
    // "languageServers.clangd.command" but not "languageServers.clangd2.command".
    const std::string prefix = "languageServers." + name + ".";
    missing->untrusted =
        std::ranges::any_of(read.withheld, [&](const std::string& key) { return key.starts_with(prefix); });
}
}  // namespace

// Reads a root's settings once and keeps them until settings_changed drops them. The source is
// copied under the lock and called without it, so a slow read does not hold up other roots; two
// threads may then both read the same root, and the later one's result is kept.
LanguageServersRead LspManager::read_settings(const fs::path& root) {
    const fs::path key = root_key(root);
    SettingsSource source;
    {
        std::lock_guard lock(settings_mutex_);
        if (auto it = settings_cache_.find(key); it != settings_cache_.end()) return it->second;
        source = settings_source_;
    }
    LanguageServersRead read;
    if (source) {
        read = source(root);
    } else if (options_.trusted) {
        // Without a source there are no user settings to read, but the trust mark is still needed
        // for choosing programs.
        read.trusted = options_.trusted(root);
    }
    if (auto format =
            runtimes::java_format_settings(read.java_formatter, root, options_.launch.data_folder)) {
        // Makes the entry if the user has none, and gives it an object to merge into when its
        // settings are absent or of another kind, so the formatting profile reaches the server in
        // both cases.
        auto& jdtls = read.servers["jdtls"];
        if (!jdtls.settings || !jdtls.settings->is_object()) jdtls.settings = json::object();
        merge_json(*jdtls.settings, std::move(*format));
    }
    std::lock_guard lock(settings_mutex_);
    settings_cache_.insert_or_assign(key, read);
    return read;
}

// Looks for a server's program, keeping the outcome per root and name. Found and misconfigured
// outcomes are answered from the cache; a missing one is looked for again at each call, so a
// program installed meanwhile is noticed. The lookup itself runs without the lock.
CommandResolution LspManager::resolve_cached(const LanguageServerConfig& definition, const fs::path& root,
                                             bool trusted) {
    const auto key = std::pair{root_key(root), definition.name};
    std::optional<CommandResolution> kept;
    {
        std::lock_guard lock(settings_mutex_);
        // An outcome counts only for the very definition it was made with. A changed command or
        // argument makes the entry stale without anyone having to remove it.
        if (auto it = resolutions_.find(key); it != resolutions_.end() && it->second.first == definition)
            kept = it->second.second;
    }
    if (kept && !std::holds_alternative<CommandMissing>(*kept)) return *kept;
    // A missing program is looked for again (a lookup on PATH and in the tools folder); an address
    // off this machine that did not answer the first time is not waited for on every open.
    LanguageServerConfig looked = definition;
    if (kept && looked.connect && !address_is_loopback(*looked.connect)) looked.connect.reset();
    auto resolution =
        resolve_server_command(options_.paths, looked, root, trusted, options_.launch.rustup_toolchains);
    // `looked` may have lost its address, so its failure would describe something other than the
    // definition. The first outcome, with its message, stands.
    if (kept && !std::holds_alternative<CommandFound>(resolution)) return *kept;
    std::lock_guard lock(settings_mutex_);
    // Kept under the full definition and not under `looked`, or the comparison above would not
    // match next time.
    resolutions_.insert_or_assign(key, std::pair{definition, resolution});
    return resolution;
}

void LspManager::warn_withheld(const std::shared_ptr<LanguageServer>& server, const fs::path& root,
                               const LanguageServersRead& read) {
    const std::string prefix = "languageServers." + server->key.name + ".";
    for (const auto& key : read.withheld) {
        if (!key.starts_with(prefix)) continue;
        {
            std::lock_guard lock(settings_mutex_);
            // Once per root and key; the lock is released before the event is emitted.
            // settings_changed clears the entries in its scope, after which the warning may come
            // again.
            if (!warned_.insert({root_key(root), key}).second) continue;
        }
        events_->emit(
            LanguageServerWarning{server->key.thread_id, server->id, server->key.name,
                                  key + " of the project settings of " + app::to_valid_utf8(root.native()) +
                                      " is not used until the project is trusted: the global value stands",
                                  ""});
    }
}

// Goes through the language's definitions in order, makes or revives a server for each that has a
// root for the path, and returns those that are live at the end. Missing and misconfigured servers
// are kept in servers_ with their message, so the page can list them, but they are not returned. A
// launch can block, so this belongs on the document worker or another thread that may wait.
std::vector<std::shared_ptr<LanguageServer>> LspManager::servers_for_file(const std::string& thread_id,
                                                                          const fs::path& thread_root,
                                                                          const fs::path& path,
                                                                          const std::string& language_id) {
    std::vector<std::shared_ptr<LanguageServer>> answer;
    if (closing_) return answer;
    auto read = read_settings(thread_root);
    if (options_.trusted && options_.trusted(thread_root) != read.trusted) {
        // The trust mark changed since the root's settings were read: as a change of its layer.
        settings_changed("languageServers", thread_root);
        read = read_settings(thread_root);
    }
    bool command_found = false;
    for (const auto& definition : server_definitions_for_language(language_id, read.servers)) {
        auto root = server_root_for_file(definition, thread_root, path);
        if (!root) continue;
        // A fallback stands in only while no earlier server was found. With definitions A and B, B
        // being the fallback, B is skipped if A's program exists and tried if A is missing or has
        // no root for the path.
        if (definition.fallback && command_found) continue;
        auto resolution = resolve_cached(definition, *root, read.trusted);
        note_withheld_program(resolution, definition.name, read);
        const bool found = std::holds_alternative<CommandFound>(resolution);
        ServerKey key{thread_id, *root, definition.name};
        std::shared_ptr<LanguageServer> server;
        bool created = false;
        {
            // The lookup and the insertion share one lock, so two threads that open files of the
            // same root do not make two servers for one key.
            std::lock_guard lock(mutex_);
            if (auto it = servers_.find(key); it != servers_.end()) {
                server = it->second;
            } else {
                server = std::make_shared<LanguageServer>(key, next_server_id(), definition);
                if (!found) {
                    // The failure is written before the object enters servers_, so no other thread
                    // finds the new server without its status and message.
                    std::lock_guard server_lock(server->mutex);
                    const auto* missing = std::get_if<CommandMissing>(&resolution);
                    server->status = missing ? ServerStatus::missing : ServerStatus::misconfigured;
                    server->message =
                        missing ? missing->message : std::get<CommandMisconfigured>(resolution).message;
                    server->untrusted = missing && missing->untrusted;
                }
                // The key is moved from here; the code below reads it from the server.
                servers_.emplace(std::move(key), server);
                created = true;
            }
        }
        {
            std::lock_guard lock(server->mutex);
            // Remembered because settings_changed looks for a server's new definition through the
            // languages it was used for.
            server->language_ids.insert(language_id);
        }
        if (!created) {
            // One that had no program, or had stopped, starts now: what was opened meanwhile goes to it.
            if (apply_resolution(server, resolution, false)) resend_open_documents(server);
        } else if (found) {
            // Forced, as a new object has no earlier run to stop and no crashes to respect.
            launch(server, std::get<CommandFound>(resolution).program, true);
        } else {
            announce(server_status_snapshot(*server));
        }
        warn_withheld(server, thread_root, read);
        {
            // Asked only now, after a possible launch, so a server just starting is counted in,
            // while one given up on after crashes is left out.
            std::lock_guard lock(server->mutex);
            if (status_is_live(server->status)) answer.push_back(server);
        }
        if (found) command_found = true;
    }
    return answer;
}

// Answers whether the named server would be used for the file, by the same order and fallback rule
// as servers_for_file, but makes and launches no server. A fallback passed over because an earlier
// server was found gives false, as does a path outside the thread's roots.
bool LspManager::language_server_applies(const std::string& thread_id, const fs::path& path,
                                         const std::string& language_id, std::string_view server_name) {
    const auto project = thread_root_for_path(options_.editor.thread_roots, thread_id, path);
    if (!project) return false;
    const auto read = read_settings(*project);
    bool command_found = false;
    for (auto definition : server_definitions_for_language(language_id, read.servers)) {
        const auto root = server_root_for_file(definition, *project, path);
        if (!root) continue;
        if (definition.fallback && command_found) continue;
        bool found = false;
        if (definition.connect && !address_is_loopback(*definition.connect)) {
            // Asked while inspecting: no connection leaves the machine for it.
            definition.connect.reset();
            // Resolved past the cache: an outcome reached without the address must not be kept for
            // the definition that has one.
            found = std::holds_alternative<CommandFound>(resolve_server_command(
                options_.paths, definition, *root, read.trusted, options_.launch.rustup_toolchains));
        } else {
            found = std::holds_alternative<CommandFound>(resolve_cached(definition, *root, read.trusted));
        }
        if (definition.name == server_name) return found;
        if (found) command_found = true;
    }
    return false;
}

// ---- documents ----

Result<void> LspManager::register_document(const std::string& thread_id, const fs::path& thread_root,
                                           const DocumentInfo& view) {
    const auto roots =
        options_.editor.thread_roots ? options_.editor.thread_roots(thread_id) : std::vector<fs::path>{};
    // The roots are compared component by component, which would take a ".." literally, so a root
    // that contains one is refused outright.
    const bool known = !has_dot_dot(thread_root) && std::ranges::any_of(roots, [&](const fs::path& root) {
        return path_components(root) == path_components(thread_root);
    });
    if (!known)
        return std::unexpected(thread_failure(
            false, app::to_valid_utf8(thread_root.native()) + " is not a root of thread '" + thread_id + "'",
            thread_id));
    // These documents are not given to servers. That is no failure to the caller, so the answer is
    // success.
    if (closing_ || view.large || view.uri) return {};
    auto servers = servers_for_file(thread_id, thread_root, view.path, view.language);
    // Sent before the document enters documents_. A version found there therefore means the
    // servers have already been given that text, which wait_until_told relies on.
    for (const auto& server : servers)
        send_did_open(*server, view.id, view.path, view.language, view.version, view.text);
    {
        std::lock_guard lock(mutex_);
        documents_.insert_or_assign(
            view.id, LspDocument{thread_id, thread_root, view.path, view.language, servers, view.version});
    }
    // A second pass, once the document is registered with its servers. adopt_documents goes by
    // what documents_ holds, so it has to come after the insertion.
    for (const auto& server : servers) {
        schedule_diagnostics_pull(view.id, server, false);
        adopt_documents(server, view.id);
    }
    return {};
}

// Hands over documents that now belong to a server at a deeper root. Say x.c in /p/a is held by a
// server at /p, and opening /p/a/y.c brings up one of the same name at /p/a: x.c is moved to it.
// The entries are copied because move_to takes mutex_ itself.
void LspManager::adopt_documents(const std::shared_ptr<LanguageServer>& server, DocId except) {
    std::vector<std::pair<DocId, LspDocument>> candidates;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, document] : documents_) {
            if (id == except || document.thread_id != server->key.thread_id ||
                !languages::starts_with_components(server->key.root.native(), document.path.native()))
                continue;
            // Held by one of its name at a root above this one.
            if (std::ranges::any_of(document.servers, [&](const auto& s) {
                    return s->key.name == server->key.name && s->id != server->id &&
                           languages::starts_with_components(s->key.root.native(), server->key.root.native());
                }))
                candidates.emplace_back(id, document);
        }
    }
    if (candidates.empty()) return;
    LanguageServerConfig definition;
    {
        std::lock_guard lock(server->mutex);
        definition = server->definition;
    }
    for (const auto& [id, document] : candidates) {
        // Lying below the new root is not enough: the definition has to choose exactly this root
        // for the document, which it may not do if a still deeper one applies.
        const auto root = server_root_for_file(definition, document.root, document.path);
        if (root && same_root(*root, server->key.root)) move_to(server, id, document.language_id);
    }
}

// Replaces any other server of the same name that holds the document; servers of other names keep
// it.
void LspManager::move_to(const std::shared_ptr<LanguageServer>& server, DocId id,
                         const std::string& language_id) {
    std::vector<std::shared_ptr<LanguageServer>> left;
    {
        std::lock_guard lock(mutex_);
        auto it = documents_.find(id);
        if (it == documents_.end()) return;
        // The replaced servers are collected while they are taken out, so that the close messages
        // can be sent after the lock is released.
        std::erase_if(it->second.servers, [&](const auto& s) {
            const bool replaced = s->key.name == server->key.name && s->id != server->id;
            if (replaced) left.push_back(s);
            return replaced;
        });
    }
    // The old servers are told of the close before the new one gets the open, so the document is
    // not held by two servers of one name at a time.
    for (const auto& old : left) send_did_close(*old, id);
    open_on(server, id, language_id);
}

void LspManager::document_opened(std::string thread_id, DocumentInfo view) {
    if (closing_ || view.large || view.uri) return;
    {
        std::lock_guard lock(mutex_);
        // Entered on the caller's thread, before the job is queued. From this moment change_need,
        // registration and wait_until_told know that the document is on its way, although
        // documents_ does not have it yet.
        opening_.insert(view.id);
    }
    documents_worker_.post([this, thread_id = std::move(thread_id), view = std::move(view)] {
        // A path outside all of the thread's roots is not registered. The id still leaves opening_
        // below, so that waiters are let go.
        if (auto root = thread_root_of(thread_id, view.path)) {
            if (auto registered = register_document(thread_id, *root, view); !registered)
                app::log_error("[lsp] " + app::to_valid_utf8(view.path.native()) +
                               " could not be given to the servers: " + registered.error().message());
        }
        std::lock_guard lock(mutex_);
        opening_.erase(view.id);
        told_.notify_all();
    });
}

// Tells the editor what to pass to document_changed, so the whole text need not be copied for each
// edit. The answer can be out of date when the job runs; the provider there makes up for that.
ChangeNeed LspManager::change_need(DocId id) const {
    std::lock_guard lock(mutex_);
    // The servers are not known yet, and one of them may want the whole text.
    if (opening_.contains(id)) return ChangeNeed::text;
    auto it = documents_.find(id);
    if (it == documents_.end() || it->second.servers.empty()) return ChangeNeed::nothing;
    for (const auto& server : it->second.servers)
        if (server_wants_full_text(*server)) return ChangeNeed::text;
    return ChangeNeed::edits;
}

void LspManager::document_changed(DocId id, std::uint32_t version, std::vector<DocumentEdit> edits,
                                  std::optional<std::string> text) {
    documents_worker_.post([this, id, version, edits = std::move(edits), text = std::move(text)] {
        std::vector<std::shared_ptr<LanguageServer>> servers;
        {
            std::lock_guard lock(mutex_);
            auto it = documents_.find(id);
            if (it == documents_.end()) return;
            // Copied so that the sends run without mutex_, as the other jobs here do too.
            servers = it->second.servers;
        }
        // A server that came to want the whole text after the change was queued reads it now.
        std::optional<std::string> whole = text;
        // Handed to send_did_change for a server that wants the whole text. The editor is asked at
        // most once per change, as the text is kept in `whole` for the servers that follow; if it
        // no longer has the document, the text is empty.
        auto provider = [&]() -> std::string {
            if (!whole) {
                auto view = options_.editor.document ? options_.editor.document(id) : std::nullopt;
                whole = view ? std::move(view->text) : std::string();
            }
            return *whole;
        };
        for (const auto& server : servers) send_did_change(*server, id, version, edits, provider);
        {
            std::lock_guard lock(mutex_);
            // Raised only after the sends, since wait_until_told takes this number to mean that
            // the servers were told. The entry is looked up again because mutex_ was free in
            // between.
            if (auto it = documents_.find(id); it != documents_.end()) it->second.version = version;
        }
        told_.notify_all();
        // After the change, so the server is asked about the text it has just been sent.
        for (const auto& server : servers) schedule_diagnostics_pull(id, server, false);
    });
}

void LspManager::document_saved(DocId id, std::string text) {
    documents_worker_.post([this, id, text = std::move(text)] {
        std::vector<std::shared_ptr<LanguageServer>> servers;
        {
            std::lock_guard lock(mutex_);
            auto it = documents_.find(id);
            if (it == documents_.end()) return;
            servers = it->second.servers;
        }
        for (const auto& server : servers) {
            send_did_save(*server, id, text);
            schedule_diagnostics_pull(id, server, true);
        }
    });
}

void LspManager::document_closed(DocId id) {
    documents_worker_.post([this, id] {
        // The gate keeps a publication from landing between the removal and the clearing events.
        std::lock_guard gate(events_->diagnostics_gate);
        std::vector<std::shared_ptr<LanguageServer>> servers;
        std::vector<DocumentDiagnostics> removed;
        {
            std::lock_guard lock(mutex_);
            auto it = documents_.find(id);
            if (it == documents_.end()) return;
            servers = std::move(it->second.servers);
            // The removal needs the thread and path of the entry, so it comes before the erase.
            removed = events_->diagnostics.remove_document(it->second.thread_id, it->second.path);
            documents_.erase(it);
        }
        told_.notify_all();
        for (const auto& server : servers) send_did_close(*server, id);
        for (auto& cleared : removed) events_->emit(std::move(cleared));
    });
}

void LspManager::document_moved(DocId id, fs::path to, std::uint32_t version, std::string text) {
    documents_worker_.post([this, id, to = std::move(to), version, text = std::move(text)] {
        std::vector<std::shared_ptr<LanguageServer>> servers;
        std::string language;
        {
            std::lock_guard lock(mutex_);
            auto it = documents_.find(id);
            if (it == documents_.end()) return;
            // The id stays the same across a move; only the path and version of the entry change.
            // Its language and servers are kept.
            it->second.path = to;
            it->second.version = version;
            servers = it->second.servers;
            language = it->second.language_id;
        }
        // The servers may already hold this id under the old path. It is send_did_open that gets
        // the new path; no close is sent from here.
        for (const auto& server : servers) send_did_open(*server, id, to, language, version, text);
        told_.notify_all();
    });
}

void LspManager::paths_moved(fs::path from, fs::path to, bool folder) {
    documents_worker_.post([this, from = std::move(from), to = std::move(to), folder] {
        std::vector<std::shared_ptr<LanguageServer>> servers;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [key, server] : servers_) servers.push_back(server);
        }
        // The servers of the thread root the move happened in, as a rename asks them.
        auto concerns = [&](const LanguageServer& server) {
            // Only a server whose own root is the thread root that contains `from` is told. With
            // thread root /p, a move of /p/a/x.c goes to a server at /p and not to one at /p/a.
            auto thread_root = thread_root_of(server.key.thread_id, from);
            return thread_root && same_root(*thread_root, server.key.root);
        };
        const json params = rename_params(from, to);
        for (const auto& candidate : rename_candidates(servers, "didRename", from, folder, concerns))
            if (!send_notification(*candidate.connection, "workspace/didRenameFiles", params))
                app::log_error("[lsp] " + candidate.name + " could not be told of a move");
    });
}

void LspManager::wait_for_documents() { documents_worker_.drain(); }

// Waits until the servers were sent at least this version, and answers false at the limit or when
// `give_up` says so. With version 7 asked for and 5 in the entry, it waits until document_changed
// has sent 7 and rung told_. On the document worker it would hold up the very job it waits for.
bool LspManager::wait_until_told(DocId id, std::uint32_t version, std::chrono::milliseconds limit,
                                 const std::function<bool()>& give_up) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A document without servers hears of no change: the request then fails on its own.
        auto it = documents_.find(id);
        // A document not in documents_ is waited for only while it is being opened; an unknown id
        // is let through at once.
        if (it == documents_.end() ? !opening_.contains(id)
                                   : it->second.servers.empty() || it->second.version >= version)
            return true;
        // `give_up` runs with mutex_ held, so it must not call a method that takes it. The
        // deadline is looked at once per slice and can be passed by about 20 ms.
        if (give_up() || std::chrono::steady_clock::now() >= deadline) return false;
        // Woken by each change told; the slice is for `give_up`, which nothing signals.
        told_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void LspManager::open_on(const std::shared_ptr<LanguageServer>& server, DocId id,
                         const std::string& language_id) {
    // The text and version come from the editor at this moment, not from documents_, which holds
    // no text.
    auto view = options_.editor.document ? options_.editor.document(id) : std::nullopt;
    if (!view || view->large) return;
    {
        std::lock_guard lock(server->mutex);
        server->language_ids.insert(language_id);
    }
    send_did_open(*server, id, view->path, language_id, view->version, view->text);
    {
        std::lock_guard lock(mutex_);
        // The document may have been closed during the send, in which case there is nothing to
        // record. After a restart the server is already in the list and must not be added twice.
        if (auto it = documents_.find(id); it != documents_.end()) {
            auto& held = it->second.servers;
            if (std::ranges::none_of(held, [&](const auto& s) { return s->id == server->id; }))
                held.push_back(server);
        }
    }
    schedule_diagnostics_pull(id, server, false);
}

// Gives a server that has just started, or started again, the documents that belong to it. The
// entries are copied first, because open_on takes mutex_ itself.
void LspManager::resend_open_documents(const std::shared_ptr<LanguageServer>& server) {
    LanguageServerConfig definition;
    {
        std::lock_guard lock(server->mutex);
        definition = server->definition;
    }
    std::vector<std::pair<DocId, LspDocument>> candidates;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, document] : documents_)
            if (document.thread_id == server->key.thread_id) candidates.emplace_back(id, document);
    }
    for (const auto& [id, document] : candidates) {
        // Asked afresh for each document: it belongs here only if the definition chooses this
        // server's root for it, and, below, only if its language still uses a server of this name.
        auto root = server_root_for_file(definition, document.root, document.path);
        if (!root || !same_root(*root, server->key.root)) continue;
        const auto read = read_settings(document.root);
        const auto definitions = server_definitions_for_language(document.language_id, read.servers);
        if (std::ranges::none_of(definitions, [&](const auto& d) { return d.name == server->key.name; }))
            continue;
        open_on(server, id, document.language_id);
    }
}

// Blocks until the former run has ended, then looks the program up anew and launches with
// `forced`, so that earlier crashes or a breached limit do not keep the server down.
void LspManager::restart_server(const std::shared_ptr<LanguageServer>& server,
                                LanguageServerConfig definition) {
    stop_servers_and_wait({server});
    {
        std::lock_guard lock(server->mutex);
        server->definition = definition;
    }
    {
        std::lock_guard lock(settings_mutex_);
        // Dropped, and not refilled by the direct lookup below, so the next file opened resolves
        // the program by itself too.
        resolutions_.erase({root_key(server->key.root), server->key.name});
    }
    // Settings are kept per thread root, while a server's root may lie deeper. If no thread root
    // contains it any more, the server's own root stands in.
    const auto thread_root =
        thread_root_of(server->key.thread_id, server->key.root).value_or(server->key.root);
    const auto read = read_settings(thread_root);
    auto resolution = resolve_server_command(options_.paths, definition, server->key.root, read.trusted,
                                             options_.launch.rustup_toolchains);
    note_withheld_program(resolution, definition.name, read);
    apply_resolution(server, resolution, true);
    resend_open_documents(server);
}

void LspManager::update_definition(const std::shared_ptr<LanguageServer>& server,
                                   LanguageServerConfig definition) {
    std::lock_guard lock(server->mutex);
    // Compared before the move below overwrites the old definition.
    const bool unchanged = server->definition.settings == definition.settings;
    server->definition = std::move(definition);
    if (unchanged || !status_is_live(server->status)) return;
    // Sent with the server's mutex held, so the settings and the connection are of the same run;
    // queueing a message does not wait. A server not yet initialized gets no notice from here.
    if (server->initialized && server->connection)
        send_notification(*server->connection, "workspace/didChangeConfiguration",
                          {{"settings", configuration_settings(*server)}});
}

void LspManager::remove_server(const std::shared_ptr<LanguageServer>& server) {
    bool stopped;
    {
        std::lock_guard lock(server->mutex);
        // Being marked stopped is not enough: the task must have ended too, or never have been
        // launched. Otherwise the server is stopped and waited for before it leaves the maps.
        stopped = server->status == ServerStatus::stopped &&
                  (server->generation == 0 || server->task_ended.is_set());
    }
    if (!stopped) stop_servers_and_wait({server});
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, document] : documents_)
            std::erase_if(document.servers, [&](const auto& s) { return s->id == server->id; });
        // start_server may have put a newer object under the same key. Only the very server being
        // removed is erased.
        if (auto it = servers_.find(server->key); it != servers_.end() && it->second == server)
            servers_.erase(it);
    }
    events_->emit(LanguageServerRemoved{server->key.thread_id, server->id});
}

namespace {
// The keys whose change can change the code style's Java formatting profile.
bool java_formatter_key(std::string_view key) {
    // The parents count as well, since a change to the whole of "editor" can carry a change of the
    // Java profile inside it.
    for (std::string_view k : {"editor", "editor.codeStyle", "editor.codeStyle.languages"})
        if (key == k) return true;
    return key.starts_with("editor.codeStyle.languages.java");
}
}  // namespace

// Brings servers and documents in line with changed settings. An empty key stands for any change,
// and no scope for all roots. The caches are dropped first, so that the reads below see the new
// settings; then the existing servers are updated, restarted or removed; last, the open documents
// are given to servers they did not have.
void LspManager::settings_changed(std::string_view key, const std::optional<fs::path>& scope) {
    if (!key.empty() && key != "languageServers" && !key.starts_with("languageServers.") &&
        !java_formatter_key(key))
        return;
    if (closing_) return;
    auto in_scope = [&](const fs::path& root) { return !scope || same_root(*scope, root); };
    {
        std::lock_guard lock(settings_mutex_);
        std::erase_if(settings_cache_, [&](const auto& entry) { return in_scope(entry.first); });
        std::erase_if(warned_, [&](const auto& entry) { return in_scope(entry.first); });
        context_->launch_cache->drop(scope);
        // A resolution is keyed by the server's root, which lies inside the changed layer's root.
        std::erase_if(resolutions_, [&](const auto& entry) {
            return !scope ||
                   languages::starts_with_components(root_key(*scope).native(), entry.first.first.native());
        });
    }
    std::vector<std::shared_ptr<LanguageServer>> servers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [k, server] : servers_) servers.push_back(server);
    }
    std::ranges::sort(servers, {}, [](const auto& s) { return s->id; });
    for (const auto& server : servers) {
        // The scope names a thread root, while the server's root may lie deeper, so it is mapped
        // to its thread root before the comparison.
        auto thread_root = thread_root_of(server->key.thread_id, server->key.root);
        if (!thread_root || !in_scope(*thread_root)) continue;
        const auto read = read_settings(*thread_root);
        LanguageServerConfig current;
        std::set<std::string> languages;
        ServerStatus status;
        {
            std::lock_guard lock(server->mutex);
            current = server->definition;
            languages = server->language_ids;
            status = server->status;
        }
        std::optional<LanguageServerConfig> next;
        // The first of its languages that still names this server supplies the new definition.
        for (const auto& language : languages) {
            for (auto& definition : server_definitions_for_language(language, read.servers))
                if (definition.name == server->key.name) {
                    next = std::move(definition);
                    break;
                }
            if (next) break;
        }
        // None of its languages uses a server of this name any more.
        if (!next) {
            remove_server(server);
            continue;
        }
        if (*next == current) continue;
        // Only a new command, arguments or environment need a new process. If just the settings
        // differ, the running server is notified; if an argument differs, a live one is restarted.
        if (next->command == current.command && next->args == current.args && next->env == current.env) {
            update_definition(server, std::move(*next));
        } else if (status_is_live(status)) {
            restart_server(server, std::move(*next));
        } else {
            std::lock_guard lock(server->mutex);
            // A server that is not running only stores the definition. The pass over the documents
            // below may then start it through servers_for_file.
            server->definition = std::move(*next);
        }
    }
    std::vector<std::pair<DocId, LspDocument>> documents;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, document] : documents_)
            if (in_scope(document.root)) documents.emplace_back(id, document);
    }
    for (const auto& [id, document] : documents) {
        // This call can make and launch servers that the new settings bring in. Those that do not
        // hold the document yet receive it through move_to, which also takes it from others of the
        // same name.
        for (const auto& server :
             servers_for_file(document.thread_id, document.root, document.path, document.language_id)) {
            bool held;
            {
                // Held for the check alone, as move_to takes it again.
                std::lock_guard lock(mutex_);
                auto it = documents_.find(id);
                // The document was closed meanwhile, so its other servers are of no interest
                // either.
                if (it == documents_.end()) break;
                held = std::ranges::any_of(it->second.servers,
                                           [&](const auto& s) { return s->id == server->id; });
            }
            if (!held) move_to(server, id, document.language_id);
        }
    }
}

// Without this, a misconfigured outcome would be answered from the cache even though the programs
// on disk have changed. No server is started here; the next lookup for a file does that.
void LspManager::programs_installed() {
    std::lock_guard lock(settings_mutex_);
    resolutions_.clear();
    context_->launch_cache->drop(std::nullopt);
}

std::vector<LspDocument> LspManager::documents() const {
    std::lock_guard lock(mutex_);
    std::vector<LspDocument> out;
    for (const auto& [id, document] : documents_) out.push_back(document);
    return out;
}

// May block for up to kRegistrationWait. It must not be called on the document worker, which is
// the thread that takes ids out of opening_.
std::optional<LspDocument> LspManager::registration(DocId id) const {
    std::unique_lock lock(mutex_);
    // A document opened a moment ago may still be queued for its servers: a request about it waits
    // for that rather than being told the document is not open.
    told_.wait_for(lock, kRegistrationWait, [&] { return !opening_.contains(id); });
    // Looked up whether or not the wait ran out, so a document still queued after the limit is
    // reported as not registered.
    auto it = documents_.find(id);
    if (it == documents_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::shared_ptr<LanguageServer>> LspManager::thread_servers(const std::string& thread_id) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<LanguageServer>> out;
    for (const auto& [key, server] : servers_)
        if (key.thread_id == thread_id) out.push_back(server);
    return out;
}

std::vector<fs::path> LspManager::thread_roots(const std::string& thread_id) const {
    return options_.editor.thread_roots ? options_.editor.thread_roots(thread_id) : std::vector<fs::path>{};
}

std::optional<DocumentInfo> LspManager::document_state(DocId id) const {
    return options_.editor.document ? options_.editor.document(id) : std::nullopt;
}

std::chrono::steady_clock::time_point LspManager::request_now() const {
    return options_.request_clock ? options_.request_clock() : std::chrono::steady_clock::now();
}

// ---- commands' operations ----

Result<nlohmann::ordered_json> LspManager::servers_of_thread(const std::string& thread_id) const {
    // A thread without roots counts as not open and gives an error, whereas an open thread without
    // servers gives an empty list.
    if (!options_.editor.thread_roots || options_.editor.thread_roots(thread_id).empty())
        return std::unexpected(thread_failure(true, "thread '" + thread_id + "' is not open", thread_id));
    std::vector<std::shared_ptr<LanguageServer>> servers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, server] : servers_)
            if (key.thread_id == thread_id) servers.push_back(server);
    }
    std::ranges::sort(servers, {}, [](const auto& s) { return s->id; });
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // One moment for the whole list, so that messages which depend on the time agree with each
    // other.
    const auto now = std::chrono::steady_clock::now();
    for (const auto& server : servers) {
        std::lock_guard lock(server->mutex);
        nlohmann::ordered_json info;
        info["id"] = server->id;
        info["name"] = server->key.name;
        const std::string& root = server->key.root.native();
        // Text that is not UTF-8 cannot be written out as JSON. Such a root is shown in a repaired
        // form, and its entry reports the path as the problem in place of the server's real status
        // and message.
        const bool valid = app::is_valid_utf8(root);
        info["root"] = valid ? root : app::to_valid_utf8(root);
        info["languages"] = server->language_ids;
        // One root that cannot be written does not take the whole list with it.
        info["status"] = status_name(valid ? server->status : ServerStatus::misconfigured);
        if (!valid) {
            info["message"] = "path contains invalid UTF-8 characters";
        } else if (auto message = shown_message(*server, now)) {
            info["message"] = std::move(*message);
        }
        if (valid && server->untrusted) info["untrusted"] = true;
        if (valid && server->overrun) info["reason"] = limit_name(*server->overrun);
        // What the server's `initialize` answer offers, so the page asks nothing else of it.
        if (server->capabilities.is_object()) {
            nlohmann::ordered_json offers = nlohmann::ordered_json::array();
            // A capability counts when it is an object or true. From {"hoverProvider": true,
            // "renameProvider": {}, "definitionProvider": false} the offers are hoverProvider and
            // renameProvider.
            for (const auto& [member, value] : server->capabilities.items())
                if (member.ends_with("Provider") && (value.is_object() || value == true))
                    offers.push_back(member);
            info["offers"] = std::move(offers);
        }
        list.push_back(std::move(info));
    }
    return list;
}

// Asks the servers one after another in the order of their ids and returns the first answer that
// contains an edit; the ones after it are not asked. Each may take up to 10 seconds, so three
// silent servers can hold the caller for 30. It blocks and must not run on one of the runtime's
// workers.
std::optional<json> LspManager::will_rename_files(const std::string& thread_id, const fs::path& root,
                                                  const fs::path& from, const fs::path& to, bool folder) {
    std::vector<std::shared_ptr<LanguageServer>> servers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, server] : servers_)
            if (key.thread_id == thread_id) servers.push_back(server);
    }
    auto concerns = [&](const LanguageServer& server) { return same_root(server.key.root, root); };
    const json params = rename_params(from, to);
    for (const auto& candidate : rename_candidates(servers, "willRename", from, folder, concerns)) {
        auto answer = block_on_lsp_runtime<RpcOutcome>(
            executor(),
            [connection = candidate.connection, params]() -> asio::awaitable<RpcOutcome> {
                co_return co_await send_request(connection, "workspace/willRenameFiles", params, 10s);
            },
            std::unexpected(closed_error()));
        // A server that fails or times out is logged and passed over, so the next one can still
        // supply the edit.
        if (!answer) {
            app::log_error(
                "[lsp] " + candidate.name + " could not say what a rename changes: RpcError { code: " +
                std::to_string(rpc_code(answer.error())) + ", message: " + answer.error().message() + " }");
            continue;
        }
        if (non_empty_edit(*answer, "changes") || non_empty_edit(*answer, "documentChanges")) return *answer;
    }
    return std::nullopt;
}

// ---- the state slot ----

bool LspState::start(LspManagerOptions options) {
    // Held while the manager is built, so manager() cannot see one half made. A second start
    // answers false and leaves the first manager in place.
    std::lock_guard lock(mutex_);
    if (manager_) return false;
    manager_ = std::make_unique<LspManager>(std::move(options));
    return true;
}

// The slot keeps ownership, and the pointer is null until start has run.
LspManager* LspState::manager() {
    std::lock_guard lock(mutex_);
    return manager_.get();
}

void LspState::stop_servers() {
    if (auto* running = manager()) {
        // As in the destructor, the queued document jobs finish before the servers are stopped, so
        // none of them touches a server after the wait. The stopped manager stays in the slot, and
        // start still refuses a second one.
        running->close();
        running->wait_for_documents();
        running->stop_all_and_wait();
    }
}

}  // namespace tarnwick::editor::lsp
