/*
 * Checks agent profiles for settings that could not work and turns user text into paths and branch
 * names. The profile checks share one form: success when the part they look at is absent,
 * otherwise one failure whose message names the profile's field. run_load_checks and
 * run_save_checks put them in order and stop at the first failure, and the load set is part of the
 * save set. The path helpers judge text alone and do not look at the disk.
 */
#include "profiles/checks.h"

#include <array>

#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::profiles {

namespace {

// Returns the unexpected wrapper and not a Result, so a check can return it directly.
std::unexpected<AppError> invalid(std::string_view id, std::string message) {
    return std::unexpected(errors::profile_invalid(std::string(id), std::move(message)));
}

bool blank(std::string_view text) { return app::trim_unicode_space(text).empty(); }

bool holds(std::string_view text, std::string_view placeholder) {
    return text.find(placeholder) != std::string_view::npos;
}

// Counts code points, not bytes: "─" takes three bytes and counts as 1. A letter followed by a
// combining accent counts as 2.
std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += app::decode_utf8(text.substr(at)).length) ++count;
    return count;
}

// Occurrences that do not overlap, from the left.
std::size_t count_occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    // The search resumes after the whole match, so "aa" is found once in "aaa". `part` must not be
    // empty, or the position would never advance.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

using app::joined;

// Every text inside a step: a file step's content, each string inside a merge step's value (object
// keys are not texts of the step).
void collect_texts(const nlohmann::json& value, std::vector<std::string_view>& out) {
    // The collected views point into `value`, which must outlive them. Numbers, booleans and null
    // add nothing.
    if (value.is_string()) {
        out.push_back(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
        for (const auto& item : value) collect_texts(item, out);
    }
}

bool step_holds(const WaitingSetupStep& step, std::string_view placeholder) {
    // File steps have plain content to search; other kinds are searched through their JSON value.
    if (step.kind == WaitingSetupStep::Kind::file) return holds(step.content, placeholder);
    std::vector<std::string_view> texts;
    collect_texts(step.value, texts);
    for (auto text : texts)
        if (holds(text, placeholder)) return true;
    return false;
}

// The components of a path text split at either separator; empty ones (from "a//b") dropped.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one past the end so that the last component is closed like the others. For "a//b", i=1
    // adds "a", i=2 finds nothing between the two separators, and i=4, the end, adds "b".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Looks at the first two characters alone, so both "C:\x" and "c:x" count as having a drive.
bool has_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// check_transcript's message names both entries by index, so a third format would also need a
// change there.
constexpr std::array<std::string_view, 2> kTranscriptFormats{"claude-code-jsonl", "codex-rollout-jsonl"};
constexpr std::array<std::string_view, 3> kSettingIds{"model", "mode", "effort"};

}  // namespace

// An `arg` vehicle with an empty argument list fails as well, because no argument carries the
// marker. One argument with it is enough.
Result<void> check_instructions_arg(std::string_view id, const AgentProfile& profile) {
    if (!profile.instructions || profile.instructions->kind != InstructionsVehicle::Kind::arg) return {};
    for (const auto& arg : profile.instructions->args)
        if (holds(arg, "{instructions}")) return {};
    return invalid(
        id,
        "`instructions` declara la vía `arg` pero ninguno de sus argumentos lleva `{instructions}`, así "
        "que el agente no recibiría nada. Pon el marcador donde vaya la ruta, o elige la vía `none`.");
}

Result<void> check_transcript(std::string_view id, const AgentProfile& profile) {
    if (!profile.transcript) return {};
    const auto& transcript = *profile.transcript;
    bool known = false;
    for (auto format : kTranscriptFormats) known = known || transcript.format == format;
    if (!known)
        return invalid(
            id, "`transcript.format` nombra `" + transcript.format +
                    "`, y esta aplicación no tiene lector para ese formato: la conversación no se podría "
                    "exportar. Usa uno de estos —" +
                    std::string(kTranscriptFormats[0]) + ", " + std::string(kTranscriptFormats[1]) +
                    "— o quita `transcript`.");
    // Called with an empty home because only the yes or no matters here; the path itself is thrown
    // away.
    if (!home_relative_path({}, transcript.dir))
        return invalid(
            id, "`transcript.dir` tiene que empezar por `~/` y quedarse dentro de la carpeta personal, y `" +
                    transcript.dir + "` no lo hace.");
    return {};
}

