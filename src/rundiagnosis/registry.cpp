/*
 * Keeps the diagnosis attempts for runs that ended without convergence, from the request through a
 * detached worker to a stored outcome and, later, a tombstone. A start checks the run, records the
 * attempt under the state lock, saves it and launches a worker; the worker captures evidence,
 * calls the runner and hands the result to a single finishing step. Stopping raises a shared flag
 * that the worker and the runner are given, then polls the recorded phase. Records are read and
 * changed under the state lock and written to one index file. Listeners are told after that lock
 * is released, and they get a revision number rather than the record.
 */
#include "rundiagnosis/registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/digest.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/uuid.h"
#include "profiles/checks.h"
#include "profiles/store.h"
#include "rundiagnosis/binding.h"
#include "rundiagnosis/bounded_read.h"

namespace tarnwick::rundiagnosis {
namespace {

using ojson = nlohmann::ordered_json;

// The store is read whole; a larger file is taken for unreadable.
constexpr std::uint64_t kStoreLimit = 256u << 20;

// Reads the profile store again at each call, so a profile edited while the application runs is
// seen by the next start or view.
class LaunchProfiles final : public ProfileSource {
public:
    Result<profiles::AgentProfile> load(std::string_view id) override {
        return profiles::read_agent_profile(id);
    }
    Result<std::vector<profiles::AgentProfile>> list() override { return profiles::list_agent_profiles(); }
};

// Refuses whatever profile it is given. With this default in place no attempt can be created and a
// view shows no profile as capable, because both ask the recipe first.
class UnaccreditedRecipe final : public ReadOnlyRecipe {
public:
    Result<void> check(const profiles::AgentProfile&) override {
        return std::unexpected(read_only_unavailable());
    }
};

// Counterpart of the refusing recipe for the run itself: it launches nothing and reports the same
// message, which the worker records as a failed attempt.
class UnaccreditedRunner final : public DiagnosisRunner {
public:
    AgentOutcome run(const AgentRequest&) override {
        return agent::NotStarted{read_only_unavailable().message()};
    }
};

AppError storage_failed(std::string message) {
    return diagnosis_error("diagnosisStorageFailed", std::move(message));
}
AppError unknown_attempt() {
    return diagnosis_error("diagnosisUnknownAttempt", "there is no attempt with that id");
}
AppError run_unbound() {
    return diagnosis_error("diagnosisRunUnbound", "the run has no proven link to its DROVIK dossier");
}
AppError unknown_run() { return diagnosis_error("unknownRun", "the registry does not name that run"); }

// The pointer goes into the vector of attempts, so it holds only while the state lock is kept and
// nothing is added to or taken from that vector. Callers copy what they need before they let the
// lock go.
Diagnosis* find_attempt(StoreState& state, std::string_view id) {
    for (auto& d : state.diagnoses)
        if (d.id == id) return &d;
    return nullptr;
}

// Gives the first active attempt of the run. A start relies on it to keep a run from having two
// attempts under way at once.
Diagnosis* active_of(StoreState& state, std::string_view run_key) {
    for (auto& d : state.diagnoses)
        if (d.run_key == run_key && is_active(d.phase)) return &d;
    return nullptr;
}

// The exit is a nested optional: the outer level and the inner one must both hold a value before
// the code can be compared. A run without a recorded exit code is therefore not eligible.
bool is_eligible(const runs::RunRecord& run) {
    return run.kind == runs::RunKind::drovik && run.exit && *run.exit && **run.exit == kNoConvergenceCode;
}

// Seconds since 1970 of a stamp "YYYY-MM-DDTHH:MM:SS…", read as UTC; none when it does not read.
std::optional<std::int64_t> stamp_seconds(std::string_view text) {
    // Nineteen characters reach exactly to the end of the seconds, as in "2024-03-01T00:00:00";
    // the fixed offsets below count on that length. Whatever follows, such as a fraction or a
    // zone, is not read.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T') return std::nullopt;
    // Reads a field of fixed width with an optional sign, and gives none for a field without
    // digits or with another character in it. The widths used here are at most four, so the value
    // cannot overflow.
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<std::int64_t> {
        std::string_view digits = text.substr(at, length);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty()) return std::nullopt;
        std::int64_t value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return negative ? -value : value;
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    // Days from the civil date (proleptic Gregorian).
    const std::int64_t y = *year - (*month <= 2 ? 1 : 0);
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down.
    // For year -1, which January of year 0 leads to, the era is -1 and the year within it 399, not
    // 0 and -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Months are counted from March as 0 to February as 11. Together with the year set back for
    // January and February, this puts a leap day at the very end of the counted year, where it
    // shifts no other month.
    const std::int64_t mp = (*month + 9) % 12;
    // The integer formula yields the days before each month counted from March: 0 for March, (153
    // + 2) / 5 = 31 for April, 337 for February.
    const std::int64_t doy = (153 * mp + 2) / 5 + *day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the count from the start of era 0 to
    // 1970-01-01. For 2024-03-01: era 5, year 24 of it, day 8766 of it, so 730485 + 8766 - 719468
    // = 19783 days, or 1709251200 seconds at midnight.
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// Removal is best effort: an error is dropped so that one stubborn folder does not keep an attempt
// from expiring. Without a store folder there is no package to remove.
void remove_attempt_folder(const Registry& registry, const Diagnosis& attempt) {
    if (!registry.store_folder()) return;
    if (auto folder = package_folder(*registry.store_folder(), attempt.run_key, attempt.id)) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
    }
}

// No run key means the active attempts of all runs. The ids are copied out so that the caller can
// raise flags and wait without holding the state lock, which the workers need in order to finish.
std::vector<std::string> collect_active(Registry& registry, const std::optional<std::string_view>& run_key) {
    std::vector<std::string> ids;
    auto guard = registry.state_lock.lock();
    if (!guard) return ids;
    for (const auto& d : registry.state.diagnoses)
        if (is_active(d.phase) && (!run_key || d.run_key == *run_key)) ids.push_back(d.id);
    return ids;
}

// Raising a flag only asks: the phase changes when the worker notices and finishes. An id without
// a flag is skipped. The flags have their own lock, and the code here does not take it while
// holding the state lock; keep the two apart so that no lock order can arise between them.
void raise_flags(Registry& registry, const std::vector<std::string>& ids) {
    std::lock_guard lock(registry.flags_lock);
    for (const auto& id : ids)
        if (auto it = registry.flags.find(id); it != registry.flags.end()) it->second->store(true);
}

// Waits until none of the attempts is active any more, or the deadline.
void wait_ended(Registry& registry, const std::vector<std::string>& ids) {
    // With nothing to wait for, neither the clock nor the lock is touched.
    if (ids.empty()) return;
    const auto deadline = std::chrono::steady_clock::now() + registry.options().stop_deadline;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The lock is taken anew for each look and dropped before the sleep, since a worker
            // needs it to record its end. An attempt that has vanished from the state counts as
            // ended.
            auto guard = registry.state_lock.lock();
            if (!guard) return;
            bool any = false;
            for (const auto& id : ids)
                if (auto* d = find_attempt(registry.state, id); d && is_active(d->phase)) any = true;
            if (!any) return;
        }
        std::this_thread::sleep_for(registry.options().stop_poll);
    }
}

