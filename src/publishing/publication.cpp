/*
 * Runs a publication on a detached thread and reports its progress as events. The starting call
 * checks the project, prepares a plan and records the operation's id in a process-wide registry
 * before the thread begins. The thread commits and pushes, then registers the specifications found
 * at the pushed commit on the server. Events are sent only while their id is registered, so the id
 * is recorded before the first event and forgotten after the last one.
 */
#include "publishing/publication.h"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/error_log.h"
#include "core/panic.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/uuid.h"
#include "projects/project_file.h"
#include "projects/summary.h"
#include "stellwort/client.h"

namespace tarnwick::publishing {
namespace {

// Shared by the starting threads and the run threads, so roots is touched only with lock held. The
// std::less<> comparator lets a string_view be looked up without building a string.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> roots;  // operation id -> root text
};
// Built on first use; C++ makes that initialisation safe when several threads arrive at once.
Registry& registry() {
    static Registry registry;
    return registry;
}

// Raised by the starting thread and lowered by the run's thread, hence atomic.
std::atomic<int>& running() {
    static std::atomic<int> count{0};
    return count;
}

// The members common to the three kinds of event, from which a listener can tell which run an
// event belongs to.
nlohmann::ordered_json stamped(const PublicationEvents& events) {
    return {{"root", events.root()},
            {"operationId", events.stamp().operation_id},
            {"startedAt", events.stamp().started_at}};
}

// An absent value leaves the member out of the payload instead of writing null.
template <class T>
void put_optional(nlohmann::ordered_json& payload, const char* name, const std::optional<T>& value) {
    if (value) payload[name] = *value;
}

}  // namespace

// Unlike the event payloads, this keeps the residence member when there is no value and writes it
// as null.
nlohmann::ordered_json to_json(const PublicationStarted& started) {
    return {{"root", started.root},
            {"operationId", started.operation_id},
            {"residence", started.residence ? nlohmann::ordered_json(*started.residence) : nullptr},
            {"startedAt", started.started_at}};
}

// Remembering the same id again replaces its root text.
void remember_publication(const PublicationStamp& stamp, std::string_view root) {
    auto& r = registry();
    std::lock_guard held(r.lock);
    r.roots.insert_or_assign(stamp.operation_id, std::string(root));
}

bool publication_registered(std::string_view operation_id) {
    auto& r = registry();
    std::lock_guard held(r.lock);
    return r.roots.contains(operation_id);
}

// An id that is not registered is left alone without an error, so forgetting twice does no harm.
void forget_publication(std::string_view operation_id) {
    auto& r = registry();
    std::lock_guard held(r.lock);
    if (auto it = r.roots.find(operation_id); it != r.roots.end()) r.roots.erase(it);
}

// A run is still counted for a moment after its finished event, because the count drops only when
// its thread has done its cleanup.
int running_publications() { return running().load(); }

// ---- events ----

void PublicationEvents::send(std::string_view name, nlohmann::ordered_json payload) const {
    // Events of a forgotten operation are dropped silently, which is why the finished event has to
    // go out before forget_publication.
    if (!publication_registered(stamp_.operation_id)) return;
    // A failed emit is logged and not returned, so the run carries on without its listener.
    if (auto sent = emit_(name, payload.dump()); !sent)
        app::log_error("[ipc] a publication event could not be emitted: " + sent.error());
}

void PublicationEvents::step(const PublicationStep& step) const {
    auto payload = stamped(*this);
    payload["step"] = step.step;
    payload["outcome"] = step.outcome;
    put_optional(payload, "command", step.command);
    put_optional(payload, "path", step.path);
    put_optional(payload, "code", step.code);
    put_optional(payload, "detail", step.detail);
    send("publication_step", std::move(payload));
}

void PublicationEvents::output(const PublicationOutput& output) const {
    auto payload = stamped(*this);
    payload["data"] = output.data;
    send("publication_output", std::move(payload));
}

void PublicationEvents::finished(const PublicationFinished& finished) const {
    auto payload = stamped(*this);
    payload["ok"] = finished.outcome.ok;
    put_optional(payload, "failedStep", finished.outcome.failed_step);
    send("publication_finished", std::move(payload));
}

// ---- the git steps ----

