// Tag names read in-process, and a tag created through git (lightweight, or annotated with the
// message on git's standard input).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vcs/roots.h"

namespace tarnwick::vcs {

// The short names under refs/tags/, in byte order.
Result<std::vector<std::string>> list_tags(const RepoHandle& repo);
// `tag [-f] [-a -F -] -- <name> <commit>`; a blank message makes a lightweight tag.
Result<void> create_tag(const RepoHandle& repo, std::string_view name, std::string_view commit,
                        const std::optional<std::string>& message, bool force);

}  // namespace tarnwick::vcs
