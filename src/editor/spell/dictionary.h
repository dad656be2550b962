// The user's custom dictionary files: plain word lists, loaded into shared word sets and kept in one
// process-wide cache until a file's last-write time changes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tarnwick::editor::spell {

// Words in lower case.
using WordSet = std::unordered_set<std::string>;

// One entry a line: an optional first line that is only a number (a count, not a word), lines empty
// or beginning with "#" left out, and of the others the text before the first "/" (affix flags),
// trimmed and lower-cased.
WordSet parse_word_list(std::string_view text);

// The word set of the file, read again only after its last-write time changed (or its metadata
// became readable or unreadable). Never fails: a file that cannot be read is logged once per change
// and gives an empty set.
std::shared_ptr<const WordSet> custom_dictionary(const std::filesystem::path& path);

// Unicode lower case of UTF-8 text (invalid bytes as U+FFFD).
std::string lower_case(std::string_view text);

}  // namespace tarnwick::editor::spell
