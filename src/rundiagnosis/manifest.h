// The records of a diagnosis package: each evidence entry's status and reference, the manifest that
// lists them, writing it last into the package, reading it back strictly, and serving one item.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_read.h"

namespace tarnwick::rundiagnosis {

namespace fs = std::filesystem;

enum class EvidenceStatus : std::uint8_t { included, missing, omitted, invalid, clipped };
std::string_view evidence_status_name(EvidenceStatus status);
std::optional<EvidenceStatus> evidence_status_of(std::string_view text);

struct EvidenceRef {
    std::string id;
    std::string source;
    // A phase source's folder; capture sets the three together.
    std::optional<std::string> phase;
    std::optional<std::uint64_t> iteration;
    std::optional<std::uint64_t> attempt;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> original_bytes;
    std::uint64_t included_bytes = 0;
    EvidenceStatus status = EvidenceStatus::missing;
    std::optional<std::string> reason;
    std::optional<std::uint64_t> start_byte;
    bool operator==(const EvidenceRef&) const = default;
};

struct ManifestEntry {
    EvidenceRef ref;
    std::string file;  // empty without a copy
    std::optional<std::string> original_sha256;
    std::optional<std::string> projection;
    bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
    std::string format;
    std::string run_key;
    std::string diagnosis_id;
    std::string drovik_run_id;
    std::string identity_source;
    std::string identity_metadata_sha256;
    std::string profile_id;
    std::string profile_name;
    std::string profile_sha256;
    std::string created_at;
    std::string instruction;
    std::uint64_t total_bytes = 0;
    bool phases_limited = false;
    std::vector<ManifestEntry> evidence;
    bool operator==(const Manifest&) const = default;
};

// The record's members in declaration order, absent optional ones left out.
nlohmann::ordered_json to_json(const EvidenceRef& ref);
nlohmann::ordered_json to_json(const ManifestEntry& entry);
nlohmann::ordered_json to_json(const Manifest& manifest);

EvidenceRef evidence_ref_from_entry(const ManifestEntry& entry);

// No white space at all; what the package limit counts.
Result<std::string> manifest_compact_json(const Manifest& manifest);
// Pretty, through ".manifest.<pid>.tmp" renamed onto manifest.json (mode 0600).
Result<void> write_manifest(const fs::path& package, const Manifest& manifest);

// Creates or truncates `file` with mode 0600, never through a link.
Result<void> write_private_file(const fs::path& file, std::string_view bytes, bool sync = false);

// Strict readers of whole texts (one value, 127 levels, a known member twice refused, no byte-order
// mark); a refusal is recordUnreadable with the fault's text.
Result<Manifest> read_manifest(std::string_view text);
// An EvidenceRef on its own, as a diagnosis record holds it.
Result<EvidenceRef> read_evidence_ref(std::string_view text);
// The same inside a record being read.
app::json_read::Read<EvidenceRef> read_evidence_ref_node(const app::json_read::Node& node);
// Digits only: "-0" is refused where a reader would take it for zero.
app::json_read::Read<std::uint64_t> read_strict_u64(const app::json_read::Node& node);

struct IdentityState {
    std::optional<std::string> outcome;
    std::optional<std::string> run_id;
};
Result<IdentityState> read_identity_state(std::string_view text);

// One entry of a package and, for an included or clipped one, its copy when it is UTF-8.
Result<std::pair<EvidenceRef, std::optional<std::string>>> read_evidence_item(const fs::path& package,
                                                                              std::string_view id);

// The failure raised with run diagnosis's own kind and message.
AppError diagnosis_error(std::string_view kind, std::string message);

}  // namespace tarnwick::rundiagnosis
