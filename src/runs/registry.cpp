/*
 * Keeps the table of runs: it numbers them, ties each to its terminal, records how it ended and
 * tells a listener about engine runs. A run is registered, then attached to its terminal, and at
 * the end marked as exited or removed. One lock guards the table, the counter and the noted
 * sessions; terminals are written to, killed and closed, and the listener is called, after it is
 * released. Engine runs are also kept in the runs file, while tests stay in memory. Live sessions
 * go to a second file, so that a later start can end processes left behind.
 */
#include "runs/registry.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "core/error_log.h"
#include "core/store.h"
#include "machine/keep_awake.h"
#include "platform/process.h"

namespace tarnwick::runs {

using nlohmann::json;

namespace {

constexpr std::string_view kSessionsFile = ".run-sessions.json";
// Typed into the program's terminal rather than sent as a signal; the carriage return is what the
// Enter key sends.
constexpr std::string_view kInterrupt = "stop\r";

// Wall-clock time, because the value is written to disk and compared after a restart, where a
// steady clock's reading would mean nothing.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RegistryOptions data_folder_options() {
    // keep_awake is left empty on purpose: the constructor puts in the machine's own switch.
    return {.runs_file = runs_file_in_data_folder(),
            .bindings_folder = bindings_folder_in_data_folder(),
            .keep_awake = {}};
}

}  // namespace

// A file that is missing or does not parse gives an empty list, and an entry that does not fit is
// skipped without losing the others.
std::vector<LeftSession> read_left_sessions(const fs::path& file) {
    std::vector<LeftSession> out;
    auto bytes = app::read_stored_file(file);
    if (!bytes) return out;
    // With exceptions off, a parse failure gives a discarded value, which is not an array and so
    // ends at the next check.
    auto value = json::parse(*bytes, nullptr, false);
    if (!value.is_array()) return out;
    for (const auto& item : value) {
        if (!item.is_object()) continue;
        auto ordinal = item.find("ordinal"), session = item.find("session"), since = item.find("sinceMs");
        if (ordinal == item.end() || session == item.end() || since == item.end()) continue;
        // An ordinal of -1 or a session of 1.5 drops the entry. A negative session passes here and
        // is turned away in end_left_sessions.
        if (!ordinal->is_number_unsigned() || !session->is_number_integer() || !since->is_number_integer())
            continue;
        out.push_back(
            {ordinal->get<std::uint64_t>(), session->get<std::int64_t>(), since->get<std::int64_t>()});
    }
    return out;
}

// Replaces the whole file, so callers must pass the complete list. The keys are those
// read_left_sessions looks for, and mode 0600 keeps the file to its owner.
Result<void> write_left_sessions(const fs::path& file, const std::vector<LeftSession>& sessions) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& s : sessions) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["ordinal"] = s.ordinal;
        entry["session"] = s.session;
        entry["sinceMs"] = s.since_ms;
        list.push_back(std::move(entry));
    }
    return app::save_json_atomic(file, list, 0600);
}

RunRegistry::RunRegistry() : RunRegistry(data_folder_options()) {}

// The order of the steps matters: keys are repaired before the file is read, and the noted runs
// exist before the table is filled, because filling it hands them the engine runs.
RunRegistry::RunRegistry(RegistryOptions options) : options_(std::move(options)) {
    if (!options_.keep_awake) options_.keep_awake = [](bool active) { machine::set_runs_active(active); };
    if (options_.bindings_folder) launches_ = std::make_unique<LaunchIndex>(*options_.bindings_folder);
    if (options_.runs_file) {
        backfill_run_keys(*options_.runs_file);
        Persisted persisted = read_runs_file(*options_.runs_file);
        counter_ = persisted.next;
        noted_ = std::make_unique<NotedRuns>(*options_.runs_file);
        noted_->set_next(persisted.next);
        run_table_from_records(std::move(persisted.runs));
    }
    // A stored launch may carry a higher number than the runs file knows: with next 5 and a launch
    // 8, the next run gets 9 and no number is given twice.
    if (launches_) counter_ = std::max(counter_, launches_->highest_ordinal());
    // These are just remembered here; end_left_sessions acts on them, and until then note_sessions
    // keeps writing them back.
    if (auto file = sessions_file()) left_ = read_left_sessions(*file);
}

