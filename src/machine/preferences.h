// The machine-wide preferences in `preferences.json` of the data folder: one record read afresh by
// every user (no cache), written back whole. Both programs read it with the same reader.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::machine {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Where the engine search found the executable.
enum class DrovikOrigin { path, user_folder };
// The state of the delegate instructions file.
enum class DelegateState { deliverable, missing, unreadable, too_large };

std::string_view to_text(DrovikOrigin origin);
std::string_view to_text(DelegateState state);

struct ProposalTool {
    std::string command;
    std::vector<std::string> args;                    // left out when empty
    std::optional<std::vector<std::string>> secrets;  // names of rows of `secrets`; left out when absent
};

// One secret kept in the credential store: its name and a hint of its value (see secret_last_four).
struct SecretRow {
    std::string name;
    std::string last_four;
};

struct Preferences {
    std::optional<std::string> drovikar_exe;
    std::optional<bool> drovikar_exe_missing;                       // derived
    std::optional<std::string> drovikar_exe_found;                  // derived
    std::optional<DrovikOrigin> drovikar_exe_origin;                // derived
    std::optional<std::vector<std::string>> drovikar_exe_searched;  // derived
    std::optional<std::string> stellwort_url;
    std::optional<std::string> stellwort_token_path;
    std::optional<std::string> stellwort_client_token_path;
    std::optional<bool> stellwort_client_token_path_missing;  // derived
    std::vector<std::string> stellwort_domains;
    std::map<std::string, ProposalTool> proposal_tools;  // by host, written in byte order
    std::vector<SecretRow> secrets;
    std::optional<bool> keep_awake_during_runs;  // absent counts as true
    std::optional<std::string> delegate_instructions_file;
    std::optional<DelegateState> delegate_instructions_file_state;  // derived
    // Folders whose repositories may run their own programs while git reads them: absolute, links
    // resolved, in the order trusted. Changed only through set_folder_trust.
    std::vector<std::string> trusted_folders;
    // Members this program does not know, kept as read and written back after the known ones.
    std::map<std::string, nlohmann::json> other;

    bool keep_awake() const { return keep_awake_during_runs.value_or(true); }
};

// The whole record, derived members included, as the front end sees it.
ordered_json to_json(const Preferences& preferences);
// What the file keeps: no derived members, no blank delegate instructions file.
ordered_json to_stored_json(const Preferences& preferences);

// A JSON value as a record; the failure (errors::preferences_invalid) is the reader's description.
Result<Preferences> preferences_from_json(const nlohmann::json& value);
// The text of the file: one object, white space around it, a known member given twice refused.
Result<Preferences> preferences_from_text(std::string_view text);

// The stored record, or the defaults when the file is missing, unreadable or not a valid record (the
// last case logged). Never fails; the derived members are as the file holds them.
Preferences load_preferences();
// Writes the stored form of the record whole.
Result<void> save_preferences(const Preferences& preferences);

// Loads, changes and saves the record while holding the one lock every writer of the file in this
// process takes, so no writer's change is lost to another's.
Result<void> update_preferences(const std::function<void(Preferences&)>& change);

// The row `name` takes `last_four` (the first such row), or a new row is appended.
Result<void> upsert_secret_row(std::string_view name, std::string_view last_four);
// Removes every row named `name`, keeping the others in order; saves also when none was removed.
Result<void> remove_secret_row(std::string_view name);
// The rows in stored order.
std::vector<SecretRow> load_secret_rows();

// The most folders the trust list keeps.
inline constexpr std::size_t kMaxTrustedFolders = 1000;
// The trusted folders in stored order.
std::vector<std::string> load_trusted_folders();
// Trusts the folder or takes its trust back; answers it as stored. The path must be absolute;
// links are resolved (a folder to trust must exist). Refused, with why, for a relative or too long
// path, a missing folder to trust or a full list (errors::folder_trust_refused), or a file that cannot
// be written.
Result<fs::path> set_folder_trust(const fs::path& folder, bool trusted);
// Whether the folder, or a folder it lies in, is trusted (links resolved as far as they exist).
bool folder_is_trusted(const fs::path& folder);

// The hint kept in a secret's row: its last four characters when it has 12 or more characters (the
// rest then still hides it), else a mask that reveals nothing.
std::string secret_last_four(std::string_view secret);
inline constexpr std::string_view kSecretMask = "\u2022\u2022\u2022\u2022";

}  // namespace tarnwick::machine
