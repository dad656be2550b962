// runs.json, the noted engine runs of the data folder, and the launch index of drovik-bindings: both
// read and rewritten whole through the stores' atomic writer. A file that cannot be read as its
// record is renamed aside before anything replaces it, so a damaged file is kept for a person to
// look at rather than overwritten.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "runs/records.h"

namespace tarnwick::runs {

inline constexpr std::string_view kRunsFile = "runs.json";
inline constexpr std::string_view kBindingsFolder = "drovik-bindings";
inline constexpr std::string_view kIndexFile = "index.json";

// The file's content; a missing file reads as empty silently, an unreadable one is logged
// ("[runs] <path> is unreadable, starting fresh: <why>"), set aside as <name>.unreadable-<stamp>
// and read as empty.
Persisted read_runs_file(const fs::path& file);
Result<void> write_runs_file(const fs::path& file, const Persisted& persisted);
// Gives a run key to every entry that has none; rewrites only when one was given.
void backfill_run_keys(const fs::path& file);

// The noted runs as the file holds them, each entry kept as its text: a change rewrites the whole
// file, but only the changed entry is written out again, so a store stays cheap with thousands of
// runs. The registry is the file's one writer (one program per data folder), so it writes from here
// rather than reading the file back before every change.
class NotedRuns {
public:
    explicit NotedRuns(fs::path file) : file_(std::move(file)) {}
    const fs::path& file() const { return file_; }
    // Replaces the entry of the run's ordinal, or adds it in its place by ordinal; `next` becomes at
    // least `next`. Then the file is rewritten; a failure is logged.
    void store(const RunRecord& run, std::uint64_t next);
    // Keeps an entry as it was read, without writing.
    void keep(const RunRecord& run);
    // Removes the entry and rewrites the file; nothing is written when there was none.
    void forget(std::uint64_t ordinal);
    void set_next(std::uint64_t next) { next_ = std::max(next_, next); }

private:
    void write() const;
    fs::path file_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::string> entries_;
};

struct LaunchRecord {
    std::string launch_id;  // 32 hexadecimal digits, also the marker folder's name
    std::uint64_t ordinal = 0;
    std::string run_key;
    std::string marker;  // the marker folder's full path
    std::string created_at;
    std::optional<std::string> closed_at;
    bool operator==(const LaunchRecord&) const = default;
};
ojson to_json(const LaunchRecord& record);

// The bindings folder with its index, one lock around every change of the index, so reservations
// and closings from runs that start and end at once never lose one another's records.
class LaunchIndex {
public:
    explicit LaunchIndex(fs::path folder) : folder_(std::move(folder)) {}
    const fs::path& folder() const { return folder_; }

    // Every launch, oldest first; a missing or unreadable index is empty (the unreadable one is set
    // aside at the next change).
    std::vector<LaunchRecord> read() const;
    // A new marker folder and its open record; the folder goes again when the index cannot be written.
    Result<LaunchRecord> reserve(std::uint64_t ordinal, const std::string& run_key);
    // Sets closedAt on the first record of the id (rewriting the index even when none matched).
    Result<void> close(const std::string& launch_id);
    // The marker folder removed and its launch closed; failures dropped.
    void release(const LaunchRecord& record);
    // The last record of the ordinal, open or closed.
    std::optional<LaunchRecord> latest_of_run(std::uint64_t ordinal) const;
    // The highest ordinal the index names, 0 when none.
    std::uint64_t highest_ordinal() const;

private:
    Result<void> write(const std::vector<LaunchRecord>& records);
    std::vector<LaunchRecord> read_for_change();

    fs::path folder_;
    std::mutex lock_;
};

// The file's path in the data folder, none when there is no data folder.
std::optional<fs::path> runs_file_in_data_folder();
std::optional<fs::path> bindings_folder_in_data_folder();

}  // namespace tarnwick::runs
