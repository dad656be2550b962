// Which names this program gives to a branch it creates: git's own rules for a branch name, and a
// little less, so the answer never depends on the repository at hand.
#pragma once

#include <string_view>

namespace tarnwick::git {

// True when `name` is a branch name git takes as it is (`git check-ref-format --branch`) and that
// names nothing else: valid UTF-8; not empty, "@" or "HEAD"; no ASCII control character, DEL, C1
// control, space, '~', '^', ':', '?', '*', '[' or '\'; no "..", "//" or "@{"; not beginning with '-'
// or '/', nor with "refs/" (git would nest it under refs/heads/refs/...); not ending with '/' or '.';
// no '/'-separated part that begins with '.' or ends with ".lock". Pure: git is not asked.
bool is_allowed_branch_name(std::string_view name);

}  // namespace tarnwick::git
