/*
 * Converts a package's manifest and its evidence references between structs and JSON, and serves
 * single evidence items from disk. Reading runs from text through `jr::parse_text` to a node
 * reader with a field table, and the first refusal ends it. Writing runs the other way: `to_json`
 * builds an ordered object, `dump` makes it text, and `write_manifest` renames the finished file
 * into place. The JSON key names stand both in the readers' tables and in the `to_json` functions,
 * so a member added or renamed on one side has to change on the other too.
 */
#include "rundiagnosis/manifest.h"
#include "core/expected.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>
#include <system_error>

#include "core/json_read.h"
#include "core/utf8.h"
#include "rundiagnosis/bounded_read.h"
#include "rundiagnosis/projection.h"

namespace tarnwick::rundiagnosis {
namespace {

namespace jr = app::json_read;
using jr::assign;
using jr::Fault;
using jr::Field;
using jr::Node;
using jr::Read;
using enum jr::Presence;
using ojson = nlohmann::ordered_json;

// Indexed by the enumerator's value, so the order has to match EvidenceStatus: "omitted" is at 2
// in both. A name inserted in the middle of only one of them would shift the statuses after it.
constexpr std::array<std::string_view, 5> kStatuses{"included", "missing", "omitted", "invalid", "clipped"};

// Digits only: "-0" is refused where the reader would take it for zero.
Read<std::uint64_t> strict_u64(const Node& node) {
    if (node.negative_zero) return std::unexpected(jr::invalid_type(node, "u64"));
    return jr::read_u64(node);
}

Read<EvidenceStatus> read_status(const Node& node) {
    auto text = jr::read_string(node);
    if (!text) return std::unexpected(text.error());
    if (auto status = evidence_status_of(*text)) return *status;
    // The accepted names are written out by hand here; a status added to `kStatuses` has to be
    // added to this message as well.
    return std::unexpected(
        Fault{"unknown variant `" + *text + "`, expected included | missing | omitted | invalid | clipped",
              node.end});
}

// Runs on a lone reference and, through `manifest_entry`, on a whole entry object, so its keys may
// sit among others. The five numbers go through `strict_u64`, which refuses "-0" for each of them.
Read<EvidenceRef> evidence_ref(const Node& node) {
    using R = EvidenceRef;
    static const std::array<Field<R>, 11> fields{{
        {"id", required, &assign<&R::id, jr::read_string>},
        {"source", required, &assign<&R::source, jr::read_string>},
        {"phase", optional, &assign<&R::phase, jr::read_string>},
        {"iteration", optional, &assign<&R::iteration, strict_u64>},
        {"attempt", optional, &assign<&R::attempt, strict_u64>},
        {"sha256", optional, &assign<&R::sha256, jr::read_string>},
        {"originalBytes", optional, &assign<&R::original_bytes, strict_u64>},
        {"includedBytes", required, &assign<&R::included_bytes, strict_u64>},
        {"status", required, &assign<&R::status, read_status>},
        {"reason", optional, &assign<&R::reason, jr::read_string>},
        {"startByte", optional, &assign<&R::start_byte, strict_u64>},
    }};
    return jr::read_struct<R>(node, "EvidenceRef", std::span<const Field<R>>(fields));
}

// The entry's own three members are read as they are met; the EvidenceRef part once the object is
// closed and `file` is known to be there.
Read<ManifestEntry> manifest_entry(const Node& node) {
    // The loop below walks `members` directly, so the kind has to be settled before it rather than
    // left to `evidence_ref`.
    if (node.kind != Node::Kind::object)
        return std::unexpected(jr::invalid_type(node, "struct ManifestEntry"));
    ManifestEntry entry;
    bool file = false;
    bool original = false;
    bool projection = false;
    for (const auto& m : node.members) {
        // Points at the flag of the key just met. A null pointer means the key is not one of the
        // entry's own three, and the loop leaves it alone.
        bool* seen = m.key == "file"             ? &file
                     : m.key == "originalSha256" ? &original
                     : m.key == "projection"     ? &projection
                                                 : nullptr;
        if (seen == nullptr) continue;
        // Tested before the value is looked at, so a repeat is refused even when the first one was
        // null: `"projection":null,"projection":"x"` fails at the second key.
        if (*seen) return std::unexpected(jr::duplicate_field(m.key, m.key_end));
        *seen = true;
        // Null counts as absent for the two optional members and leaves them empty. A null `file`
        // gets no such pass and goes on to `read_string`.
        if (m.key != "file" && m.value.is_null()) continue;
        auto text = jr::read_string(m.value);
        if (!text) return std::unexpected(text.error());
        if (m.key == "file")
            entry.file = std::move(*text);
        else if (m.key == "originalSha256")
            entry.original_sha256 = std::move(*text);
        else
            entry.projection = std::move(*text);
    }
    // An entry without a copy still has to carry `file` as an empty string; leaving the key out is
    // refused.
    if (!file) return std::unexpected(jr::missing_field("file", node.end));
    // The same node is read a second time, because the reference's members lie flat beside `file`
    // in the entry and not in an object of their own.
    auto ref = evidence_ref(node);
    if (!ref) return std::unexpected(ref.error());
    entry.ref = std::move(*ref);
    return entry;
}

Read<std::vector<ManifestEntry>> manifest_entries(const Node& node) {
    return jr::read_list<ManifestEntry>(node, manifest_entry);
}

// All fourteen members are marked required, so a package without evidence still has to write its
// `evidence` list.
Read<Manifest> manifest(const Node& node) {
    using M = Manifest;
    static const std::array<Field<M>, 14> fields{{
        {"format", required, &assign<&M::format, jr::read_string>},
        {"runKey", required, &assign<&M::run_key, jr::read_string>},
        {"diagnosisId", required, &assign<&M::diagnosis_id, jr::read_string>},
        {"drovikRunId", required, &assign<&M::drovik_run_id, jr::read_string>},
        {"identitySource", required, &assign<&M::identity_source, jr::read_string>},
        {"identityMetadataSha256", required, &assign<&M::identity_metadata_sha256, jr::read_string>},
        {"profileId", required, &assign<&M::profile_id, jr::read_string>},
        {"profileName", required, &assign<&M::profile_name, jr::read_string>},
        {"profileSha256", required, &assign<&M::profile_sha256, jr::read_string>},
        {"createdAt", required, &assign<&M::created_at, jr::read_string>},
        {"instruction", required, &assign<&M::instruction, jr::read_string>},
        {"totalBytes", required, &assign<&M::total_bytes, strict_u64>},
        {"phasesLimited", required, &assign<&M::phases_limited, jr::read_bool>},
        {"evidence", required, &assign<&M::evidence, manifest_entries>},
    }};
    return jr::read_struct<M>(node, "Manifest", std::span<const Field<M>>(fields), jr::LengthCount::elements);
}

Read<IdentityState> identity_state(const Node& node) {
    using S = IdentityState;
    static const std::array<Field<S>, 2> fields{{
        {"outcome", optional, &assign<&S::outcome, jr::read_string>},
        {"run_id", optional, &assign<&S::run_id, jr::read_string>},
    }};
    return jr::read_struct<S>(node, "IdentityState", std::span<const Field<S>>(fields));
}

// The common path of the three public text readers. A syntax fault and a field fault come out as
// the same kind of error and differ only in their text.
template <class R>
Result<R> read_text(std::string_view text, Read<R> (*read)(const Node&)) {
    auto document = jr::parse_text(text, text.size(), "a diagnosis record", kRecordDepth);
    if (!document) return std::unexpected(errors::record_unreadable(document.error().text()));
    auto record = read(*document);
    if (!record) return std::unexpected(errors::record_unreadable(record.error().text()));
    return std::move(*record);
}

// Shared by both `to_json` overloads that hold a reference, which keeps its keys in the same order
// alone and inside an entry. The object is an `ordered_json`, so the order of these statements is
// the order in the output.
void put_ref(ojson& out, const EvidenceRef& ref) {
    out["id"] = ref.id;
    out["source"] = ref.source;
    // Presence is tested, not the value: an iteration of 0 is written as 0, while an empty
    // optional leaves no key behind.
    if (ref.phase) out["phase"] = *ref.phase;
    if (ref.iteration) out["iteration"] = *ref.iteration;
    if (ref.attempt) out["attempt"] = *ref.attempt;
    if (ref.sha256) out["sha256"] = *ref.sha256;
    if (ref.original_bytes) out["originalBytes"] = *ref.original_bytes;
    out["includedBytes"] = ref.included_bytes;
    out["status"] = evidence_status_name(ref.status);
    if (ref.reason) out["reason"] = *ref.reason;
    if (ref.start_byte) out["startByte"] = *ref.start_byte;
}

// An indent of -1 gives one line without white space, 2 gives the pretty form stored on disk.
Result<std::string> dump(const Manifest& manifest, int indent) {
    try {
        // With ensure_ascii false, non-ASCII text is written as it is. The strict handler throws
        // on a string that is not valid UTF-8, and the catch turns that into an error result, so
        // no exception leaves this function for bad text.
        return to_json(manifest).dump(indent, ' ', false, ojson::error_handler_t::strict);
    } catch (const ojson::exception& e) {
        return std::unexpected(
            errors::io_error(std::string("could not serialise the manifest: ") + e.what()));
    }
}

}  // namespace

// Expects a declared enumerator; the index is not checked against the array.
std::string_view evidence_status_name(EvidenceStatus status) {
    return kStatuses[static_cast<std::size_t>(status)];
}

// The inverse of `evidence_status_name`. The match is exact, so "clipped" gives the enumerator
// with value 4, while "Clipped" gives none.
std::optional<EvidenceStatus> evidence_status_of(std::string_view text) {
    for (std::size_t i = 0; i < kStatuses.size(); ++i)
        if (kStatuses[i] == text) return static_cast<EvidenceStatus>(i);
    return std::nullopt;
}

ojson to_json(const EvidenceRef& ref) {
    ojson out = ojson::object();
    put_ref(out, ref);
    return out;
}

ojson to_json(const ManifestEntry& entry) {
    ojson out = ojson::object();
    put_ref(out, entry.ref);
    out["file"] = entry.file;
    if (entry.original_sha256) out["originalSha256"] = *entry.original_sha256;
    if (entry.projection) out["projection"] = *entry.projection;
    return out;
}

ojson to_json(const Manifest& m) {
    ojson out = ojson::object();
    out["format"] = m.format;
    out["runKey"] = m.run_key;
    out["diagnosisId"] = m.diagnosis_id;
    out["drovikRunId"] = m.drovik_run_id;
    out["identitySource"] = m.identity_source;
    out["identityMetadataSha256"] = m.identity_metadata_sha256;
    out["profileId"] = m.profile_id;
    out["profileName"] = m.profile_name;
    out["profileSha256"] = m.profile_sha256;
    out["createdAt"] = m.created_at;
    out["instruction"] = m.instruction;
    out["totalBytes"] = m.total_bytes;
    out["phasesLimited"] = m.phases_limited;
    ojson evidence = ojson::array();
    for (const auto& entry : m.evidence) evidence.push_back(to_json(entry));
    out["evidence"] = std::move(evidence);
    return out;
}

// Copies only the reference part, so `file`, `original_sha256` and `projection` stay behind in the
// entry.
EvidenceRef evidence_ref_from_entry(const ManifestEntry& entry) { return entry.ref; }

Result<std::string> manifest_compact_json(const Manifest& manifest) { return dump(manifest, -1); }

Result<void> write_private_file(const fs::path& file, std::string_view bytes, bool sync) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in the
    // folders above it are still followed.
    Fd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return std::unexpected(io_from_errno());
    while (!bytes.empty()) {
        const ssize_t put = ::write(out.fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_from_errno());
        }
        // A write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round
        // offers the remaining 6. Empty input skips the loop and leaves an empty file.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (sync && ::fsync(out.fd) != 0) return std::unexpected(io_from_errno());
    return {};
}