Result<void> check_one_shot_prompt_arg(std::string_view id, const AgentProfile& profile) {
    if (!profile.one_shot) return {};
    // The marker may be part of a longer argument: "--prompt={prompt}" passes.
    for (const auto& arg : profile.one_shot->args)
        if (holds(arg, "{prompt}")) return {};
    return invalid(
        id,
        "`oneShot` declares arguments and none of them carries `{prompt}`, so the agent would never be "
        "told what to rewrite. Put the marker where the prompt goes, or remove `oneShot`.");
}

// Collects the names of all unfit fields and reports them in one message, so that they can be
// corrected together. A field on the list is not necessarily empty: a two-character frame is
// listed too.
Result<void> check_startup_screen(std::string_view id, const AgentProfile& profile) {
    if (!profile.startup_screen) return {};
    const auto& screen = *profile.startup_screen;
    std::vector<std::string> empty;
    // The pointer picks the trust question's options; an agent that asks none needs no pointer.
    if (screen.trust && blank(screen.pointer)) empty.emplace_back("pointer");
    if (blank(screen.ready.prompt)) empty.emplace_back("ready.prompt");
    // Surrounding space is ignored, so " ─ " passes. Empty or blank text counts 0 and fails.
    const auto one_character = [](std::string_view text) {
        return count_characters(app::trim_unicode_space(text)) == 1;
    };
    // One kind of input box: rules above and below (`frame`), or a lower edge alone (`edge`).
    if (screen.ready.edge.empty() && !one_character(screen.ready.frame)) empty.emplace_back("ready.frame");
    // An edge excludes a frame. With both set, `ready.edge` is reported even if each is one
    // character; with neither set, the condition above reports `ready.frame`.
    if (!screen.ready.edge.empty() && (!screen.ready.frame.empty() || !one_character(screen.ready.edge)))
        empty.emplace_back("ready.edge");
    // The trust texts are required only if the profile describes a trust question.
    if (screen.trust) {
        if (blank(screen.trust->question)) empty.emplace_back("trust.question");
        if (blank(screen.trust->accept)) empty.emplace_back("trust.accept");
        if (blank(screen.trust->reject)) empty.emplace_back("trust.reject");
    }
    if (empty.empty()) return {};
    return invalid(
        id, "`startupScreen` leaves " + joined(empty, ", ") +
                " empty (`ready.frame`, or `ready.edge` in its place, must be exactly one character), so the "
                "session would start with "
                "half a gate. Fill them in, or remove `startupScreen`.");
}

Result<void> check_session_settings(std::string_view id, const AgentProfile& profile) {
    // A bad status file is logged and does not fail the check. It is looked at before the early
    // return below, so the log line also appears for a profile without session settings.
    if (profile.session_status && !stays_inside(profile.session_status->file))
        app::log_error(
            "[profile] '" + std::string(id) +
            "': `sessionStatus.file` escapes the thread's root, so no session status will be read");
    if (!profile.session_settings) return {};
    const auto& settings = *profile.session_settings;
    // Gathers the faults of all settings, and one setting can add several.
    std::vector<std::string> findings;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const auto& setting = settings[i];
        bool known = false;
        for (auto allowed : kSettingIds) known = known || setting.id == allowed;
        if (!known)
            findings.push_back("`" + setting.id + "` is not one of " + std::string(kSettingIds[0]) + ", " +
                               std::string(kSettingIds[1]) + ", " + std::string(kSettingIds[2]));
        // Compares with earlier settings only and stops at the first match, so a repeat is
        // reported once where it occurs. Three settings called "model" give two findings, for the
        // second and the third.
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            if (settings[earlier].id != setting.id) continue;
            findings.push_back("`" + setting.id + "` is declared twice");
            break;
        }
        // Both a missing marker and a repeated one are faults; "/model {value}" is a fitting
        // command.
        if (count_occurrences(setting.command, "{value}") != 1)
            findings.push_back("the `command` of `" + setting.id + "` must carry `{value}` exactly once");
        if (setting.values.empty()) findings.push_back("`" + setting.id + "` has no `values`");
    }
    if (findings.empty()) return {};
    return invalid(id, "`sessionSettings`: " + joined(findings, "; ") + ".");
}

