#include "publishing/proposal.h"

#include <charconv>

#include "core/json_limits.h"
#include "core/try.h"
#include "core/utf8.h"
#include "stellwort/bodies.h"
#include "stellwort/transport.h"

namespace tarnwick::publishing {
namespace {

constexpr std::string_view kCommitMessage = "stellwort: publish job (Move to stellwort)";
constexpr std::string_view kTitle = "stellwort: publish job";
constexpr std::string_view kBody =
    "Move to stellwort opened this proposal, and it merges it itself (ADR-101, enmienda 2).\n"
    "\n"
    "It carries the two files of the publication job, and nothing else:\n"
    "\n"
    "- `.github/workflows/stellwort-publish.yml`\n"
    "- `.github/stellwort/publish.py`\n"
    "\n"
    "On every merge to the default branch that changes a specification, the job registers that commit as a "
    "version of the specification on the StellWort server, with the repository variable `STELLWORT_URL` and "
    "the "
    "secret `STELLWORT_TOKEN`. It only registers versions: it never creates a specification, and it writes "
    "nothing "
    "to this repository.\n"
    "\n"
    "Both files are tarnwick's bytes, compared byte for byte. Do not edit them here.\n";

bool succeeded(const GhOutput& run) { return run.code == 0; }
bool says(const GhOutput& run, std::string_view marker) { return run.err.find(marker) != std::string::npos; }

bool slug_part(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            return false;
    return true;
}

Result<std::string> sha_of_member(const nlohmann::json& value, const char* member) {
    if (!value.is_object() || !value.contains(member)) return answer_sha(nullptr);
    return answer_sha(value[member]);
}

}  // namespace

bool is_safe_repository_slug(std::string_view slug) {
    const auto slash = slug.find('/');
    return slash != std::string_view::npos && slug_part(slug.substr(0, slash)) &&
           slug_part(slug.substr(slash + 1));
}

std::string encoded_segments(std::string_view path) {
    std::string out;
    for (std::size_t at = 0;;) {
        const auto slash = path.find('/', at);
        out +=
            stellwort::percent_encode(path.substr(at, slash == std::string_view::npos ? slash : slash - at));
        if (slash == std::string_view::npos) return out;
        out.push_back('/');
        at = slash + 1;
    }
}

std::optional<std::string> proposal_address(std::string_view output) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = app::trim_unicode_space(line);
        if (line.starts_with("https://")) return std::string(line);
    }
    return std::nullopt;
}

Result<std::optional<nlohmann::json>> gh_api_get(const BoundGh& gh, const std::string& path) {
    auto run = gh({"api", path}, std::nullopt);
    if (!run) return std::unexpected(run.error());
    if (!succeeded(*run)) {
        if (says(*run, "(HTTP 404)")) return std::optional<nlohmann::json>();
        return std::unexpected(errors::gh_call_failed(run->err));
    }
    auto value = app::parse_json_bounded<nlohmann::json>(run->out, {.max_bytes = kGhStreamLimit},
                                                         "the forge's answer");
    if (!value)
        return std::unexpected(
            errors::gh_call_failed("the forge answered " + path + " with no JSON: " + value.error().text));
    return std::optional<nlohmann::json>(std::move(*value));
}

Result<nlohmann::json> gh_api_send(const BoundGh& gh, std::string_view method, const std::string& path,
                                   const nlohmann::ordered_json& body) {
    auto run =
        gh({"api", "-X", std::string(method), path, "--input", "-"}, stellwort::write_sorted_value(body));
    if (!run) return std::unexpected(run.error());
    if (!succeeded(*run)) return std::unexpected(errors::gh_call_failed(run->err));
    auto value = app::parse_json_bounded<nlohmann::json>(run->out, {.max_bytes = kGhStreamLimit},
                                                         "the forge's answer");
    return value ? std::move(*value) : nlohmann::json();
}

Result<std::string> answer_sha(const nlohmann::json& value) {
    if (value.is_object()) {
        auto sha = value.find("sha");
        if (sha != value.end() && sha->is_string()) return sha->get<std::string>();
    }
    return std::unexpected(errors::gh_call_failed("the forge answered without a sha"));
}

