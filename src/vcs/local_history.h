// The local-history envelope of file-rewriting operations: "Before <label>" and "After <label>"
// around the work, and the content before and after of the files that had changes when it began.
// The editor's local history sits behind LocalHistory; with none started nothing is recorded.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vcs/roots.h"

namespace tarnwick::vcs {

// What the envelope needs of the editor's local history. Implementations serialise their writes.
class LocalHistory {
public:
    virtual ~LocalHistory() = default;
    // A label entry with the current time in the history of `root`.
    virtual Result<void> put_label(const fs::path& root, const std::string& label) = 0;
    // Versions noted "Before <label>" / "After <label>" of `file` (absolute); nothing when both
    // contents are absent or equal.
    virtual Result<void> record_labelled_snapshot(const fs::path& root, const fs::path& file,
                                                  const std::string& label,
                                                  const std::optional<std::string>& before,
                                                  const std::optional<std::string>& after) = 0;
};

inline constexpr std::size_t kHistoryCaptureLimit = 200;
inline constexpr std::uintmax_t kHistorySmallTextBytes = 2 * 1024 * 1024;

// The file's bytes when it is a regular file (not a link, not a folder) of at most 2 MiB that does
// not look binary; none otherwise. Never fails.
std::optional<std::string> read_if_small_text(const fs::path& path);

// Writes "<word> <label>"; a failure is logged.
void put_history_label(LocalHistory& history, const fs::path& root, std::string_view word,
                       std::string_view label);

// The changed files whose content the envelope keeps: untracked folders taken file by file, limited
// to `scope` (repository-relative paths, "." or "" for all) before the 200 cap. A failed status
// gives none.
std::vector<std::string> history_capture_paths(const RepoHandle& repo,
                                               const std::optional<std::vector<std::string>>& scope);

struct HistoryCapture {
    std::shared_ptr<LocalHistory> history;
    fs::path root;
    std::string label;
    std::vector<std::pair<fs::path, std::optional<std::string>>> files;
};
// Before the work: the "Before" label and the captured contents; none when there is no label or no
// history.
std::optional<HistoryCapture> begin_history_capture(std::shared_ptr<LocalHistory> history,
                                                    const RepoHandle& repo,
                                                    const std::optional<std::string>& label,
                                                    const std::optional<std::vector<std::string>>& scope);
// After the work, whatever it answered: each file's change and the "After" label.
void finish_history_capture(const HistoryCapture& capture);

// Runs `work` inside the envelope and answers its result unchanged.
template <class Work>
auto with_local_history(std::shared_ptr<LocalHistory> history, const RepoHandle& repo,
                        const std::optional<std::string>& label, Work&& work,
                        const std::optional<std::vector<std::string>>& scope = std::nullopt) {
    auto capture = begin_history_capture(std::move(history), repo, label, scope);
    auto result = std::forward<Work>(work)();
    if (capture) finish_history_capture(*capture);
    return result;
}

}  // namespace tarnwick::vcs