// Needs noted_ to be set. It runs from the constructor, before another thread can see the
// registry, and so takes no lock.
void RunRegistry::run_table_from_records(std::vector<RunRecord> records) {
    for (auto& record : records) {
        // A run cannot outlive the program that started it: it ended without a known code, and the
        // next save of the file says so.
        if (!record.exit) record.exit = ExitState(std::optional<std::int32_t>{});
        // A key the repair could not write is given for this start; the repair runs again next time.
        if (!record.run_key) record.run_key = new_key();
        // With next 3 and records 2 and 6 the counter ends at 6, so a stored number is not reused
        // even if next lags behind.
        counter_ = std::max(counter_, record.ordinal);
        if (record.kind == RunKind::drovik) noted_->keep(record);
        // Taken before the record is moved into the table, so the key does not depend on a
        // moved-from object.
        const auto ordinal = record.ordinal;
        // A later record of one ordinal replaces the earlier.
        runs_.insert_or_assign(ordinal, Run{std::move(record), nullptr, false});
    }
}

RunRegistry::~RunRegistry() {
    // Killing the programs and closing their terminals comes before the wait, since a pump of a
    // run still going would have no reason to end.
    shutdown();
    // The runs' pumps reach into the registry until their last event: they end first.
    std::unique_lock guard(pumps_lock_);
    // The wait releases the lock, so pump_finished can lower the count meanwhile; it lasts ten
    // seconds at most.
    pumps_done_.wait_for(guard, std::chrono::seconds(10), [this] { return pumps_ == 0; });
}

// Each call needs one matching pump_finished, or the destructor waits out its full time.
void RunRegistry::pump_started() {
    std::lock_guard guard(pumps_lock_);
    ++pumps_;
}

void RunRegistry::pump_finished() {
    std::lock_guard guard(pumps_lock_);
    // Notified with the lock still held: the destructor cannot wake and destroy the condition
    // variable before notify_all has returned.
    if (--pumps_ == 0) pumps_done_.notify_all();
}

std::size_t RunRegistry::running_pumps() {
    std::lock_guard guard(pumps_lock_);
    return pumps_;
}

// A registry without a runs file has no sessions file either, which turns the noting of sessions
// off.
std::optional<fs::path> RunRegistry::sessions_file() const {
    if (!options_.runs_file) return std::nullopt;
    return options_.runs_file->parent_path() / kSessionsFile;
}

// Called with lock_ held. Tests are passed over, so they never reach the runs file.
void RunRegistry::note(const Run& run) {
    if (run.record.kind != RunKind::drovik || !noted_) return;
    noted_->store(run.record, run.record.ordinal);
}

void RunRegistry::note_sessions() {
    auto file = sessions_file();
    if (!file) return;
    // The file is replaced as a whole, so the sessions left by an earlier start go in again;
    // without them they would be forgotten before they are ended.
    std::vector<LeftSession> all = left_;
    for (const auto& [ordinal, session] : live_sessions_) all.push_back(session);
    // A failed write is logged and the run goes on.
    if (auto written = write_left_sessions(*file, all); !written)
        app::log_error("[runs] the live run sessions could not be noted: " + written.error().message());
}

// Worked out afresh from the table instead of counted up and down, so a repeated call does no
// harm. Called with lock_ held; only engine runs that hold a terminal count, not tests.
void RunRegistry::refresh_keep_awake() {
    const bool any = std::ranges::any_of(runs_, [](const auto& entry) {
        return entry.second.record.kind == RunKind::drovik && entry.second.pty != nullptr;
    });
    options_.keep_awake(any);
}