Result<void> check_graph_server(std::string_view id, const AgentProfile& profile) {
    if (!profile.graph_server) return {};
    const auto& graph = *profile.graph_server;
    // Views into the profile's own strings, for the arguments and the environment values.
    // Environment names are not searched.
    std::vector<std::string_view> texts(graph.args.begin(), graph.args.end());
    if (graph.env)
        for (const auto& [name, value] : *graph.env) texts.push_back(value);
    std::vector<std::string> findings;
    auto add = [&](std::string finding) {
        // Two texts with the same fault say it once.
        if (findings.empty() || findings.back() != finding) findings.push_back(std::move(finding));
    };
    for (auto text : texts) {
        if (holds(text, "{engineArgs}")) add("`{engineArgs}` sólo vale dentro de `file`");
        // {graphConfig} stands for the file made from `file`, so it is a fault in these texts only
        // when `file` is absent.
        if (!graph.file && holds(text, "{graphConfig}"))
            add("`{graphConfig}` nombra el fichero de `file`, y `file` no está declarado");
    }
    // The file's own text is held to the opposite rule: {engineArgs} is allowed there, while
    // {graphConfig} would have the file name itself.
    if (graph.file && holds(*graph.file, "{graphConfig}")) add("`{graphConfig}` no vale dentro de `file`");
    if (findings.empty()) return {};
    return invalid(id, "`graphServer`: " + joined(findings, "; ") + ".");
}

Result<void> check_mcp_vehicle(std::string_view id, const AgentProfile& profile) {
    if (!profile.mcp) return {};
    const auto& mcp = *profile.mcp;
    // With a file declared, arguments and environment may use {mcpConfig}, so the file's text is
    // the one thing left to check. The search further down runs only when there is no file for the
    // marker to name.
    if (mcp.file) {
        if (holds(*mcp.file, "{mcpConfig}"))
            return invalid(id, "`mcp`: `{mcpConfig}` no vale dentro de `file`.");
        return {};
    }
    std::vector<std::string_view> texts(mcp.args.begin(), mcp.args.end());
    if (mcp.env)
        for (const auto& [name, value] : *mcp.env) texts.push_back(value);
    for (auto text : texts)
        if (holds(text, "{mcpConfig}"))
            return invalid(id,
                           "`mcp`: `{mcpConfig}` nombra el fichero de `file`, y `file` no está declarado.");
    return {};
}

// Reports the first step that holds the marker. check_mcp_global_steps is the counterpart, with
// {mcpConfig} as the marker it refuses.
Result<void> check_waiting_setup_steps(std::string_view id, const AgentProfile& profile) {
    if (!profile.waiting_setup) return {};
    for (const auto& step : profile.waiting_setup->steps)
        if (step_holds(step, "{mcpServer}"))
            return invalid(id, "`waitingSetup`: `{mcpServer}` sólo vale en los pasos de `mcpGlobal`.");
    return {};
}

Result<void> check_mcp_global_steps(std::string_view id, const AgentProfile& profile) {
    if (!profile.mcp_global) return {};
    for (const auto& step : profile.mcp_global->steps)
        if (step_holds(step, "{mcpConfig}"))
            return invalid(id, "`mcpGlobal`: `{mcpConfig}` no vale en los pasos.");
    return {};
}

Result<void> run_load_checks(std::string_view id, const AgentProfile& profile) {
    // A failure here returns at once, so the session settings are then not checked and their log
    // line is not written.
    TRY_VOID(check_startup_screen(id, profile));
    return check_session_settings(id, profile);
}

