// A local history that keeps what the envelope gives it, in order, for the suites to read.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vcs/local_history.h"

namespace tarnwick::vcs {

struct HistoryEntry {
    std::string label;  // the label, or the operation label of a snapshot
    std::optional<std::string> file;
    std::optional<std::string> before;
    std::optional<std::string> after;
};

class RecordingHistory final : public LocalHistory {
public:
    Result<void> put_label(const fs::path&, const std::string& label) override {
        std::lock_guard guard(lock_);
        entries_.push_back({label, std::nullopt, std::nullopt, std::nullopt});
        return {};
    }
    Result<void> record_labelled_snapshot(const fs::path& root, const fs::path& file,
                                          const std::string& label, const std::optional<std::string>& before,
                                          const std::optional<std::string>& after) override {
        // A snapshot is kept when its two sides differ, and a missing side differs from empty
        // text: none to "" is recorded, "a" to "a" is dropped.
        if ((!before && !after) || (before && after && *before == *after)) return {};
        std::lock_guard guard(lock_);
        // With root /w and file /w/d/a the entry holds d/a, the slash-separated form that
        // snapshot_of compares with.
        entries_.push_back({label, file.lexically_relative(root).generic_string(), before, after});
        return {};
    }
    // Hands out a copy made under the lock. labels and snapshot_of read through here and must not
    // hold lock_ themselves, because one thread cannot lock a std::mutex twice.
    std::vector<HistoryEntry> entries() const {
        std::lock_guard guard(lock_);
        return entries_;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& entry : entries())
            if (!entry.file) out.push_back(entry.label);
        return out;
    }
    // The earliest match wins, so a later snapshot of the same file is not seen here. Labels carry
    // no file and cannot match.
    std::optional<HistoryEntry> snapshot_of(const std::string& file) const {
        for (const auto& entry : entries())
            if (entry.file == file) return entry;
        return std::nullopt;
    }

private:
    mutable std::mutex lock_;
    std::vector<HistoryEntry> entries_;
};

}  // namespace tarnwick::vcs
