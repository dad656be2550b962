/*
 * Runs a chain's work against a server that owns the tasks: a launch creates a task and a run
 * there, a claim takes exactly that task, and a delivery sends the result back. The lease file in
 * the worker folder is the local record that ties these together; renew, release and deliver read
 * it first and refuse an id that differs from the one in it. They hold lease_lock_ across both the
 * request and the file change, while launch_lock_ guards the remembered launch. Two credentials
 * are in play: the client's creates, closes and cancels tasks and runs, the worker's claims,
 * renews, releases and delivers.
 */
#include "chain/server_worker.h"

#include <algorithm>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "git/runner.h"
#include "leases/recovery.h"
#include "leases/work_report.h"
#include "machine/preferences.h"
#include "projects/engine_model.h"
#include "projects/publication.h"
#include "stellwort/bodies.h"
#include "stellwort/operations.h"
#include "stellwort/records.h"
#include "tasks/instances.h"

namespace tarnwick::chain {

namespace {

using json = nlohmann::ordered_json;
using stellwort::StellwortRequest;

// Given by renew, release_held and deliver alike when the lease file names another claim than the
// caller does.
constexpr std::string_view kNotInFlight = "that claim is not the one in flight";
constexpr std::uint16_t kOk[] = {200};
constexpr std::uint16_t kReleased[] = {204, 200};
constexpr std::uint16_t kPosted[] = {200, 201};

// A name in braces is a placeholder for fill_path_param. The list operations have none; their
// filters are added with append_query.
constexpr stellwort::OperationDescriptor kCancelTask{"cancelTask", "POST", "/tasks/{taskId}/cancel"};
constexpr stellwort::OperationDescriptor kCloseRun{"closeRun", "POST", "/runs/{runId}/close"};
constexpr stellwort::OperationDescriptor kListSpecifications{"listSpecifications", "GET", "/specifications"};
constexpr stellwort::OperationDescriptor kListTasks{"listTasks", "GET", "/tasks"};
constexpr stellwort::OperationDescriptor kListRuns{"listRuns", "GET", "/runs"};
constexpr stellwort::OperationDescriptor kCreateTask{"createTask", "POST", "/tasks"};
constexpr stellwort::OperationDescriptor kStartRun{"startRun", "POST", "/runs"};

AppError parse_error(const std::string& message) {
    return errors::io_error("the server's answer did not parse: " + message);
}

// Quotes go from both ends in any number and need not match, and the trim comes last so blanks
// inside the quotes go too: `" a.md "` becomes `a.md`.
std::string strip_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return app::trimmed_unicode(text);
}

// A value that is no object, a key that is missing and a field that is no string all read as empty
// text, so callers test for empty instead of handling three cases.
std::string json_text(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Parsing does not throw here; malformed text gives a discarded value. json_text reads that as
// empty, since it is not an object, while claim_launched tests for it explicitly.
json json_parse(std::string_view body) { return json::parse(body, nullptr, false); }

// [A-Za-z0-9._-]{1,128}: a claim id that may name a work report's file.
bool is_plain_id(std::string_view text) {
    if (text.empty() || text.size() > 128) return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// Both a request that failed to go through and a status the check refuses end as an error, so a
// caller that gets an answer need not look at its status again.
Result<stellwort::StellwortAnswer> send_checked(const stellwort::StellwortWriteTransport& transport,
                                                const StellwortRequest& request,
                                                std::span<const std::uint16_t> accepted) {
    auto answer = TRY(transport.send_write(request));
    TRY(stellwort::check_worker_status(answer.status, accepted));
    return answer;
}

// Starts as an array, so a worker without domains sends an empty list and not null.
std::string domains_json(const std::vector<std::string>& domains) {
    json list = json::array();
    for (const auto& domain : domains) list.push_back(domain);
    return stellwort::write_sorted_value(list);
}

// The specification part of a claim. `body` is the server's text until claim_launched replaces it
// with the one read from git, and `body_hash` is the fingerprint the server declares, empty when
// it sent none.
struct ClaimedVersion {
    std::uint64_t number = 0;
    std::string body;
    std::string body_hash;
    bool in_git = false;
    std::optional<tasks::SpecRef> reference;  // usable: commit and path not empty
    std::vector<stellwort::Criterion> criteria;
};

// Reads leniently: missing or mistyped fields keep their defaults and nothing is refused here.
// claim_launched decides afterwards which gaps make the claim unusable.
ClaimedVersion read_version(const json& claim) {
    ClaimedVersion version;
    // Static, because `v` below is a reference that may be bound to it; with no version object
    // every lookup then simply finds nothing.
    static const json none = json::object();
    auto found = claim.is_object() ? claim.find("version") : claim.end();
    const json& v = found != claim.end() && found->is_object() ? *found : none;
    // Negative and fractional numbers leave the version at 0: 3 is read as 3, while -1 and 3.0
    // both end as 0. The signed value is tested before the cast, which would otherwise turn -1
    // into a huge number.
    if (auto n = v.find("number");
        n != v.end() && (n->is_number_unsigned() || n->is_number_integer()) && !n->is_number_float()) {
        if (n->is_number_unsigned())
            version.number = n->get<std::uint64_t>();
        else if (n->get<std::int64_t>() >= 0)
            version.number = static_cast<std::uint64_t>(n->get<std::int64_t>());
    }
    version.body = json_text(v, "body");
    version.body_hash = json_text(v, "bodyHash");
    std::string residence = json_text(v, "residence");
    // Lower-cases ASCII letters only, so "GIT" and "Git" count as git whatever the locale.
    std::ranges::transform(residence, residence.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    version.in_git = residence == "git";
    if (auto r = v.find("reference"); r != v.end() && r->is_object()) {
        tasks::SpecRef ref{json_text(*r, "repository"), json_text(*r, "commit"), json_text(*r, "path")};
        // Commit and path are needed to read the text from git, so a reference lacking either is
        // dropped. An empty repository does not drop it; deliver then leaves the repository out of
        // the report.
        if (!ref.commit.empty() && !ref.path.empty()) version.reference = std::move(ref);
    }
    if (auto c = v.find("criteria"); c != v.end() && c->is_array())
        for (const auto& each : *c)
            version.criteria.push_back({json_text(each, "id"), json_text(each, "text")});
    return version;
}

// The last line gets its break only when `final_break` is set. Criteria a: x and b: y without it
// give "- a: x\n- b: y".
std::string criteria_lines(const std::vector<stellwort::Criterion>& criteria, bool final_break) {
    std::string out;
    for (std::size_t i = 0; i < criteria.size(); ++i) {
        out += "- " + criteria[i].id + ": " + criteria[i].text;
        if (final_break || i + 1 < criteria.size()) out += "\n";
    }
    return out;
}

// Both files carry the server's one hash, because that fingerprint covers body and criteria
// together, while the digest beside it belongs to the single file's own text. Without criteria
// there is only the body file.
std::vector<projects::LeasedSpec> spec_files(const ClaimedVersion& version) {
    std::string name = "spec-v" + std::to_string(version.number) + ".md";
    // Only the last part of the path is used: "specs/login.md" gives "login.md". A path ending in
    // a slash has no last part and keeps the numbered name, such as "spec-v3.md" for version 3.
    if (version.reference)
        if (auto last = fs::path(version.reference->path).filename().string(); !last.empty()) name = last;
    std::vector<projects::LeasedSpec> files;
    files.push_back({name, version.body, tasks::text_digest(version.body), version.body_hash});
    if (!version.criteria.empty()) {
        auto text = criteria_lines(version.criteria, false);
        files.push_back({"spec-v" + std::to_string(version.number) + "-criteria.md", text,
                         tasks::text_digest(text), version.body_hash});
    }
    return files;
}

// The text of the claimed specification from the governance clone, fetched from origin once when
// the commit is not there. The commit was checked to be a commit id before.
Result<std::string> read_claimed_specification(const fs::path& clone, const tasks::SpecRef& ref) {
    // `commit:path` names the file as it was in that commit, so neither the checked out branch nor
    // local edits in the clone matter. After --end-of-options git takes what follows as a name
    // even if it begins with a dash.
    const std::vector<std::string> read{"cat-file", "blob", "--end-of-options", ref.commit + ":" + ref.path};
    if (auto text = git::run_git_args(clone, read, "reading the specification from the governance clone"))
        return text;
    // A failed fetch is logged and does not end the attempt; the second read below decides whether
    // the text can be had.
    if (auto fetched =
            git::run_git_args(clone, {"fetch", "--quiet", "origin", "--end-of-options", ref.commit},
                              "fetching the commit the claim names");
        !fetched)
        app::log_error("[worker] the commit the claim names could not be fetched: " +
                       fetched.error().message());
    if (auto text = git::run_git_args(clone, read, "reading the specification from the governance clone"))
        return text;
    return std::unexpected(errors::io_error(
        "the specification the claim names is not in this governance clone: commit '" + ref.commit +
        "', path '" + ref.path + "'. Bring the clone up to date and claim again."));
}

bool base_commit_present(const fs::path& repository, const std::string& commit) {
    // Tested before git is called, so the argument built below begins with hexadecimal digits and
    // cannot be taken for an option or a branch expression.
    if (!is_commit_text(commit)) return false;
    // `^{commit}` makes git follow an annotated tag to its commit and fail for a tree or a blob.
    // With -e nothing is printed, and the exit code alone tells whether the object exists.
    return git::git_exits_zero(repository, {"cat-file", "-e", "--end-of-options", commit + "^{commit}"});
}

}  // namespace

bool is_commit_text(std::string_view text) {
    // Full object ids only: 40 hexadecimal digits for SHA-1 and 64 for SHA-256. An abbreviated id,
    // a branch name or HEAD is refused, since those could come to mean another commit.
    if (text.size() != 40 && text.size() != 64) return false;
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// ---- client and closing ----

Result<std::shared_ptr<const stellwort::StellwortTransport>> worker_client(const WorkerClientSource& source) {
    // A transport handed in wins and no file is touched. Otherwise the credential file is read
    // anew at each call, which is why closing a run can still fail on it long after the launch
    // succeeded.
    if (source.ready) return source.ready;
    if (app::trim_unicode_space(source.credential_path).empty())
        return std::unexpected(
            errors::io_error("this project declares that its work lives on the server, and this "
                             "installation has no client credential declared"));
    const auto& path = source.credential_path;
    auto bytes = app::read_stored_file(path);
    if (!bytes)
        return std::unexpected(errors::io_error("the client credential at " + path +
                                                " cannot be read: " + bytes.error().message()));
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::io_error("the client credential at " + path +
                                                " cannot be read: the file is not valid UTF-8"));
    // The trim drops the line break a text file usually ends with, which must not become part of
    // the token. A file holding nothing but blanks ends as empty and is refused below.
    const auto token = app::trimmed_unicode(*bytes);
    if (token.empty())
        return std::unexpected(errors::io_error("the client credential at " + path + " is empty"));
    return std::make_shared<const stellwort::HttpsTransport>(
        stellwort::stellwort_client_new(source.base_url, token));
}

Result<void> cancel_task(const stellwort::StellwortTransport& transport, std::string_view task_id) {
    TRY(stellwort::call_operation(transport, kCancelTask,
                                  stellwort::fill_path_param(kCancelTask.path_template, "taskId", task_id),
                                  std::nullopt, 200));
    return {};
}

// The state is passed on as given. Callers here close with ESCALATED after a user's cancellation
// and with INFRA_FAILURE for a launch that came to nothing.
Result<void> close_run(const stellwort::StellwortTransport& transport, std::string_view run_id,
                       std::string_view state, const std::optional<std::string>& summary) {
    const auto body = stellwort::write_request_body(stellwort::RunCloseRequest{std::string(state), summary});
    TRY(stellwort::call_operation(transport, kCloseRun,
                                  stellwort::fill_path_param(kCloseRun.path_template, "runId", run_id), body,
                                  200));
    return {};
}

// Called by deliver after the claim was released. The task and the run are handled independently:
// a failure of the first is logged and the second is still tried, and the caller learns of
// neither.
void close_cancelled_run(const WorkerServerContext& context, const LaunchedWork& work) {
    auto transport = worker_client(context.client);
    if (!transport) {
        app::log_error(
            "[worker] the cancelled run could not be closed on the server: the client credential could not "
            "be "
            "read again");
        return;
    }
    if (auto cancelled = cancel_task(**transport, work.task_id); !cancelled)
        app::log_error("[worker] the cancelled run's task could not be cancelled: " +
                       cancelled.error().message());
    if (auto closed = close_run(**transport, work.run_id, "ESCALATED", "cancelled by the user"); !closed)
        app::log_error("[worker] the cancelled run could not be closed: " + closed.error().message());
}

// Takes back a launch that went only part of the way. It returns nothing, so the caller can report
// the error that caused the undo and not one met while cleaning up.
void undo_launch(const WorkerServerContext& context, const LaunchedWork& work) {
    auto transport = worker_client(context.client);
    if (!transport) {
        app::log_error(
            "[worker] what this launch created on the server could not be undone: the client credential "
            "could not "
            "be read again");
        return;
    }
    // The run id is empty while launch_coordinated_work has made the task but not yet opened a
    // run; then there is only the task to cancel.
    if (!work.run_id.empty())
        if (auto closed = close_run(**transport, work.run_id, "INFRA_FAILURE", std::nullopt); !closed)
            app::log_error("[worker] the run this launch opened could not be closed: " +
                           closed.error().message());
    if (auto cancelled = cancel_task(**transport, work.task_id); !cancelled)
        app::log_error("[worker] the task this launch created could not be cancelled: " +
                       cancelled.error().message());
}

// ---- launch ----

std::vector<std::string> feature_spec_references(std::string_view text) {
    // A small line reader for the one block it needs, not a YAML parser. `references` says the
    // current line is inside the top-level block, `list` that dash items belong to its `specs:`
    // key. Entries come out in file order and duplicates are kept; the launch drops those when it
    // gathers candidates.
    std::vector<std::string> found;
    bool references = false, list = false;
    std::size_t start = 0;
    // The comparison includes the end so that a last line without a break is read as well. Having
    // no further break sets `start` one past the size, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A line that is empty or starts in the first column ends whatever block was open, and
        // opens a new one only if it reads "references:". The list state is cleared with it, so
        // items of a later block are not taken for specifications.
        if (line.empty() || (line.front() != ' ' && line.front() != '\t')) {
            references = app::trimmed(line) == "references:";
            list = false;
            continue;
        }
        if (!references) continue;
        const auto trimmed_line = app::trimmed(line);
        std::string_view item = trimmed_line;
        if (item.starts_with("specs:")) {
            const auto rest = app::trimmed(item.substr(6));
            // The inline form: `specs: ["a.md", 'b.md']` loses its brackets, is cut at the commas
            // and yields a.md and b.md. Empty pieces, as left by a trailing comma, are dropped. A
            // comma inside quotes still separates.
            if (rest.starts_with('[')) {
                std::string_view inner = rest;
                inner.remove_prefix(1);
                while (inner.ends_with(']')) inner.remove_suffix(1);
                std::size_t from = 0;
                while (from <= inner.size()) {
                    auto comma = inner.find(',', from);
                    auto piece = inner.substr(
                        from, comma == std::string_view::npos ? inner.size() - from : comma - from);
                    if (auto entry = strip_quotes(app::trimmed(piece)); !entry.empty())
                        found.push_back(entry);
                    if (comma == std::string_view::npos) break;
                    from = comma + 1;
                }
                list = false;
            } else {
                // Without an opening bracket the entries are expected on the following lines, each
                // as "- path".
                list = true;
            }
        } else if (list && item.starts_with("- ")) {
            if (auto entry = strip_quotes(app::trimmed(item.substr(2))); !entry.empty())
                found.push_back(entry);
        } else {
            // Another key inside the block ends the list but not the block, so a `specs:` further
            // down is still found.
            list = false;
        }
    }
    return found;
}

// The checks and lookups come first and the creations last, so a launch that lacks a key, a target
// or a specification leaves the server unchanged. Once the task exists, each failure goes through
// undo_launch before it is returned. On success the result names both the task and its run.
Result<LaunchedWork> launch_coordinated_work(const WorkerServerContext& context,
                                             const fs::path& governance_clone, const fs::path& worktree,
                                             const LaunchArtefact& artefact) {
    // 1. The task key.
    const auto key = artefact.task_key ? app::trimmed_unicode(*artefact.task_key) : std::string();
    if (key.empty())
        return std::unexpected(errors::io_error("with stellwort residence only a task can be launched"));
    // 2-3. The transport and the governance target.
    const auto transport = TRY(worker_client(context.client));
    // An unset callback counts the same as one that found no target.
    const auto target = context.governance ? context.governance(governance_clone) : std::nullopt;
    if (!target)
        return std::unexpected(errors::io_error(
            "the project model declares no repository of role governance with a remote and a name, "
            "so there is nothing to coordinate the launch against"));
    // 4. The candidates.
    std::vector<std::string> candidates;
    // Keeps the order of arrival and skips blanks and repeats. Order matters because the search
    // below stops at the first usable specification, so the artefact's own path goes before those
    // of its feature.
    const auto add = [&](std::string_view path) {
        auto trimmed_path = app::trimmed_unicode(path);
        if (!trimmed_path.empty() && std::ranges::find(candidates, trimmed_path) == candidates.end())
            candidates.push_back(std::move(trimmed_path));
    };
    if (artefact.spec_path) add(*artefact.spec_path);
    // A feature.yaml that cannot be read adds no candidates and is no error by itself; the launch
    // fails further down only if nothing else was found.
    if (artefact.feature_folder && !app::trimmed_unicode(*artefact.feature_folder).empty())
        if (auto text = app::read_stored_file(
                governance_clone / app::trimmed_unicode(*artefact.feature_folder) / "feature.yaml"))
            for (const auto& reference : feature_spec_references(*text)) add(reference);
    // 5-6. The specification.
    std::optional<stellwort::Specification> chosen;
    // One request per candidate until one fits. An empty answer moves on to the next path, but a
    // failed request or an unreadable page ends the launch, since the choice could otherwise fall
    // on a lesser candidate.
    for (const auto& candidate : candidates) {
        const std::pair<std::string, std::string> query[] = {{"repository", target->repository},
                                                             {"path", candidate}};
        auto body = TRY(stellwort::call_operation(*transport, kListSpecifications,
                                                  stellwort::append_query("/specifications", query),
                                                  std::nullopt, 200));
        auto page = stellwort::read_specification_page(body);
        if (!page) return std::unexpected(parse_error(page.error().message()));
        // Archived entries and those without a version of at least 1 are passed over, as the task
        // below must name a version. The item is moved out of the page, which is not read again
        // after the break.
        for (auto& item : page->items)
            if (!item.archived && item.current_version && *item.current_version >= 1) {
                chosen = std::move(item);
                break;
            }
        if (chosen) break;
    }
    if (!chosen) {
        std::string listed;
        for (const auto& candidate : candidates) listed += (listed.empty() ? "" : ", ") + candidate;
        if (listed.empty()) listed = "this task artefact declares none and its feature references none";
        return std::unexpected(errors::io_error(
            "none of the specifications this launch could be fixed to is on the server: " + listed));
    }
    // 7. Leftovers of earlier launches, paged until the last page, a cursor seen before or the cap.
    const std::string prefix = key + " ";
    // Filled at the first leftover found and reused for the later ones, so a launch without
    // leftovers does not ask for the runs.
    std::optional<std::vector<stellwort::Run>> active_runs;
    std::optional<std::string> cursor;
    std::set<std::string> cursors;
    for (std::size_t page_index = 0; page_index < kQueuedTaskPagesAtMost; ++page_index) {
        std::vector<std::pair<std::string, std::string>> query{{"domain", target->domain},
                                                               {"state", "QUEUED"}};
        if (cursor) query.emplace_back("cursor", *cursor);
        auto body = TRY(stellwort::call_operation(
            *transport, kListTasks, stellwort::append_query("/tasks", query), std::nullopt, 200));
        auto page = stellwort::read_task_page(body);
        if (!page) return std::unexpected(parse_error(page.error().message()));
        for (const auto& task : page->items) {
            // The state is tested again although the query asks for queued tasks, because a match
            // here is cancelled.
            if (!task.summary || !task.summary->starts_with(prefix) || task.state != "QUEUED") continue;
            // A leftover that cannot be cancelled is logged and the launch goes on; its run is
            // still looked for and closed. Failing to read the runs or the next page does end the
            // launch.
            if (auto cancelled = cancel_task(*transport, task.id); !cancelled)
                app::log_error(
                    "[worker] a task a previous launch of this artefact left queued could not be "
                    "cancelled: " +
                    cancelled.error().message());
            if (!active_runs) {
                const std::pair<std::string, std::string> runs_query[] = {{"active", "true"},
                                                                          {"domain", target->domain}};
                auto runs_body = TRY(stellwort::call_operation(
                    *transport, kListRuns, stellwort::append_query("/runs", runs_query), std::nullopt, 200));
                auto runs = stellwort::read_run_page(runs_body);
                if (!runs) return std::unexpected(parse_error(runs.error().message()));
                active_runs = std::move(runs->items);
            }
            // A task's runs are found by its id among the active ones of the same domain, so a
            // task without an active run closes nothing.
            for (const auto& run : *active_runs)
                if (run.task_id == task.id)
                    if (auto closed = close_run(*transport, run.id, "INFRA_FAILURE", std::nullopt); !closed)
                        app::log_error(
                            "[worker] the run of a task a previous launch left queued could not be closed: " +
                            closed.error().message());
        }
        if (!page->next_cursor || page->next_cursor->empty() || !cursors.insert(*page->next_cursor).second)
            break;
        cursor = page->next_cursor;
    }
    // 8. The task.
    const auto task_body = TRY(stellwort::call_operation(
        *transport, kCreateTask, "/tasks",
        stellwort::write_request_body(stellwort::TaskCreateRequest{chosen->id, *chosen->current_version,
                                                                   target->domain, prefix + artefact.label}),
        201));
    auto task = stellwort::read_task(task_body);
    if (!task) return std::unexpected(parse_error(task.error().message()));
    // The empty run id tells undo_launch that no run has been opened yet.
    LaunchedWork launched{task->id, ""};
    // 9. The commit the work starts from.
    auto head = git::run_git_args(worktree, {"rev-parse", "HEAD"}, "reading the base commit of the launch");
    if (!head) {
        undo_launch(context, launched);
        return std::unexpected(head.error());
    }
    // 10. The run.
    auto run = [&]() -> Result<stellwort::Run> {
        // Wrapped in a lambda because TRY returns from the enclosing function at once. Here it
        // leaves only the lambda, so the failure reaches the test below and the task is cancelled.
        auto body = TRY(
            stellwort::call_operation(*transport, kStartRun, "/runs",
                                      stellwort::write_request_body(stellwort::RunStartRequest{
                                          task->id, app::trimmed_unicode(*head), std::nullopt, std::nullopt}),
                                      201));
        auto read = stellwort::read_run(body);
        if (!read) return std::unexpected(parse_error(read.error().message()));
        return std::move(*read);
    }();
    if (!run) {
        undo_launch(context, launched);
        return std::unexpected(errors::io_error("opening the run failed: " + run.error().message()));
    }
    // Set only after the run was opened and its answer read.
    launched.run_id = run->id;
    return launched;
}

// ---- the worker ----

std::string worker_id(const fs::path& data_folder) {
    // The path is resolved first, so links and relative spellings of one data folder give one
    // worker id. If that fails the absolute path is used, and after that the path as given; the id
    // may then differ for another spelling.
    std::error_code ec;
    auto canonical = fs::canonical(data_folder, ec);
    if (ec) canonical = fs::absolute(data_folder, ec);
    if (ec) canonical = data_folder;
    return "tarnwick-" + tasks::text_digest(canonical.string());
}

Result<void> release_claim_on_server(const stellwort::StellwortWriteTransport& transport,
                                     std::string_view claim_id, std::string_view delivery_key) {
    // The idempotency key is derived and not random, so a repeated release of one claim carries
    // the same key: claim c7 with delivery key stellwort-c7 sends "stellwort-c7-release". With no
    // delivery key at hand the claim id takes its place, giving "c7-release".
    const std::string key = delivery_key.empty() ? std::string(claim_id) : std::string(delivery_key);
    StellwortRequest request{.path = "/claims/" + stellwort::percent_encode(claim_id) + "/release",
                             .idempotency_key = key + "-release",
                             .body = std::nullopt,
                             .method = "POST"};
    TRY(send_checked(transport, request, kReleased));
    return {};
}

void publish_findings(const stellwort::StellwortWriteTransport& transport, std::string_view run_id,
                      std::string_view key, const nlohmann::ordered_json& findings) {
    // Anything but an array publishes nothing. A finding of another class, or one without a class,
    // stays local.
    if (!findings.is_array()) return;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const auto& finding = findings[i];
        if (json_text(finding, "class") != "implementationDefect") continue;
        auto summary = json_text(finding, "summary");
        if (summary.empty()) summary = "(no summary)";
        const json body = {{"category", "IMPLEMENTATION_DEFECT"}, {"summary", summary}};
        // The number in the key is the position in the whole list, skipped findings included: if
        // only the second is a defect, its key ends in "-finding-1". A repeated delivery of the
        // same list thus repeats the same keys. A failed one is logged and the next is still sent.
        if (auto sent = send_checked(transport,
                                     {.path = "/runs/" + stellwort::percent_encode(run_id) + "/findings",
                                      .idempotency_key = std::string(key) + "-finding-" + std::to_string(i),
                                      .body = stellwort::write_sorted_value(body),
                                      .method = "POST"},
                                     kPosted);
            !sent)
            app::log_error("[worker] a finding could not be published: " + sent.error().message());
    }
}

StellwortWorker::StellwortWorker(StellwortWorkerSetup setup) : setup_(std::move(setup)) {}

// Returns a copy, so the caller holds nothing that depends on the lock. It is empty until
// claim_launched has written a lease.
std::optional<LaunchedWork> StellwortWorker::launch() const {
    std::lock_guard guard(launch_lock_);
    return launch_;
}

Result<projects::ClaimAnswer> StellwortWorker::claim() {
    // 1. A lease of this repository: a live (or untold) owner's holds it; a dead owner's is given
    // back on the server and removed, so a crashed run does not block the repository for good.
    if (auto lease = TRY(tasks::read_lease_file(setup_.worker_folder, setup_.repository))) {
        // A lease in use is an ordinary answer naming the task that holds the repository, not an
        // error, and nothing has been created on the server by then.
        if (tasks::instance_liveness(setup_.worker_folder, lease->owner_instance) !=
            tasks::InstanceLiveness::dead)
            return projects::LeaseHeld{lease->task_id, std::nullopt};
        // If the dead owner's file cannot be removed the claim stops here, before a launch creates
        // anything.
        TRY(release_dead_server_lease(
            *setup_.transport, tasks::lease_file_path(setup_.worker_folder, setup_.repository), *lease));
    }
    // 2. The launch.
    const auto launched =
        TRY(launch_coordinated_work(setup_.server, setup_.governance_root, setup_.worktree, setup_.artefact));
    // All failures of claim_launched meet here, so that method gives back claims but need not
    // cancel the task or close the run itself. When it gave a claim back, that happens before the
    // launch is undone.
    auto claimed = claim_launched(launched);
    if (!claimed) undo_launch(setup_.server, launched);
    return claimed;
}

Result<projects::ClaimAnswer> StellwortWorker::claim_launched(const LaunchedWork& launched) {
    const auto& transport = *setup_.transport;
    const std::string worker_path = "/workers/" + stellwort::percent_encode(setup_.worker_id);
    // 3. Registration.
    const std::string domains = domains_json(setup_.domains);
    // Sent at each claim. It is a PUT on the worker's own path, so repeating it restates the
    // domains and needs no idempotency key.
    if (auto registered = send_checked(transport,
                                       {.path = worker_path,
                                        .idempotency_key = std::nullopt,
                                        .body = "{\"domains\":" + domains + "}",
                                        .method = "PUT"},
                                       kOk);
        !registered)
        return std::unexpected(
            errors::io_error("registering this worker failed: " + registered.error().message()));
    // 4. The claim of exactly the launched task.
    const std::string claim_body = "{\"domains\":" + domains +
                                   ",\"taskId\":" + stellwort::json_write_escaped_string(launched.task_id) +
                                   "}";
    // The random key makes each attempt a claim of its own and not a repeat of an earlier one.
    // send_checked is not used because a 204, meaning no task was handed out, deserves its own
    // message before the general status check.
    auto answer = TRY(transport.send_write({.path = worker_path + "/claims",
                                            .idempotency_key = "claim-" + app::random_uuid_v4(),
                                            .body = claim_body,
                                            .method = "POST"}));
    if (answer.status == 204)
        return std::unexpected(
            errors::io_error("the server handed out no task although this launch had just created '" +
                             launched.task_id + "', so nothing was started"));
    TRY(stellwort::check_worker_status(answer.status, kOk));
    // 5-6.
    const json claim = json_parse(answer.body);
    // Checked before any field is read, since without the claim's id there is nothing that could
    // be given back.
    if (claim.is_discarded() || !claim.is_object())
        return std::unexpected(errors::io_error("the claim did not parse: the answer is not a JSON object"));
    const auto id = json_text(claim, "id");
    const auto task_id = json_text(claim, "taskId");
    const auto run_id = json_text(claim, "runId");
    // Derived from the claim id, so c7 gives "stellwort-c7". It is stored in the lease, which lets
    // a later release, even by another process, build the same idempotency key.
    const auto delivery_key = "stellwort-" + id;
    // Acts on the server alone. The refusals that use it come before the lease file is written, so
    // there is nothing local to remove.
    const auto give_back = [&]() -> Result<void> {
        return release_claim_on_server(transport, id, delivery_key);
    };
    // 7. Another task than the one created.
    if (task_id != launched.task_id) {
        // Here a failed release is only logged, and the error names the wrong task, which tells
        // more about why nothing was started.
        if (auto released = give_back(); !released)
            app::log_error("[worker] the claim of another task could not be released: " +
                           released.error().message());
        return std::unexpected(errors::io_error("the server handed out task '" + task_id +
                                                "' instead of the one this launch created, '" +
                                                launched.task_id + "', so nothing was started"));
    }
    // The claim id names the work report's file.
    if (!is_plain_id(id)) {
        // An empty id cannot address a claim in the release path, so there is nothing to send for
        // it.
        if (!id.empty())
            if (auto released = give_back(); !released) return std::unexpected(released.error());
        return std::unexpected(
            errors::io_error("the claim's id '" + id + "' cannot name a file, so nothing was started"));
    }
    // The way out for the checks that follow. If giving back the claim fails, that error is
    // returned in place of the reason for refusing, because the server may then still hold the
    // claim.
    const auto refuse = [&](AppError error) -> Result<projects::ClaimAnswer> {
        if (auto released = give_back(); !released) return std::unexpected(released.error());
        return std::unexpected(std::move(error));
    };
    // 8.
    const auto expires_at = json_text(claim, "leaseExpiresAt");
    const auto base = json_text(claim, "baseCommit");
    auto version = read_version(claim);
    // 9. A specification that lives in git.
    if (version.in_git) {
        if (!version.reference)
            return refuse(
                errors::io_error("the claim says its specification lives in git and carries no usable "
                                 "reference: repository, commit and "
                                 "path are the three, and the three are required"));
        if (!is_commit_text(version.reference->commit))
            return refuse(errors::io_error("the commit '" + version.reference->commit +
                                           "' the claim names is not a commit id"));
        auto text = read_claimed_specification(setup_.governance_root, *version.reference);
        if (!text) return refuse(text.error());
        // Replaced before the fingerprint is computed, so the text read from git is what gets
        // compared, and it is also what spec_files hands to the run.
        version.body = std::move(*text);
    }
    // 10. The fingerprint.
    const auto digest =
        app::sha256_hex(stellwort::specification_projection_text(version.body, version.criteria));
    // The digest is taken over the body together with the criteria, so a change in either shows. A
    // claim that declares no fingerprint is accepted without the comparison, and the lease then
    // records none.
    if (!version.body_hash.empty() && version.body_hash != digest)
        return refuse(errors::io_error(
            "what the server sent does not match the fingerprint it declares for it: it says " +
            version.body_hash + " and the bytes are " + digest));
    // 11. The base commit, checked as a commit id before git sees it.
    if (!base_commit_present(setup_.repository, base))
        return refuse(
            errors::io_error("the base commit '" + base +
                             "' the server named is not in this repository; bring it up to date and claim "
                             "again"));
    // 12-13. The files, then the lease, written last.
    auto files = spec_files(version);
    // Used for both times below, so a new lease starts with its heartbeat equal to the moment it
    // was taken.
    const auto stamp = app::current_utc_stamp();
    // The owner's instance name is what claim and resolve_prior_leases_with_server later test to
    // tell a running owner from a dead one. Empty texts from the server become absent fields, so
    // readers need not treat an empty expiry or hash as a value.
    tasks::LeaseFile lease{
        .lease_id = id,
        .task_id = task_id,
        .run_id = run_id,
        .owner_instance = tasks::own_instance(setup_.worker_folder / "instances").name,
        .taken_at = stamp,
        .heartbeat = stamp,
        .delivery_key = delivery_key,
        .base = base,
        .worktree = setup_.worktree.string(),
        .repo = setup_.repository.string(),
        .expires_at = expires_at.empty() ? std::nullopt : std::optional(expires_at),
        .spec_hash = version.body_hash.empty() ? std::nullopt : std::optional(version.body_hash),
        .spec_ref = version.reference,
    };
    TRY(tasks::write_lease_file(setup_.worker_folder, setup_.repository, lease));
    // 14-15.
    {
        std::lock_guard guard(launch_lock_);
        // Remembered only once the lease is on disk. deliver needs both ids here to close a
        // cancelled run.
        launch_ = launched;
    }
    return projects::ClaimedLease{.lease_id = id,
                                  .run_id = run_id,
                                  .task_id = task_id,
                                  .delivery_key = delivery_key,
                                  .base = base,
                                  .specs = std::move(files),
                                  .role_documents = {}};
}

// Tries first and counts only when it has to wait, so lease_lock_waits_ grows with contention and
// not with each use. The lock travels to the caller with the returned object and is held until
// that object goes.
std::unique_lock<std::mutex> StellwortWorker::lock_lease() {
    std::unique_lock held(lease_lock_, std::try_to_lock);
    if (!held) {
        lease_lock_waits_.fetch_add(1);
        held.lock();
    }
    return held;
}

Result<std::string> StellwortWorker::renew(const std::string& lease_id) {
    // Held across the request, so a renewal in flight cannot write back a lease that a release or a
    // delivery removed meanwhile.
    auto guard = lock_lease();
    auto lease = TRY(tasks::read_lease_file(setup_.worker_folder, setup_.repository));
    if (!lease) return std::unexpected(errors::io_error("there is no claim to renew"));
    // Compared before the request, so a caller with an outdated id does not prolong a claim that
    // is no longer its own.
    if (lease->lease_id != lease_id) return std::unexpected(errors::io_error(std::string(kNotInFlight)));
    auto answer = TRY(send_checked(*setup_.transport,
                                   {.path = "/claims/" + stellwort::percent_encode(lease_id) + "/renew",
                                    .idempotency_key = std::nullopt,
                                    .body = std::nullopt,
                                    .method = "POST"},
                                   kOk));
    // An answer without an expiry, or one that does not parse, reads as empty and the former
    // expiry stays. The renewal itself has succeeded by then, so the heartbeat is updated in
    // either case.
    const auto expires_at = json_text(json_parse(answer.body), "leaseExpiresAt");
    lease->heartbeat = app::current_utc_stamp();
    if (!expires_at.empty()) lease->expires_at = expires_at;
    TRY(tasks::write_lease_file(setup_.worker_folder, setup_.repository, *lease));
    return lease_id;
}

// Takes the lock and leaves the work to release_held. deliver already holds that lock and calls
// release_held directly, as a std::mutex must not be locked twice by one thread.
Result<void> StellwortWorker::release(const std::string& lease_id, projects::ReleaseReason reason) {
    auto guard = lock_lease();
    return release_held(lease_id, reason);
}

// The caller must hold lease_lock_, since the file is read, the server asked and the file removed
// as one step.
Result<void> StellwortWorker::release_held(const std::string& lease_id, projects::ReleaseReason reason) {
    auto lease = TRY(tasks::read_lease_file(setup_.worker_folder, setup_.repository));
    // Only a lease with another id is refused. Without a lease file the release is still sent,
    // with the claim id standing in for the delivery key.
    if (lease && lease->lease_id != lease_id)
        return std::unexpected(errors::io_error(std::string(kNotInFlight)));
    app::log_error("[worker] claim released: " + std::string(reason == projects::ReleaseReason::requested
                                                                 ? "Requested"
                                                                 : "AbandonedWithoutRecord"));
    // The outcome is kept and not returned at once: the lease file is removed whatever the server
    // answered, so the repository is free again, and the server's error is handed back afterwards.
    // If the removal fails too, that error is the one returned.
    auto released =
        release_claim_on_server(*setup_.transport, lease_id, lease ? lease->delivery_key : std::string());
    TRY(tasks::remove_lease_file(setup_.worker_folder, setup_.repository));
    return released;
}

// Holds lease_lock_ to the end, so a renewal cannot slip in between the result and the removal of
// the file. The report is written first, while the lease it is built from exists; the result is
// sent next, and the file is removed only after the server has accepted it.
Result<projects::Delivered> StellwortWorker::deliver(const std::string& lease_id,
                                                     const projects::RunReport& report) {
    auto lease_guard = lock_lease();
    auto lease = TRY(tasks::read_lease_file(setup_.worker_folder, setup_.repository));
    if (!lease) return std::unexpected(errors::io_error("there is no claim to deliver against"));
    if (lease->lease_id != lease_id) return std::unexpected(errors::io_error(std::string(kNotInFlight)));
    const bool cancelled = report.outcome == projects::RunOutcome::other;
    // 2. The work report, named by the run's key.
    auto record = projects::lease_work_report(*lease, report.outcome, setup_.worktree, degradations());
    // The entry is named by the specification's path, or by the run when the specification does
    // not live in git: run r9 gives "run r9". An absent hash becomes an empty digest.
    leases::SpecEntry spec{.name = lease->spec_ref ? lease->spec_ref->path : "run " + lease->run_id,
                           .digest = lease->spec_hash.value_or(""),
                           .commit = std::nullopt,
                           .from_working_tree = false,
                           .path = std::nullopt,
                           .repository = std::nullopt};
    if (lease->spec_ref) {
        spec.commit = lease->spec_ref->commit;
        spec.path = lease->spec_ref->path;
        if (!lease->spec_ref->repository.empty()) spec.repository = lease->spec_ref->repository;
    }
    record.spec.push_back(std::move(spec));
    // Comes before the write, the findings and the result, because all three read this same
    // record.
    projects::fill_report_from_run(setup_.worktree, record);
    // Not tested here: a report that cannot be written must not keep the result from the server.
    // The outcome is looked at once the lease is settled.
    const auto written = leases::write_work_report(setup_.governance_root, report.delivery_key, record);
    // 3. A cancelled run: released, and what its launch made closed as cancelled.
    if (cancelled) {
        // If the release fails, deliver ends here and the launch's task and run are left
        // untouched.
        TRY(release_held(lease_id, projects::ReleaseReason::requested));
        // Taken while lease_lock_ is held. Code that needs both locks must keep this order, or two
        // threads could wait for each other.
        std::lock_guard guard(launch_lock_);
        if (launch_) close_cancelled_run(setup_.server, *launch_);
        return projects::Delivered{report.delivery_key, true};
    }
    // 4. The implementation defects.
    publish_findings(*setup_.transport, lease->run_id, report.delivery_key, record.findings);
    // 5. The result.
    static constexpr std::string_view kOutcomes[] = {"APPROVED", "ESCALATED", "NO_CONVERGENCE",
                                                     "INFRA_FAILURE"};
    json commits = json::array();
    for (const auto& commit : record.produced) commits.push_back(commit);
    // The outcome's integer value picks the word, so the table must follow the order of the enum:
    // value 0 sends APPROVED. The `other` outcome has no word there and has already returned above
    // as a cancelled run.
    const json result = {{"commits", commits}, {"outcome", kOutcomes[static_cast<int>(report.outcome)]}};
    // The delivery key serves as idempotency key, so a repeated delivery is recognisable as the
    // same one. A failure returns before the lease file is removed, which leaves the lease in
    // place for another attempt.
    TRY(send_checked(*setup_.transport,
                     {.path = "/claims/" + stellwort::percent_encode(lease_id) + "/result",
                      .idempotency_key = report.delivery_key,
                      .body = stellwort::write_sorted_value(result),
                      .method = "POST"},
                     kPosted));
    // 6-7.
    TRY(tasks::remove_lease_file(setup_.worker_folder, setup_.repository));
    // The server has the result and the lease is gone, so a missing report no longer makes the
    // delivery fail; it is logged and reported through the false flag.
    if (!written) {
        app::log_error("[worker] the report of this run could not be written: " + written.error().message());
        return projects::Delivered{report.delivery_key, false};
    }
    return projects::Delivered{report.delivery_key, *written};
}

// A fixed list that deliver puts into each work report. That undeclared findings stay local shows
// in publish_findings, which sends a single class of finding.
std::vector<std::string> StellwortWorker::degradations() const {
    return {"noServerNoWork", "specificationLivesOnTheServer", "retryFromScratch",
            "undeclaredFindingsStayLocal", "noRoleInstructions"};
}

// The caller must have established that the owner is dead, as claim and
// resolve_prior_leases_with_server both do; nothing here checks it again.
Result<void> release_dead_server_lease(const stellwort::StellwortWriteTransport& transport,
                                       const fs::path& file, const tasks::LeaseFile& lease) {
    tasks::worker_log("[worker] a dead instance's server lease is released: " + file.string() + " (task " +
                      lease.task_id + ")");
    // Removed whatever the server answers: the claim is given back here either way.
    if (auto released = release_claim_on_server(transport, lease.lease_id, lease.delivery_key); !released)
        tasks::worker_log("[worker] the server did not take the dead instance's claim back: " +
                          released.error().message());
    std::error_code ec;
    // A file that is already gone is no error for this call, so two instances clearing the same
    // dead lease both succeed. Any other failure is returned, because a lease left behind would
    // keep the repository held.
    fs::remove(file, ec);
    if (ec)
        return std::unexpected(
            errors::io_error("the lease at " + file.string() + " could not be removed: " + ec.message()));
    return {};
}

// ---- opening ----

namespace {

// Returns nothing when the model cannot be read, is absent or yields no governance identity;
// launch_coordinated_work turns that into its error about the missing governance repository.
std::optional<GovernanceTarget> model_governance_target(const fs::path& clone) {
    auto model = projects::engine_model(clone);
    if (!model || !*model) return std::nullopt;
    auto identity = projects::governance_identity(**model);
    if (!identity) return std::nullopt;
    std::string domain;
    // Each repository of role governance overwrites the domain, so with several the last one
    // counts.
    if (auto repositories = (*model)->find("repositories");
        repositories != (*model)->end() && repositories->is_array())
        for (const auto& repo : *repositories)
            if (json_text(repo, "role") == "governance") domain = json_text(repo, "domain");
    // A governance repository without a domain of its own falls back on the model's top-level one.
    // If that is missing too, the target carries an empty domain.
    if (domain.empty()) domain = json_text(**model, "domain");
    return GovernanceTarget{identity->name, domain};
}

// Built on the worker's token. The client's transport is made separately by worker_client from the
// credential file.
std::shared_ptr<const stellwort::HttpsTransport> worker_transport(
    const projects::ServerLeaseSettings& server) {
    return std::make_shared<const stellwort::HttpsTransport>(
        stellwort::stellwort_client_new(server.url, server.token));
}

}  // namespace

Result<std::unique_ptr<projects::WorkLeaseBackend>> open_stellwort_worker(
    const projects::ServerLeaseSettings& server, const projects::ChainWork& work) {
    const auto data = TRY(app::ui_state_dir());
    // An empty folder means the work has no feature; turning it into an absent value keeps the
    // launch from looking for a feature.yaml.
    std::optional<std::string> feature;
    if (!work.feature_folder.empty()) feature = work.feature_folder;
    // `ready` is null, so the client credential is read from its path when needed. A path that is
    // not declared becomes empty, and worker_client refuses it at the launch and not here. The
    // worker folder must stay the one resolve_prior_leases_with_server goes through, or dead
    // leases would not be found.
    StellwortWorkerSetup setup{
        .worker_id = worker_id(data),
        .domains = server.domains,
        .governance_root = work.governance_root,
        .repository = work.repository,
        .worker_folder = data / "work",
        .worktree = work.worktree,
        .server = {.client = {.ready = nullptr,
                              .base_url = server.url,
                              .credential_path = server.client_token_path.value_or("")},
                   .governance = model_governance_target},
        .transport = worker_transport(server),
        .artefact = {.label = work.label,
                     .task_key = work.task_key,
                     .spec_path = work.declared_spec,
                     .feature_folder = feature},
    };
    return std::unique_ptr<projects::WorkLeaseBackend>(std::make_unique<StellwortWorker>(std::move(setup)));
}

// Clears what earlier, dead instances left behind. It reports problems to the worker log and
// returns normally, so whoever calls it can go on.
void resolve_prior_leases_with_server() {
    auto data = app::ui_state_dir();
    if (!data) {
        tasks::worker_log("[worker] no lease directory to resolve: " + data.error().message());
        return;
    }
    const auto folder = *data / "work";
    auto settings = projects::read_server_lease_settings();
    std::shared_ptr<const stellwort::HttpsTransport> transport;
    // Missing settings do not end the pass: the leases are still visited, and each dead one is
    // logged as kept.
    if (settings) transport = worker_transport(*settings);
    auto resolved =
        leases::resolve_prior_leases(folder, [&](const fs::path& file, const tasks::LeaseFile& lease) {
            // A lease whose owner is alive, or whose state cannot be told, is left alone, as its
            // run may still be working.
            if (tasks::instance_liveness(folder, lease.owner_instance) != tasks::InstanceLiveness::dead)
                return;
            if (!transport) {
                // settings.error() may be read here because the transport is null only when the
                // settings could not be read. The file stays, so a later pass can still give the
                // claim back.
                tasks::worker_log(
                    "[worker] a dead instance's server lease is kept, the server cannot be reached: " +
                    settings.error().message());
                return;
            }
            // A failure concerns this one lease; it is logged and the callback returns as usual.
            if (auto released = release_dead_server_lease(*transport, file, lease); !released)
                tasks::worker_log("[worker] a dead instance's server lease could not be released: " +
                                  released.error().message());
        });
    if (!resolved)
        tasks::worker_log("[worker] the prior leases could not be resolved: " + resolved.error().message());
}

}  // namespace tarnwick::chain
