// Named changelists of a project, kept whole in `.tarnwick/changelists.json`. The back end only stores
// the state and keeps it consistent on every read and write; the page edits it.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/error.h"
#include "vcs/context.h"

namespace tarnwick::vcs {

struct Changelist {
    std::string id;
    std::string name;
    std::string comment;
    bool operator==(const Changelist&) const = default;
};

struct ChangelistState {
    std::vector<Changelist> lists;
    std::string active;
    std::map<std::string, std::string> files;  // path -> list id, in byte order
    bool operator==(const ChangelistState&) const = default;
};

nlohmann::ordered_json to_json(const ChangelistState& state);
// Unknown keys are skipped; a missing field or a value of another type is the error.
Result<ChangelistState> changelist_state_from_json(const nlohmann::json& value);

ChangelistState default_changelist_state();
// At least one list, unique non-empty ids, `active` and every `files` value naming a kept list.
ChangelistState normalize_changelists(ChangelistState state);

// Never fails: an absent or unreadable file, or one that is no state, gives the default state. The
// project supplies the file: it is read below its root (core/store.h, read_rooted_file), so a link out
// of it, a FIFO or a device there, or a file over the stored-file limit reads as unreadable.
ChangelistState read_changelists_file(const std::filesystem::path& root, const std::filesystem::path& file);
// Normalises and writes through the atomic writer, below the root; the failure's text on error.
Result<void> write_changelists_file(const std::filesystem::path& root, const std::filesystem::path& file,
                                    const ChangelistState& state);

// The command bodies.
Result<ChangelistState> load_changelists(VcsState& state, std::string_view window);
Result<void> save_changelists(VcsState& state, std::string_view window, const ChangelistState& lists);

// No arguments: the normalised state.
void vcs_changelists_load(app::CommandCall call, Context& ctx);
// {changelists}: null.
void vcs_changelists_save(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs

namespace tarnwick::app {
template <>
struct ArgDecoder<vcs::ChangelistState> {
    static Result<vcs::ChangelistState> decode(const nlohmann::json& value, std::string_view);
};
}  // namespace tarnwick::app
