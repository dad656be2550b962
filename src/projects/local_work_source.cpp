/*
 * Leases one worktree to one run at a time through a lease file under the work folder, and writes
 * the run's work report when it ends. A claim checks who holds the file, writes a new lease, then
 * gathers specifications and role documents. Renewing, releasing and delivering read the file
 * again and compare its lease id with the caller's, so the file, not memory, decides who holds the
 * work. Delivery joins the lease, the commits made since its base and what the engine left in the
 * run folder. These operations share one lock, and the claim leaves behind whether the role
 * documents were served, which the degradations later report.
 */
#include "projects/local_work_source.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "leases/degradations.h"
#include "leases/recovery.h"
#include "leases/spec_files.h"
#include "tasks/instances.h"
#include "tasks/lease_file.h"

namespace tarnwick::projects {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// 16 shifted left by 20 is 16,777,216 bytes, or 16 MiB; a file of exactly that size is still read.
constexpr std::size_t kEngineFileLimit = 16u << 20;
constexpr std::string_view kNotInFlight = "that lease is not the one in flight";

// The delivery key of a lease taken now: the run id's first 8, "-", the stamp without its colons.
std::string delivery_key_for(std::string_view stamp, std::string_view run_id) {
    // A run id starting with 3f2a9c10 and a stamp containing 10:20:30 give a key that starts with
    // 3f2a9c10- and contains 102030. Without its colons the stamp stays within the characters
    // is_plain_key accepts.
    return std::string(run_id.substr(0, 8)) + "-" + app::replace_all(stamp, ":", "");
}

// An empty answer has two meanings, and `unreadable` tells them apart: false when there is no
// regular file at that path, true when something is there but could not be checked, read or
// parsed, or is over the limit. The flag is reset on entry, so a caller may reuse the variable.
std::optional<json> read_engine_json(const fs::path& file, bool& unreadable) {
    unreadable = false;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        unreadable = ec && ec != std::errc::no_such_file_or_directory;
        return std::nullopt;
    }
    auto size = fs::file_size(file, ec);
    if (ec || size > kEngineFileLimit) {
        unreadable = true;
        return std::nullopt;
    }
    // A file of the worktree: what was checked above may have become a FIFO meanwhile.
    auto bytes = app::read_plain_file(file, kEngineFileLimit);
    // Two layers are tested: the read itself may fail, or it may succeed and hold no content to
    // give.
    if (!bytes || !*bytes) {
        unreadable = true;
        return std::nullopt;
    }
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing, which the next test turns into `unreadable`.
    auto parsed = json::parse(**bytes, nullptr, false);
    if (parsed.is_discarded()) {
        unreadable = true;
        return std::nullopt;
    }
    return parsed;
}

// A text member; an empty text counts as absent where `empty_is_absent`.
ordered_json text_or_null(const json& object, std::string_view key, bool empty_is_absent = true) {
    // Looking a key up in an array or a number is not meaningful, so anything but an object
    // answers null. Callers can thus pass the result of `member` straight in without checking its
    // kind.
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    if (empty_is_absent && it->get_ref<const std::string&>().empty()) return nullptr;
    return *it;
}

