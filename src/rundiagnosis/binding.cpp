/*
 * Ties a finished run to the engine folder that recorded it and later proves that the tie still
 * holds. Binding scans the run folders for a record that lists the run's marker, and keeps the
 * folder's name together with a digest of that record's bytes. Verifying starts from such a
 * binding, checks the path first, then the digest, then what both identity files say. In both
 * directions the files are read relative to an open folder descriptor. Binding answers any doubt
 * with no binding, while verifying returns an error that names the failed check.
 */
#include "rundiagnosis/binding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/digest.h"
#include "core/utf8.h"
#include "rundiagnosis/bounded_read.h"
#include "rundiagnosis/manifest.h"
#include "runs/record_views.h"

namespace tarnwick::rundiagnosis {
namespace {

AppError conflict(std::string message) {
    return diagnosis_error("diagnosisEvidenceConflict", std::move(message));
}

// Gives -1 on failure, also when the last part of the path is a symbolic link; O_NOFOLLOW does not
// cover the parts before it, which is why callers run crosses_symlink first. The caller owns the
// descriptor.
int open_folder(const fs::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// ".drovik", "runs" and the run id: separators '/' and '\\', empty parts and "." after the first
// ignored.
bool names_run_folder(std::string_view relative, std::string_view run_id) {
    // `.drovik//runs/./r1` splits into the three wanted parts. `./.drovik/runs/r1` keeps its
    // leading "." and has four, so it is refused, and ".." is kept as a part wherever it stands.
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(at, end - at);
        if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
        // Steps past the separator, and past the end after the last part, which ends the loop.
        at = end + 1;
    }
    // The run id is checked on its own as well: an id of ".." would equal the third part of
    // `.drovik/runs/..`, and the caller joins the id to a path. An id holding a separator can
    // never equal a single part.
    return parts.size() == 3 && parts[0] == ".drovik" && parts[1] == "runs" && parts[2] == run_id &&
           run_id != "." && run_id != "..";
}

// Keeps the raw bytes beside the parsed record, so that the digest is taken from exactly what was
// parsed, without a second read.
struct Candidate {
    std::string name;
    std::string bytes;
    runs::IdentityRecord record;
};

}  // namespace

Result<fs::path> check_bound_directory(const fs::path& root, const runs::DossierBinding& binding) {
    // Has to be asked separately, because names_run_folder skips the empty part before a leading
    // '/' and would accept `/.drovik/runs/r1`.
    if (binding.relative_directory.starts_with('/'))
        return std::unexpected(conflict("relativeDirectory is absolute"));
    if (!names_run_folder(binding.relative_directory, binding.run_id))
        return std::unexpected(conflict("relativeDirectory does not name .drovik/runs/<run_id>"));
    // Built from the checked run id rather than from the relative text, so its separators and "."
    // parts do not reach the file system.
    const fs::path folder = root / ".drovik" / "runs" / binding.run_id;
    if (crosses_symlink(root, folder))
        return std::unexpected(conflict("relativeDirectory crosses a symbolic link"));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(conflict("the bound directory is not a plain directory"));
    if (::stat((folder / "state.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected(conflict("the bound directory has no state.json"));
    return folder;
}

Result<fs::path> verify_dossier_binding(const fs::path& root, const runs::DossierBinding& binding,
                                        std::string_view expected_outcome) {
    if (binding.identity_source != kIdentitySource)
        return std::unexpected(conflict("the binding was not produced by record-context-root-v1"));
    auto folder = check_bound_directory(root, binding);
    if (!folder) return folder;
    // From here on both files are read through this descriptor, so they come from the same folder
    // even if the path is made to name another one meanwhile.
    Fd dir{open_folder(*folder)};
    if (dir.fd < 0) return std::unexpected(conflict("the bound directory is not a plain directory"));
    auto record_bytes = read_bounded_beneath(dir.fd, "record.json", kSourceLimit);
    if (!record_bytes)
        return std::unexpected(conflict("record.json: " + std::string(refusal_word(record_bytes.error()))));
    // Compared before parsing, so an altered record is reported as changed evidence even when it
    // can no longer be parsed. The digest covers the raw bytes, so a change of white space alone
    // counts too.
    if (app::sha256_hex(*record_bytes) != binding.identity_metadata_sha256)
        return std::unexpected(diagnosis_error("diagnosisEvidenceChanged",
                                               "record.json no longer matches the bound identity metadata"));
    auto record = runs::read_identity_record(*record_bytes);
    if (!record) return std::unexpected(conflict("record.json is not readable"));
    auto state_bytes = read_bounded_beneath(dir.fd, "state.json", kSourceLimit);
    if (!state_bytes)
        return std::unexpected(conflict("state.json: " + std::string(refusal_word(state_bytes.error()))));
    auto state = read_identity_state(*state_bytes);
    if (!state) return std::unexpected(conflict("state.json is not readable"));
    if (record->schema_version != 10u)
        return std::unexpected(conflict("record.json has an unknown schema_version"));
    // state.json has no digest in the binding; its run id and outcome are what is held against it.
    if (record->run_id != binding.run_id || state->run_id != binding.run_id)
        return std::unexpected(conflict("run_id disagrees with the bound directory"));
    if (record->outcome != expected_outcome || state->outcome != expected_outcome)
        return std::unexpected(conflict("outcome disagrees with the bound directory"));
    return folder;
}

std::optional<runs::DossierBinding> bind_run_dossier(const fs::path& root, std::string_view marker,
                                                     std::string_view expected_outcome, bool exited_with_code,
                                                     std::int32_t code, const BindLimits& limits) {
    if (!exited_with_code || code != kNoConvergenceCode) return std::nullopt;
    const fs::path runs_folder = root / ".drovik" / "runs";
    if (crosses_symlink(root, runs_folder)) return std::nullopt;
    Fd runs_fd{open_folder(runs_folder)};
    if (runs_fd.fd < 0) return std::nullopt;
    // closedir closes the descriptor the listing was made from. The duplicate lets runs_fd stay
    // open for the reads during and after the scan.
    DIR* listing = ::fdopendir(::dup(runs_fd.fd));
    if (listing == nullptr) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limits.budget;
    std::vector<Candidate> candidates;
    std::size_t seen = 0;
    bool gave_up = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Entries of every type count, not just folders: with the default limit 4096 entries pass
        // and the next one ends the scan. The time is looked at between entries, so a read under
        // way is not cut short.
        if (++seen > limits.max_entries || std::chrono::steady_clock::now() > deadline) {
            gave_up = true;
            break;
        }
        bool folder = entry->d_type == DT_DIR;
        // Some file systems do not report the entry type, so it is asked for here. A symbolic link
        // counts as no folder either way.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder =
                ::fstatat(runs_fd.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folder || !app::is_valid_utf8(name)) continue;
        auto bytes =
            read_bounded_beneath(runs_fd.fd, fs::path(std::string(name)) / "record.json", kSourceLimit);
        // A folder without a usable record is passed over and does not end the search.
        if (!bytes) continue;
        auto record = runs::read_identity_record(*bytes);
        if (!record || record->schema_version != 10u) continue;
        bool lists_marker = false;
        for (const auto& context_root : record->context_roots)
            lists_marker = lists_marker || context_root == marker;
        if (!lists_marker) continue;
        candidates.push_back({std::string(name), std::move(*bytes), std::move(*record)});
    }
    ::closedir(listing);
    // An unfinished scan proves nothing about uniqueness, so it binds nothing even with one
    // candidate in hand. The outcome is compared only afterwards: a second folder listing the
    // marker makes the result ambiguous even if its outcome differs.
    if (gave_up || candidates.size() != 1) return std::nullopt;
    const Candidate& found = candidates.front();
    if (found.record.run_id != found.name || found.record.outcome != expected_outcome) return std::nullopt;
    auto state_bytes = read_bounded_beneath(runs_fd.fd, fs::path(found.name) / "state.json", kSourceLimit);
    if (!state_bytes) return std::nullopt;
    auto state = read_identity_state(*state_bytes);
    if (!state || state->run_id != found.name || state->outcome != expected_outcome) return std::nullopt;
    return runs::DossierBinding{found.name, ".drovik/runs/" + found.name, std::string(kIdentitySource),
                                app::sha256_hex(found.bytes)};
}

std::optional<runs::RunRecord> run_summary_by_ordinal(const runs::RunRegistry& registry,
                                                      std::uint64_t ordinal) {
    auto run = registry.find(ordinal);
    if (run) run->dossier.reset();
    return run;
}

// An unknown ordinal and a run without a binding both give an empty result.
std::optional<runs::DossierBinding> run_dossier_binding(const runs::RunRegistry& registry,
                                                        std::uint64_t ordinal) {
    auto run = registry.find(ordinal);
    if (!run) return std::nullopt;
    return run->dossier;
}

}  // namespace tarnwick::rundiagnosis
