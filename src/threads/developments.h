// Development records as the threads area reads them, and the listing of the developments folder
// (<maker's folder>/developments/<id>.json) that threads, tasks and runs share.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "threads/record.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// Its folders hold their bytes; the record's JSON carries them as path text (core/path_text.h).
struct DevelopmentRoot {
    Role role = Role::governed;
    std::string repo;
    std::string worktree;
    std::string branch;

    bool operator==(const DevelopmentRoot&) const = default;
};

struct DevelopmentThread {
    std::string id;
    std::string role;
    std::optional<std::string> instructions;  // path of the thread's start-up instructions

    bool operator==(const DevelopmentThread&) const = default;
};

struct Development {
    std::string id;
    std::string name;
    std::string description;  // empty when missing
    std::optional<std::string> set_id;
    std::optional<std::string> artifact;
    std::optional<std::vector<std::string>> pieces;
    std::optional<std::vector<DevelopmentRoot>> roots;
    std::optional<std::vector<DevelopmentThread>> threads;
    std::string created_at;  // empty when missing
    // Written before anything of the development is stopped or removed; the next start ends it.
    std::optional<DeletionMark> deleting;
    std::map<std::string, ordered_json> unknown;

    bool operator==(const Development&) const = default;
};

// The record from its JSON text (only white space may follow the object); recordUnreadable with
// the reader's message.
Result<Development> parse_development_record(std::string_view text);

// A record file that could not be used: its stem, its path, and why.
struct RecordProblem {
    std::string file;
    std::string path;
    std::string message;
};

struct DevelopmentListing {
    std::vector<Development> developments;  // by createdAt, then id (byte order)
    std::vector<RecordProblem> problems;    // by stem (byte order)
};

// Every development record of the folder. A missing folder (or a file in its place) is an empty
// listing; a folder that cannot be listed is ioError; a bad file is a problem, not a failure.
Result<DevelopmentListing> list_developments(const fs::path& folder);

// The record <id>.json of the folder, or nothing when the id names no file there (not one plain
// path component), the file is missing, unreadable or not a valid record.
std::optional<Development> read_development(const fs::path& folder, std::string_view id);

// The record's JSON value: id, name, description, then setId, artifact, pieces, roots and threads
// when present, createdAt, deleting when marked, and last the kept keys in byte order of their names. The
// stored file, the commands' answers and the project views all use this one form.
ordered_json development_to_value(const Development& development);
// The stored text: two spaces per level, ": " after each key, no line break at the end.
Result<std::string> development_to_pretty_json(const Development& development);
// The compact text of a command's answer.
std::string development_to_json(const Development& development);

// Writes the record as <its id>.json in the folder (made when missing) through a temporary file and
// a rename. An id that is not one plain file name writes nothing and is ioError.
Result<void> write_development(const fs::path& folder, const Development& development);

// The repository of the first root whose role is governance, or nothing.
std::optional<std::string> development_governance_root(const Development& development);

// The name when it holds something other than white space, else the id.
std::string development_label(const Development& development);

}  // namespace tarnwick::threads
