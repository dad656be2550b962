#include "threads/creation_intent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/error_log.h"
#include "core/path_text.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/worktree.h"
#include "platform/process.h"
#include "projects/operations.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

// An intent names a few repositories; anything much larger was not written by us.
constexpr std::uintmax_t intent_size_limit = 1 << 20;

std::string text_of(const fs::path& path) { return app::to_valid_utf8(path.string()); }

AppError intent_error(const fs::path& file, std::string_view problem) {
    return errors::io_error(file.string() + ": " + std::string(problem));
}

Result<IntentRoot> read_root(const nlohmann::json& value, const fs::path& file) {
    auto in = TRY(app::stored_record(value, file));
    IntentRoot root;
    root.repo = app::path_from_text(TRY(app::stored_member(in.required<std::string>("repo"))));
    root.worktree = app::path_from_text(TRY(app::stored_member(in.required<std::string>("worktree"))));
    root.start = TRY(app::stored_member(in.optional<std::string>("start")));
    root.branch_existed = TRY(app::stored_member(in.required<bool>("branchExisted")));
    if (root.repo.empty() || root.worktree.is_relative())
        return std::unexpected(intent_error(file, "a root needs a repository and an absolute worktree path"));
    return root;
}

// When the process that wrote the file may still be at work on it.
bool writer_may_run(const fs::path& file, std::uint32_t pid) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return platform::process_running_since(static_cast<pid_t>(pid), written);
}

bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

const git::ListedWorktree* find_listed(const std::vector<git::ListedWorktree>& listed, const fs::path& path) {
    for (const auto& worktree : listed) {
        std::error_code ec;
        if (git::same_path_text(worktree.path, path) || fs::equivalent(worktree.path, path, ec))
            return &worktree;
    }
    return nullptr;
}

// Why the branch must stay, or nothing when it has no commit past where the creation started it.
std::optional<std::string> branch_work(const IntentRoot& root, const std::string& branch) {
    if (!root.start) return std::string("the commit its branch started at is not known");
    auto behind = git::is_ancestor_of(root.repo, "refs/heads/" + branch, *root.start);
    if (!behind) return "its branch could not be compared with its start (" + behind.error().message() + ")";
    if (!*behind) return "its branch has commits of its own";
    return std::nullopt;
}

// Why the worktree and its branch must stay, or nothing when they hold no work.
std::optional<std::string> held_work(const IntentRoot& root, const std::string& branch) {
    if (exists_no_follow(root.worktree)) {
        auto changed = git::worktree_has_changes(root.worktree);
        if (!changed) return "its state could not be read (" + changed.error().message() + ")";
        if (*changed) return std::string("it has changes or untracked files");
    }
    return branch_work(root, branch);
}

// One root of an interrupted creation; answers whether its part of the intent is settled.
bool roll_back_root(const IntentRoot& root, const std::string& branch, InterruptedCreations& report) {
    const std::string where =
        text_of(root.worktree) + " (branch '" + branch + "' of " + text_of(root.repo) + ")";
    auto listed = git::list_worktrees(root.repo);
    if (!listed) {
        report.failures.push_back(where + ": git could not list the repository's worktrees");
        return false;
    }
    const std::string ref = "refs/heads/" + branch;
    if (const auto* worktree = find_listed(*listed, root.worktree)) {
        if (worktree->branch != ref || root.branch_existed) {
            report.kept.push_back(where + ": the worktree is not on a branch this creation made");
            return true;
        }
        // git locks a worktree while it checks it out and lets go when the add is done: a lock still
        // there is an add cut short, whose half checkout reads as changes nobody made.
        auto why = worktree->locked ? branch_work(root, branch) : held_work(root, branch);
        if (why) {
            report.kept.push_back(where + ": " + *why);
            return true;
        }
        if (worktree->locked) {
            if (auto unlocked = git::unlock_worktree(root.repo, root.worktree); !unlocked) {
                report.failures.push_back(where + ": " + unlocked.error().message());
                return false;
            }
        }
        auto leftovers = git::remove_worktree_and_branch(root.repo, root.worktree, branch);
        for (const auto& leftover : leftovers) report.failures.push_back(where + ": left " + leftover.text);
        if (!leftovers.empty()) return false;
        report.rolled_back.push_back(where);
        return true;
    }

    if (exists_no_follow(root.worktree)) {
        // Nothing was at the path when the creation began; an empty folder is all git got to make.
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(root.worktree, ec)) || !fs::remove(root.worktree, ec))
            report.kept.push_back(where + ": the folder is there but git does not list it as a worktree");
    }
    if (root.branch_existed) return true;
    const auto made = git::local_branch_exists(root.repo, branch);
    if (made == git::OptionalBool::no) return true;
    // A repository folder that is gone holds no branch; any other git that cannot tell may still
    // hold the one this creation made, so the intent stays for the next start.
    if (made == git::OptionalBool::unknown) {
        if (!exists_no_follow(root.repo)) return true;
        report.failures.push_back(where + ": git could not tell whether the branch exists");
        return false;
    }
    for (const auto& other : *listed) {
        if (other.branch == ref) {
            report.kept.push_back(where + ": the branch is checked out at " + text_of(other.path));
            return true;
        }
    }
    if (auto why = branch_work(root, branch)) {
        report.kept.push_back(where + ": " + *why);
        return true;
    }
    if (auto left = git::remove_branch(root.repo, branch)) {
        report.failures.push_back(where + ": left " + left->text);
        return false;
    }
    report.rolled_back.push_back(where);
    return true;
}