Result<ProposalOutcome> propose_and_merge(const BoundGh& gh, std::string_view repository,
                                          std::string_view base, const std::vector<JobFile>& files) {
    for (const auto& file : files)
        if (!app::is_valid_utf8(file.content))
            return std::unexpected(errors::gh_call_failed(file.path + " is not UTF-8 text"));
    if (!is_safe_repository_slug(repository))
        return std::unexpected(errors::gh_call_failed("'" + std::string(repository) +
                                                      "' is not a repository gh may be pointed at"));
    const std::string repo(repository);
    const std::string job(kJobBranch);
    const std::string owner = repo.substr(0, repo.find('/'));
    const std::string api = "repos/" + repo;

    auto base_ref = TRY(gh_api_get(gh, api + "/git/ref/heads/" + encoded_segments(base)));
    if (!base_ref)
        return std::unexpected(
            errors::gh_call_failed("the forge has no branch " + std::string(base) + " on " + repo));
    const std::string base_commit = TRY(sha_of_member(*base_ref, "object"));

    auto pulls = TRY(
        gh_api_get(gh, api + "/pulls?head=" + stellwort::percent_encode(owner + ":" + job) + "&state=open"));
    std::optional<nlohmann::json> open;
    if (pulls && pulls->is_array() && !pulls->empty()) open = (*pulls)[0];

    const std::string job_ref_path = api + "/git/refs/heads/" + encoded_segments(job);
    auto job_ref = TRY(gh_api_get(gh, api + "/git/ref/heads/" + encoded_segments(job)));
    std::string head;
    if (!job_ref) {
        TRY_VOID(
            gh_api_send(gh, "POST", api + "/git/refs", {{"ref", "refs/heads/" + job}, {"sha", base_commit}}));
        head = base_commit;
    } else if (!open) {
        TRY_VOID(gh_api_send(gh, "PATCH", job_ref_path, {{"force", true}, {"sha", base_commit}}));
        head = base_commit;
    } else {
        head = TRY(sha_of_member(*job_ref, "object"));
    }

    bool all_same = true;
    for (const auto& file : files) {
        auto raw = TRY(
            gh({"api", "-H", "Accept: application/vnd.github.raw",
                api + "/contents/" + encoded_segments(file.path) + "?ref=" + stellwort::percent_encode(head)},
               std::nullopt));
        if (succeeded(raw) && raw.out == file.content) continue;
        if (!succeeded(raw) && !says(raw, "(HTTP 404)"))
            return std::unexpected(errors::gh_call_failed(raw.err));
        all_same = false;
        break;
    }
    if (!all_same) {
        auto head_commit = TRY(gh_api_get(gh, api + "/git/commits/" + stellwort::percent_encode(head)));
        if (!head_commit) return std::unexpected(errors::gh_call_failed("the forge has no commit " + head));
        const std::string base_tree = TRY(sha_of_member(*head_commit, "tree"));
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const auto& file : files) {
            auto blob = TRY(gh_api_send(gh, "POST", api + "/git/blobs",
                                        {{"content", file.content}, {"encoding", "utf-8"}}));
            const std::string sha = TRY(answer_sha(blob));
            entries.push_back({{"mode", "100644"}, {"path", file.path}, {"sha", sha}, {"type", "blob"}});
        }
        auto tree =
            TRY(gh_api_send(gh, "POST", api + "/git/trees", {{"base_tree", base_tree}, {"tree", entries}}));
        const std::string tree_sha = TRY(answer_sha(tree));
        auto commit = TRY(gh_api_send(gh, "POST", api + "/git/commits",
                                      {{"message", kCommitMessage},
                                       {"parents", nlohmann::ordered_json::array({head})},
                                       {"tree", tree_sha}}));
        const std::string commit_sha = TRY(answer_sha(commit));
        TRY_VOID(gh_api_send(gh, "PATCH", job_ref_path, {{"force", false}, {"sha", commit_sha}}));
    }

    std::string address;
    std::uint64_t number = 0;
    if (open) {
        const auto& found = (*open)["number"];
        if (!found.is_number_integer() || (!found.is_number_unsigned() && found.get<std::int64_t>() < 0))
            return std::unexpected(errors::gh_call_failed("the open proposal has no number"));
        number = found.get<std::uint64_t>();
        if (open->contains("html_url") && (*open)["html_url"].is_string()) address = (*open)["html_url"];
    } else {
        auto created = TRY(gh({"pr", "create", "--repo", repo, "--base", std::string(base), "--head", job,
                               "--title", std::string(kTitle), "--body", std::string(kBody)},
                              std::nullopt));
        if (!succeeded(created)) return std::unexpected(errors::gh_call_failed(created.err));
        auto line = proposal_address(created.out);
        if (!line)
            return std::unexpected(errors::gh_call_failed("gh did not say where the proposal is: " +
                                                          std::string(app::trim_unicode_space(created.out))));
        address = *line;
        std::string_view digits = std::string_view(address).substr(address.rfind('/') + 1);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size())
            return std::unexpected(errors::gh_call_failed("the proposal has no number: " + address));
    }

    auto merged = TRY(gh(
        {"api", "-X", "PUT", api + "/pulls/" + std::to_string(number) + "/merge", "-f", "merge_method=merge"},
        std::nullopt));
    if (succeeded(merged)) return ProposalMerged{address};
    if (says(merged, "(HTTP 405)") || says(merged, "(HTTP 409)") || says(merged, "(HTTP 422)"))
        return ProposalWaiting{address, merged.err};
    return std::unexpected(errors::gh_call_failed(merged.err));
}

}  // namespace tarnwick::publishing
