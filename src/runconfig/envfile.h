// Environment files a run configuration names: dotenv-style name=value lines whose variables are
// added to the started program's environment. Quoted values may span lines; ${NAME} and $NAME are
// looked up in the same file's earlier lines, then the earlier files, then a base map.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tarnwick::runconfig {

namespace fs = std::filesystem;

using EnvMap = std::map<std::string, std::string>;
// A file's variables in the order of their last assignment, each name once.
using EnvPairs = std::vector<std::pair<std::string, std::string>>;
// A name's value outside the file being read, or none.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// A file is read whole; larger ones are refused.
inline constexpr std::size_t env_file_limit = 4 * 1024 * 1024;

// The variables of every file, a later file's value of a name replacing an earlier one's. `base`
// only serves references inside the files. The first file that cannot be read ends it, as
// recordUnreadable "the path: the cause".
Result<EnvMap> load_env_files(const std::vector<fs::path>& paths, const EnvMap& base);

// One file's text.
EnvPairs parse_env_text(std::string_view text, const EnvLookup& lookup);

// A value with its references replaced: first the pairs read so far, then the lookup; nothing when
// neither knows the name.
std::string expand_env_references(std::string_view value, const EnvPairs& pairs, const EnvLookup& lookup);

}  // namespace tarnwick::runconfig
