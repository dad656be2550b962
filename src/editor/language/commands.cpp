/*
 * Answers the UI language commands and fills the packs folder at start-up. The commands take their
 * arguments and pass on the Result of a helper, in which the first failing step becomes the
 * answer. Nothing is cached between calls: the pack functions work on folders looked up each time.
 */
#include "editor/language/commands.h"

#include "core/error_log.h"
#include "core/folders.h"
#include "core/try.h"
#include "editor/language/packs.h"

namespace tarnwick::editor::language {

namespace {

Result<nlohmann::ordered_json> list_answer(const Context& ctx) {
    const fs::path packs = TRY(languages_dir());
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // The shipped folder only sets each entry's `shipped` flag; without one the packs are still
    // listed.
    for (const auto& entry : list_packs(packs, app::shipped_languages_dir(ctx.shell.resource_dir())))
        out.push_back(to_json(entry));
    return out;
}

Result<nlohmann::ordered_json> load_answer(std::string_view id) {
    const fs::path packs = TRY(languages_dir());
    auto pack = TRY(load_pack(packs, id));
    return to_json(pack);
}

Result<nlohmann::ordered_json> get_answer() {
    const fs::path choice = TRY(language_choice_path());
    nlohmann::ordered_json out;
    // An empty id means that no choice could be read or that the file is blank.
    out["id"] = read_choice(choice);
    return out;
}

Result<nlohmann::ordered_json> set_answer(std::string_view id) {
    const fs::path choice = TRY(language_choice_path());
    TRY_VOID(write_choice(choice, id));
    return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> restore_answer(const Context& ctx) {
    const auto shipped = app::shipped_languages_dir(ctx.shell.resource_dir());
    if (!shipped) return std::unexpected(errors::not_implemented("no shipped language directory was found"));
    const fs::path packs = TRY(languages_dir());
    // Existing packs stay as they are, edited ones included; `restored` names just the packs that
    // were absent and have been copied.
    auto restored = TRY(copy_json_files(*shipped, packs));
    nlohmann::ordered_json out;
    out["restored"] = restored;
    return out;
}

}  // namespace

void languages_list(app::CommandCall call, Context& ctx) { call.answer(list_answer(ctx)); }

void language_load(app::CommandCall call, Context&) {
    const auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(load_answer(id));
}

void language_get(app::CommandCall call, Context&) { call.answer(get_answer()); }

void language_set(app::CommandCall call, Context&) {
    const auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer(set_answer(id));
}

void languages_restore_defaults(app::CommandCall call, Context& ctx) { call.answer(restore_answer(ctx)); }

void seed_languages(Context& ctx) {
    const auto shipped = app::shipped_languages_dir(ctx.shell.resource_dir());
    if (!shipped) {
        app::log_error("[languages] no shipped language directory found");
        return;
    }
    // TRY returns from the function around it, and seed_languages returns nothing, so the lambda
    // gives it a Result to return. Both kinds of failure then meet in one log message.
    auto copied = [&]() -> Result<std::vector<std::string>> {
        const fs::path packs = TRY(languages_dir());
        return copy_json_files(*shipped, packs);
    }();
    if (!copied) {
        std::string message;
        fmt_app_error(copied.error(), message);
        app::log_error("[languages] seeding failed: " + message);
        return;
    }
    // A start that finds every pack in place prints nothing.
    if (!copied->empty())
        app::print_line("[languages] seeded " + std::to_string(copied->size()) + " pack(s)");
}

}  // namespace tarnwick::editor::language
