/*
 * Finds the folders that may be worktree slots, adds up the size of a tree, and collects what the
 * disk and git say of one slot. The three entry points share no state: a path found by the scan
 * can be handed to the measuring or to the fact reading. Trouble with a single entry does not end
 * the work: it leaves a reason in the ignored list, an incomplete mark, an unset fact, or an entry
 * passed over. Entries are typed without following links, so a link cannot lead either walk into
 * another tree.
 */
#include "git/orphans.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "git/paths.h"
#include "git/queries.h"
#include "git/status.h"
#include "git/worktree.h"

namespace tarnwick::git {

namespace {

// Looks at the entry itself, so a link is reported as a link and not as its target. Any error
// gives none, and the scan then passes over the entry, for instance one deleted after it was
// listed.
std::optional<fs::file_status> own_status(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec) return std::nullopt;
    return status;
}

// Candidates are compared as text, like the ignored entries, so both lists follow one order.
// Comparing fs::path values goes part by part and differs: as text "a-b/x" comes before "a/x"
// because '-' sorts below '/', while by parts "a" comes first.
void sort_by_path(SlotScan& scan) {
    std::stable_sort(scan.candidates.begin(), scan.candidates.end(),
                     [](const auto& a, const auto& b) { return a.path.string() < b.path.string(); });
    std::stable_sort(scan.ignored.begin(), scan.ignored.end(),
                     [](const auto& a, const auto& b) { return a.path < b.path; });
}

}  // namespace

SlotScan scan_worktree_slots(const fs::path& worktrees_folder, const std::vector<std::string>& root_names) {
    SlotScan scan;
    std::error_code ec;
    fs::directory_iterator repos(worktrees_folder, ec);
    if (ec) {
        // A missing folder just means there are no slots, so the result stays empty without a
        // reason. Other errors are reported.
        if (ec != std::errc::no_such_file_or_directory)
            scan.ignored.push_back({path_display(worktrees_folder), "could not be read: " + ec.message()});
        return scan;
    }
    for (fs::directory_iterator end; repos != end; repos.increment(ec)) {
        if (ec) break;
        const auto entry = repos->path();
        const auto status = own_status(entry);
        if (!status) continue;
        // A link would fail the directory test below as well; testing it first gives the more
        // exact reason.
        if (fs::is_symlink(*status)) {
            scan.ignored.push_back({path_display(entry), "a link, not a directory"});
            continue;
        }
        if (!fs::is_directory(*status)) {
            scan.ignored.push_back({path_display(entry), "not a directory"});
            continue;
        }
        const auto name = path_display(entry.filename());
        const bool known = std::any_of(root_names.begin(), root_names.end(),
                                       [&](const std::string& root) { return same_path_text(root, name); });
        if (!known) {
            scan.ignored.push_back(
                {path_display(entry), "'" + name + "' is not a repository of this project"});
            continue;
        }
        // The inner listing has its own error code. With the outer one, a single unreadable
        // repository folder would end the walk over the others.
        std::error_code list_ec;
        fs::directory_iterator slots(entry, list_ec);
        if (list_ec) {
            scan.ignored.push_back({path_display(entry), "could not be read"});
            continue;
        }
        for (fs::directory_iterator end_slots; slots != end_slots; slots.increment(list_ec)) {
            if (list_ec) break;
            const auto slot = slots->path();
            const auto slot_status = own_status(slot);
            if (!slot_status) continue;
            if (fs::is_symlink(*slot_status))
                scan.ignored.push_back(
                    {path_display(slot), "a link in the place of a slot: not entered (D-3)"});
            else if (fs::is_directory(*slot_status))
                scan.candidates.push_back({name, slot});
            else
                scan.ignored.push_back({path_display(slot), "not a directory"});
        }
    }
    // Directory order is unspecified, so sorting is what makes two scans of the same tree agree.
    sort_by_path(scan);
    return scan;
}

