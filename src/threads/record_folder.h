// The one way a folder of record files is read: only <stem>.json entries count, a file that cannot
// be read or parsed becomes a problem while the others load, a missing folder is empty.
#pragma once

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::threads::detail {

namespace fs = std::filesystem;

struct FolderProblem {
    std::string stem;
    std::string path;
    std::string reason;
};

template <class Record>
struct FolderScan {
    std::vector<Record> records;          // in the order the folder was listed
    std::vector<FolderProblem> problems;  // by stem, byte order
};

// Reads a file as UTF-8 text; a read failure or text that is not UTF-8 fails, its message the reason.
Result<std::string> read_utf8_file(const fs::path& file);
// The folder's <stem>.json entries, in listing order; ioError when it exists but cannot be listed.
Result<std::vector<fs::path>> json_entries(const fs::path& folder);
std::string lossy_stem(const fs::path& file);

template <class Record>
Result<FolderScan<Record>> scan_record_folder(const fs::path& folder,
                                              const std::function<Result<Record>(std::string_view)>& parse) {
    auto entries = json_entries(folder);
    if (!entries) return std::unexpected(entries.error());
    FolderScan<Record> scan;
    for (const auto& file : *entries) {
        auto text = read_utf8_file(file);
        if (!text) {
            scan.problems.push_back({lossy_stem(file), file.string(), text.error().message()});
            continue;
        }
        auto record = parse(*text);
        if (!record) {
            scan.problems.push_back({lossy_stem(file), file.string(), record.error().message()});
            continue;
        }
        scan.records.push_back(std::move(*record));
    }
    std::stable_sort(scan.problems.begin(), scan.problems.end(),
                     [](const FolderProblem& a, const FolderProblem& b) { return a.stem < b.stem; });
    return scan;
}

// Sorts records by createdAt, then id (byte order), keeping the listing order of equal ones.
template <class Record>
void sort_by_creation(std::vector<Record>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        if (a.created_at != b.created_at) return a.created_at < b.created_at;
        return a.id < b.id;
    });
}

}  // namespace tarnwick::threads::detail