Result<void> run_save_checks(std::string_view id, const AgentProfile& profile) {
    using Check = Result<void> (*)(std::string_view, const AgentProfile&);
    // The order decides which failure is seen when a profile has several. Both load checks are in
    // the list, so a profile that passes here also passes run_load_checks.
    for (Check check : {check_instructions_arg, check_transcript, check_one_shot_prompt_arg,
                        check_startup_screen, check_session_settings, check_graph_server, check_mcp_vehicle,
                        check_waiting_setup_steps, check_mcp_global_steps})
        TRY_VOID(check(id, profile));
    return {};
}

// Replaces the leading "~" with `home` and answers nullopt for text of another form. "~/a/./b"
// gives home/a/b, while "~user/a" is refused.
std::optional<fs::path> home_relative_path(const fs::path& home, std::string_view text) {
    if (text != "~" && !text.starts_with("~/") && !text.starts_with("~\\")) return std::nullopt;
    // "~" and "~/" both leave nothing after the marker and so give `home` itself.
    const std::string_view rest = text.size() > 2 ? text.substr(2) : std::string_view();
    // What follows "~/" must not begin with another separator: that would be a root.
    if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) return std::nullopt;
    if (has_drive(rest)) return std::nullopt;
    fs::path out = home;
    for (auto part : components(rest)) {
        if (part == ".") continue;
        // Refused wherever it stands, even in "~/a/../b", which would end up inside; nothing is
        // resolved.
        if (part == "..") return std::nullopt;
        out /= std::string(part);
    }
    return out;
}

// Judges the text of a relative path. "a/b" and "./a" pass; empty text, a leading separator, a
// leading drive and any ".." component do not.
bool stays_inside(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.front() == '\\' || has_drive(text)) return false;
    for (auto part : components(text))
        if (part == "..") return false;
    return true;
}

// Keeps ASCII letters and digits, lowercases them and turns each run of other characters into one
// dash. "Añadir Menú 2" becomes "a-adir-men-2".
Result<std::string> thread_name_slug(std::string_view name) {
    constexpr std::size_t kLimit = 100;
    std::string slug;
    bool separator = false;
    for (std::size_t at = 0; at < name.size() && slug.size() < kLimit;) {
        const auto unit = app::decode_utf8(name.substr(at));
        at += unit.length;
        const char32_t c = unit.code_point;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!kept) {
            separator = true;
            continue;
        }
        // The dash is written when the next kept character arrives, so separators at the start or
        // the end of the name leave none behind.
        if (separator && !slug.empty()) slug += '-';
        separator = false;
        slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // One pass can add a dash and a character, taking 99 to 101. The cut to 100 then leaves the
    // dash last, and the next line removes it, giving 99.
    if (slug.size() > kLimit) slug.resize(kLimit);
    if (!slug.empty() && slug.back() == '-') slug.pop_back();
    // Reached by a name such as "¡!", or by one written wholly in a non-Latin script.
    if (slug.empty())
        return std::unexpected(errors::invalid_thread_name(
            std::string(name), "it has no letters or digits to build a branch name from"));
    // Compared after lowercasing, so "CON" is caught as well. The whole slug has to match: "con-2"
    // is allowed.
    static constexpr std::array<std::string_view, 4> kDevices{"con", "prn", "aux", "nul"};
    bool reserved = false;
    for (auto device : kDevices) reserved = reserved || slug == device;
    // Covers com1 to com9 and lpt1 to lpt9. "com0" and "com10" pass.
    if (slug.size() == 4 && (slug.starts_with("com") || slug.starts_with("lpt")) && slug[3] >= '1' &&
        slug[3] <= '9')
        reserved = true;
    if (reserved)
        return std::unexpected(errors::invalid_thread_name(
            std::string(name),
            "'" + slug + "' is a name Windows reserves and cannot be used as a directory"));
    return slug;
}

}  // namespace tarnwick::profiles
