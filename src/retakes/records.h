// The small records of a retake (the run of a stopped engine run again): what asked for it, the
// questions it stops at and the status it reports, and the developer folders of a run it looks into.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/record_reader.h"

namespace tarnwick::retakes {

// What asked for the retake: a pilot by its id, or a gesture of the user. JSON: an object tagged by
// "kind" ("pilot" with "id", or "gesture"); other keys are ignored.
struct Origin {
    enum class Kind : std::uint8_t { pilot, gesture };
    Kind kind = Kind::gesture;
    std::string id;  // the pilot's
    bool operator==(const Origin&) const = default;
};
// A value that is no Origin is argumentInvalid with the reader's text.
Result<Origin> read_origin(const nlohmann::json& value);

enum class RetakeQuestionKind : std::uint8_t {
    undeclared_finding,
    repository_absent,
    task_gone,
    at_the_cap,
    blocking_proposal
};
// The state names are Spanish and written exactly so.
enum class EngineRunState : std::uint8_t {
    reparando,
    esperando_aprobacion,
    lanzada,
    parada_por_tope,
    abandonada
};
std::string_view question_kind_name(RetakeQuestionKind kind);
std::string_view run_state_name(EngineRunState state);

struct RetakeQuestion {
    RetakeQuestionKind asks = RetakeQuestionKind::undeclared_finding;
    std::string key;                   // of the question's text in the page's catalogue
    std::vector<std::string> options;  // the keys of the answers offered
    std::optional<std::string> subject;
};
struct RetakeStatus {
    std::string id;
    EngineRunState state = EngineRunState::reparando;
    std::optional<nlohmann::ordered_json> run;  // the persisted run entry it launched
};
// {asks, key, options, subject}: subject null when there is none.
nlohmann::ordered_json to_json(const RetakeQuestion& question);
// {id, state[, run]}
nlohmann::ordered_json to_json(const RetakeStatus& status);

// A folder of a run named <decimal number>-developer.
struct DeveloperFolder {
    std::uint64_t number = 0;
    std::string name;
    bool operator==(const DeveloperFolder&) const = default;
};
// The number of "<digits>-developer" (one leading "+" allowed, 64 bits); nothing otherwise.
std::optional<std::uint64_t> parse_developer_folder_name(std::string_view name);
// A listing entry that is a folder (links followed) with such a name; an unreadable entry gives nothing.
std::optional<DeveloperFolder> developer_folder_entry(
    const Expected<std::filesystem::directory_entry, std::error_code>& entry);

}  // namespace tarnwick::retakes

namespace tarnwick::app {

template <>
struct ArgDecoder<retakes::Origin> {
    static Result<retakes::Origin> decode(const nlohmann::json& value, std::string_view) {
        return retakes::read_origin(value);
    }
};

}  // namespace tarnwick::app