// Anyone opening manifest.json meets either the former file or the complete new one, since the
// name only moves once the text is fully written.
Result<void> write_manifest(const fs::path& package, const Manifest& manifest) {
    auto text = dump(manifest, 2);
    if (!text) return std::unexpected(text.error());
    // The temporary file lies in the package folder itself, because a rename cannot cross file
    // systems. The pid keeps two processes from writing into the same one.
    const fs::path temp = package / (".manifest." + std::to_string(::getpid()) + ".tmp");
    // Sync is asked for so that the bytes are flushed before the rename. With the order reversed,
    // a crash could leave manifest.json naming a file whose content never reached the disk.
    if (auto written = write_private_file(temp, *text, true); !written) return written;
    if (::rename(temp.c_str(), (package / "manifest.json").c_str()) != 0)
        return std::unexpected(io_from_errno());
    return {};
}

Result<Manifest> read_manifest(std::string_view text) { return read_text<Manifest>(text, manifest); }

Result<EvidenceRef> read_evidence_ref(std::string_view text) {
    return read_text<EvidenceRef>(text, evidence_ref);
}

Result<IdentityState> read_identity_state(std::string_view text) {
    return read_text<IdentityState>(text, identity_state);
}

// Gives records.cpp the file-local reader, so a reference inside a diagnosis is held to the same
// rules as one in a manifest.
app::json_read::Read<EvidenceRef> read_evidence_ref_node(const app::json_read::Node& node) {
    return evidence_ref(node);
}