Result<std::uint64_t> RunRegistry::register_run(NewRun run) {
    std::uint64_t ordinal = 0;
    {
        auto guard = TRY(lock_.lock());
        // A thread may have one live test at a time. The check looks at the exit state and not at
        // the terminal, so a test registered but not yet attached already blocks a second one.
        if (run.kind == RunKind::test) {
            for (const auto& [_, entry] : runs_)
                if (entry.record.kind == RunKind::test && entry.record.thread_id == run.thread_id &&
                    !entry.record.exit)
                    return std::unexpected(errors::run_already_live("test"));
        }
        // Raised after the check, so a refused test uses up no number; an empty registry starts at
        // 1.
        ordinal = ++counter_;
        Run entry{.record = {.ordinal = ordinal,
                             .thread_id = std::move(run.thread_id),
                             .kind = run.kind,
                             .root = run.root.string(),
                             .identifier = std::move(run.identifier),
                             .task_id = run.task_id,
                             .started_at = std::move(run.started_at),
                             .exit = std::nullopt,
                             .run_key = new_key(),
                             .dossier = std::nullopt},
                  .pty = nullptr,
                  .killed = false};
        // Stored before the entry is moved into the table, since nothing is left in it afterwards.
        note(entry);
        runs_[ordinal] = std::move(entry);
    }
    // Told outside the lock, so the listener may call back into the registry. Other members of run
    // have been moved from by now, but kind is a plain value and still holds.
    const auto listener = current_listener();
    if (listener && run.kind == RunKind::drovik) listener->run_started(ordinal);
    return ordinal;
}

Result<void> RunRegistry::attach(std::uint64_t ordinal, std::shared_ptr<platform::Pty> pty) {
    auto guard = TRY(lock_.lock());
    auto it = runs_.find(ordinal);
    if (it == runs_.end()) return std::unexpected(errors::run_already_live("drovik"));
    // A program that ended before it was attached has nothing left to hold.
    if (it->second.record.exit) return {};
    // The program's pid is noted as its session id, which holds when it leads its own session;
    // end_left_sessions checks for that. It has to be read before pty is moved in the next step.
    live_sessions_[ordinal] = LeftSession{ordinal, static_cast<std::int64_t>(pty->pid()), now_ms()};
    it->second.pty = std::move(pty);
    note_sessions();
    refresh_keep_awake();
    return {};
}

// Unlike mark_exited, this drops the run from the table and the runs file instead of keeping it as
// ended. An unknown ordinal does nothing, and no listener is called.
void RunRegistry::remove(std::uint64_t ordinal) {
    bool engine = false;
    {
        auto guard = lock_.lock();
        if (!guard) return;
        auto it = runs_.find(ordinal);
        if (it == runs_.end()) return;
        // Read before the erase, which makes the iterator invalid.
        engine = it->second.record.kind == RunKind::drovik;
        runs_.erase(it);
        if (engine && noted_) noted_->forget(ordinal);
        if (live_sessions_.erase(ordinal) != 0) note_sessions();
        refresh_keep_awake();
    }
    // The listener heard the start: it hears that the run is over too.
    const auto listener = current_listener();
    if (engine && listener) listener->run_exited(ordinal, std::nullopt);
}

// Returns the code as recorded, which may differ from the one passed in: a killed run reported
// with 137 gives no code. An unknown ordinal gets its code back unchanged and no listener hears of
// it.
std::optional<std::int32_t> RunRegistry::mark_exited(std::uint64_t ordinal,
                                                     std::optional<std::int32_t> code) {
    bool engine = false, found = false;
    std::shared_ptr<platform::Pty> released;
    {
        auto guard = lock_.lock();
        if (!guard) return code;
        if (auto it = runs_.find(ordinal); it != runs_.end()) {
            found = true;
            Run& run = it->second;
            // A killed run's status is the kill's, not the program's.
            if (run.killed) code = std::nullopt;
            // An empty code still fills the outer optional, so the run counts as ended.
            run.record.exit = ExitState(code);
            // Moving the terminal out ends the run's hold on it under the lock, while the close
            // itself waits until the lock is free.
            released = std::move(run.pty);
            engine = run.record.kind == RunKind::drovik;
            note(run);
            if (live_sessions_.erase(ordinal) != 0) note_sessions();
        }
        refresh_keep_awake();
    }
    if (released) released->close();
    const auto listener = current_listener();
    if (found && engine && listener) listener->run_exited(ordinal, code);
    return code;
}

