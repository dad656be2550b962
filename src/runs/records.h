// The engine runs and specification tests as the workbench keeps them: their kinds and modes, the run
// record as runs.json stores it and the front end sees it, and the run events' payloads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/record_reader.h"

namespace tarnwick::runs {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

enum class RunKind : std::uint8_t { test, drovik };
enum class RunMode : std::uint8_t { fresh, resume, chain };
std::string_view kind_name(RunKind kind);
std::optional<RunKind> kind_from_name(std::string_view name);
std::string_view mode_name(RunMode mode);
std::optional<RunMode> mode_from_name(std::string_view name);

// Which engine run folder a run's diagnosis evidence is bound to.
struct DossierBinding {
    std::string run_id;
    std::string relative_directory;
    std::string identity_source;
    std::string identity_metadata_sha256;
    bool operator==(const DossierBinding&) const = default;
};

// Not ended: no value; ended without a code: a value holding none; ended with a code.
using ExitState = std::optional<std::optional<std::int32_t>>;

struct RunRecord {
    std::uint64_t ordinal = 0;
    std::string thread_id;
    RunKind kind = RunKind::drovik;
    std::string root;  // the worktree the run works in, as text
    std::optional<std::string> identifier;
    std::optional<std::uint64_t> task_id;
    std::string started_at;
    ExitState exit;
    std::optional<std::string> run_key;
    std::optional<DossierBinding> dossier;
    bool operator==(const RunRecord&) const = default;
};

// The stored form (runs.json): every field, the binding included.
ojson to_stored_json(const RunRecord& run);
// What the front end gets (runs_list, run_start): the same without the binding.
ojson to_summary_json(const RunRecord& run);
// A list of summaries as compact JSON text, written directly: runs_list answers thousands.
std::string summaries_text(const std::vector<RunRecord>& runs);

// The content of runs.json: the highest ordinal given so far and the noted runs by ordinal.
struct Persisted {
    std::uint64_t next = 0;
    std::vector<RunRecord> runs;
};
ojson to_json(const Persisted& persisted);
// The file's object, or the array of its two values in the order next, runs. A stored entry's
// unknown keys are passed over; a missing required key, a key given twice, a wrong type or an
// unknown kind is refused. An absent exitCode reads as not ended, `null` as ended without a code.
app::json_read::Read<Persisted> read_persisted(const app::json_read::Node& node);

// The run events' payloads.
// {ordinal, threadId, kind, data}: `data_json` is the output already as a JSON string literal.
std::string run_output_payload(std::uint64_t ordinal, std::string_view thread_id, RunKind kind,
                               std::string_view data_json);
// {ordinal, threadId, kind, code}: code null when the run ended without one.
ojson run_exit_payload(std::uint64_t ordinal, std::string_view thread_id, RunKind kind,
                       std::optional<std::int32_t> code);

// A random run key or launch id: 32 lower-case hexadecimal digits.
std::string new_key();

}  // namespace tarnwick::runs

namespace tarnwick::app {

template <>
struct ArgDecoder<runs::RunKind> {
    static Result<runs::RunKind> decode(const nlohmann::json& value, std::string_view);
};
template <>
struct ArgDecoder<runs::RunMode> {
    static Result<runs::RunMode> decode(const nlohmann::json& value, std::string_view);
};

}  // namespace tarnwick::app