// Answers a reference to the member, or to one shared null when the object or the key is missing,
// so lookups can be chained without tests. The reference points into `object` and must not outlive
// it.
const json& member(const json& object, std::string_view key) {
    static const json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Turns one element of a verdict's findings into the report's shape. An element that is not an
// object still yields a finding, with the class and an empty summary, so the number of findings
// matches the number of elements.
ordered_json finding_of(const json& element) {
    ordered_json finding = {{"class", "undeclared"}};
    if (element.is_object()) {
        // Empty texts are kept here, unlike in the attribution; only a missing or non-text member
        // leaves its key out.
        for (const char* key : {"severity", "criterion", "file"})
            if (auto value = text_or_null(element, key, false); !value.is_null()) finding[key] = value;
        // A negative, fractional or textual line number adds no `line` key at all, rather than a
        // null.
        const auto& line = member(element, "line");
        if (line.is_number_unsigned())
            finding["line"] = static_cast<std::uint32_t>(line.get<std::uint64_t>());
        else if (line.is_number_integer() && line.get<std::int64_t>() >= 0)
            finding["line"] = static_cast<std::uint32_t>(line.get<std::int64_t>());
    }
    // The summary is the one text that is written even when absent, as an empty string.
    const auto summary = text_or_null(element, "summary", false);
    finding["summary"] = summary.is_null() ? std::string() : summary.get<std::string>();
    return finding;
}

// Every verdict.json under the run folder, depth first, in the walk's order.
ordered_json verdict_findings(const fs::path& run_folder) {
    ordered_json findings = ordered_json::array();
    // An explicit stack replaces recursion, so the depth of the tree does not use up the call
    // stack.
    std::vector<fs::path> stack{run_folder};
    while (!stack.empty()) {
        const auto folder = stack.back();
        stack.pop_back();
        std::error_code ec;
        std::vector<fs::path> entries;
        // Errors go into `ec` instead of being thrown: a folder that cannot be opened adds
        // nothing, and a listing that breaks off keeps the entries gathered so far.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        // Directory iteration has no promised order; sorting makes the findings come out the same
        // way on each reading of the same tree.
        std::sort(entries.begin(), entries.end());
        std::vector<fs::path> folders;
        for (const auto& entry : entries) {
            std::error_code kind_ec;
            // The status is that of the entry itself, not of a link's target. Linked folders are
            // therefore not entered, which rules out loops, and a linked verdict.json is passed
            // over.
            const auto status = fs::symlink_status(entry, kind_ec);
            if (kind_ec) continue;
            if (fs::is_directory(status)) {
                folders.push_back(entry);
            } else if (fs::is_regular_file(status) && entry.filename() == "verdict.json") {
                bool unreadable = false;
                auto verdict = read_engine_json(entry, unreadable);
                // A verdict that cannot be read adds no findings and does not stop the walk.
                if (!verdict) continue;
                const auto& list = member(*verdict, "findings");
                if (!list.is_array()) continue;
                for (const auto& element : list) findings.push_back(finding_of(element));
            }
        }
        // The last folder pushed is the first popped, so they go in backwards: for a and b, b is
        // pushed first and a is walked next, with everything below it, before b. The verdict of a
        // folder itself comes before those of its subfolders.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) stack.push_back(*it);
    }
    return findings;
}

// Null stands for a missing, negative, fractional or textual value, so a real 0 stays distinct
// from no number.
ordered_json uint32_or_null(const json& value) {
    if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint32_t>(value.get<std::int64_t>());
    return nullptr;
}

// Rebuilds the engine's account of who did the work under the report's own key names. A record
// holding only an adapter with id x gives adapter x, a null version, empty lists of models and
// instructions, and no profile or phases.
std::optional<ordered_json> attribution_of(const json& record) {
    // The sections may sit under an `attribution` object or directly in the record; the nested
    // form wins when it is an object.
    const json& source = member(record, "attribution").is_object() ? member(record, "attribution") : record;
    const auto& adapter = member(source, "adapter");
    const auto& roles = member(source, "roles");
    const auto& instructions = member(source, "instructions");
    const auto& profile = member(source, "profile");
    const auto& phases = member(source, "phases");
    // One section of the right kind is enough to go on. With none, the answer is empty, and the
    // report keeps a null attribution instead of an object full of nulls.
    if (!adapter.is_object() && !roles.is_array() && !instructions.is_array() && !profile.is_object() &&
        !phases.is_array())
        return std::nullopt;
    ordered_json out;
    out["adapter"] = text_or_null(adapter, "id");
    out["adapterVersion"] = text_or_null(adapter, "version");
    out["models"] = ordered_json::array();
    if (roles.is_array())
        for (const auto& role : roles) {
            // The role's name identifies the entry, so one without a name, or with an empty one,
            // is dropped; a missing model alone is kept as null.
            auto name = text_or_null(role, "role");
            if (name.is_null()) continue;
            out["models"].push_back({{"role", name}, {"model", text_or_null(role, "model")}});
        }
    out["instructions"] = ordered_json::array();
    if (instructions.is_array())
        for (const auto& entry : instructions) {
            auto name = text_or_null(entry, "role");
            if (name.is_null()) continue;
            out["instructions"].push_back({{"role", name},
                                           {"name", text_or_null(entry, "name")},
                                           {"digest", text_or_null(entry, "sha256")},
                                           {"mechanism", text_or_null(entry, "mechanism")}});
        }
    // The profile and the phases appear only when there is something to say, while the models and
    // instructions are written even as empty lists.
    if (auto id = text_or_null(profile, "id"); !id.is_null()) out["profile"] = id;
    ordered_json phase_list = ordered_json::array();
    if (phases.is_array())
        for (const auto& phase : phases) {
            auto name = text_or_null(phase, "phase");
            if (name.is_null()) continue;
            // A phase names its own adapter, which may differ from the one at the top; when it has
            // none, both adapter fields become null.
            const auto& phase_adapter = member(phase, "adapter");
            phase_list.push_back({{"phase", name},
                                  {"adapter", text_or_null(phase_adapter, "id")},
                                  {"adapterVersion", text_or_null(phase_adapter, "version")},
                                  {"model", text_or_null(phase, "model")},
                                  {"measuredModel", text_or_null(phase, "measured_model")}});
        }
    if (!phase_list.empty()) out["phases"] = std::move(phase_list);
    return out;
}

}  // namespace

