// The engine's profiles file as the page shows it: where the engine says it is, its bytes'
// fingerprint, its text unchanged and its tables.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::runs {

// What the engine's `profiles --json` names as its profiles file.
Result<std::string> declared_profiles_file_path(const std::string& engine);
// {path, sha256, text, root}.
Result<nlohmann::ordered_json> read_profiles_file_view(const std::string& path);
Result<std::string> sha256_of_file(const std::string& path);

// One change of the page's edit list: a value set or a field removed in the table `table` (keys from
// the root), a table added inside it, or the table `table` itself removed.
struct ProfilesEdit {
    enum class Op : std::uint8_t { set, remove_field, add_table, remove_table };
    Op op = Op::set;
    std::vector<std::string> table;
    std::string key;
    nlohmann::json value;  // a "set"'s value: {kind: "literal", text} or a tagged TOML value
};
// The edit list as the page sends it; argumentInvalid with the reason it does not fit.
Result<std::vector<ProfilesEdit>> read_profiles_edits(const nlohmann::json& edits);

struct ProfilesSave {
    std::string base_path;
    std::string base_text;
    std::string base_sha256;
    std::vector<ProfilesEdit> edits;
    bool overwrite = false;
};
// The edits applied to the text that was read, written to a candidate beside the file, checked by the
// engine and renamed over the file; the fresh view, or why nothing was replaced.
Result<nlohmann::ordered_json> save_profiles_file(const std::string& engine, const ProfilesSave& save);

// "." + the file's name + ".tarnwick-" + a fresh UUID + ".tmp", beside it.
Result<std::filesystem::path> candidate_copy_path(const std::string& path);
// The engine's listing and checks of every profile of the candidate, the digest once more unless
// `overwrite`, then the rename; the candidate stays on any failure.
Result<void> install_profiles_candidate(const std::string& engine, const std::string& path,
                                        const std::filesystem::path& candidate,
                                        const std::string& base_sha256, bool overwrite);

}  // namespace tarnwick::runs
