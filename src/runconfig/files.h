// A root's run configurations on disk: `.tarnwick/run.toml` (shared with the repository: its
// configurations and templates) and `.tarnwick/run.local.toml` (the user's own: configurations, the
// ids of detected configurations the user removed, the mark that the old commands were moved in).
// Every call reads the files afresh; a save rewrites only the keys it owns and keeps the rest of
// each file as it stood, and a file whose new text equals its old one is not written at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/toml_edit.h"
#include "runconfig/record.h"

namespace tarnwick::runconfig {

fs::path shared_file(const fs::path& root);
fs::path local_file(const fs::path& root);

struct RunFile {
    formats::TomlDocument document;
    std::string text;
};
// The parsed file, or nothing when it does not exist; runConfigsUnreadable (with the line of a
// TOML fault) when it cannot be read, is not UTF-8 or not TOML.
Result<std::optional<RunFile>> read_run_file(const fs::path& file);

// run.toml's configurations, then those of run.local.toml whose id none of them has.
Result<std::vector<RunConfig>> load_stored_configs(const fs::path& root);
Result<std::vector<RunConfig>> load_templates(const fs::path& root);
// Both from one reading of each file, as a listing wants them.
struct StoredConfigs {
    std::vector<RunConfig> configs;
    std::vector<RunConfig> templates;
};
Result<StoredConfigs> load_stored_and_templates(const fs::path& root);
Result<std::vector<std::string>> read_suppressed_ids(const fs::path& root);
Result<bool> read_commands_migrated(const fs::path& root);

// The detected configurations but the suppressed ones and those a stored one replaces, then every
// stored one.
std::vector<RunConfig> merge_with_detected(std::vector<RunConfig> detected, std::vector<RunConfig> stored,
                                           const std::vector<std::string>& suppressed);

// The root's whole set of stored configurations: the shared ones into run.toml, the personal ones
// (`local`) into run.local.toml with the suppressed ids (the old ones and `removed_detected_ids`,
// sorted, once each, less the ids saved). Nothing is written unless both files render; the file that
// gains configurations is written first, so a failed second write leaves a moved configuration in
// both files (the shared one wins) and never in neither. Each file is written only over what it held
// when read (core/hand_edited.h); a configuration it holds that the page was never shown (added from
// outside after the list was read) is kept, one it was shown and that the list leaves out goes.
Result<void> save_configs(const fs::path& root, const std::vector<RunConfig>& configs,
                          const std::vector<std::string>& removed_detected_ids);
Result<void> save_templates(const fs::path& root, const std::vector<RunConfig>& templates);
// Appends to run.local.toml's configurations and marks the old commands moved, in one write.
Result<void> append_migrated_configs(const fs::path& root, const std::vector<RunConfig>& configs);

}  // namespace tarnwick::runconfig