// Walks the tree with a stack of folders still to read, not by recursion, so depth costs no call
// stack. A folder holding a 10-byte file, a link and a subfolder with a 5-byte file gives files 3
// and bytes 15: the link counts as a file but adds no bytes.
TreeSize measure_tree_size(const fs::path& folder) {
    // Each entry is looked at by its name beside its folder's descriptor, as du does, rather than by
    // its whole path: on trees of many files the path lookups cost more than the reads.
    TreeSize size;
    std::vector<std::string> pending{folder.string()};
    while (!pending.empty()) {
        // Moved out before the pop, since the pushes below may reallocate the vector and a
        // reference into it would not survive.
        const auto current = std::move(pending.back());
        pending.pop_back();
        // O_NOFOLLOW makes the open fail if the last part is a link, even one put there after the
        // entry was listed. This also holds for the starting folder, which then gives zero files
        // and an incomplete result.
        const int fd = ::open(current.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; only
            // when it fails must the descriptor be closed here.
            if (fd >= 0) ::close(fd);
            size.incomplete = true;
            continue;
        }
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it has to start at zero.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            struct stat info {};
            // Only regular files need their size, and some file systems leave the type unknown.
            // Folders and links of known type cost no extra call.
            const bool needs_stat = type == DT_REG || type == DT_UNKNOWN;
            if (needs_stat && ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                size.incomplete = true;
                // Cleared so that the test after the loop does not take this failure for one of
                // readdir. The entry itself is left out of the count.
                errno = 0;
                continue;
            }
            if (type == DT_UNKNOWN)
                type = S_ISDIR(info.st_mode)   ? DT_DIR
                       : S_ISLNK(info.st_mode) ? DT_LNK
                       : S_ISREG(info.st_mode) ? DT_REG
                                               : DT_UNKNOWN;
            // Links are counted as what they are and never followed.
            if (type == DT_DIR) {
                pending.push_back(current + "/" + std::string(name));
                continue;
            }
            ++size.files;
            if (type == DT_REG) size.bytes += static_cast<std::uint64_t>(info.st_size);
        }
        // Must be read before closedir, which may change errno.
        if (errno != 0) size.incomplete = true;
        ::closedir(dir);
    }
    return size;
}

SlotGitFacts read_slot_facts(const fs::path& slot, const std::vector<fs::path>& ignored_changes) {
    SlotGitFacts facts;
    facts.empty = dir_is_empty(slot);
    const auto listing = is_listed_worktree(slot);
    switch (listing.kind) {
        case WorktreeListing::Kind::listed:
            facts.registered = OptionalBool::yes;
            facts.repository = listing.main_worktree;
            break;
        case WorktreeListing::Kind::not_listed:
            facts.registered = OptionalBool::no;
            break;
        case WorktreeListing::Kind::unknown:
            facts.registered = OptionalBool::unknown;
            break;
    }
    if (auto status = own_status(slot / ".git"); status && fs::is_regular_file(*status))
        facts.has_git_file = true;
    facts.run_record = latest_run_dir(slot);

    // Outside a worktree git searches the parent folders for a repository, so asking from a plain
    // folder could bring back the branch and changes of an enclosing one.
    const bool git_slot = facts.has_git_file || facts.registered == OptionalBool::yes;
    if (git_slot) {
        if (auto branch = current_branch(slot)) facts.branch = *branch;
    }
    // An empty folder holds no work, so it is not dirty whatever git would say. A non-empty folder
    // that is no git slot, or whose changes cannot be read, keeps dirty unset.
    if (facts.empty) {
        facts.dirty = false;
    } else if (git_slot) {
        if (auto changed = changed_paths(slot)) {
            // One changed path outside the ignored ones is enough. With changes {a.txt, run.log}
            // and run.log ignored, a.txt makes the slot dirty; with run.log alone it is not.
            facts.dirty = std::any_of(changed->begin(), changed->end(), [&](const fs::path& path) {
                return std::none_of(ignored_changes.begin(), ignored_changes.end(),
                                    [&](const fs::path& ignored) { return same_path_text(ignored, path); });
            });
        }
    }
    // A detached HEAD names no branch: its commits can be told from no trunk by name.
    if (facts.repository && facts.branch) {
        // Each worktree has its own HEAD, so this word asked in the main worktree would mean that
        // one's commit, not the slot's.
        if (*facts.branch == "HEAD")
            facts.merge = MergeUnknown{"HEAD is detached, so no branch holds its commits"};
        else
            facts.merge = branch_merge_state(*facts.repository, *facts.branch);
    }
    return facts;
}

}  // namespace tarnwick::git