app::json_read::Read<std::uint64_t> read_strict_u64(const app::json_read::Node& node) {
    return strict_u64(node);
}

AppError diagnosis_error(std::string_view kind, std::string message) {
    return errors::diagnosis_failure(DiagnosisFailure{std::string(kind), std::move(message)});
}

// Returns the reference with its text, or the reference alone when there is no text to show.
// Storage trouble and an unknown id are errors with different kinds, so a caller can tell them
// apart.
Result<std::pair<EvidenceRef, std::optional<std::string>>> read_evidence_item(const fs::path& package,
                                                                              std::string_view id) {
    auto bytes = read_bounded_file(package / "manifest.json", kPackageLimit);
    if (!bytes)
        return std::unexpected(diagnosis_error("diagnosisStorageFailed", "the manifest could not be read"));
    auto read = read_manifest(*bytes);
    if (!read)
        return std::unexpected(diagnosis_error("diagnosisStorageFailed", "the manifest is not readable"));
    for (const ManifestEntry& entry : read->evidence) {
        // The first entry with the id answers; a later one with the same id is not reached.
        if (entry.ref.id != id) continue;
        std::optional<std::string> text;
        if (entry.ref.status == EvidenceStatus::included || entry.ref.status == EvidenceStatus::clipped) {
            // The manifest is a file on disk: its `file` may name nothing outside the package.
            Fd folder{::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            // A folder that could not be opened becomes the same refusal as an unreadable copy, so
            // one check below covers both.
            auto copy = folder.fd >= 0 ? read_bounded_beneath(folder.fd, entry.file, kSourceLimit)
                                       : Expected<std::string, Refusal>(std::unexpected(Refusal::unreadable));
            if (!copy)
                return std::unexpected(
                    diagnosis_error("diagnosisStorageFailed", "the private copy could not be read"));
            // A copy that is not UTF-8 is not an error: the reference is still returned, with no
            // text.
            if (app::is_valid_utf8(*copy)) text = std::move(*copy);
        }
        return std::pair{evidence_ref_from_entry(entry), std::move(text)};
    }
    return std::unexpected(diagnosis_error(
        "diagnosisUnknownEvidence", "there is no evidence '" + std::string(id) + "' in this diagnosis"));
}

}  // namespace tarnwick::rundiagnosis
