/*
 * Turns the small retake values into JSON and back, and recognises developer folders by name. An
 * origin is read from a tagged object, with each failure returned as an invalid-argument error;
 * questions and statuses are written with fixed key order and enum values as text. The folder
 * functions work as a chain: a listing entry is checked on disk first, then its name is parsed for
 * the number.
 */
#include "retakes/records.h"
#include "core/expected.h"

#include <array>
#include <charconv>

#include "core/utf8.h"

namespace tarnwick::retakes {
namespace {

constexpr std::string_view kSuffix = "-developer";

}  // namespace

Result<Origin> read_origin(const nlohmann::json& value) {
    using errors::argument_invalid;
    if (!value.is_object())
        return std::unexpected(argument_invalid(app::invalid_type(value, "internally tagged enum Origin")));
    const app::RecordReader reader(value, app::RecordWords::fault_alone);
    auto kind = reader.required<std::string>("kind");
    if (!kind) return std::unexpected(argument_invalid(std::move(kind).error()));
    // Returns before "id" is looked at, so a gesture that carries one is accepted and the id
    // dropped.
    if (*kind == "gesture") return Origin{Origin::Kind::gesture, {}};
    if (*kind != "pilot")
        return std::unexpected(
            argument_invalid("unknown variant `" + *kind + "`, expected `pilot` or `gesture`"));
    auto id = reader.required<std::string>("id");
    if (!id) return std::unexpected(argument_invalid(std::move(id).error()));
    return Origin{Origin::Kind::pilot, std::move(*id)};
}

// The enum value is the index into the array, so a new or moved enumerator needs the same change
// here, at the same position; the state names below work alike.
std::string_view question_kind_name(RetakeQuestionKind kind) {
    static constexpr std::array<std::string_view, 5> names{"undeclared_finding", "repository_absent",
                                                           "task_gone", "at_the_cap", "blocking_proposal"};
    return names[static_cast<std::size_t>(kind)];
}

std::string_view run_state_name(EngineRunState state) {
    static constexpr std::array<std::string_view, 5> names{"reparando", "esperando_aprobacion", "lanzada",
                                                           "parada_por_tope", "abandonada"};
    return names[static_cast<std::size_t>(state)];
}

nlohmann::ordered_json to_json(const RetakeQuestion& question) {
    nlohmann::ordered_json out;
    out["asks"] = question_kind_name(question.asks);
    out["key"] = question.key;
    out["options"] = question.options;
    out["subject"] =
        question.subject ? nlohmann::ordered_json(*question.subject) : nlohmann::ordered_json(nullptr);
    return out;
}

nlohmann::ordered_json to_json(const RetakeStatus& status) {
    nlohmann::ordered_json out;
    out["id"] = status.id;
    out["state"] = run_state_name(status.state);
    // Without a run the key is left out altogether, unlike a question's subject, which is written
    // as null.
    if (status.run) out["run"] = *status.run;
    return out;
}

// Leading zeros are fine: "007-developer" and "+7-developer" both give 7. The plus is cut off by
// hand because from_chars takes none, and a second one fails the digit check. A number past 64
// bits, such as 18446744073709551616, gives nothing.
std::optional<std::uint64_t> parse_developer_folder_name(std::string_view name) {
    if (!name.ends_with(kSuffix)) return std::nullopt;
    std::string_view number = name.substr(0, name.size() - kSuffix.size());
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<DeveloperFolder> developer_folder_entry(
    const Expected<std::filesystem::directory_entry, std::error_code>& entry) {
    if (!entry) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_directory(entry->path(), ec)) return std::nullopt;
    std::string name = app::to_valid_utf8(entry->path().filename().native());
    // The name is kept beside the number because the number alone cannot restore a spelling such
    // as "007-developer".
    const auto number = parse_developer_folder_name(name);
    if (!number) return std::nullopt;
    return DeveloperFolder{*number, std::move(name)};
}

}  // namespace tarnwick::retakes