std::string_view to_text(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::approved:
            return "approved";
        case RunOutcome::escalated:
            return "handedToHuman";
        case RunOutcome::no_convergence:
            return "notConverged";
        case RunOutcome::infra_failure:
            return "infrastructureFailure";
        // `other` leaves the switch and shares the final return, which also gives a value outside
        // the enum a text.
        case RunOutcome::other:
            break;
    }
    return "cancelled";
}

std::string_view to_text(ReleaseReason reason) {
    return reason == ReleaseReason::requested ? "Requested" : "AbandonedWithoutRecord";
}

bool is_plain_key(std::string_view text) {
    if (text.empty() || text.size() > 64 || text == "." || text == "..") return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return false;
    return true;
}

// Fills the part of the report that comes from the latest run folder of the worktree. Nothing here
// fails the caller: whatever is missing or unreadable shows up as null, an empty list or the
// record's state.
void fill_report_from_run(const fs::path& worktree, leases::WorkReport& report) {
    const auto run_folder = git::latest_run_dir(worktree);
    report.findings = run_folder ? verdict_findings(*run_folder) : ordered_json::array();
    std::optional<json> record;
    // With no run folder the state stays `missing`, the same as for a run folder without a
    // record.json.
    std::string state = "missing";
    if (run_folder) {
        bool unreadable = false;
        record = read_engine_json(*run_folder / "record.json", unreadable);
        // Valid JSON that is not an object, such as a list, has no members to take, so it is
        // reported as unreadable.
        if (record && !record->is_object()) {
            record.reset();
            unreadable = true;
        }
        state = record ? "read" : unreadable ? "unreadable" : "missing";
    }
    report.record = state;
    // These fields are cleared before the early return, so a report without a usable record
    // carries no values left from before.
    report.attribution = nullptr;
    report.conclusion = nullptr;
    report.iterations.reset();
    report.attempts = nullptr;
    if (!record) return;
    if (auto attribution = attribution_of(*record)) report.attribution = std::move(*attribution);
    // As with the attribution, a nested `conclusion` object is preferred and the record itself is
    // the fallback.
    const json& conclusion =
        member(*record, "conclusion").is_object() ? member(*record, "conclusion") : *record;
    report.conclusion = {{"outcome", text_or_null(conclusion, "outcome")},
                         {"cause", text_or_null(conclusion, "cause")}};
    if (auto iterations = uint32_or_null(member(*record, "iterations_consumed")); !iterations.is_null())
        report.iterations = iterations.get<std::uint32_t>();
    // Null means the record had no list of attempts; an empty array means it had one with nothing
    // in it. The phase of each attempt is taken from the member called `role`.
    if (const auto& attempts = member(*record, "attempts"); attempts.is_array()) {
        report.attempts = ordered_json::array();
        for (const auto& attempt : attempts)
            report.attempts.push_back({{"phase", text_or_null(attempt, "role")},
                                       {"iteration", uint32_or_null(member(attempt, "iteration"))},
                                       {"attempt", uint32_or_null(member(attempt, "attempt"))},
                                       {"cause", text_or_null(attempt, "cause")}});
    }
}

LocalWorkSource::LocalWorkSource(fs::path work_folder, ChainWork work, RoleDocumentFetch fetch)
    : work_folder_(std::move(work_folder)), work_(std::move(work)), fetch_(std::move(fetch)) {}

