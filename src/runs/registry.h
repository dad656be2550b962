// The run registry: every engine run and specification test of this program's life, by ordinal.
// Ordinals are never given twice (test and engine runs share the counter, which starts above every
// ordinal runs.json and the launch index name); engine runs are noted in runs.json as they change.
// A live run holds its pseudo terminal; its session's number and start are kept in a private file
// beside runs.json, so that a program killed mid-run can end what the run left behind at its next
// start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/poison_lock.h"
#include "platform/pty.h"
#include "runs/records.h"
#include "runs/store.h"

namespace tarnwick::runs {

// Told when an engine run starts and ends (never for tests), outside the registry's lock.
class RunListener {
public:
    virtual ~RunListener() = default;
    virtual void run_started(std::uint64_t ordinal) = 0;
    virtual void run_exited(std::uint64_t ordinal, std::optional<std::int32_t> code) = 0;
};

// A live run's place: for the orphan survey, worktree resets and a project's close.
struct LivePlace {
    std::uint64_t ordinal = 0;
    std::string thread_id;
    RunKind kind = RunKind::drovik;
    fs::path root;
};

// A session a run left running when the program ended without ending it.
struct LeftSession {
    std::uint64_t ordinal = 0;
    std::int64_t session = 0;   // the leader's process id, which names the session
    std::int64_t since_ms = 0;  // a moment the leader was known to run at, ms since the epoch
};

struct RegistryOptions {
    std::optional<fs::path> runs_file;        // none: nothing is noted
    std::optional<fs::path> bindings_folder;  // none: no launch markers
    // Whether a live engine run wants the machine kept awake; machine::set_runs_active by default.
    std::function<void(bool)> keep_awake;
};

class RunRegistry {
public:
    // From the data folder: runs.json loaded (keys given to entries without one, live ones ended
    // without a code), the launch index and the left sessions read.
    RunRegistry();
    explicit RunRegistry(RegistryOptions options);
    ~RunRegistry();
    RunRegistry(const RunRegistry&) = delete;
    RunRegistry& operator=(const RunRegistry&) = delete;

    struct NewRun {
        std::string thread_id;
        RunKind kind = RunKind::drovik;
        fs::path root;
        std::string started_at;
        std::optional<std::string> identifier;
        std::optional<std::uint64_t> task_id;
    };
    // The next ordinal and a new run key; a test of a thread whose earlier test has not ended is
    // runAlreadyLive ("test").
    Result<std::uint64_t> register_run(NewRun run);
    // Hands a registered run its terminal; runAlreadyLive ("drovik") when the run is gone.
    Result<void> attach(std::uint64_t ordinal, std::shared_ptr<platform::Pty> pty);
    // A start that failed: the run leaves the registry and runs.json.
    void remove(std::uint64_t ordinal);
    // The run ended; answers the code as announced: none for a run that was killed.
    std::optional<std::int32_t> mark_exited(std::uint64_t ordinal, std::optional<std::int32_t> code);
    void set_dossier(std::uint64_t ordinal, DossierBinding binding);

    // By ordinal; every thread's when `thread_id` is none.
    Result<std::vector<RunRecord>> list(const std::optional<std::string>& thread_id) const;
    // "stop\r" to each live run of the thread and kind; the first failed write is the answer.
    Result<void> interrupt(const std::string& thread_id, RunKind kind);
    // Ends the whole session of each live run of the thread and kind; its exit follows as usual.
    Result<void> kill(const std::string& thread_id, RunKind kind);
    // Every live run ended and its terminal closed (the program's exit).
    void shutdown();

    std::vector<LivePlace> live_runs() const;
    std::optional<std::string> run_key(std::uint64_t ordinal) const;
    std::optional<RunRecord> find(std::uint64_t ordinal) const;
    // Set once: false (and the slot kept) when a listener is already there.
    bool set_listener(std::shared_ptr<RunListener> listener);

    // The launch index, none without a data folder.
    LaunchIndex* launches() { return launches_ ? launches_.get() : nullptr; }
    const std::optional<fs::path>& runs_file() const { return options_.runs_file; }

    // Ends the processes of the sessions an earlier program's runs left, once; answers how many
    // processes were signalled. A session counts as the run's only while its leader is the very
    // process noted (running since the noted moment), or, once the leader is gone, for the members
    // that were already running when this program started.
    std::size_t end_left_sessions(std::chrono::system_clock::time_point program_start);

    // The threads that carry a run's output and end, counted so that the registry outlives them.
    void pump_started();
    void pump_finished();
    std::size_t running_pumps();

private:
    struct Run {
        RunRecord record;
        std::shared_ptr<platform::Pty> pty;
        bool killed = false;
    };
    std::optional<fs::path> sessions_file() const;
    // The stored runs by ordinal, each ended and keyed; the counter raised to the highest ordinal.
    void run_table_from_records(std::vector<RunRecord> records);
    void note(const Run& run);  // under lock_
    void note_sessions();       // under lock_
    void refresh_keep_awake();  // under lock_
    // Told outside lock_, so that a listener may call back.
    std::shared_ptr<RunListener> current_listener();
    // The live runs of the thread and kind, under lock_.
    std::vector<std::shared_ptr<platform::Pty>> live_of(const std::string& thread_id, RunKind kind);

    RegistryOptions options_;
    std::unique_ptr<LaunchIndex> launches_;
    std::unique_ptr<NotedRuns> noted_;  // under lock_
    mutable app::PoisonableMutex lock_;
    std::map<std::uint64_t, Run> runs_;
    std::uint64_t counter_ = 0;
    std::vector<LeftSession> left_;
    std::map<std::uint64_t, LeftSession> live_sessions_;
    std::mutex listener_lock_;
    std::mutex pumps_lock_;
    std::condition_variable pumps_done_;
    std::size_t pumps_ = 0;
    std::shared_ptr<RunListener> listener_;
};

// The private file's records, and reading and writing it (mode 0600).
std::vector<LeftSession> read_left_sessions(const fs::path& file);
Result<void> write_left_sessions(const fs::path& file, const std::vector<LeftSession>& sessions);

}  // namespace tarnwick::runs