// One worker step on an attempt that is still active, saved; a failed save fails the attempt in
// memory. Announces the revision the step reached.
template <class Change>
void worker_step(Registry& registry, std::string_view id, Change change) {
    std::optional<DiagnosisChange> notice;
    {
        auto guard = registry.state_lock.lock();
        if (!guard) return;
        Diagnosis* d = find_attempt(registry.state, id);
        // An attempt that was stopped or finished in the meantime is left alone. Without this test
        // a late worker could set an ended attempt back to running.
        if (!d || !is_active(d->phase)) return;
        change(*d);
        d->updated_at = registry.now_text();
        ++d->revision;
        notice = DiagnosisChange{d->id, d->run_key, d->revision};
        if (!registry.save()) {
            d->phase = DiagnosisPhase::failed;
            d->analysis.reset();
            d->error = AttemptFailure{"diagnosisStorageFailed", "the attempt could not be persisted", {}, {}};
            d->finished_at = registry.now_text();
            ++d->revision;
        }
    }
    registry.announce_diagnosis_change(*notice);
}

// Turns each way the agent can end into the phase and error stored with the attempt. Only an
// answer that passes validation against the captured evidence completes it; an explicit
// cancellation gives a cancelled attempt and the rest a failed one.
WorkerOutcome outcome_of(const AgentOutcome& outcome, const std::vector<EvidenceRef>& evidence) {
    struct Visit {
        const std::vector<EvidenceRef>& evidence;
        WorkerOutcome operator()(const agent::Answered& a) const {
            // The evidence list goes along so that the answer is judged against what this attempt
            // really captured. If validation refuses it, its own error kind and message become the
            // failure.
            auto analysis = validate_analysis_answer(a.text, evidence);
            if (!analysis)
                return diagnosis_failure(std::string(analysis.error().kind_name()),
                                         analysis.error().message());
            return WorkerOutcome{DiagnosisPhase::completed, std::move(*analysis), std::nullopt};
        }
        WorkerOutcome operator()(const agent::NotStarted& n) const {
            // The same code also appears on cancelled attempts, so a reader has to look at the
            // phase, not at the code alone, to tell the two apart.
            return diagnosis_failure("diagnosisNotStarted", n.message);
        }
        WorkerOutcome operator()(const agent::Cancelled&) const {
            WorkerOutcome out = diagnosis_cancellation("the agent did not produce an answer");
            return out;
        }
        WorkerOutcome operator()(const agent::TimedOut& t) const {
            return diagnosis_failure("diagnosisTimedOut", "the agent exceeded its ceiling", std::nullopt,
                                     t.detail);
        }
        WorkerOutcome operator()(const agent::Failed& f) const {
            return diagnosis_failure("diagnosisFailed", "the agent ended in failure", f.exit_code, f.detail);
        }
        WorkerOutcome operator()(const agent::OutputTooLarge& o) const {
            return diagnosis_failure("diagnosisFailed", "the agent's output exceeded its bound", std::nullopt,
                                     o.detail);
        }
        WorkerOutcome operator()(const agent::Rejected& r) const {
            return diagnosis_failure("diagnosisInvalidAnswer", r.message);
        }
    };
    return std::visit(Visit{evidence}, outcome);
}

}  // namespace

