// The diagnosis attempts of runs that ended without convergence: every attempt, the start requests
// they answered and the tombstones of removed ones, kept in `<data>/drovik-diagnoses/index.json`;
// starting, viewing, finishing, expiring and stopping attempts; and the worker that carries one
// attempt from its evidence to its outcome. Profiles, the read-only recipe and the agent run are
// capabilities: this build's recipe and runner refuse, tests inject their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/poison_lock.h"
#include "profiles/profile.h"
#include "rundiagnosis/capture.h"
#include "rundiagnosis/records.h"
#include "runs/registry.h"

namespace tarnwick::rundiagnosis {

namespace fs = std::filesystem;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class ProfileSource {
public:
    virtual ~ProfileSource() = default;
    virtual Result<profiles::AgentProfile> load(std::string_view id) = 0;
    virtual Result<std::vector<profiles::AgentProfile>> list() = 0;
};

class ReadOnlyRecipe {
public:
    virtual ~ReadOnlyRecipe() = default;
    virtual Result<void> check(const profiles::AgentProfile& profile) = 0;
};

struct AgentRequest {
    const profiles::AgentProfile& profile;
    std::string instruction;
    fs::path package;
    fs::path root;
    CancelFlag cancel;
};

namespace agent {
struct Answered {
    std::string text;
};
struct NotStarted {
    std::string message;
};
struct Cancelled {};
struct TimedOut {
    std::optional<std::string> detail;
};
struct Failed {
    std::string detail;
    std::optional<std::int32_t> exit_code;
};
struct OutputTooLarge {
    std::string detail;
};
struct Rejected {
    std::string message;
};
}  // namespace agent
using AgentOutcome = std::variant<agent::Answered, agent::NotStarted, agent::Cancelled, agent::TimedOut,
                                  agent::Failed, agent::OutputTooLarge, agent::Rejected>;

class DiagnosisRunner {
public:
    virtual ~DiagnosisRunner() = default;
    // Blocks until the agent has ended.
    virtual AgentOutcome run(const AgentRequest& request) = 0;
};

// This build's defaults: the launch profiles, a recipe that accredits no profile and a runner that
// starts nothing.
std::shared_ptr<ProfileSource> launch_profile_source();
std::shared_ptr<ReadOnlyRecipe> check_recipe_unaccredited();
std::shared_ptr<DiagnosisRunner> refuse_unaccredited_run();
AppError read_only_unavailable();

using CaptureFunction = std::function<Result<CaptureResult>(
    const fs::path& root, const runs::DossierBinding& binding, std::string_view run_key,
    std::string_view diagnosis_id, const profiles::AgentProfile& profile, const fs::path& store_root)>;

struct RegistryOptions {
    // None: no data folder, so no store; starts answer the data folder's error.
    std::optional<fs::path> store_folder;
    AppError no_store_error = errors::io_error("the data folder is not available");
    std::shared_ptr<ProfileSource> profiles;
    std::shared_ptr<ReadOnlyRecipe> recipe;
    std::shared_ptr<DiagnosisRunner> runner;
    CaptureFunction capture;                                       // capture_evidence_package unless given
    std::function<std::chrono::system_clock::time_point()> clock;  // the system clock unless given
    std::chrono::steady_clock::duration stop_deadline = std::chrono::seconds(310);
    std::chrono::steady_clock::duration stop_poll = std::chrono::milliseconds(50);
};

inline constexpr std::int64_t kRetentionSeconds = 2592000;

class Registry {
public:
    // new_diagnosis_registry: the store loaded, interrupted attempts cancelled, expired ones removed.
    static std::shared_ptr<Registry> open(RegistryOptions options);
    // This build's registry over `<data>/drovik-diagnoses`.
    static std::shared_ptr<Registry> open_default();

    // The one listener of changes: a later one replaces the earlier, which is released at once. It is
    // called under the listener lock, so calls never overlap; it must not set a listener itself.
    void set_diagnosis_listener(std::function<void(const DiagnosisChange&)> listener);
    void announce_diagnosis_change(const DiagnosisChange& change);

    // Copies for tests and the commands.
    Result<StoreState> snapshot() const;
    const std::optional<fs::path>& store_folder() const { return options_.store_folder; }
    const RegistryOptions& options() const { return options_; }
    std::string now_text() const;
    std::int64_t now_seconds() const;

    // Under the state lock.
    mutable app::PoisonableMutex state_lock;
    StoreState state;
    // Writes the whole state; the caller holds the state lock.
    Result<void> save();

    std::mutex flags_lock;
    std::map<std::string, CancelFlag> flags;

    explicit Registry(RegistryOptions options);

private:
    void load();
    RegistryOptions options_;
    bool unreadable_ = false;  // under the state lock
    std::mutex listener_lock_;
    std::function<void(const DiagnosisChange&)> listener_;
};

struct StartOutcome {
    Diagnosis diagnosis;
    bool reused = false;
};
struct ProfileChoice {
    std::string id;
    std::string name;
    bool capable = false;
    std::optional<std::string> reason;
};
struct RunDiagnosisView {
    bool eligible = false;
    std::optional<std::string> reason;
    std::string run_key;
    std::uint64_t ordinal = 0;
    std::vector<ProfileChoice> profiles;
    std::vector<Diagnosis> attempts;
    std::vector<DiagnosisTombstone> expired;
    std::optional<std::string> active_id;
};
struct EvidenceView {
    EvidenceRef ref;
    std::optional<std::string> text;
};
struct WorkerOutcome {
    DiagnosisPhase phase = DiagnosisPhase::failed;
    std::optional<Analysis> analysis;
    std::optional<AttemptFailure> error;
};

nlohmann::ordered_json to_json(const StartOutcome& value);
nlohmann::ordered_json to_json(const ProfileChoice& value);
nlohmann::ordered_json to_json(const RunDiagnosisView& value);
nlohmann::ordered_json to_json(const EvidenceView& value);

Result<StartOutcome> start_diagnosis(const std::shared_ptr<Registry>& registry, const runs::RunRegistry& runs,
                                     std::uint64_t ordinal, std::string_view profile_id,
                                     std::string_view request_id);
Result<RunDiagnosisView> run_diagnosis_view(Registry& registry, const runs::RunRegistry& runs,
                                            std::uint64_t ordinal);
Result<EvidenceView> diagnosis_evidence(Registry& registry, std::string_view diagnosis_id,
                                        std::string_view evidence_id);
void finish_diagnosis(Registry& registry, std::string_view diagnosis_id, WorkerOutcome outcome);
void expire_diagnoses(Registry& registry, const runs::RunRegistry* runs);

Result<Diagnosis> stop_diagnosis(Registry& registry, std::string_view diagnosis_id);
void stop_diagnoses_under_root(Registry& registry, std::string_view run_key);
void shutdown_diagnoses(Registry& registry);

WorkerOutcome diagnosis_failure(std::string code, std::string message,
                                std::optional<std::int32_t> exit_code = {},
                                std::optional<std::string> detail = {});
WorkerOutcome diagnosis_cancellation(std::string message);

struct WorkerContext {
    profiles::AgentProfile profile;
    fs::path root;
    runs::DossierBinding binding;
    std::string run_key;
    std::string diagnosis_id;
    std::shared_ptr<Registry> registry;
    CancelFlag cancel;
};
// Runs once, on its own thread; everything it learns ends in the attempt.
void run_diagnosis_worker(WorkerContext context);

}  // namespace tarnwick::rundiagnosis
