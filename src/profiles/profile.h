// The launch profile: how one command-line coding agent is started, resumed, given its instructions
// and the MCP and graph servers, what files it writes for the workbench, how its start-up screen is
// answered and how it runs once on a single prompt. Plain values; a copy is a deep copy, and two
// profiles are equal when every field is.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"

namespace tarnwick::profiles {

using EnvMap = std::map<std::string, std::string>;  // name to value, kept (and written) sorted by name

struct TrustQuestion {
    std::string question;
    std::string accept;
    std::string reject;
    bool shows_folder = false;
    bool operator==(const TrustQuestion&) const = default;
};

// The agent's input row: a row that starts with `prompt`, either between two rules of `frame`
// directly above and below it, or, for a box drawn with no rule above, over a rule of `edge` directly
// below it. Exactly one of `frame` and `edge` is given.
struct ReadyMark {
    std::string prompt;
    std::string frame;
    std::string edge;
    bool operator==(const ReadyMark&) const = default;
};

struct StartupScreen {
    std::optional<TrustQuestion> trust;
    // The selected option's mark in the agent's menus; may be left out by an agent that asks no
    // trust question.
    std::string pointer;
    ReadyMark ready;
    std::optional<std::uint64_t> quiet_ms;     // none: 300
    std::optional<std::uint64_t> deadline_ms;  // none: 30000
    bool operator==(const StartupScreen&) const = default;
};

struct SessionSettingValue {
    std::string value;
    std::string label;
    bool operator==(const SessionSettingValue&) const = default;
};

struct SessionSetting {
    std::string id;  // model, mode or effort
    std::string name;
    std::string command;  // carries {value} once
    std::vector<SessionSettingValue> values;
    bool operator==(const SessionSetting&) const = default;
};

// Where the agent publishes its session status: a file and JSON Pointers into it.
struct SessionStatusSource {
    std::string file;
    std::optional<std::string> model;
    std::optional<std::string> mode;
    std::optional<std::string> context_used;
    std::optional<std::string> context_size;
    std::optional<std::string> effort;
    std::optional<std::string> work_ms;
    bool operator==(const SessionStatusSource&) const = default;
};

struct WaitingSetupStep {
    enum class Kind : std::uint8_t { file, json_merge, toml_merge };
    Kind kind = Kind::file;
    std::string path;                                      // home-relative
    std::string content;                                   // file
    std::string marker;                                    // jsonMerge, tomlMerge
    nlohmann::json value;                                  // jsonMerge (any value), tomlMerge (an object)
    std::optional<std::vector<std::string>> keep_foreign;  // jsonMerge
    bool operator==(const WaitingSetupStep&) const = default;
};

struct WaitingVerify {
    std::string command;
    std::vector<std::string> args;
    std::string contains;
    bool operator==(const WaitingVerify&) const = default;
};

struct WaitingSetup {
    std::string file;
    std::optional<std::string> working_file;
    std::optional<std::string> error_file;
    std::optional<std::string> prompt_file;
    std::optional<std::string> session_status_file;
    std::vector<WaitingSetupStep> steps;
    std::optional<WaitingVerify> verify;
    bool operator==(const WaitingSetup&) const = default;
};

struct McpVehicle {
    std::vector<std::string> args;
    std::optional<EnvMap> env;
    std::optional<std::string> file;
    std::optional<bool> passes_thread;
    bool operator==(const McpVehicle&) const = default;
};

struct McpGlobal {
    std::vector<WaitingSetupStep> steps;
    std::optional<WaitingVerify> verify;
    std::optional<bool> passes_thread;
    std::vector<std::string> manual;
    bool operator==(const McpGlobal&) const = default;
};

struct GraphServerVehicle {
    std::vector<std::string> args;
    std::optional<EnvMap> env;
    std::optional<std::string> file;
    bool operator==(const GraphServerVehicle&) const = default;
};

struct InstructionsVehicle {
    enum class Kind : std::uint8_t { none, arg, env };
    Kind kind = Kind::none;
    std::vector<std::string> args;  // arg
    std::string name;               // env
    bool operator==(const InstructionsVehicle&) const = default;
};

struct ResumeStrategy {
    enum class Kind : std::uint8_t { none, cwd, id };
    Kind kind = Kind::none;
    std::vector<std::string> args;  // cwd, id
    bool operator==(const ResumeStrategy&) const = default;
};

struct TranscriptSource {
    std::string format;  // claude-code-jsonl or codex-rollout-jsonl
    std::string dir;     // "~/..."
    bool operator==(const TranscriptSource&) const = default;
};

struct OneShot {
    std::vector<std::string> args;
    bool operator==(const OneShot&) const = default;
};

struct AgentProfile {
    std::string id;
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::optional<EnvMap> env;
    ResumeStrategy resume;
    std::optional<std::string> session_id_file;
    std::optional<InstructionsVehicle> instructions;
    std::optional<std::string> waiting_file;
    std::optional<std::string> working_file;
    std::optional<std::string> error_file;
    std::optional<std::string> prompt_file;
    std::optional<SessionStatusSource> session_status;
    std::optional<std::vector<SessionSetting>> session_settings;
    std::optional<WaitingSetup> waiting_setup;
    std::optional<TranscriptSource> transcript;
    std::optional<OneShot> one_shot;
    std::optional<StartupScreen> startup_screen;
    std::optional<GraphServerVehicle> graph_server;
    std::optional<McpVehicle> mcp;
    std::optional<McpGlobal> mcp_global;
    bool operator==(const AgentProfile&) const = default;
};

// ---- Reading -------------------------------------------------------------------------------------

// One profile from the whole of a JSON text (a profile file): on a fault, the message is the
// reader's, followed by " at line L column C".
Result<AgentProfile> agent_profile_from_json_text(std::string_view text);
// One profile from a parsed value (a command argument): members are taken in ascending key order,
// and a message carries no place.
Result<AgentProfile> agent_profile_from_value(const nlohmann::json& value);
// The waiting set-up of a parsed value, or nothing when it does not read.
std::optional<WaitingSetup> waiting_setup_from_value(const nlohmann::json& value);

// ---- Writing -------------------------------------------------------------------------------------

// The members in declaration order, absent optional ones left out.
nlohmann::ordered_json to_json(const AgentProfile& profile);
nlohmann::ordered_json to_json(const McpVehicle& vehicle);
nlohmann::ordered_json to_json(const WaitingSetup& setup);
// The compact text (no white space between tokens): the answer of profile_save, and what a
// profile's digest is taken over.
std::string to_json_agent_profile(const AgentProfile& profile);
// An array of compact profiles, in the order given: the answer of profiles_list.
std::string write_agent_profiles_json(const std::vector<AgentProfile>& profiles);
// The pretty text (two spaces a level, no line break at the end): what a profile file holds.
std::string agent_profile_to_json_pretty(const AgentProfile& profile);
// The same members as a JSON value, whose objects keep their members in key order.
nlohmann::json agent_profile_to_json_value(const AgentProfile& profile);
// The list as the phone receives it: values, with every `env` value masked, since a profile's
// environment may hold keys.
nlohmann::json agent_profiles_for_phone(const std::vector<AgentProfile>& profiles);
inline constexpr std::string_view kMaskedEnvValue = "\u2022\u2022\u2022\u2022";

}  // namespace tarnwick::profiles

// The `profile` argument of a command, read as a profile; a refusal is the reader's message.
template <>
struct tarnwick::app::ArgDecoder<tarnwick::profiles::AgentProfile> {
    static tarnwick::Result<tarnwick::profiles::AgentProfile> decode(const nlohmann::json& value,
                                                                     std::string_view) {
        return tarnwick::profiles::agent_profile_from_value(value);
    }
};
