// File names a run's documents take from outside texts (task ids, thread ids, fragments, delivery
// keys): each character outside [A-Za-z0-9_.-] becomes "_", and "." or ".." names nothing, so no such
// text can name a file outside its folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// The text with every character (a UTF-8 sequence counts as one) outside [A-Za-z0-9_.-] written as "_".
std::string plain_file_characters(std::string_view text);
// plain_file_characters, none when the result is empty, "." or "..".
std::optional<std::string> file_name_part(std::string_view text);

// The names of a NUL-separated list (git's -z output), empty ones dropped.
std::vector<std::string> nul_separated(std::string_view text);

// Replaces the file with `text` through the core atomic writer, creating its folders; a failure is
// logged "[chain] <what> could not be written to <path>: <error>" and answers false.
bool write_run_document(const fs::path& path, std::string_view text, std::string_view what);

// <data folder>/runs/<run folder name>; the name must be one plain path component.
Result<fs::path> run_folder(std::string_view run_folder_name);

}  // namespace tarnwick::chain

namespace tarnwick::chain {

// The key of a chain run: the task identifier when there is one, else the first 8 characters
// (Unicode scalar values) of the thread id, the whole id when shorter.
std::string chain_key(const std::optional<std::string>& identifier, std::string_view thread_id);
// The slug of a title for a key: at most 99 characters less the key's, none for a key past 99.
std::string chain_slug(std::string_view title, std::string_view key);

}  // namespace tarnwick::chain
