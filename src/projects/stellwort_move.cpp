/*
 * Vets a project for a move to stellwort, then runs the move through a caller's worker and reports
 * it as events. prepare_stellwort_move claims the root in a process-wide set, checks the project's
 * own files, the served contract and the gh login, and fills a MovePlan. A successful plan leaves
 * the root claimed, so the caller must go on to run_move, which frees it at the end, or call
 * release_move itself. While the claim stands, a second prepare for the same root is refused as
 * busy.
 */
#include "projects/stellwort_move.h"

#include <charconv>
#include <mutex>
#include <set>
#include <tuple>

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "projects/busy.h"
#include "projects/project_file.h"
#include "projects/publication.h"
#include "projects/topology.h"

namespace tarnwick::projects {
namespace {

BusyRoots& moving_roots() {
    static BusyRoots roots;
    return roots;
}

// Reads one dotted part as decimal digits, with one leading plus allowed. Empty text, any other
// character, or a value beyond 32 bits such as 4294967296 gives none.
std::optional<std::uint32_t> parse_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (char c : part)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

std::string strip_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return std::string(text);
}

// Scans the contract line by line instead of parsing it whole. It looks for a bare `info:` at the
// left margin, then for a `version:` indented by exactly two spaces, so a deeper `version:` is
// passed over. For example, `  version: "3.4.0" # stable` gives 3.4.0.
std::optional<std::string> contract_version(std::string_view body) {
    const auto lines = topology_lines(body);
    std::size_t i = 0;
    auto is_info = [](std::string_view line) {
        return line.starts_with("info:") && app::trimmed_unicode(line.substr(5)).empty();
    };
    while (i < lines.size() && !is_info(lines[i])) ++i;
    if (i == lines.size()) return std::nullopt;
    for (++i; i < lines.size(); ++i) {
        if (!lines[i].starts_with("  version:")) continue;
        std::string_view rest = lines[i].substr(10);
        // The trailing comment is cut before the quotes are stripped, since the closing quote must
        // be the last character for strip_quotes to find it.
        rest = rest.substr(0, rest.find('#'));
        std::string value = strip_quotes(app::trimmed_unicode(rest));
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// An absent member is left out, never written as null.
void put_present(nlohmann::ordered_json& payload, const char* name, const std::optional<std::string>& text) {
    if (text) payload[name] = *text;
}

void emit_move_event(const app::events::EmitEvent& emit, std::string_view name,
                     const nlohmann::ordered_json& payload) {
    // A failed emit is only logged, so a lost event does not stop the move.
    if (auto sent = emit(name, payload.dump()); !sent)
        app::log_error("[ipc] a move to stellwort event could not be emitted: " + sent.error());
}

}  // namespace

nlohmann::ordered_json to_json(const MoveOperation& operation) {
    return {{"root", operation.root},
            {"operationId", operation.operation_id},
            {"startedAt", operation.started_at}};
}

// Compares part by part as numbers, so 3.10.0 is at least 3.2.0, though it sorts lower as text.
// Exactly three numeric parts are needed: 3.4 and 3.4.0-rc1 both answer false, whatever the
// minimum.
bool contract_version_at_least(std::string_view version, std::uint32_t major, std::uint32_t minor,
                               std::uint32_t patch) {
    std::vector<std::uint32_t> parts;
    while (true) {
        const auto dot = version.find('.');
        auto part = parse_part(version.substr(0, dot));
        if (!part) return false;
        parts.push_back(*part);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    if (parts.size() != 3) return false;
    return std::tie(parts[0], parts[1], parts[2]) >= std::tie(major, minor, patch);
}

// Takes just the https and the git@ form of a remote and reduces both to owner/repo: git@, the
// host and `:team/app.git` give team/app. A missing owner or repository, or a further slash as in
// team/app/tree, gives none.
std::optional<std::string> github_slug(std::string_view remote) {
    const std::string web = "https://" + std::string(kGithubHost) + "/";
    const std::string ssh = "git@" + std::string(kGithubHost) + ":";
    std::string rest;
    if (remote.starts_with(web)) {
        rest = remote.substr(web.size());
        while (rest.ends_with('/')) rest.pop_back();
    } else if (remote.starts_with(ssh)) {
        rest = remote.substr(ssh.size());
    } else {
        return std::nullopt;
    }
    if (rest.size() > 3 && rest.ends_with(".git")) rest.resize(rest.size() - 4);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string owner = rest.substr(0, slash), repo = rest.substr(slash + 1);
    if (owner.empty() || repo.empty() || repo.find('/') != std::string::npos) return std::nullopt;
    return owner + "/" + repo;
}

Result<std::string> check_served_contract(std::string_view url, const MoveServices& services) {
    if (!services.fetch)
        return std::unexpected(errors::not_implemented("reading the coordination server's contract"));
    auto answer = TRY(services.fetch(url));
    if (answer.status != 200)
        return std::unexpected(errors::stellwort_move_server_unavailable(
            "the server answered " + std::to_string(answer.status), ""));
    auto version = contract_version(answer.body);
    if (!version)
        return std::unexpected(
            errors::stellwort_move_server_unavailable("the served contract declares no version", ""));
    // Compared as numbers: 3.1.9 is refused here and 3.2.0 passes. The refused version travels
    // with the error.
    if (!contract_version_at_least(*version, 3, 2, 0))
        return std::unexpected(
            errors::stellwort_move_server_unavailable("the served contract is older than 3.2.0", *version));
    return *version;
}

std::optional<std::string> governance_default_branch(const nlohmann::ordered_json& model) {
    auto repositories = model.find("repositories");
    if (repositories == model.end() || !repositories->is_array()) return std::nullopt;
    for (const auto& repo : *repositories) {
        // The object check must come first, because value() throws on any other JSON type. An
        // entry without a role yields null, which does not equal "governance".
        if (!repo.is_object() || repo.value("role", nlohmann::ordered_json()) != "governance") continue;
        auto branch = repo.find("defaultBranch");
        if (branch != repo.end() && branch->is_string()) return branch->get<std::string>();
        // The first governance entry decides; later ones are not searched when its branch is
        // absent or not a string.
        return std::nullopt;
    }
    return std::nullopt;
}

void release_move(const fs::path& root) { moving_roots().release(root); }

bool move_running_over(const fs::path& root) { return moving_roots().claimed(root); }

Result<MovePlan> prepare_stellwort_move(const fs::path& root,
                                        const std::optional<nlohmann::ordered_json>& model,
                                        std::string_view server_url, const MoveServices& services) {
    const std::string display = display_text(root);
    if (!moving_roots().claim(root)) return std::unexpected(errors::stellwort_move_busy(display));
    // The checks sit in a lambda so that every early return inside it reaches the single release
    // below. Local checks run first, so a project that cannot move is refused before the server or
    // gh is asked.
    auto plan = [&]() -> Result<MovePlan> {
        auto topology = TRY(read_project_topology(root));
        if (!topology.residence)
            return std::unexpected(errors::topology_invalid(topology.path, topology.declared.value_or("")));
        if (*topology.residence == Residence::stellwort)
            return std::unexpected(errors::stellwort_move_already_stellwort(display));
        auto identity = model ? governance_identity(*model) : std::nullopt;
        if (!identity) return std::unexpected(errors::stellwort_move_no_identity(display));
        auto slug = github_slug(identity->remote);
        if (!slug) return std::unexpected(errors::stellwort_move_forge_not_github(identity->remote));
        MovePlan out{.remote = identity->remote, .name = identity->name, .slug = *slug};
        // The model can be dereferenced here because an identity exists only when a model was
        // given. An empty branch means the model names none.
        out.default_branch = governance_default_branch(*model).value_or("");
        out.server_url = app::trimmed_unicode(server_url);
        if (out.server_url.empty()) return std::unexpected(errors::stellwort_move_server_unconfigured());
        auto version = TRY(check_served_contract(out.server_url, services));
        // A served 3.3.0 passes the check above but leaves this false; 3.4.0 sets it.
        out.modern_contract = contract_version_at_least(version, 3, 4, 0);
        if (!services.run_gh) return std::unexpected(errors::not_implemented("running gh for the move"));
        auto gh = TRY(services.run_gh(root, {"auth", "status", "--hostname", std::string(kGithubHost)}));
        if (gh.code != 0)
            return std::unexpected(
                errors::stellwort_move_gh_unavailable(app::trimmed_unicode(app::to_valid_utf8(gh.err))));
        return out;
    }();
    if (!plan) release_move(root);
    return plan;
}

MoveOperation new_move_operation(const fs::path& root) {
    // Each call makes a new id and start time, so call it once per move: run_move copies both into
    // each event, which ties them together.
    return {display_text(root), new_project_id(), app::current_utc_stamp()};
}

// Expects the root to be claimed already. The reporter handed to the worker refers to locals of
// this call, so the worker must not keep or use it after returning.
void run_move(const fs::path& root, const MovePlan& plan, const MoveOperation& operation,
              const MoveWorker& worker, const app::events::EmitEvent& emit) {
    std::mutex slot_lock;
    std::string slot;
    auto report = [&](const MoveStep& step) {
        if (step.outcome == "started") {
            // The lock covers only the remembered step name; building and emitting the event
            // happen outside it.
            std::lock_guard guard(slot_lock);
            slot = step.step;
        }
        nlohmann::ordered_json payload = to_json(operation);
        payload["step"] = step.step;
        payload["outcome"] = step.outcome;
        put_present(payload, "path", step.path);
        put_present(payload, "detail", step.detail);
        put_present(payload, "sha256", step.sha256);
        put_present(payload, "scope", step.scope);
        put_present(payload, "refusal", step.refusal);
        emit_move_event(emit, "stellwort_move_step", payload);
    };
    MoveEnd end;
    try {
        end = worker(plan, report);
    } catch (...) {
        std::lock_guard guard(slot_lock);
        // Blames the step last reported as started, even if it has since reported another outcome.
        // When the worker throws before starting one, failedStep is left out of the event.
        end = {"failed", slot.empty() ? std::nullopt : std::optional<std::string>(slot)};
    }
    // Released before the finished event goes out, so a listener that answers it with a new move
    // does not find the root still busy.
    release_move(root);
    nlohmann::ordered_json payload = to_json(operation);
    payload["outcome"] = end.outcome;
    put_present(payload, "failedStep", end.failed_step);
    emit_move_event(emit, "stellwort_move_finished", payload);
}

}  // namespace tarnwick::projects