// Armed only by the test hooks (see arm_creation_kill_from_environment); 0 is off.
std::atomic<int> creation_kill_step{0};

}  // namespace

void creation_step_done(int step) {
    if (step == creation_kill_step.load(std::memory_order_relaxed)) ::raise(SIGKILL);
}

void arm_creation_kill_from_environment() {
    const char* given = std::getenv("TARNWICK_TEST_CREATION_KILL_AT");
    creation_kill_step.store(given == nullptr ? 0 : std::atoi(given), std::memory_order_relaxed);
}

Result<void> write_creation_intent(const fs::path& threads_folder, const CreationIntent& intent) {
    auto file = TRY(app::store_file(threads_folder, intent.id, creation_intent_extension));
    nlohmann::ordered_json roots = nlohmann::ordered_json::array();
    for (const auto& root : intent.roots)
        // Path text: a rollback finds a folder whose name is not UTF-8 by its own bytes.
        roots.push_back({{"repo", app::path_to_text(root.repo.native())},
                         {"worktree", app::path_to_text(root.worktree.native())},
                         {"start", root.start ? nlohmann::ordered_json(*root.start) : nullptr},
                         {"branchExisted", root.branch_existed}});
    nlohmann::ordered_json value{{"id", intent.id}, {"pid", intent.pid}, {"branch", intent.branch}};
    if (intent.project_id) value["projectId"] = *intent.project_id;
    value["roots"] = std::move(roots);
    return app::save_json_atomic(file, value);
}

Result<CreationIntent> read_creation_intent(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::unexpected(intent_error(file, ec.message()));
    if (size > intent_size_limit)
        return std::unexpected(intent_error(file, "too large for a creation intent"));
    auto value = TRY(app::read_json_file(file, {.refuse_duplicate_keys = true}));
    auto in = TRY(app::stored_record(value, file));
    CreationIntent intent;
    intent.id = TRY(app::stored_member(in.required<std::string>("id")));
    intent.pid = TRY(app::stored_member(in.required<std::uint32_t>("pid")));
    intent.branch = TRY(app::stored_member(in.required<std::string>("branch")));
    intent.project_id = TRY(app::stored_member(in.optional<std::string>("projectId")));
    const nlohmann::json* roots = in.find("roots");
    if (roots == nullptr) return std::unexpected(errors::io_error(in.missing("roots")));
    if (!roots->is_array()) return std::unexpected(errors::io_error(in.fault("roots", "expected an array")));
    for (const auto& each : *roots) intent.roots.push_back(TRY(read_root(each, file)));
    if (intent.branch.empty()) return std::unexpected(errors::io_error(in.fault("branch", "empty")));
    return intent;
}

void remove_creation_intent(const fs::path& threads_folder, std::string_view id) {
    auto file = app::store_file(threads_folder, id, creation_intent_extension);
    if (!file) return;
    std::error_code ec;
    fs::remove(*file, ec);
    if (ec)
        app::log_error("[threads] the creation note " + file->string() +
                       " could not be removed: " + ec.message());
}

std::vector<std::string> roll_back_failed_root(const IntentRoot& root, const std::string& branch) {
    InterruptedCreations report;
    roll_back_root(root, branch, report);
    std::vector<std::string> left = std::move(report.kept);
    left.insert(left.end(), report.failures.begin(), report.failures.end());
    return left;
}

InterruptedCreations roll_back_interrupted_creations(const fs::path& threads_folder) {
    InterruptedCreations report;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(threads_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->path().extension() == creation_intent_extension &&
            it->symlink_status(kind).type() == fs::file_type::regular)
            files.push_back(it->path());
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        report.failures.push_back(threads_folder.string() + ": " + ec.message());

    for (const auto& file : files) {
        auto intent = read_creation_intent(file);
        if (!intent) {
            report.failures.push_back(intent.error().message());
            continue;
        }
        if (writer_may_run(file, intent->pid)) continue;
        // The id in the file must be the one its name gives, so it cannot point at another record.
        if (app::to_valid_utf8(file.stem().string()) != intent->id) {
            report.failures.push_back(file.string() + ": it names the thread '" + intent->id + "'");
            continue;
        }
        const fs::path record_file = threads_folder / (intent->id + ".json");
        const bool recorded = exists_no_follow(record_file);
        const auto record = recorded ? read_thread_record(threads_folder, intent->id) : std::nullopt;
        auto owned = [&](const IntentRoot& root) {
            if (!recorded) return false;
            // A record that cannot be read may name them all: nothing of it is touched.
            if (!record) return true;
            return std::any_of(record->roots.begin(), record->roots.end(), [&](const Root& each) {
                return git::same_path_text(fs::path(each.worktree), root.worktree);
            });
        };
        bool settled = true;
        for (const auto& root : intent->roots)
            if (!owned(root)) settled = roll_back_root(root, intent->branch, report) && settled;
        if (recorded && intent->project_id) {
            // The creation wrote its record and was killed before its project listed it: filed now,
            // so no thread stays that the page cannot show.
            if (auto filed = projects::add_thread_to_project(*intent->project_id, intent->id, {}); !filed) {
                // A project gone meanwhile has no list to join; the thread stays listed without one.
                if (filed.error().kind() != ErrorKind::project_missing) {
                    report.failures.push_back(record_file.string() + ": not filed under the project '" +
                                              *intent->project_id + "': " + filed.error().message());
                    settled = false;
                }
            } else {
                report.filed.push_back(intent->id);
            }
        }
        if (settled) remove_creation_intent(threads_folder, intent->id);
    }
    return report;
}

}  // namespace tarnwick::threads