void PushRelay::flush() {
    // std::exchange empties the buffer as it hands the text over. An empty buffer sends nothing,
    // so "\r\n" ends one line and does not add a blank one.
    if (!partial_.empty()) events_.output({std::exchange(partial_, {})});
}

// Turns git's callbacks into events, joining output pieces into lines: "Count" followed by "ing
// 50%\rdone\n" gives "Counting 50%" and then "done". Text after the last line end waits in
// partial_ for a later piece or for the step's end.
void PushRelay::operator()(git::PublishStepEvent event) {
    using Kind = git::PublishStepEvent::Kind;
    switch (event.kind) {
        case Kind::started:
            events_.step({.step = event.step, .outcome = "started", .command = event.text});
            return;
        case Kind::skipped:
            events_.step({.step = event.step, .outcome = "skipped", .detail = event.text});
            return;
        case Kind::finished:
            // Sends the last unterminated text before the step's result, so it neither arrives
            // late nor runs into the next step's output.
            flush();
            events_.step(
                {.step = event.step, .outcome = event.code == 0 ? "ok" : "failed", .code = event.code});
            return;
        case Kind::output:
            // Pieces come as git writes them; a progress line ends in a carriage return.
            for (char c : event.text) {
                if (c == '\n' || c == '\r') {
                    flush();
                } else {
                    partial_.push_back(c);
                }
            }
            return;
    }
}

// ---- the document step ----

std::string describe_document_outcome(const stellwort::SpecificationCreation& creation) {
    using Outcome = stellwort::SpecificationCreation::Outcome;
    switch (creation.outcome) {
        case Outcome::created:
            return "created";
        case Outcome::existing:
            return "already on the server";
        case Outcome::refused:
            break;
    }
    // Only a refusal gets here. With code X and fields a and b the text is "refused: X (a, b)";
    // without fields the brackets are left out.
    std::string out = "refused: " + creation.code;
    if (!creation.fields.empty()) out += " (" + app::joined(creation.fields, ", ") + ")";
    return out;
}

// Creates the specifications one after another and reports each twice, first as started and then
// with its result. A failed one does not stop the rest, but it makes the whole outcome a failed
// "document" step.
Result<PublicationOutcome> register_documents(const stellwort::StellwortTransport& client,
                                              const std::optional<SpecificationHome>& home,
                                              const std::vector<ProjectedSpecification>& specifications,
                                              const DocumentReport& report) {
    // Checked before the server is contacted. The error travels up to publication_thread, which
    // tells it as a failed document step.
    if (!home)
        return std::unexpected(errors::io_error(
            "the project model declares no repository of role governance with a remote and a name, so "
            "nothing was created on the server"));
    // Asked once for the whole list; a failure here ends the step before a specification is
    // reported.
    const std::string principal = TRY(stellwort::client_principal_for_specifications(client));
    bool all_ok = true;
    for (std::size_t i = 0; i < specifications.size(); ++i) {
        const auto& spec = specifications[i];
        report("started", spec.path, std::nullopt);
        auto created =
            stellwort::create_specification(client, spec.id, spec.path, home->repository, home->domain);
        std::string detail;
        bool ok = false;
        if (!created) {
            detail = spec.id + ": " + created.error().message();
        } else {
            detail = spec.id + " " + describe_document_outcome(*created);
            // A specification already on the server counts as success, so publishing again does
            // not fail over it.
            ok = created->outcome != stellwort::SpecificationCreation::Outcome::refused;
        }
        // The principal is the same for the whole list, so only the first result names it.
        if (i == 0) detail += ", as " + principal;
        all_ok &= ok;
        report(ok ? "ok" : "failed", spec.path, detail);
    }
    // An empty list skips the loop and ends here as a success.
    if (all_ok) return PublicationOutcome{true, std::nullopt};
    return PublicationOutcome{false, "document"};
}

// ---- the run ----