// The binding becomes known after the run was registered, so the record is stored again to keep it
// across a restart.
void RunRegistry::set_dossier(std::uint64_t ordinal, DossierBinding binding) {
    auto guard = lock_.lock();
    if (!guard) return;
    auto it = runs_.find(ordinal);
    if (it == runs_.end()) return;
    it->second.record.dossier = std::move(binding);
    note(it->second);
}

// Returns copies, so the caller can go through them without the lock while runs change.
Result<std::vector<RunRecord>> RunRegistry::list(const std::optional<std::string>& thread_id) const {
    auto guard = TRY(lock_.lock());
    std::vector<RunRecord> out;
    // 8 is a guess for one thread's runs; without a filter the exact size is known.
    out.reserve(thread_id ? 8 : runs_.size());
    // The map is by ordinal already.
    for (const auto& [_, run] : runs_)
        if (!thread_id || run.record.thread_id == *thread_id) out.push_back(run.record);
    return out;
}

// Called with lock_ held. The shared pointers keep the terminals alive once the caller has
// released it.
std::vector<std::shared_ptr<platform::Pty>> RunRegistry::live_of(const std::string& thread_id, RunKind kind) {
    std::vector<std::shared_ptr<platform::Pty>> out;
    for (auto& [_, run] : runs_)
        if (run.record.thread_id == thread_id && run.record.kind == kind && !run.record.exit && run.pty)
            out.push_back(run.pty);
    return out;
}

// With no live run that matches, this succeeds without doing anything.
Result<void> RunRegistry::interrupt(const std::string& thread_id, RunKind kind) {
    std::vector<std::shared_ptr<platform::Pty>> targets;
    {
        auto guard = TRY(lock_.lock());
        targets = live_of(thread_id, kind);
    }
    // Written outside the lock: a terminal whose input is full would hold every run command.
    for (const auto& pty : targets) {
        // The first closed terminal or failed write ends the loop, so targets after it get no
        // input.
        if (pty->closed()) return std::unexpected(errors::session_not_found(thread_id));
        if (auto written = pty->write_all(kInterrupt); !written)
            return std::unexpected(errors::io_error(written.error().message()));
    }
    return {};
}

Result<void> RunRegistry::kill(const std::string& thread_id, RunKind kind) {
    std::vector<std::shared_ptr<platform::Pty>> targets;
    {
        auto guard = TRY(lock_.lock());
        for (auto& [_, run] : runs_)
            if (run.record.thread_id == thread_id && run.record.kind == kind && !run.record.exit && run.pty) {
                // Set under the lock before the signal goes out, so mark_exited finds it however
                // quickly the program ends; set later, the kill's status could be recorded as the
                // program's own.
                run.killed = true;
                targets.push_back(run.pty);
            }
    }
    // A failure is logged and the remaining targets are still tried, so the caller gets an error
    // only when the lock cannot be taken.
    for (const auto& pty : targets)
        if (auto killed = pty->kill(); !killed)
            app::log_error("[runs] a run of " + thread_id +
                           " could not be ended: " + killed.error().message());
    return {};
}

// Covers every thread and both kinds, and closes the terminals as well, which kill leaves to
// mark_exited.
void RunRegistry::shutdown() {
    std::vector<std::shared_ptr<platform::Pty>> targets;
    {
        auto guard = lock_.lock();
        if (!guard) return;
        for (auto& [_, run] : runs_)
            if (run.pty) {
                run.killed = true;
                targets.push_back(run.pty);
            }
    }
    // Done without the lock, because a run that ends now needs it in mark_exited.
    for (const auto& pty : targets) {
        ignore_failure(pty->kill(), "a run gone already needs no kill");
        pty->close();
    }
}

