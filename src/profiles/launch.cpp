/*
 * Turns the templates a profile declares into concrete arguments, variables and configuration text
 * by plain replacement of placeholders. The helpers at the top do the replacing: `filled` handles
 * one placeholder in one text, `fill_strings` walks a JSON value with it, and `fill_pair` applies
 * two placeholders to a vehicle's arguments and variables. No state is kept between calls; the
 * disk matters where read_session_id reads the agent's file and where session_mcp_additions, which
 * ties the MCP steps together, names the configuration file, fills the vehicle and saves the text
 * before handing back the additions.
 */
#include "profiles/launch.h"

#include "core/error_log.h"
#include "core/store.h"
#include "core/utf8.h"
#include "core/wire.h"
#include "profiles/checks.h"
#include "profiles/store.h"

namespace tarnwick::profiles {

namespace {

// Every occurrence of `placeholder` in `text` replaced, as plain text.
std::string filled(std::string text, std::string_view placeholder, std::string_view value) {
    // The search resumes behind the inserted value, so a value that contains the placeholder is
    // not expanded again and the loop ends: "a{x}" with "{x}!" for "{x}" becomes "a{x}!" and
    // stops. The placeholder must not be empty, as an empty one is found at every position.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// A text as inside a JSON string, without the quotes.
std::string json_escaped(std::string_view text) {
    // Borrows the serialiser's escaping and cuts off the outer quotes, so the result fits between
    // quotes the template already has: a"b comes back as a\"b.
    const std::string quoted = app::to_wire(nlohmann::json(std::string(text)));
    return quoted.substr(1, quoted.size() - 2);
}

// Works in place. Iterating an object yields its values, which is why member names stay untouched;
// numbers, booleans and null match neither branch and are left alone.
void fill_strings(nlohmann::json& value, std::string_view placeholder, std::string_view with) {
    if (value.is_string()) {
        value = filled(value.get<std::string>(), placeholder, with);
    } else if (value.is_structured()) {
        for (auto& item : value) fill_strings(item, placeholder, with);
    }
}

// Arguments and variables, each text filled by the two placeholders in turn.
VehicleAdditions fill_pair(const std::vector<std::string>& args, const std::optional<EnvMap>& env,
                           std::pair<std::string_view, std::string_view> first,
                           std::pair<std::string_view, std::string_view> second) {
    // `file` stays unset here because its text needs JSON escaping, which arguments and variables
    // do not; the callers fill it themselves. Without `env` the variable list is simply empty.
    VehicleAdditions out;
    auto fill = [&](const std::string& text) {
        return filled(filled(text, first.first, first.second), second.first, second.second);
    };
    for (const auto& arg : args) out.args.push_back(fill(arg));
    // The map keeps its names sorted, so the variables come out in that order.
    if (env)
        for (const auto& [name, value] : *env) out.env.emplace_back(name, fill(value));
    return out;
}

// `why` is a sentence fragment that must read on into the folder's path, which is appended right
// after it.
std::unexpected<AppError> unnamed_mcp_file(std::string_view id, const fs::path& mcp, std::string_view why) {
    return std::unexpected(errors::io_error(
        "'" + std::string(id) + "' no puede nombrar un fichero del servidor MCP: " + std::string(why) + " " +
        path_to_slash_string(mcp)));
}

}  // namespace

std::string path_to_slash_string(const fs::path& path) {
    std::string text = app::to_valid_utf8(path.native());
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::optional<std::string> read_session_id(const AgentProfile& profile, const fs::path& session_root) {
    if (!profile.session_id_file) return std::nullopt;
    const std::string& relative = *profile.session_id_file;
    if (!stays_inside(relative)) return std::nullopt;
    // The path is rebuilt part by part so that both kinds of slash separate folders and empty or
    // "." parts vanish: "a//./b\c" gives a, b and c below the root. The loop runs one step past
    // the end so that the last part is added too.
    fs::path file = session_root;
    bool named = false;
    for (std::size_t start = 0, i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != '/' && relative[i] != '\\') continue;
        const std::string part = relative.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        file /= part;
        named = true;
    }
    // A text such as "." names no part at all and would leave `file` equal to the root folder
    // itself, hence no id.
    if (!named) return std::nullopt;
    // The agent writes the file in its worktree: read below it, as a regular file of at most 4 KiB.
    auto bytes = app::read_rooted_file(session_root, file, 4096);
    if (!bytes || !*bytes || !app::is_valid_utf8(**bytes)) return std::nullopt;
    // Trimming comes before the length and character checks, so a final line break does not cost
    // the id: "abc-1\n" is taken as abc-1, while "abc 1" is refused for its inner space.
    const auto id = app::trim_unicode_space(**bytes);
    if (id.empty()) return std::nullopt;
    // The id goes into the agent's arguments: only a plain token, never text a shell or an option
    // parser could read as more.
    const bool plain = id.size() <= 128 && std::ranges::all_of(id, [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' || c == '-';
                       });
    if (!plain) {
        // The log gets the length of the refused text but not the text itself, since its content
        // is arbitrary.
        app::log_error("[session] the session id in '" + relative + "' was refused (" +
                       std::to_string(id.size()) + " bytes): only 1 to 128 of A-Z a-z 0-9 . _ : - are taken");
        return std::nullopt;
    }
    return std::string(id);
}

nlohmann::json substitute_mcp_server_placeholder(const nlohmann::json& value, std::string_view replacement) {
    nlohmann::json out = value;
    fill_strings(out, "{mcpServer}", replacement);
    return out;
}

// `root_launched` matters to `cwd` alone and `session_id` to `id` alone. An empty result means
// there is nothing to add for resuming, not an error.
std::vector<std::string> resume_arguments(const ResumeStrategy& resume, bool root_launched,
                                          const std::optional<std::string>& session_id) {
    switch (resume.kind) {
        case ResumeStrategy::Kind::none:
            return {};
        case ResumeStrategy::Kind::cwd:
            return root_launched ? resume.args : std::vector<std::string>{};
        case ResumeStrategy::Kind::id: {
            if (!session_id) return {};
            std::vector<std::string> out;
            for (const auto& arg : resume.args) out.push_back(filled(arg, "{sessionId}", *session_id));
            return out;
        }
    }
    return {};
}

std::vector<std::string> instruction_arguments(const AgentProfile& profile,
                                               const std::optional<fs::path>& path) {
    if (!path || !profile.instructions || profile.instructions->kind != InstructionsVehicle::Kind::arg)
        return {};
    std::vector<std::string> out;
    // The path keeps its native separators here, unlike the MCP and graph vehicles, which go
    // through path_to_slash_string.
    const std::string text = app::to_valid_utf8(path->native());
    for (const auto& arg : profile.instructions->args) out.push_back(filled(arg, "{instructions}", text));
    return out;
}

std::optional<std::pair<std::string, std::string>> instruction_variable(const AgentProfile& profile,
                                                                        const std::optional<fs::path>& path) {
    if (!path || !profile.instructions || profile.instructions->kind != InstructionsVehicle::Kind::env)
        return std::nullopt;
    return std::pair{profile.instructions->name, app::to_valid_utf8(path->native())};
}

std::vector<std::string> expand_one_shot_args(const std::vector<std::string>& templates,
                                              std::string_view instruction, const fs::path& answer_path) {
    const std::string answer = app::to_valid_utf8(answer_path.native());
    std::vector<std::string> out;
    out.reserve(templates.size());
    // The instruction goes in last, so an "{answer}" inside its text stays as written instead of
    // turning into a path.
    for (const auto& arg : templates)
        out.push_back(filled(filled(arg, "{answer}", answer), "{prompt}", instruction));
    return out;
}

// A slash in the command decides which explanation fits: "./tool" is a path to one file, while
// "tool" is a name searched for on the PATH.
std::string missing_program_text(const AgentProfile& profile) {
    if (profile.command.find('/') != std::string::npos)
        return "its program `" + profile.command +
               "` is not an executable file. Install it there, or change the "
               "profile's command";
    return "its program `" + profile.command +
           "` is not installed here: no executable of that name is on "
           "the PATH. Install it, or give the profile the program's full path";
}

bool takes_handover(const AgentProfile& profile) {
    return profile.transcript.has_value() || profile.startup_screen.has_value();
}

// Ask this of the templates before expand_one_shot_args has run, as the expansion removes the
// placeholder looked for here.
bool one_shot_answers_in_file(const std::vector<std::string>& templates) {
    for (const auto& arg : templates)
        if (arg.find("{answer}") != std::string::npos) return true;
    return false;
}

// The id is checked before it becomes part of a path. The id "changed" passes that check but would
// give changed.json, so it is refused separately; otherwise a profile's configuration would
// overwrite the change marks.
Result<fs::path> mcp_config_path(const fs::path& data_dir, std::string_view profile_id) {
    const fs::path mcp = data_dir / "mcp";
    const std::string name = std::string(profile_id) + ".json";
    if (!names_profile_file(profile_id)) return unnamed_mcp_file(profile_id, mcp, "la ruta saldría de");
    // The change marks live in the same folder under that name.
    if (name == "changed.json")
        return unnamed_mcp_file(profile_id, mcp, "ese nombre es el de las marcas de cambio de");
    return mcp / name;
}

// The profile id is checked with ".graph" attached because that is how it appears in the file
// name. The id "changed" needs no exception here: its file is changed.graph.json, one folder below
// the marks.
Result<fs::path> graph_config_path(const fs::path& data_dir, std::string_view thread_id,
                                   std::string_view profile_id) {
    const fs::path mcp = data_dir / "mcp";
    if (!names_profile_file(thread_id) || !names_profile_file(std::string(profile_id) + ".graph"))
        return std::unexpected(
            errors::io_error("'" + std::string(thread_id) + "' / '" + std::string(profile_id) +
                             "' no pueden nombrar un fichero del Servidor del grafo: la ruta "
                             "saldría de " +
                             path_to_slash_string(mcp)));
    return mcp / std::string(thread_id) / (std::string(profile_id) + ".graph.json");
}

// Works on a copy, so the profile's own steps keep their placeholders. `server` is inserted
// exactly as given; the caller decides on the form of its slashes.
std::vector<WaitingSetupStep> fill_mcp_server_in_steps(const std::vector<WaitingSetupStep>& steps,
                                                       std::string_view server) {
    std::vector<WaitingSetupStep> out = steps;
    for (auto& step : out) {
        if (step.kind == WaitingSetupStep::Kind::file)
            step.content = filled(step.content, "{mcpServer}", server);
        else
            fill_strings(step.value, "{mcpServer}", server);
    }
    return out;
}

VehicleAdditions fill_mcp_vehicle(const McpVehicle& vehicle, const fs::path& server, const fs::path& config) {
    const std::string server_text = path_to_slash_string(server);
    // The temporary string for the configuration path is held only as a view, which is valid until
    // this statement ends; `fill_pair` returns texts of its own, so nothing in `out` refers to it.
    VehicleAdditions out = fill_pair(vehicle.args, vehicle.env, {"{mcpServer}", server_text},
                                     {"{mcpConfig}", path_to_slash_string(config)});
    if (vehicle.file) out.file = filled(*vehicle.file, "{mcpServer}", json_escaped(server_text));
    return out;
}

VehicleAdditions fill_graph_server_vehicle(const GraphServerVehicle& vehicle, const fs::path& program,
                                           const std::vector<std::string>& leading_args,
                                           const fs::path& governance_root, const fs::path& config) {
    const std::string program_text = path_to_slash_string(program);
    VehicleAdditions out = fill_pair(vehicle.args, vehicle.env, {"{engineCommand}", program_text},
                                     {"{graphConfig}", path_to_slash_string(config)});
    if (vehicle.file) {
        std::vector<std::string> engine_args = leading_args;
        // The order is part of the command line: the tool's leading arguments come first, then the
        // subcommand and its option with the folder.
        engine_args.insert(engine_args.end(), {"mcp", "-d", path_to_slash_string(governance_root)});
        // The literals carry their own quotes and are joined by commas without brackets, so the
        // template supplies the brackets: a leading argument "x" and the root /g give
        // "x","mcp","-d","/g". "{engineCommand}" is the opposite case: escaped but unquoted, its
        // quotes stand in the template.
        std::string literals;
        for (std::size_t i = 0; i < engine_args.size(); ++i)
            literals += (i == 0 ? "" : ",") + app::to_wire(nlohmann::json(engine_args[i]));
        out.file = filled(filled(*vehicle.file, "{engineCommand}", json_escaped(program_text)),
                          "{engineArgs}", literals);
    }
    return out;
}

std::optional<VehicleAdditions> session_mcp_additions(const AgentProfile& profile, const fs::path& server,
                                                      const fs::path& data_dir) {
    if (!profile.mcp) return std::nullopt;
    // The path is needed even when the vehicle declares no file, since "{mcpConfig}" may appear in
    // its arguments. An id that cannot name a file therefore drops the whole vehicle.
    auto config = mcp_config_path(data_dir, profile.id);
    if (!config) {
        app::log_error("[mcp] profile '" + profile.id +
                       "': launched without the MCP server: " + config.error().message());
        return std::nullopt;
    }
    VehicleAdditions additions = fill_mcp_vehicle(*profile.mcp, server, *config);
    // Saving comes before the additions are returned, so a session is not given arguments that
    // point at a configuration that failed to be written. On failure the arguments and variables
    // are dropped along with the file.
    if (additions.file) {
        // Written afresh at every launch, whether or not it changed.
        if (auto written = app::save_text_atomic(*config, *additions.file); !written) {
            app::log_error("[mcp] profile '" + profile.id + "': launched without the MCP server, " +
                           path_to_slash_string(*config) +
                           " could not be written: " + written.error().message());
            return std::nullopt;
        }
    }
    return additions;
}

}  // namespace tarnwick::profiles