std::shared_ptr<ProfileSource> launch_profile_source() { return std::make_shared<LaunchProfiles>(); }
std::shared_ptr<ReadOnlyRecipe> check_recipe_unaccredited() { return std::make_shared<UnaccreditedRecipe>(); }
std::shared_ptr<DiagnosisRunner> refuse_unaccredited_run() { return std::make_shared<UnaccreditedRunner>(); }
AppError read_only_unavailable() {
    return diagnosis_error("diagnosisReadOnlyUnavailable", "the recipe is only accredited on macOS ARM64");
}

// Fills in whatever the caller left unset, so the rest of the code calls the profile source,
// recipe, runner, capture and clock without testing them. Tests or other hosts can replace each
// one separately.
Registry::Registry(RegistryOptions options) : options_(std::move(options)) {
    if (!options_.profiles) options_.profiles = launch_profile_source();
    if (!options_.recipe) options_.recipe = check_recipe_unaccredited();
    if (!options_.runner) options_.runner = refuse_unaccredited_run();
    if (!options_.capture)
        options_.capture = [](const fs::path& root, const runs::DossierBinding& binding,
                              std::string_view run_key, std::string_view id,
                              const profiles::AgentProfile& profile, const fs::path& store) {
            return capture_evidence_package(root, binding, run_key, id, profile, store);
        };
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
}

// Loading comes first because expiry works on the loaded state. No run registry is at hand here,
// so attempts past their retention go, while tombstones stay until a call that can list the runs.
std::shared_ptr<Registry> Registry::open(RegistryOptions options) {
    auto registry = std::make_shared<Registry>(std::move(options));
    registry->load();
    expire_diagnoses(*registry, nullptr);
    return registry;
}

// A missing state folder does not prevent opening. The error is kept and returned by every save,
// so a start then fails with the real reason and takes its new record back.
std::shared_ptr<Registry> Registry::open_default() {
    RegistryOptions options;
    if (auto data = app::ui_state_dir())
        options.store_folder = *data / "drovik-diagnoses";
    else
        options.no_store_error = data.error();
    return open(std::move(options));
}

std::int64_t Registry::now_seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(options_.clock().time_since_epoch()).count();
}

std::string Registry::now_text() const { return app::utc_stamp_of_seconds(now_seconds()); }

// Brings the stored state into memory and ends what an earlier process left under way. Those
// workers died with their process, so an attempt still marked active could never finish and would
// block new ones for its run.
void Registry::load() {
    if (!options_.store_folder) return;
    auto guard = state_lock.lock();
    const fs::path index = *options_.store_folder / "index.json";
    auto bytes = read_bounded_file(index, kStoreLimit);
    if (!bytes) {
        // A missing store is a fresh one; anything else that cannot be read is kept aside at the next
        // save rather than replaced.
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling symbolic link counts as an
        // existing store and is kept aside too.
        unreadable_ = fs::exists(fs::symlink_status(index, ec));
        return;
    }
    auto read = read_store_text(*bytes);
    if (!read) {
        unreadable_ = true;
        app::log_error(
            "[diagnosis] the private store could not be read and is kept aside at the next save: " +
            read.error().message());
        return;
    }
    state = std::move(*read);
    bool changed = false;
    for (auto& d : state.diagnoses) {
        if (!is_active(d.phase)) continue;
        d.phase = DiagnosisPhase::cancelled;
        d.analysis.reset();
        // The revision rises as with any other change, so a client that remembers the earlier
        // number can see that the attempt moved on.
        d.error = AttemptFailure{"diagnosisNotStarted", "applicationInterrupted", {}, {}};
        d.finished_at = d.updated_at = now_text();
        ++d.revision;
        changed = true;
    }
    if (changed)
        ignore_failure(save(),
                       "the store is written again at the next change; what start-up cancelled stays "
                       "cancelled in memory");
}