// Decides whether the worktree is free, writes the new lease, then collects what the run needs. An
// existing lease blocks the claim if its owner is not known to be dead, or if a dead owner left a
// run for another task; otherwise its place is taken.
Result<ClaimAnswer> LocalWorkSource::claim() {
    std::lock_guard guard(lock_);
    const auto& own = tasks::own_instance(work_folder_ / "instances");
    auto existing = TRY(tasks::read_lease_file(work_folder_, work_.worktree));
    if (existing) {
        // Any liveness other than dead counts as held, so doubt about the owner never takes away
        // its work. No record is given, which marks the holder as live.
        if (tasks::instance_liveness(work_folder_, existing->owner_instance) != tasks::InstanceLiveness::dead)
            return ClaimAnswer{LeaseHeld{.task = existing->task_id, .record = std::nullopt}};
        auto record = git::latest_run_dir(existing->worktree);
        // The same task may go on after its instance died. Only the task carries over: the lease,
        // run and delivery ids below are new, and the old ones survive in this log line.
        if (existing->task_id == work_.task_id) {
            tasks::worker_log("[worker] lease inherited from a dead instance: task '" + existing->task_id +
                              "', previous instance '" + existing->owner_instance + "', previous run '" +
                              existing->run_id + "'");
        } else if (record) {
            // The dead run belongs to a different task and left a run folder in the worktree, so
            // the lease is kept and its folder handed back for someone to look at.
            return ClaimAnswer{LeaseHeld{.task = existing->task_id, .record = std::move(record)}};
        } else {
            // Nothing of the dead run is left to keep, so its lease is released first; if that
            // fails, the claim ends here and no new lease is written.
            TRY(leases::release_dead_lease(tasks::lease_file_path(work_folder_, work_.worktree), *existing));
        }
    }
    // An unreadable base commit does not stop the claim; it becomes empty, and the delivery then
    // lists no commits.
    const std::string base = leases::read_base_commit(work_.repository).value_or(std::string());
    tasks::LeaseFile lease{.lease_id = {},
                           .task_id = work_.task_id,
                           .run_id = app::random_uuid_v4(),
                           .owner_instance = own.name,
                           .taken_at = {},
                           .heartbeat = {},
                           .delivery_key = {},
                           .base = base,
                           .worktree = app::to_valid_utf8(work_.worktree.string()),
                           .repo = app::to_valid_utf8(work_.repository.string()),
                           .expires_at = std::nullopt,
                           .spec_hash = std::nullopt,
                           .spec_ref = std::nullopt};
    lease.lease_id = app::random_uuid_v4();
    lease.delivery_key = delivery_key_for(app::current_utc_stamp(), lease.run_id);
    lease.taken_at = app::current_utc_stamp();
    // A new lease counts as just renewed: the heartbeat starts equal to the time of taking.
    lease.heartbeat = lease.taken_at;
    // The lease is on disk before the specifications and role documents are read, so the worktree
    // is already marked as held during that work. If the write fails, no claim is granted.
    TRY(tasks::write_lease_file(work_folder_, work_.worktree, lease));

    ClaimedLease claimed{.lease_id = lease.lease_id,
                         .run_id = lease.run_id,
                         .task_id = lease.task_id,
                         .delivery_key = lease.delivery_key,
                         .base = lease.base,
                         .specs = {},
                         .role_documents = {}};
    for (auto& file : leases::read_declared_spec_files(work_.governance_root, work_.declared_spec))
        claimed.specs.push_back({file.name, std::move(file.content), file.digest, file.revision});
    // Stays true only if every role gets an answer. Without a fetch function each role counts as
    // unserved; with no roles at all the result is true.
    bool served = true;
    for (const auto& role : work_.roles) {
        auto document = fetch_ ? fetch_(work_.governance_root, role.name) : std::nullopt;
        if (!document) {
            served = false;
            continue;
        }
        // An empty document was served, so it does not count as a degradation, but there are no
        // instructions to pass on.
        if (document->empty()) continue;
        // The digest must be taken before the next statement moves the text away.
        auto digest = tasks::text_digest(*document);
        claimed.role_documents.push_back(
            {role.key, role.key + ".md", std::move(*document), std::move(digest)});
    }
    // Kept for `degradations`, which the delivery calls long after the claim has returned.
    roles_served_ = served;
    return ClaimAnswer{std::move(claimed)};
}

// Moves the heartbeat forward and writes the rest of the lease back as read. It never creates a
// lease: once the file is gone, a late renewal fails instead of bringing it back.
Result<std::string> LocalWorkSource::renew(const std::string& lease_id) {
    std::lock_guard guard(lock_);
    auto lease = TRY(tasks::read_lease_file(work_folder_, work_.worktree));
    if (!lease) return std::unexpected(errors::io_error("there is no lease to renew"));
    // The match is strict here, whereas release and deliver also accept a lease file that has an
    // empty id.
    if (lease->lease_id != lease_id) return std::unexpected(errors::io_error(std::string(kNotInFlight)));
    lease->heartbeat = app::current_utc_stamp();
    TRY(tasks::write_lease_file(work_folder_, work_.worktree, *lease));
    return lease_id;
}