Result<PublicationOutcome> run_publication(const fs::path& root, const projects::PreparedPublication& plan,
                                           const PublicationEvents& events) {
    // The callback below holds this relay by reference, and its buffer carries partial lines from
    // one callback to the next, so one relay serves the whole push.
    PushRelay relay(events);
    const auto pushed =
        TRY(git::stage_commit_push(root, plan.message, plan.has_changes, plan.branch,
                                   [&relay](git::PublishStepEvent event) { relay(std::move(event)); }));
    // A failed git step ends the run here, and no document is registered for it.
    if (pushed.failed_step) return PublicationOutcome{false, pushed.failed_step};
    // Without a server in the plan, or without a commit from the push, there is nothing to
    // register and the run has succeeded.
    if (!plan.server || !pushed.commit) return PublicationOutcome{true, std::nullopt};
    // Read from the commit and not from the folder, so later edits in the working tree do not
    // change what is registered.
    const auto specifications = TRY(list_specifications_at_commit(root, *pushed.commit));
    const stellwort::HttpsTransport client(
        stellwort::stellwort_client_new(plan.server->url, plan.server->client_token));
    // Stays empty when the plan has no identity, which register_documents answers with an error.
    std::optional<SpecificationHome> home;
    if (plan.server->identity)
        home = SpecificationHome{plan.server->identity->remote, plan.server->identity->name};
    return register_documents(
        client, home, specifications,
        [&events](std::string_view outcome, std::string_view path, const std::optional<std::string>& detail) {
            events.step({.step = "document",
                         .outcome = std::string(outcome),
                         .path = std::string(path),
                         .detail = detail});
        });
}

namespace {

// The run's thread: the run, the root set free, a failure told as the document step's, the end told,
// and only then the run's own record forgotten.
void publication_thread(const fs::path& root, const projects::PreparedPublication& plan,
                        const PublicationEvents& events,
                        const std::function<void(const PublicationStamp&)>& after_release) {
    Result<PublicationOutcome> run =
        std::unexpected(errors::io_error("the publication stopped unexpectedly"));
    ignore_failure(run, "the answer when the run ends by an exception, written over when it returns");
    app::run_guarded([&] { run = run_publication(root, plan, events); }, "the publication");
    // Comes before the finished event, so a listener that reacts to that event finds the root
    // already released.
    projects::release_publication(root);
    if (after_release) app::run_guarded([&] { after_release(events.stamp()); }, "the publication's hook");
    PublicationOutcome outcome;
    if (run) {
        outcome = *run;
    } else {
        // An error carries no step name, so whichever stage it came from it is told as "document".
        // An outcome that names its failed step keeps that name.
        events.step({.step = "document", .outcome = "failed", .detail = run.error().message()});
        outcome = {false, "document"};
    }
    events.finished({outcome});
    forget_publication(events.stamp().operation_id);
}

}  // namespace

// Returns as soon as the thread is running; the result of the run comes only through events.
// Errors from the checks and from preparing the plan return before anything is registered or
// counted.
Result<PublicationStarted> start_publication_run(const PublicationServices& services, const fs::path& root,
                                                 const std::optional<std::string>& message) {
    const std::string display = projects::display_text(root);
    auto model = TRY(projects::governance_model_cached(services.governance, root.string()));
    if (!model) return std::unexpected(errors::publication_not_governance(display));
    auto plan = TRY(projects::prepare_publication(root, display, message,
                                                  projects::governance_identity(*model), services.server));
    PublicationStarted started{display, app::random_uuid_v4(), std::nullopt, app::current_utc_stamp()};
    // Only a declared residence is passed on; for a topology of another origin it stays empty and
    // to_json writes null.
    if (plan.topology.origin == projects::TopologyOrigin::declared && plan.topology.residence)
        started.residence = std::string(projects::to_text(*plan.topology.residence));
    const PublicationStamp stamp{started.operation_id, started.started_at};
    // Has to precede the thread, whose first events would otherwise be dropped by
    // PublicationEvents::send.
    remember_publication(stamp, display);
    // Raised before the thread exists, so the thread's decrement cannot come first.
    ++running();
    try {
        // The detached thread outlives this call, so everything it uses is captured by value,
        // including the hook copied out of services.
        std::thread([root, plan = std::move(plan), events = PublicationEvents(display, stamp, services.emit),
                     after_release = services.after_release] {
            publication_thread(root, plan, events, after_release);
            --running();
        }).detach();
    } catch (const std::system_error& e) {
        // No thread will do the cleanup now, so the count, the registry entry and the hold on the
        // root are undone here; otherwise the root would stay taken.
        --running();
        forget_publication(stamp.operation_id);
        projects::release_publication(root);
        return std::unexpected(
            errors::io_error(std::string("the publication's thread could not start: ") + e.what()));
    }
    return started;
}

}  // namespace tarnwick::publishing