// Writes the whole state, not a single attempt. It reads the state without locking, so the caller
// must hold the state lock. On failure the memory is left as it is, and each caller decides
// whether to take its change back or to mark the attempt as failed.
Result<void> Registry::save() {
    if (!options_.store_folder) return std::unexpected(options_.no_store_error);
    const fs::path& folder = *options_.store_folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        return std::unexpected(storage_failed("the private store could not be created"));
    std::string text;
    try {
        // The strict handler throws on text that is not valid UTF-8. Serialising before the files
        // are touched means that such a failure leaves the old index in place.
        text = to_json(state).dump(-1, ' ', false, ojson::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::unexpected(storage_failed("the private store could not be serialised"));
    }
    const fs::path index = folder / "index.json";
    // The unreadable index is renamed before a new one is written, for example to
    // "index.unreadable.1709251200.json". If it has disappeared by now there is nothing to keep
    // and the save goes on. The mark is cleared only after this step, so a failed rename is tried
    // again at the next save and the old content is not overwritten.
    if (unreadable_) {
        const fs::path aside = folder / ("index.unreadable." + std::to_string(now_seconds()) + ".json");
        if (::rename(index.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(storage_failed("the private store could not be replaced"));
        unreadable_ = false;
    }
    // The mode gives access to the owner alone, and the atomic write keeps a reader from meeting a
    // half-written index.
    if (!app::save_text_atomic(index, text, 0600))
        return std::unexpected(storage_failed("the private store could not be written"));
    return {};
}

void Registry::set_diagnosis_listener(std::function<void(const DiagnosisChange&)> listener) {
    std::lock_guard lock(listener_lock_);
    listener_ = std::move(listener);
}

// The listener runs under its lock, so announcements from several workers reach it one at a time,
// and replacing it from another thread waits until a running call has returned. Callers must have
// released the state lock, which lets a listener read the registry in response.
void Registry::announce_diagnosis_change(const DiagnosisChange& change) {
    std::lock_guard lock(listener_lock_);
    if (!listener_) return;
    // A listener that throws loses this change only: the next one is announced as usual.
    try {
        listener_(change);
    } catch (const std::exception& error) {
        app::log_error(std::string("[diagnosis] the change listener failed: ") + error.what());
    } catch (...) {
        app::log_error("[diagnosis] the change listener failed");
    }
}

// Returns a copy, so the caller can go through it without holding the lock; later changes do not
// show in it.
Result<StoreState> Registry::snapshot() const {
    auto guard = state_lock.lock();
    if (!guard) return std::unexpected(guard.error());
    return state;
}

// Every failure with a detail passes through here, which is where the detail is cut to its
// storable length. The outcome carries no analysis.
WorkerOutcome diagnosis_failure(std::string code, std::string message, std::optional<std::int32_t> exit_code,
                                std::optional<std::string> detail) {
    if (detail) detail = shorten_detail(*detail);
    return WorkerOutcome{DiagnosisPhase::failed, std::nullopt,
                         AttemptFailure{std::move(code), std::move(message), exit_code, std::move(detail)}};
}

WorkerOutcome diagnosis_cancellation(std::string message) {
    return WorkerOutcome{
        DiagnosisPhase::cancelled, std::nullopt,
        AttemptFailure{"diagnosisNotStarted", std::move(message), std::nullopt, std::nullopt}};
}

// Creates at most one active attempt per run and answers repeated requests with the attempt they
// first led to. The run and its dossier are checked before anything is recorded; the record is
// saved before the worker starts, so a worker does not run for an attempt the store has refused.
Result<StartOutcome> start_diagnosis(const std::shared_ptr<Registry>& registry, const runs::RunRegistry& runs,
                                     std::uint64_t ordinal, std::string_view profile_id,
                                     std::string_view request_id) {
    auto run = runs.find(ordinal);
    if (!run) return std::unexpected(unknown_run());
    if (!is_eligible(*run))
        return std::unexpected(diagnosis_error("diagnosisNotEligible",
                                               "the run is not an DROVIK run that ended in NO_CONVERGENCE"));
    if (!run->run_key || !run->dossier) return std::unexpected(run_unbound());
    const std::string run_key = *run->run_key;
    const runs::DossierBinding binding = *run->dossier;
    if (auto checked = verify_dossier_binding(run->root, binding, kNoConvergence); !checked)
        return std::unexpected(checked.error());
    // Expiry takes the state lock itself, so it has to run before this function does. Attempts
    // past retention are then already gone when the request is looked up.
    expire_diagnoses(*registry, &runs);

    Diagnosis created;
    profiles::AgentProfile profile;
    {
        auto guard = registry->state_lock.lock();
        if (!guard) return std::unexpected(guard.error());
        StoreState& state = registry->state;
        // A request id counts only together with its run key. If the attempt it led to has been
        // removed meanwhile, the search finds nothing and a new attempt may be created.
        if (!request_id.empty())
            for (const auto& request : state.requests)
                if (request.request_id == request_id && request.run_key == run_key)
                    if (const Diagnosis* earlier = find_attempt(state, request.diagnosis_id))
                        return StartOutcome{*earlier, true};
        // The active attempt is returned even if another profile was asked for. The request id is
        // tied to it and saved, so that repeating the request after the attempt has ended still
        // yields this attempt and not a second one.
        if (const Diagnosis* active = active_of(state, run_key)) {
            if (!request_id.empty()) {
                state.requests.push_back({std::string(request_id), active->id, run_key});
                if (auto saved = registry->save(); !saved) {
                    state.requests.pop_back();
                    return std::unexpected(saved.error());
                }
            }
            return StartOutcome{*active, true};
        }
        // The profile is loaded and checked before the attempt exists, so a refusal leaves no
        // trace in the state.
        auto loaded = registry->options().profiles->load(profile_id);
        if (!loaded) return std::unexpected(loaded.error());
        profile = std::move(*loaded);
        if (auto checked = profiles::check_one_shot_prompt_arg(profile.id, profile); !checked)
            return std::unexpected(checked.error());
        if (auto checked = registry->options().recipe->check(profile); !checked)
            return std::unexpected(checked.error());
        created.id = app::random_uuid_v4();
        created.run_key = run_key;
        created.ordinal = ordinal;
        created.drovik_run_id = binding.run_id;
        created.profile_id = profile.id;
        created.profile_name = profile.name;
        // The digest pins the profile as it was at the start; the name and id alone would not
        // reveal a later edit.
        created.profile_sha256 = profile_digest(profile);
        created.requested_at = created.updated_at = registry->now_text();
        state.diagnoses.push_back(created);
        if (!request_id.empty()) state.requests.push_back({std::string(request_id), created.id, run_key});
        if (auto saved = registry->save(); !saved) {
            // Neither the attempt nor its request record stays behind a store that does not hold them.
            state.diagnoses.pop_back();
            if (!request_id.empty()) state.requests.pop_back();
            return std::unexpected(saved.error());
        }
    }
    // The flag is shared between the map, where a stop finds it, and the worker, which may still
    // read it after the map entry is gone.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(registry->flags_lock);
        registry->flags[created.id] = flag;
    }
    // Announced before the worker exists, so the listener hears of the creation before any later
    // revision.
    registry->announce_diagnosis_change({created.id, created.run_key, created.revision});
    // The worker is detached and outlives this call, so it gets its own copies and a shared
    // pointer that keeps the registry alive until it ends.
    WorkerContext context{
        std::move(profile), fs::path(run->root), binding, run_key, created.id, registry, flag};
    try {
        std::thread(run_diagnosis_worker, std::move(context)).detach();
    } catch (const std::system_error&) {
        // Creating a thread can fail when resources run out. The attempt is then ended as failed;
        // left active, it would block every further start for this run.
        finish_diagnosis(
            *registry, created.id,
            diagnosis_failure("diagnosisNotStarted", "the attempt's worker could not be started"));
    }
    return StartOutcome{std::move(created), false};
}

// Gathers what can be started for a run and what has been started already. An ineligible run still
// gets its attempts and tombstones, but no profiles and no active id.
Result<RunDiagnosisView> run_diagnosis_view(Registry& registry, const runs::RunRegistry& runs,
                                            std::uint64_t ordinal) {
    expire_diagnoses(registry, &runs);
    auto run = runs.find(ordinal);
    if (!run) return std::unexpected(unknown_run());
    if (!run->run_key) return std::unexpected(run_unbound());
    RunDiagnosisView view;
    view.run_key = *run->run_key;
    view.ordinal = ordinal;
    view.eligible = is_eligible(*run);
    if (view.eligible) {
        auto listed = registry.options().profiles->list();
        if (listed)
            for (const auto& profile : *listed) {
                ProfileChoice choice{profile.id, profile.name, false, std::nullopt};
                // All three tests must pass: the recipe accepts the profile, it is a one-shot
                // profile, and its prompt argument is valid. Whichever fails, the choice carries
                // the same reason.
                choice.capable = registry.options().recipe->check(profile).has_value() && profile.one_shot &&
                                 profiles::check_one_shot_prompt_arg(profile.id, profile).has_value();
                if (!choice.capable) choice.reason = "diagnosisReadOnlyUnavailable";
                view.profiles.push_back(std::move(choice));
            }
        // A missing dossier outweighs the profiles' own results, since no profile could start
        // without it. An empty list, also after a failed listing, ends in the other branch because
        // none_of is true for it.
        if (!run->dossier) {
            for (auto& choice : view.profiles) {
                choice.capable = false;
                choice.reason = "diagnosisRunUnbound";
            }
            view.reason = "diagnosisRunUnbound";
        } else if (std::none_of(view.profiles.begin(), view.profiles.end(),
                                [](const auto& c) { return c.capable; })) {
            view.reason = "diagnosisReadOnlyUnavailable";
        }
    } else {
        view.reason = "diagnosisNotEligible";
    }
    auto guard = registry.state_lock.lock();
    if (!guard) return std::unexpected(guard.error());
    for (const auto& d : registry.state.diagnoses)
        if (d.run_key == view.run_key) view.attempts.push_back(d);
    // Oldest first. The stamps are compared as text, which follows time because they share one
    // fixed layout; the id settles the order of attempts requested in the same second.
    std::sort(view.attempts.begin(), view.attempts.end(), [](const Diagnosis& a, const Diagnosis& b) {
        return std::tie(a.requested_at, a.id) < std::tie(b.requested_at, b.id);
    });
    for (const auto& t : registry.state.tombstones)
        if (t.run_key == view.run_key) view.expired.push_back(t);
    if (view.eligible)
        for (const auto& d : view.attempts)
            if (is_active(d.phase)) {
                view.active_id = d.id;
                break;
            }
    return view;
}

Result<EvidenceView> diagnosis_evidence(Registry& registry, std::string_view diagnosis_id,
                                        std::string_view evidence_id) {
    expire_diagnoses(registry, nullptr);
    auto guard = registry.state_lock.lock();
    if (!guard) return std::unexpected(guard.error());
    // Tombstones are asked first so that an expired attempt is reported as expired and not as
    // unknown.
    for (const auto& t : registry.state.tombstones)
        if (t.id == diagnosis_id)
            return std::unexpected(diagnosis_error(
                "diagnosisExpired", "the attempt was retained for thirty days and then removed"));
    const Diagnosis* d = find_attempt(registry.state, diagnosis_id);
    if (!d) return std::unexpected(unknown_attempt());
    // The evidence id must be listed in the attempt's own record before it is used to read from
    // the package. Until the worker has recorded its evidence, every id is therefore unknown.
    if (std::none_of(d->evidence.begin(), d->evidence.end(),
                     [&](const auto& e) { return e.id == evidence_id; }))
        return std::unexpected(
            diagnosis_error("diagnosisUnknownEvidence", "the attempt has no evidence with that id"));
    auto package =
        registry.store_folder() ? package_folder(*registry.store_folder(), d->run_key, d->id) : std::nullopt;
    if (!package) return std::unexpected(storage_failed("the manifest could not be read"));
    auto item = read_evidence_item(*package, evidence_id);
    if (!item) return std::unexpected(item.error());
    return EvidenceView{std::move(item->first), std::move(item->second)};
}

// The single way for a worker, a failed launch or a stop to end an attempt. The first caller wins:
// once the phase is no longer active, a later outcome is dropped, so an answer arriving after a
// stop gave up changes nothing.
void finish_diagnosis(Registry& registry, std::string_view diagnosis_id, WorkerOutcome outcome) {
    DiagnosisChange notice;
    {
        auto guard = registry.state_lock.lock();
        if (!guard) return;
        Diagnosis* d = find_attempt(registry.state, diagnosis_id);
        if (!d || !is_active(d->phase)) return;
        d->phase = outcome.phase;
        d->analysis = std::move(outcome.analysis);
        d->error = std::move(outcome.error);
        d->finished_at = d->updated_at = registry.now_text();
        ++d->revision;
        // An outcome that could not be stored is not shown as a success. The record turns to
        // failed and the revision rises twice, for example from 3 to 5; the notice is built
        // afterwards and carries 5.
        if (!registry.save()) {
            d->phase = DiagnosisPhase::failed;
            d->analysis.reset();
            d->error = AttemptFailure{"diagnosisStorageFailed", "the outcome could not be persisted", {}, {}};
            d->finished_at = registry.now_text();
            ++d->revision;
        }
        notice = {d->id, d->run_key, d->revision};
    }
    {
        std::lock_guard lock(registry.flags_lock);
        // Only the map's share of the flag goes; a worker that is still running keeps its own.
        registry.flags.erase(std::string(diagnosis_id));
    }
    registry.announce_diagnosis_change(notice);
}

// Replaces finished attempts past retention with tombstones and, given a run registry, drops
// tombstones whose run it no longer lists. It takes the state lock, so it must not be called with
// that lock held.
void expire_diagnoses(Registry& registry, const runs::RunRegistry* runs) {
    std::vector<DiagnosisChange> notices;
    {
        auto guard = registry.state_lock.lock();
        if (!guard) return;
        StoreState& state = registry.state;
        const std::int64_t now = registry.now_seconds();
        const std::int64_t cutoff = now - kRetentionSeconds;
        bool changed = false;
        std::vector<Diagnosis> kept;
        kept.reserve(state.diagnoses.size());
        for (auto& d : state.diagnoses) {
            const auto when = stamp_seconds(d.finished_at ? *d.finished_at : d.updated_at);
            // Active attempts stay whatever their age, and so does one whose stamp cannot be read,
            // rather than being deleted on a guess. An attempt that ended exactly at the cutoff is
            // kept; one second earlier it goes.
            if (is_active(d.phase) || !when || *when >= cutoff) {
                kept.push_back(std::move(d));
                continue;
            }
            remove_attempt_folder(registry, d);
            // An older tombstone with the same id is dropped first, so each id has one at most.
            std::erase_if(state.tombstones, [&](const DiagnosisTombstone& t) { return t.id == d.id; });
            state.tombstones.push_back({d.id, d.run_key, d.profile_id, d.requested_at, registry.now_text()});
            // The record is gone, so its next revision number exists only in this notice. It lets
            // a listener recognise the removal as newer than what it last saw.
            notices.push_back({d.id, d.run_key, d.revision + 1});
            changed = true;
        }
        state.diagnoses = std::move(kept);
        if (runs) {
            // Only a successful listing counts. Treating a failed one as empty would throw away
            // every tombstone.
            if (auto listed = runs->list(std::nullopt)) {
                const auto before = state.tombstones.size();
                std::erase_if(state.tombstones, [&](const DiagnosisTombstone& t) {
                    return std::none_of(listed->begin(), listed->end(),
                                        [&](const runs::RunRecord& r) { return r.run_key == t.run_key; });
                });
                changed = changed || state.tombstones.size() != before;
            }
        }
        if (!changed) return;
        // The notices wait until the removal has been stored and the lock released.
        if (!registry.save()) return;
    }
    for (const auto& notice : notices) registry.announce_diagnosis_change(notice);
}

// Asks the worker to stop, then waits for the attempt to end. When the deadline passes it ends the
// attempt itself, so the caller gets a finished record even if the runner does not react. An
// attempt that has already ended is returned unchanged.
Result<Diagnosis> stop_diagnosis(Registry& registry, std::string_view diagnosis_id) {
    {
        auto guard = registry.state_lock.lock();
        if (!guard) return std::unexpected(guard.error());
        const Diagnosis* d = find_attempt(registry.state, diagnosis_id);
        if (!d) return std::unexpected(unknown_attempt());
        if (!is_active(d->phase)) return *d;
    }
    raise_flags(registry, {std::string(diagnosis_id)});
    const auto deadline = std::chrono::steady_clock::now() + registry.options().stop_deadline;
    while (true) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (!late) {
            auto guard = registry.state_lock.lock();
            if (!guard) return std::unexpected(guard.error());
            const Diagnosis* d = find_attempt(registry.state, diagnosis_id);
            if (!d) return std::unexpected(unknown_attempt());
            if (!is_active(d->phase)) return *d;
        } else {
            // The worker may finish between the last look and this call; its outcome then stands,
            // because finishing ignores an attempt that is no longer active. The record is read
            // again afterwards to return whichever outcome won.
            finish_diagnosis(registry, diagnosis_id,
                             diagnosis_failure("diagnosisTimedOut", "the attempt did not finish"));
            auto guard = registry.state_lock.lock();
            if (!guard) return std::unexpected(guard.error());
            const Diagnosis* d = find_attempt(registry.state, diagnosis_id);
            if (!d) return std::unexpected(unknown_attempt());
            return *d;
        }
        std::this_thread::sleep_for(registry.options().stop_poll);
    }
}

// Stops the attempts recorded for this one run key. Unlike stopping a single attempt, it does not
// end those still active at the deadline but just returns.
void stop_diagnoses_under_root(Registry& registry, std::string_view run_key) {
    const auto ids = collect_active(registry, run_key);
    raise_flags(registry, ids);
    wait_ended(registry, ids);
}

// Waits once for all attempts together, so the total is bounded by one deadline rather than one
// for each. Whatever the store still lists as active is cancelled when it is next loaded.
void shutdown_diagnoses(Registry& registry) {
    const auto ids = collect_active(registry, std::nullopt);
    raise_flags(registry, ids);
    wait_ended(registry, ids);
}

// Runs on its own thread and holds the state lock only for the short recorded steps, not during
// capture or the agent's run. Each early return finishes the attempt first, so that it does not
// stay active.
void run_diagnosis_worker(WorkerContext context) {
    Registry& registry = *context.registry;
    const std::string& id = context.diagnosis_id;
    if (!registry.store_folder()) {
        finish_diagnosis(registry, id,
                         diagnosis_failure(std::string(registry.options().no_store_error.kind_name()),
                                           registry.options().no_store_error.message()));
        return;
    }
    auto captured = registry.options().capture(context.root, context.binding, context.run_key, id,
                                               context.profile, *registry.store_folder());
    if (!captured) {
        finish_diagnosis(
            registry, id,
            diagnosis_failure(std::string(captured.error().kind_name()), captured.error().message()));
        return;
    }
    if (captured->timed_out) {
        finish_diagnosis(registry, id,
                         diagnosis_failure("diagnosisPreparationTimedOut",
                                           "the evidence could not be prepared within its budget"));
        return;
    }
    std::vector<EvidenceRef> evidence;
    for (const auto& entry : captured->manifest.evidence) evidence.push_back(entry.ref);
    // The evidence is recorded before the agent starts, so it can be looked up while the agent
    // works and remains listed if the agent fails.
    worker_step(registry, id, [&](Diagnosis& d) { d.evidence = evidence; });
    // The flag is first read here, so a stop requested during capture takes effect once capture
    // returns. From now on the runner has the same flag through its request.
    if (context.cancel->load()) {
        finish_diagnosis(registry, id, diagnosis_cancellation("the attempt was cancelled"));
        return;
    }
    worker_step(registry, id, [](Diagnosis& d) { d.phase = DiagnosisPhase::running; });
    const fs::path package = *package_folder(*registry.store_folder(), context.run_key, id);
    AgentRequest request{context.profile, build_diagnosis_instruction(captured->manifest, package), package,
                         context.root, context.cancel};
    AgentOutcome outcome;
    // An exception leaving a thread's function ends the whole process, so one thrown by the runner
    // is turned into an outcome and recorded like the others.
    try {
        outcome = registry.options().runner->run(request);
    } catch (const std::exception& e) {
        outcome = agent::NotStarted{e.what()};
    }
    finish_diagnosis(registry, id, outcome_of(outcome, evidence));
}

ojson to_json(const StartOutcome& value) {
    ojson out = ojson::object();
    out["diagnosis"] = to_json(value.diagnosis);
    out["reused"] = value.reused;
    return out;
}

// A reason appears only when there is one; the key is left out rather than written as null. The
// object keeps the order in which its keys are set.
ojson to_json(const ProfileChoice& value) {
    ojson out = ojson::object();
    out["id"] = value.id;
    out["name"] = value.name;
    out["capable"] = value.capable;
    if (value.reason) out["reason"] = *value.reason;
    return out;
}

// The three lists are written even when empty, so a reader need not test for them. The reason and
// the active id are left out when they have no value.
ojson to_json(const RunDiagnosisView& value) {
    ojson out = ojson::object();
    out["eligible"] = value.eligible;
    if (value.reason) out["reason"] = *value.reason;
    out["runKey"] = value.run_key;
    out["ordinal"] = value.ordinal;
    ojson profiles = ojson::array(), attempts = ojson::array(), expired = ojson::array();
    for (const auto& p : value.profiles) profiles.push_back(to_json(p));
    for (const auto& a : value.attempts) attempts.push_back(to_json(a));
    for (const auto& t : value.expired) expired.push_back(to_json(t));
    out["profiles"] = std::move(profiles);
    out["attempts"] = std::move(attempts);
    out["expired"] = std::move(expired);
    if (value.active_id) out["activeId"] = *value.active_id;
    return out;
}

// Without text the reference stands alone, which lets a reader tell evidence that has no text from
// evidence whose text is empty.
ojson to_json(const EvidenceView& value) {
    ojson out = ojson::object();
    out["ref"] = to_json(value.ref);
    if (value.text) out["text"] = *value.text;
    return out;
}

}  // namespace tarnwick::rundiagnosis
