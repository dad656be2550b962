// The delegate instructions: a file the machine's preferences name (`delegateInstructionsFile`) that
// is handed to the agents of the runs launched for a thread, under the name of the thread's project,
// unless that project turned delegation off. The run launches use the same pieces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "machine/derived.h"
#include "machine/preferences.h"

namespace tarnwick::profiles {

// Under which project name a thread delegates.
struct DelegateProject {
    bool turned_off = false;          // the project has `delegateOff`
    std::optional<std::string> name;  // without a final "-engineering"; none when unknown or blank
};
DelegateProject delegate_project_name(std::string_view thread_id);

// Logs a configured file's problem once per (path text, problem) in the life of the process.
void warn_delegate_once(std::string_view configured, machine::DelegateState problem);

// The answer of delegate_instructions: {path, project}, or none.
struct DelegateInstructions {
    std::string path;
    std::optional<std::string> project;  // written as null when none
};
nlohmann::ordered_json to_json(const DelegateInstructions& instructions);

// Never fails: every doubt answers none; a configured file with a problem is logged once.
std::optional<DelegateInstructions> delegate_instructions(std::string_view thread_id);

}  // namespace tarnwick::profiles
