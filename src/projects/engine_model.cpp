#include "projects/engine_model.h"

#include <cstdint>
#include <vector>

#include "core/shared_ops.h"
#include "core/try.h"
#include "platform/process.h"
#include "platform/process_lookup.h"

namespace tarnwick::projects {
namespace {

constexpr std::string_view model_minimum = "0.3.0";

std::vector<std::uint64_t> version_parts(std::string_view text) {
    std::string version = app::trimmed(text);
    std::string_view rest = version;
    while (rest.starts_with('v')) rest.remove_prefix(1);
    std::vector<std::uint64_t> parts;
    while (true) {
        auto end = rest.find('.');
        auto part = rest.substr(0, end);
        std::uint64_t value = 0;
        bool overflow = false;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) overflow = true;
            value = value * 10 + digit;
        }
        parts.push_back(overflow ? 0 : value);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return parts;
}

}  // namespace

std::optional<std::string> engine_version() {
    if (!platform::find_program_on_path("quorrel")) return std::nullopt;
    auto run = platform::run_and_capture({.argv = {"quorrel", "--version"}});
    if (!run || !run->status.success()) return std::nullopt;
    auto version = app::trimmed(app::to_valid_utf8(run->out));
    if (version.empty()) return std::nullopt;
    return version;
}

Result<void> require_engine(std::string_view minimum) {
    auto version = engine_version();
    if (!version) return std::unexpected(errors::engine_unavailable(std::string(minimum)));
    if (!version_at_least(*version, minimum))
        return std::unexpected(errors::engine_too_old(*version, std::string(minimum)));
    return {};
}

bool version_at_least(std::string_view version, std::string_view minimum) {
    auto have = version_parts(version);
    auto need = version_parts(minimum);
    for (std::size_t i = 0; i < std::max(have.size(), need.size()); ++i) {
        const std::uint64_t a = i < have.size() ? have[i] : 0;
        const std::uint64_t b = i < need.size() ? need[i] : 0;
        if (a != b) return a > b;
    }
    return true;
}

Result<std::optional<GovernanceModel>> engine_model(const fs::path& folder) {
    // A folder that begins with '-' would be read by the tool as an option of its own.
    if (folder.string().starts_with('-'))
        return std::unexpected(errors::engine_failed("`quorrel model` was not run: the folder '" +
                                                     folder.string() +
                                                     "' begins with '-' and would be read as an option"));
    TRY_VOID(require_engine(model_minimum));

    auto run = platform::run_and_capture({.argv = {"quorrel", "model", "--json", "-d", folder.string()}});
    if (!run)
        return std::unexpected(
            errors::engine_failed("could not run `quorrel model`: " + run.error().message()));
    if (run->status.code == 3) return std::optional<GovernanceModel>{};
    if (!run->status.success()) {
        std::string text = "`quorrel model` salió con " + std::to_string(run->status.as_code());
        if (auto err = app::trimmed(app::to_valid_utf8(run->err)); !err.empty()) text += ": " + err;
        return std::unexpected(errors::engine_failed(text));
    }
    auto model = GovernanceModel::parse(run->out, nullptr, false);
    auto projection = model.is_object() ? model.find("projection") : model.end();
    if (model.is_discarded() || !model.is_object() || projection == model.end() ||
        !projection->is_number_unsigned() || projection->get<std::uint64_t>() > UINT32_MAX)
        return std::unexpected(errors::engine_failed(
            "la proyección de `quorrel model` no se pudo leer: the output is not a model projection"));
    if (projection->get<std::uint64_t>() != 1)
        return std::unexpected(errors::projection_unsupported(projection->get<std::uint32_t>(), 1));
    return std::optional<GovernanceModel>(std::move(model));
}

std::optional<std::string> declared_project_name(const std::optional<GovernanceModel>& model) {
    if (!model) return std::nullopt;
    auto project = model->find("project");
    if (project == model->end() || !project->is_object()) return std::nullopt;
    auto name = project->find("name");
    if (name == project->end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return std::nullopt;
    return name->get<std::string>();
}

}  // namespace tarnwick::projects
