/*
 * Builds one evidence package in a fixed order: check the key and id, verify the binding, make the
 * folders, copy the sources, then write the instruction and the manifest that describe them.
 * Sources are looked up relative to one open descriptor of the run folder. A source that cannot be
 * copied normally becomes a manifest entry with a status and a reason; a source that changes while
 * being read, or a failed write, ends the capture. CaptureContext carries the clock, the used ids
 * and the byte total from one source to the next.
 */
#include "rundiagnosis/capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <set>
#include <system_error>

#include "core/digest.h"
#include "core/shared_ops.h"
#include "core/uuid.h"
#include "rundiagnosis/binding.h"
#include "rundiagnosis/bounded_read.h"
#include "rundiagnosis/projection.h"

namespace tarnwick::rundiagnosis {
namespace {

// Upper-case digits are refused, so a key or id has one accepted spelling and therefore one folder
// name.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The store root as it comes; below it each missing folder made 0700, and an existing one must be a
// plain folder.
Result<void> make_private_folders(const fs::path& store_root, const fs::path& below) {
    // No error is reported when the root already exists, and its mode is left alone; the private
    // mode applies only to the parts below it.
    std::error_code ec;
    fs::create_directories(store_root, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    fs::path walked = store_root;
    for (const auto& part : below) {
        walked /= part;
        // Creating first and examining only on EEXIST leaves no gap between a check and the
        // creation.
        if (::mkdir(walked.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return std::unexpected(io_from_errno());
        struct stat st {};
        // lstat does not follow links, so a link that points to a folder fails the S_ISDIR test
        // and is refused.
        if (::lstat(walked.c_str(), &st) != 0) return std::unexpected(io_from_errno());
        if (!S_ISDIR(st.st_mode))
            return std::unexpected(app_error_from_io(std::make_error_code(std::errc::not_a_directory)));
    }
    return {};
}

// Accepts digits with one optional leading plus: "+7" gives 7, while "", "+" and "1a" give none.
// The empty test is needed because all_of is true for empty text. A number beyond 64 bits, such as
// 18446744073709551616, makes from_chars report an error and also gives none.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at the first dash, then at the first dot after it. "2-reviewer.1" gives iteration 2,
// phase reviewer, attempt 1; "2-reviewer" gives attempt 0; "2-reviewer." is refused because the
// text after the dot is empty.
std::optional<PhaseFolder> phase_of(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto iteration = decimal(name.substr(0, dash));
    std::string_view rest = name.substr(dash + 1);
    std::uint64_t attempt = 0;
    if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
        auto parsed = decimal(rest.substr(dot + 1));
        if (!parsed) return std::nullopt;
        attempt = *parsed;
        rest = rest.substr(0, dot);
    }
    if (!iteration || (rest != "reviewer" && rest != "architect" && rest != "developer")) return std::nullopt;
    return PhaseFolder{std::string(name), std::string(rest), *iteration, attempt};
}

// State shared by the captures of one package. The clock is held by pointer, so the function it
// points to must outlive the context. Only included entries put their id in used_ids and their
// size in total_bytes.
struct CaptureContext {
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::duration budget;
    const std::function<std::chrono::steady_clock::time_point()>* clock;
    std::set<std::string> used_ids;
    std::uint64_t total_bytes = 0;
    bool timed_out = false;
};

// The phase pointer refers to an element of the caller's vector, which must not grow or shrink
// while a Source is in use.
struct Source {
    std::string source;                  // relative to the run folder, "/" between parts
    const PhaseFolder* phase = nullptr;  // a phase source's folder
    bool record = false;
};

// Fills the part common to every outcome, with a fresh id. The reason is set even when it is
// empty, so an included entry has to reset it afterwards.
ManifestEntry entry_of(const Source& source, EvidenceStatus status, std::string reason) {
    ManifestEntry entry;
    entry.ref.id = new_evidence_id();
    entry.ref.source = source.source;
    if (source.phase) {
        entry.ref.phase = source.phase->phase;
        entry.ref.iteration = source.phase->iteration;
        entry.ref.attempt = source.phase->attempt;
    }
    entry.ref.status = status;
    entry.ref.reason = std::move(reason);
    return entry;
}

// One of state.json, record.json, or a phase folder's spec, report or verdict.
Result<ManifestEntry> capture_evidence_source(const fs::path& package, int run_fd, const Source& source,
                                              CaptureContext& context) {
    // The budget is tested before a source is begun, never during a read; with 30 s, exactly 30 s
    // still goes on. Once it is exceeded, later sources that reach this point become omitted
    // entries and the capture still completes.
    if ((*context.clock)() - context.start > context.budget) {
        context.timed_out = true;
        return entry_of(source, EvidenceStatus::omitted, "preparationTimedOut");
    }
    struct stat st {};
    // This looks at the last path component without following it, which gives folders and links
    // their own reasons before anything is opened. Links higher up are left to
    // read_bounded_beneath.
    if (::fstatat(run_fd, source.source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return entry_of(source, EvidenceStatus::missing, "notProduced");
    if (S_ISDIR(st.st_mode)) return entry_of(source, EvidenceStatus::invalid, "specialFile");
    if (S_ISLNK(st.st_mode)) return entry_of(source, EvidenceStatus::invalid, "symlink");
    // Spares opening a file already known to be too large. The read gets the same limit because
    // the file may grow after this look; exactly 1048576 bytes is accepted.
    if (static_cast<std::uint64_t>(st.st_size) > kSourceLimit)
        return entry_of(source, EvidenceStatus::omitted, "tooLarge");
    auto bytes = read_bounded_beneath(run_fd, source.source, kSourceLimit);
    if (!bytes) {
        // The one refusal that ends the whole capture: a source still being written means the run
        // folder is not at rest, and the package would mix different states of it.
        if (bytes.error() == Refusal::changed)
            return std::unexpected(diagnosis_error("diagnosisEvidenceChanged",
                                                   "an evidence source changed while it was being captured"));
        return entry_of(source, EvidenceStatus::invalid, std::string(refusal_word(bytes.error())));
    }
    auto projected = project_run_file(source.source, source.record, *bytes);
    if (!projected) return entry_of(source, EvidenceStatus::omitted, "projectionRefused");
    // The projection may differ in length from the source, so the limit is applied again to what
    // will be stored.
    if (projected->size() > kSourceLimit)
        return entry_of(source, EvidenceStatus::omitted, "tooLargeAfterProjection");
    // Counts stored bytes, not original ones. With 16000000 bytes held, a copy of 800000 would
    // pass 16777216 and is omitted, yet a later one of 700000 still fits.
    if (context.total_bytes + projected->size() > kPackageLimit)
        return entry_of(source, EvidenceStatus::omitted, "packageLimit");
    std::string id;
    // The id becomes the file name, so a repeat within the package would make two entries share
    // one file.
    do id = new_evidence_id();
    while (context.used_ids.contains(id));
    context.used_ids.insert(id);
    ManifestEntry entry = entry_of(source, EvidenceStatus::included, "");
    entry.ref.id = id;
    entry.ref.reason.reset();
    entry.file = "evidence/" + id + ".json";
    if (auto written = write_private_file(package / entry.file, *projected); !written)
        return std::unexpected(written.error());
    // Added only after the write succeeded, so the total covers copies that are really in the
    // package.
    context.total_bytes += projected->size();
    // Two digests are kept: this one is of the stored copy, original_sha256 is of the bytes read
    // from the run folder.
    entry.ref.sha256 = app::sha256_hex(*projected);
    entry.ref.original_bytes = bytes->size();
    entry.ref.included_bytes = projected->size();
    entry.original_sha256 = app::sha256_hex(*bytes);
    entry.projection = std::string(kProjectionFormat);
    return entry;
}

}  // namespace

bool is_run_key(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), is_lower_hex);
}

bool is_diagnosis_id(std::string_view text) {
    if (text.size() != 36) return false;
    // 32 digits and 4 hyphens make 36 characters. Comparing the expected hyphen with the actual
    // one catches both a missing hyphen and a stray one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !is_lower_hex(text[i])) return false;
    }
    // Index 14 holds the UUID version digit and index 19 the variant digit, which for this variant
    // is 8, 9, a or b.
    return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

std::optional<fs::path> package_folder(const fs::path& store_root, std::string_view run_key,
                                       std::string_view diagnosis_id) {
    // A key or id that passes holds no slash or dot, so the joined path cannot climb out of the
    // store.
    if (!is_run_key(run_key) || !is_diagnosis_id(diagnosis_id)) return std::nullopt;
    return store_root / run_key / diagnosis_id;
}

std::vector<PhaseFolder> list_phase_folders(const fs::path& run_folder) {
    std::vector<PhaseFolder> out;
    DIR* dir = ::opendir(run_folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
        auto phase = phase_of(entry->d_name);
        if (!phase) continue;
        struct stat st {};
        // Flag 0 follows links, so a linked phase folder is listed here; the capture then records
        // it as invalid instead of leaving it out silently.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
        out.push_back(std::move(*phase));
    }
    ::closedir(dir);
    // readdir promises no order. The name settles ties such as "2-reviewer" and "2-reviewer.0",
    // which both parse as attempt 0, so the result is the same each time.
    std::sort(out.begin(), out.end(), [](const PhaseFolder& a, const PhaseFolder& b) {
        if (a.iteration != b.iteration) return a.iteration < b.iteration;
        if (a.attempt != b.attempt) return a.attempt < b.attempt;
        return a.folder < b.folder;
    });
    return out;
}

std::string new_evidence_id() {
    std::string id = app::random_uuid_v4();
    std::erase(id, '-');
    return id;
}

std::string profile_digest(const profiles::AgentProfile& profile) {
    return app::sha256_hex(profiles::to_json_agent_profile(profile));
}

Result<CaptureResult> capture_evidence_package(const fs::path& root, const runs::DossierBinding& binding,
                                               std::string_view run_key, std::string_view diagnosis_id,
                                               const profiles::AgentProfile& profile,
                                               const fs::path& store_root, const CaptureOptions& options) {
    const auto package = package_folder(store_root, run_key, diagnosis_id);
    if (!package)
        return std::unexpected(
            diagnosis_error("diagnosisStorageFailed", "the attempt's run key or id is malformed"));
    // Done before any folder is made, so a binding that does not verify leaves nothing in the
    // store.
    auto run_folder = verify_dossier_binding(root, binding, kNoConvergence);
    if (!run_folder) return std::unexpected(run_folder.error());
    Manifest manifest;
    manifest.created_at = app::current_utc_stamp();
    if (auto made = make_private_folders(store_root, fs::path(run_key) / diagnosis_id / "evidence"); !made)
        return std::unexpected(made.error());
    // Later lookups through this descriptor stay with the same folder even if its path is renamed
    // or replaced. O_NOFOLLOW refuses a link as the last component.
    Fd run_fd{::open(run_folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (run_fd.fd < 0) return std::unexpected(io_from_errno());

    // A named local, because the context keeps its address for the whole capture when the options
    // bring no clock.
    const std::function<std::chrono::steady_clock::time_point()> steady = [] {
        return std::chrono::steady_clock::now();
    };
    CaptureContext context{
        .start = {}, .budget = options.budget, .clock = options.clock ? &options.clock : &steady};
    // The budget starts here, so verifying the binding and making the folders do not count against
    // it.
    context.start = (*context.clock)();
    std::vector<ManifestEntry> entries;
    auto take = [&](const Source& source) -> Result<void> {
        auto entry = capture_evidence_source(*package, run_fd.fd, source, context);
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
        return {};
    };
    // These two come before the phases, so they have first claim on the time and the byte limit.
    if (auto taken = take({"state.json"}); !taken) return std::unexpected(taken.error());
    if (auto taken = take({"record.json", nullptr, true}); !taken) return std::unexpected(taken.error());

    std::vector<PhaseFolder> phases = list_phase_folders(*run_folder);
    manifest.phases_limited = phases.size() > kMaxPhaseFolders;
    // The cut must precede the loop, which hands out pointers into this vector. As the list is
    // sorted, the highest iterations go: of 130 folders the last 2 are dropped.
    if (manifest.phases_limited) phases.resize(kMaxPhaseFolders);
    for (const PhaseFolder& phase : phases) {
        struct stat st {};
        // Unlike the listing, this does not follow links, so a linked folder is not plain and gets
        // three invalid entries without its contents being read.
        const bool plain =
            ::fstatat(run_fd.fd, phase.folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        for (std::string_view file : {"spec.json", "report.json", "verdict.json"}) {
            const Source source{phase.folder + "/" + std::string(file), &phase};
            if (!plain) {
                const bool link = ::fstatat(run_fd.fd, phase.folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                  S_ISLNK(st.st_mode);
                entries.push_back(
                    entry_of(source, EvidenceStatus::invalid, link ? "symlink" : "specialFile"));
            } else if (::fstatat(run_fd.fd, source.source.c_str(), &st, 0) != 0) {
                // Recorded without going through take, so an absent file is still reported as
                // missing after the budget has run out.
                entries.push_back(entry_of(source, EvidenceStatus::missing, "notProduced"));
            } else if (auto taken = take(source); !taken) {
                return std::unexpected(taken.error());
            }
        }
        if (!plain) continue;
        // Logs are never read; one that exists is listed as omitted so that the agent knows of it,
        // and an absent one gets no entry.
        for (std::string_view file : {"stdout.log", "stderr.log"}) {
            const Source source{phase.folder + "/" + std::string(file), &phase};
            if (::fstatat(run_fd.fd, source.source.c_str(), &st, 0) == 0)
                entries.push_back(
                    entry_of(source, EvidenceStatus::omitted, "tracesNotAdmittedInThisVersion"));
        }
    }

    manifest.format = std::string(kProjectionFormat);
    manifest.run_key = std::string(run_key);
    manifest.diagnosis_id = std::string(diagnosis_id);
    manifest.drovik_run_id = binding.run_id;
    manifest.identity_source = binding.identity_source;
    manifest.identity_metadata_sha256 = binding.identity_metadata_sha256;
    manifest.profile_id = profile.id;
    manifest.profile_name = profile.name;
    manifest.profile_sha256 = profile_digest(profile);
    manifest.instruction = "instruction.md";
    manifest.evidence = std::move(entries);
    // Only the evidence copies so far; this is the figure the instruction prints, since its own
    // size is not yet known.
    manifest.total_bytes = context.total_bytes;

    const std::string instruction = build_diagnosis_instruction(manifest, *package);
    // Evidence that does not fit is left out entry by entry, but the package is useless without
    // its instruction, so here the capture fails.
    if (context.total_bytes + instruction.size() > kPackageLimit)
        return std::unexpected(
            diagnosis_error("diagnosisStorageFailed", "the evidence does not fit in the private package"));
    if (auto written = write_private_file(*package / "instruction.md", instruction); !written)
        return std::unexpected(written.error());
    context.total_bytes += instruction.size();
    manifest.total_bytes = context.total_bytes;
    const auto compact = manifest_compact_json(manifest);
    const std::uint64_t measured = compact ? compact->size() : 0;
    if (context.total_bytes + measured > kPackageLimit)
        return std::unexpected(diagnosis_error("diagnosisStorageFailed",
                                               "the package including its manifest exceeds the limit"));
    // With copies of 5000 bytes, an instruction of 4000 and a compact manifest of 900, the
    // recorded total is 9900.
    manifest.total_bytes = context.total_bytes + measured;
    if (auto written = write_manifest(*package, manifest); !written) return std::unexpected(written.error());
    // Running out of time is still a success; the caller learns of it from the flag.
    return CaptureResult{std::move(manifest), context.timed_out};
}

}  // namespace tarnwick::rundiagnosis