// A run counts once it is attached and until it has exited; one that is registered but has no
// terminal yet is left out.
std::vector<LivePlace> RunRegistry::live_runs() const {
    std::vector<LivePlace> out;
    auto guard = lock_.lock();
    if (!guard) return out;
    for (const auto& [ordinal, run] : runs_)
        if (!run.record.exit && run.pty)
            out.push_back({ordinal, run.record.thread_id, run.record.kind, fs::path(run.record.root)});
    return out;
}

std::optional<std::string> RunRegistry::run_key(std::uint64_t ordinal) const {
    auto run = find(ordinal);
    if (!run) return std::nullopt;
    return run->run_key;
}

// Returns a copy, so a record in the caller's hands does not change when the run ends.
std::optional<RunRecord> RunRegistry::find(std::uint64_t ordinal) const {
    auto guard = lock_.lock();
    if (!guard) return std::nullopt;
    auto it = runs_.find(ordinal);
    if (it == runs_.end()) return std::nullopt;
    return it->second.record;
}

// The copied pointer keeps the listener alive during the call that follows, and its own lock lets
// it be fetched after lock_ is released.
std::shared_ptr<RunListener> RunRegistry::current_listener() {
    std::lock_guard guard(listener_lock_);
    return listener_;
}

// The first listener stays: a later one is refused with false and does not replace it.
bool RunRegistry::set_listener(std::shared_ptr<RunListener> listener) {
    std::lock_guard guard(listener_lock_);
    if (listener_) return false;
    listener_ = std::move(listener);
    return true;
}

std::size_t RunRegistry::end_left_sessions(std::chrono::system_clock::time_point program_start) {
    std::vector<LeftSession> left;
    {
        auto guard = lock_.lock();
        if (!guard) return 0;
        // Taken out under the lock, so a second call finds nothing to do. The file is then
        // rewritten with this start's live sessions alone.
        left = std::exchange(left_, {});
        if (!left.empty()) note_sessions();
    }
    std::size_t signalled = 0;
    const pid_t self = ::getpid();
    const auto processes = platform::list_processes();
    for (const auto& session : left) {
        // Drops 0, 1 and negative numbers, which cannot be a run's session; 1 belongs to the init
        // process.
        if (session.session <= 1) continue;
        const auto sid = static_cast<pid_t>(session.session);
        const auto since = std::chrono::system_clock::time_point(std::chrono::milliseconds(session.since_ms));
        const auto leader = platform::read_process(sid);
        // A zombie or dead leader counts as gone, though its number may still be listed.
        const bool leader_alive = leader && leader->state != 'Z' && leader->state != 'X';
        // A leader that is alive must be the very process noted; otherwise the number was given again.
        if (leader_alive && !(leader->session == sid && platform::process_running_since(sid, since)))
            continue;
        for (const auto& entry : processes) {
            if (entry.session != sid || entry.pid <= 1 || entry.pid == self) continue;
            // With the leader gone there is no process to compare with the noted time, so each
            // member is checked against the start of this program instead; a newer process that
            // got the same session number is passed over.
            if (!leader_alive && !platform::process_running_since(entry.pid, program_start)) continue;
            // The list is a snapshot and a pid may have been reused since. The pidfd fixes one
            // process, so reading the session again after opening it makes sure that the process
            // checked is the one signalled.
            platform::UniqueFd pidfd = platform::open_pidfd(entry.pid);
            if (!pidfd) continue;
            auto now = platform::read_process(entry.pid);
            if (!now || now->session != sid) continue;
            // Counts signals that were sent, not processes seen to end.
            if (platform::signal_pidfd(pidfd, SIGKILL)) ++signalled;
        }
    }
    return signalled;
}

}  // namespace tarnwick::runs
