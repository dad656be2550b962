/*
 * Surrounds a file-rewriting operation with local-history entries. begin_history_capture writes
 * the "Before" label, asks git status for the changed files and reads their text; the operation
 * then runs; finish_history_capture reads the same files again, records each pair and writes the
 * "After" label. The HistoryCapture carries the file list from one half to the other, so a file
 * that first changes during the work is not recorded. Failures to write the history are logged and
 * do not stop the work.
 */
#include "vcs/local_history.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/error_log.h"
#include "core/store.h"
#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

// Git's own test: a NUL among the first 8000 bytes.
bool history_looks_binary(std::string_view bytes) {
    // substr clamps to the length, so shorter content is searched whole and an empty file counts
    // as text.
    return bytes.substr(0, 8000).find('\0') != std::string_view::npos;
}

bool history_in_scope(std::string_view rel, const std::vector<std::string>& scope) {
    for (std::string_view wanted : scope) {
        while (!wanted.empty() && wanted.back() == '/') wanted.remove_suffix(1);
        // "src/" is compared as "src", while "/" shrinks to nothing and so takes the whole
        // repository.
        if (wanted.empty() || wanted == ".") return true;
        if (rel == wanted) return true;
        // The slash test keeps siblings apart: "src" takes "src/a.cpp" but not "src2/a.cpp".
        if (rel.size() > wanted.size() && rel.starts_with(wanted) && rel[wanted.size()] == '/') return true;
    }
    // An empty scope list ends here and takes nothing, unlike an absent scope, which
    // history_capture_paths does not filter by.
    return false;
}

}  // namespace

std::optional<std::string> read_if_small_text(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself, so a link to a regular file fails the next test instead of
    // being followed.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uintmax_t>(info.st_size) > kHistorySmallTextBytes) return std::nullopt;
    // Checked again as it is read: a FIFO or a larger file put there meanwhile is passed over too.
    auto bytes = app::read_plain_file(path, kHistorySmallTextBytes);
    if (!bytes || !*bytes || history_looks_binary(**bytes)) return std::nullopt;
    return std::move(**bytes);
}

void put_history_label(LocalHistory& history, const fs::path& root, std::string_view word,
                       std::string_view label) {
    std::string text = std::string(word) + " " + std::string(label);
    if (auto put = history.put_label(root, text); !put)
        app::log_error("[vcs] the local history could not take «" + text + "»: " + put.error().message());
}

std::vector<std::string> history_capture_paths(const RepoHandle& repo,
                                               const std::optional<std::vector<std::string>>& scope) {
    // Every untracked file by itself: a folder that status would list as one entry is captured
    // file by file.
    std::vector<std::string> args{"status", "--porcelain=v2", "-z", "--untracked-files=all"};
    // With optional locks off, status does not take the index lock to refresh the index, so it
    // does not get in the way of another git at work.
    auto output = run_git_strict_env(repo.root, args, std::nullopt, {{"GIT_OPTIONAL_LOCKS", "0"}});
    if (!output) return {};
    std::vector<std::string> paths;
    for (auto& entry : parse_status_v2(repo, output->out)) {
        // A nested repository still shows as one folder: its files are not this repository's.
        if (entry.rel_path.ends_with('/')) continue;
        if (scope && !history_in_scope(entry.rel_path, *scope)) continue;
        paths.push_back(std::move(entry.path));
        if (paths.size() == kHistoryCaptureLimit) break;
    }
    return paths;
}

std::optional<HistoryCapture> begin_history_capture(std::shared_ptr<LocalHistory> history,
                                                    const RepoHandle& repo,
                                                    const std::optional<std::string>& label,
                                                    const std::optional<std::vector<std::string>>& scope) {
    if (!label || !history) return std::nullopt;
    HistoryCapture capture{std::move(history), repo.root, *label, {}};
    put_history_label(*capture.history, capture.root, "Before", capture.label);
    for (auto& path : history_capture_paths(repo, scope)) {
        fs::path file(path);
        auto before = read_if_small_text(file);
        // A file without readable text stays listed with no before content, so one that is missing
        // now and restored by the work still gets its after content.
        capture.files.emplace_back(std::move(file), std::move(before));
    }
    return capture;
}

void finish_history_capture(const HistoryCapture& capture) {
    for (const auto& [file, before] : capture.files) {
        auto after = read_if_small_text(file);
        auto recorded =
            capture.history->record_labelled_snapshot(capture.root, file, capture.label, before, after);
        if (!recorded)
            app::log_error("[vcs] the local history could not record " + app::to_valid_utf8(file.string()) +
                           ": " + recorded.error().message());
    }
    put_history_label(*capture.history, capture.root, "After", capture.label);
}

}  // namespace tarnwick::vcs