Result<void> LocalWorkSource::release(const std::string& lease_id, ReleaseReason reason) {
    std::lock_guard guard(lock_);
    auto lease = TRY(tasks::read_lease_file(work_folder_, work_.worktree));
    // Only a lease with a different, non-empty id is refused. With no lease at all the call goes
    // on to the removal, whose result is the answer.
    if (lease && !lease->lease_id.empty() && lease->lease_id != lease_id)
        return std::unexpected(errors::io_error(std::string(kNotInFlight)));
    app::log_error("[worker] lease released: " + std::string(to_text(reason)));
    return tasks::remove_lease_file(work_folder_, work_.worktree);
}

// Builds the report from the lease, the specifications and the run folder, writes it under the
// governance root and gives up the lease. The file name comes from the caller's delivery key, not
// from the one in the lease.
Result<Delivered> LocalWorkSource::deliver(const std::string& lease_id, const RunReport& report) {
    std::lock_guard guard(lock_);
    auto lease = TRY(tasks::read_lease_file(work_folder_, work_.worktree));
    if (!lease) return std::unexpected(errors::io_error("there is no lease to deliver against"));
    if (!lease->lease_id.empty() && lease->lease_id != lease_id)
        return std::unexpected(errors::io_error(std::string(kNotInFlight)));
    // `degradations` takes no lock itself, which is what lets it be called while this method holds
    // it.
    auto record = lease_work_report(*lease, report.outcome, lease->worktree, degradations());
    // The specifications are read again, so the report gives their digests and commits as they are
    // at delivery. One without a commit is marked as coming from the working tree.
    for (const auto& file : leases::read_declared_spec_files(work_.governance_root, work_.declared_spec))
        record.spec.push_back({.name = file.name,
                               .digest = file.digest,
                               .commit = file.revision,
                               .from_working_tree = !file.revision.has_value(),
                               .path = std::nullopt,
                               .repository = std::nullopt});
    fill_report_from_run(lease->worktree, record);
    auto written = leases::write_work_report(work_.governance_root, report.delivery_key, record);
    // The lease is removed before the outcome of the write is looked at, so a report that could
    // not be written still frees the worktree. If the removal fails too, its error is the one
    // answered.
    TRY(tasks::remove_lease_file(work_folder_, work_.worktree));
    if (!written) return std::unexpected(written.error());
    return Delivered{report.delivery_key, *written};
}

// The starting report, from the lease and git alone. Findings, attribution, conclusion and
// attempts are placeholders, and the record reads `notRead` until `fill_report_from_run` replaces
// them.
leases::WorkReport lease_work_report(const tasks::LeaseFile& lease, RunOutcome outcome,
                                     const fs::path& worktree, std::vector<std::string> degradations) {
    return {.task = lease.task_id,
            .run = lease.run_id,
            .delivered_at = app::current_utc_stamp(),
            .state = std::string(to_text(outcome)),
            .base = lease.base,
            .produced = produced_commits(worktree, lease.base),
            .spec = {},
            .findings = {},
            .degradations = std::move(degradations),
            .attribution = nullptr,
            .conclusion = nullptr,
            .iterations = std::nullopt,
            .attempts = nullptr,
            .record = "notRead",
            .context = nullptr};
}

// Lists the commits the run added on top of its base, oldest first: with base A followed by B and
// C, the answer is B, C. A failing git gives the same empty list as a run without commits.
std::vector<std::string> produced_commits(const fs::path& worktree, const std::string& base) {
    std::vector<std::string> commits;
    // Without a base there is no range to ask for, and one starting with a hyphen would be taken
    // by git as an option.
    if (base.empty() || base.starts_with('-')) return commits;
    // The closing `--` tells git that what stands before it is a revision range and not a path.
    auto listed = git::run_git_args(worktree, {"rev-list", "--reverse", base + "..HEAD", "--"},
                                    "listing the run's commits");
    if (!listed) return commits;
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);)
        if (auto commit = app::trimmed(line); !commit.empty()) commits.push_back(std::move(commit));
    return commits;
}

// Reflects the role documents of the last claim that got as far as fetching them.
std::vector<std::string> LocalWorkSource::degradations() const {
    return leases::local_degradations(roles_served_);
}

// Ties the source to the real fetch of role documents; opening touches no lease, so a held
// worktree shows only at the claim.
Result<std::unique_ptr<WorkLeaseBackend>> open_local_work_source(const fs::path& work_folder,
                                                                 ChainWork work) {
    return std::unique_ptr<WorkLeaseBackend>(std::make_unique<LocalWorkSource>(
        work_folder, std::move(work), [](const fs::path& root, const std::string& role) {
            return leases::fetch_role_document(root, role);
        }));
}

}  // namespace tarnwick::projects
