// The worktree torture: seeded random sequences of what a user and the agents do to a project's
// threads (create, duplicate, add a root, work, commit, push, merge back, delete, a deletion while two
// windows keep saving a file of the thread, reset, orphan removal, a worktree made by hand, a record lost
// outside the program, the program killed with SIGKILL in the middle of a deletion, a duplicate or an
// added root, which the next start finishes or rolls back, a creation on a full disk), all through the
// commands of a real `tarnwick --serve`. After every step each byte the user had is where it was, or was
// given up by a question the user answered: a confirmed deletion or removal, or a reset (its dialog asks
// first). A failed sequence names its seed; such seeds are kept in kKeptSeeds and run first ever after.
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "git/git_fixture.h"
#include "platform/process.h"
#include "support/log_test_support.h"
#include "support/served_program.h"
#include "support/small_disk.h"
#include "support/window_stream.h"

namespace tarnwick::threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::ServedProgram;
using tarnwick::testing::WindowStream;
using tarnwick::testing::write_file;

// Seeds of sequences that once failed, run as they ran then: 7 removed a slot a killed removal had
// left without its .git file; 8 merged two worktrees made by hand that added the same file;
// 2956169804 took the end of a deletion the start finished for the answer of another one; 1002 saved a
// file back into a worktree its deletion was removing.
const std::vector<std::uint64_t> kKeptSeeds = {7, 8, 2956169804, 1002};
// Ten sequences of a hundred steps each: the run of every test suite.
constexpr int kSequences = 10;
constexpr int kStepsPerSequence = 100;
// Threads live at once; beyond it a step makes no new one.
constexpr std::size_t kMostThreads = 5;
constexpr std::size_t kMostHandWorktrees = 2;

// git as the user runs it; a refusal (a lock left by a killed program, a folder half gone) is an
// answer, not a test failure.
std::optional<std::string> user_git(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", folder.string()});
    platform::SpawnOptions options;
    options.argv = std::move(args);
    auto output = platform::run_and_capture(options);
    if (!output || output->status.as_code() != 0) return std::nullopt;
    return output->out;
}

std::string first_line(std::string text) {
    if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
}

// A file the user or an agent wrote and has not committed: in a worktree slot, or in the
// repository's main working tree, which no step may touch.
struct UserBytes {
    std::string content;
    bool ignored = false;
    fs::path slot;
};

// A commit the user or an agent made, in a slot or on main.
struct UserCommit {
    std::string sha;
    fs::path slot;
};

// What a step's answered questions gave up, by slot.
struct Allowance {
    std::set<fs::path> changes;
    std::set<fs::path> ignored;
    std::set<fs::path> commits;
    void everything_in(const fs::path& slot, bool confirm_dirty, bool confirm_unmerged) {
        if (confirm_dirty) changes.insert(slot), ignored.insert(slot);
        if (confirm_unmerged) commits.insert(slot);
    }
};

struct ListedThread {
    std::string id;
    fs::path worktree;
    bool deleting = false;  // a deletion cut short: the next start ends it with the answers given then
    std::string name;
    std::vector<fs::path> repos;
};

// One sequence: a project with a repository and its remote, the program serving it, and what the
// user has in it.
class TortureSequence {
public:
    TortureSequence(fs::path base, fs::path threads_folder, std::uint64_t seed,
                    tarnwick::testing::SmallDisk* disk = nullptr)
        : base_(std::move(base)),
          threads_folder_(std::move(threads_folder)),
          seed_(seed),
          random_(seed),
          // The steps added later draw from a stream of their own, so the kept seeds take the
          // other steps in the order they took them.
          later_random_(seed ^ 0x9e3779b97f4a7c15ull),
          disk_(disk) {
        project_ = base_ / "proj";
        app_ = project_ / "app";
        lib_ = base_ / "lib";
        remote_ = base_ / "remote.git";
    }

    // The failure, with the steps that led to it; nothing when every step kept every byte.
    std::optional<std::string> run(int steps) {
        if (auto failed = set_up()) return failed;
        for (step_ = 1; step_ <= steps; ++step_) {
            Allowance allowed;
            // What a marked deletion takes, the user answered for when it began.
            for (const auto& [slot, answers] : doomed_)
                allowed.everything_in(slot, answers.first, answers.second);
            const auto began = std::chrono::steady_clock::now();
            std::string what = take_step(allowed);
            const auto took = std::chrono::steady_clock::now() - began;
            what += " [" +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                    " ms]";
            log_.push_back(std::to_string(step_) + ". " + what);
            // Listed before the check: a marked deletion that ends after this listing may take its
            // slot's work before the check looks, so its allowance stays for this check and the next.
            const auto listed = listing();
            if (auto failed = check(allowed)) return report(*failed);
            // A deletion finished (or a thread gone) before the check takes its allowance along.
            if (listed)
                std::erase_if(doomed_, [&](const auto& each) {
                    return std::none_of(listed->begin(), listed->end(),
                                        [&](const ListedThread& t) { return t.worktree == each.first; });
                });
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> set_up() {
        fs::create_directories(app_);
        for (auto args :
             std::vector<std::vector<std::string>>{{"init", "-q", "-b", "main"},
                                                   {"config", "user.name", "Test Person"},
                                                   {"config", "user.email", "test@example.invalid"}})
            if (!user_git(app_, args)) return "could not set up the repository";
        write_file(app_ / "README.md", "hello\n");
        write_file(app_ / ".gitignore", "*.log\nbuild/\n");
        if (!user_git(app_, {"add", "README.md", ".gitignore"}) ||
            !user_git(app_, {"commit", "-q", "-m", "first"}) ||
            !user_git(base_, {"init", "-q", "--bare", "-b", "main", remote_.string()}) ||
            !user_git(app_, {"remote", "add", "origin", remote_.string()}) ||
            !user_git(app_, {"push", "-q", "-u", "origin", "main"}))
            return "could not set up the repository";
        write_file(
            project_ / ".tarnwick" / "project.json",
            json{{"id", "proj"}, {"name", "Proj"}, {"externals", json::array({{{"path", "app"}}})}}.dump());
        // A second repository, outside the project, that threads mount as an added root.
        fs::create_directories(lib_);
        for (auto args :
             std::vector<std::vector<std::string>>{{"init", "-q", "-b", "main"},
                                                   {"config", "user.name", "Test Person"},
                                                   {"config", "user.email", "test@example.invalid"}})
            if (!user_git(lib_, args)) return "could not set up the second repository";
        write_file(lib_ / "LIB.md", "lib\n");
        if (!user_git(lib_, {"add", "LIB.md"}) || !user_git(lib_, {"commit", "-q", "-m", "first"}))
            return "could not set up the second repository";
        if (auto failed = start()) return failed;
        auto [opened, project] = call("project_open", {{"root", project_.string()}});
        if (!opened) return "project_open: " + project.dump();
        return std::nullopt;
    }

    // The program started and its window listening, or why not.
    std::optional<std::string> start() {
        stream_.reset();
        if (!tarnwick::testing::data_lock_free(std::chrono::seconds(60)))
            return "the killed program's lock on its data folder was not let go";
        const fs::path err = base_ / ("program-" + std::to_string(++starts_) + ".err");
        program_ = std::make_unique<ServedProgram>(err);
        if (program_->port() == 0) return "the program did not start: " + read_file(err);
        stream_ = std::make_unique<WindowStream>(program_->port(), program_->token(), "main");
        if (!stream_->wait_ready()) return "the program's event stream did not open: " + read_file(err);
        return std::nullopt;
    }

    std::pair<bool, json> call(const std::string& cmd, const json& args) {
        return program_->invoke(cmd, args);
    }

    // ---- the steps ----

    std::string take_step(Allowance& allowed) {
        listed_ = whole_threads();
        if (const int later = later_pick(100); later < 12) {
            if (later < 4) return add_root();
            if (later < 8) return remove_beside_saves(allowed);
            return kill_while_making(later < 10);
        }
        const int roll = pick(100);
        if (roll < 8) return create();
        if (roll < 10) return disk_ != nullptr ? create_on_full_disk() : create();
        if (roll < 15) return duplicate();
        if (roll < 40) return work();
        if (roll < 48) return commit();
        if (roll < 51) return push();
        if (roll < 54) return main_work();
        if (roll < 68) return remove_thread(allowed);
        if (roll < 73) return merge_back();
        if (roll < 79) return reset(allowed);
        if (roll < 82) return hand_worktree();
        if (roll < 84) return record_lost();
        if (roll < 91) return remove_orphans(allowed);
        return kill_program(allowed);
    }

    std::string create() {
        if (listed_.size() >= kMostThreads) return "create: enough threads";
        const std::string name = "Work " + std::to_string(++made_);
        auto [ok, record] =
            call("thread_create", {{"name", name},
                                   {"description", ""},
                                   {"agentProfileId", "claude"},
                                   {"repos", json::array({json::array({app_.string(), "governed"})})},
                                   {"projectId", "proj"}});
        return "create '" + name + "': " + (ok ? record.value("id", "") : record.dump());
    }

    // A creation that meets a full disk leaves no branch nor worktree of its own, or names them.
    std::string create_on_full_disk() {
        if (listed_.size() >= kMostThreads) return "create on a full disk: enough threads";
        const std::string n = std::to_string(++made_);
        const std::string name = "Full " + n, branch = "full-" + n;
        // No room at all, room for git's refs but not the checkout, or (now and then) enough.
        constexpr std::array<std::size_t, 4> kRoom{0, 16u << 10, 64u << 10, 256u << 10};
        disk_->fill_leaving(kRoom[static_cast<std::size_t>(pick(4))]);
        auto [ok, record] =
            call("thread_create", {{"name", name},
                                   {"description", ""},
                                   {"agentProfileId", "claude"},
                                   {"repos", json::array({json::array({app_.string(), "governed"})})},
                                   {"projectId", "proj"}});
        disk_->free_all();
        std::string what =
            "create '" + name + "' on a full disk: " + (ok ? record.value("id", "") : record.dump());
        if (ok) return what;
        const auto left =
            record.contains("error") ? record["error"].value("leftBehind", json::array()) : json::array();
        if (left.empty() && user_git(app_, {"rev-parse", "--verify", "-q", "refs/heads/" + branch}))
            failure_ = "the failed creation '" + name + "' left its branch and says leftBehind: []";
        return what;
    }

    std::string duplicate() {
        if (listed_.empty() || listed_.size() >= kMostThreads) return "duplicate: nothing to do";
        const auto& source = any_thread();
        const std::string name = "Copy " + std::to_string(++made_);
        auto [ok, record] = call("thread_duplicate", {{"id", source.id}, {"name", name}});
        return "duplicate " + source.id + " as '" + name +
               "': " + (ok ? record.value("id", "") : record.dump());
    }

    // The second repository mounted into a thread that has not got it yet.
    std::string add_root() {
        std::vector<const ListedThread*> without;
        for (const auto& thread : listed_)
            if (std::find(thread.repos.begin(), thread.repos.end(), lib_) == thread.repos.end())
                without.push_back(&thread);
        if (without.empty()) return "add root: every thread has it";
        const auto& thread = *without[static_cast<std::size_t>(later_pick(static_cast<int>(without.size())))];
        auto [ok, record] =
            call("thread_add_root", {{"threadId", thread.id}, {"repo", lib_.string()}, {"role", "governed"}});
        return "add root " + lib_.string() + " to " + thread.id + ": " + (ok ? "added" : record.dump());
    }

    // SIGKILL while a duplicate or an added root is under way (at once, or once its intent is on
    // disk): after the next start, what it made is a whole thread's or gone, and a retry succeeds.
    std::string kill_while_making(bool duplicating) {
        if (listed_.empty() || listed_.size() >= kMostThreads) return "kill while making: nothing to do";
        const auto thread = listed_[static_cast<std::size_t>(later_pick(static_cast<int>(listed_.size())))];
        const bool has_lib = std::find(thread.repos.begin(), thread.repos.end(), lib_) != thread.repos.end();
        if (!duplicating && has_lib) return "kill while adding a root: the thread has it";
        const std::string name = "Cut " + std::to_string(++made_);
        const std::string cmd = duplicating ? "thread_duplicate" : "thread_add_root";
        const json args = duplicating
                              ? json{{"id", thread.id}, {"name", name}}
                              : json{{"threadId", thread.id}, {"repo", lib_.string()}, {"role", "governed"}};
        std::string what = "kill -9 while " +
                           std::string(duplicating ? "duplicating " : "adding a root to ") + thread.id +
                           (duplicating ? " as '" + name + "'" : "");
        {
            std::jthread asking([&] { call(cmd, args); });
            if (later_pick(2)) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                auto noted = [&] {
                    std::error_code ec;
                    for (fs::directory_iterator it(threads_folder_, ec), end; !ec && it != end;
                         it.increment(ec))
                        if (it->path().extension() == ".creating") return true;
                    return false;
                };
                while (!noted() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            }
            program_->kill();
        }
        if (auto failed = start()) {
            program_.reset();
            return what + "; " + *failed;
        }
        auto [opened, project] = call("project_open", {{"root", project_.string()}});
        if (!opened) return what + "; project_open: " + project.dump();
        const auto listed = list_threads();
        if (duplicating) {
            const auto copy = std::find_if(listed.begin(), listed.end(),
                                           [&](const ListedThread& t) { return t.name == name; });
            if (copy != listed.end()) return what + ": the copy is whole";
            std::string slug = name;
            std::transform(slug.begin(), slug.end(), slug.begin(), [](unsigned char c) {
                return c == ' ' ? '-' : static_cast<char>(std::tolower(c));
            });
            std::error_code ec;
            if (fs::exists(project_ / ".worktrees" / "app" / slug, ec) ||
                user_git(app_, {"rev-parse", "--verify", "-q", "refs/heads/" + slug}))
                failure_ =
                    "the duplicate '" + name + "' cut short left its worktree or branch '" + slug + "'";
            auto [retried, record] = call(cmd, args);
            if (!retried)
                failure_ = "the duplicate '" + name + "' cut short could not be made again: " + record.dump();
            return what + "; made again: " + (retried ? record.value("id", "") : record.dump());
        }
        const auto now = std::find_if(listed.begin(), listed.end(),
                                      [&](const ListedThread& t) { return t.id == thread.id; });
        if (now == listed.end()) return what + ": the thread is gone";
        if (std::find(now->repos.begin(), now->repos.end(), lib_) != now->repos.end())
            return what + ": the root is the thread's";
        const fs::path slot = project_ / ".worktrees" / "lib" / thread.worktree.filename();
        std::error_code ec;
        if (fs::exists(slot, ec))
            failure_ = "the root added to " + thread.id + " cut short left " + slot.string();
        auto [retried, record] = call(cmd, args);
        if (!retried) failure_ = "the root cut short could not be added again: " + record.dump();
        return what + "; added again: " + (retried ? "added" : record.dump());
    }

    // A deletion while two windows keep editing and saving a file of the thread: it ends whole, and
    // nothing the saves wrote comes back into the folder it removed.
    std::string remove_beside_saves(Allowance& allowed) {
        if (listed_.empty()) return "delete beside saves: no thread";
        const auto thread = listed_[static_cast<std::size_t>(later_pick(static_cast<int>(listed_.size())))];
        const bool unmerged = later_pick(3) == 0;
        // The file the windows save is the windows' own: the deletion is confirmed over it.
        allowed.everything_in(thread.worktree, true, unmerged);
        const std::string what = "delete " + thread.id + " beside two windows saving" + flags(true, unmerged);
        const fs::path file = thread.worktree / "raced.txt";
        write_file(file, "raced\n");
        std::atomic<bool> ended{false};
        std::vector<std::jthread> windows;
        for (const std::string label : {"main", "second"})
            windows.emplace_back([&, label] {
                auto [ok, view] = program_->invoke_from(
                    label, "doc_open",
                    {{"threadId", thread.id}, {"root", thread.worktree.string()}, {"path", "raced.txt"}});
                if (!ok) return;
                while (!ended) {
                    auto [snapped, snapshot] =
                        program_->invoke_from(label, "doc_snapshot", {{"doc", view["id"]}});
                    if (!snapped) return;
                    program_->invoke_from(
                        label, "doc_edit",
                        {{"doc", view["id"]},
                         {"baseVersion", snapshot.value("version", 0)},
                         {"changes", {{{"from", 0}, {"to", 0}, {"insert", label + "\n"}}}}});
                    program_->invoke_from(label, "doc_save", {{"doc", view["id"]}, {"reason", "explicit"}});
                }
            });
        const auto before = stream_->wait_events("thread_delete_finished", 0).size();
        auto [ok, answer] =
            call("thread_delete", {{"id", thread.id}, {"confirmDirty", true}, {"confirmUnmerged", unmerged}});
        const nlohmann::ordered_json* mine = nullptr;
        WindowStream::Frames finished;
        if (ok) {
            auto own = [&](const WindowStream::Frames& frames) -> const nlohmann::ordered_json* {
                for (std::size_t n = before; n < frames.size(); ++n)
                    if (frames[n].second.value("id", "") == thread.id) return &frames[n].second;
                return nullptr;
            };
            finished = stream_->wait_events_named("thread_delete_finished",
                                                  [&](const auto& frames) { return own(frames) != nullptr; });
            mine = own(finished);
        }
        ended = true;
        windows.clear();
        if (!ok) return what + ": " + answer.dump();
        if (mine == nullptr) return what + ": no thread_delete_finished";
        std::error_code ec;
        if (mine->value("ok", false) && fs::exists(thread.worktree, ec))
            failure_ = "the deletion of " + thread.id + " beside saves ended, and " +
                       thread.worktree.string() + " is there again";
        // What saves bring back into a folder being removed keeps it from going.
        if (!mine->value("ok", false) && mine->dump().find("not empty") != std::string::npos)
            failure_ = "the deletion of " + thread.id + " beside saves left " + mine->dump();
        return what + ": " + mine->dump();
    }

    // A file the agent leaves in a worktree: untracked, ignored, staged, or a tracked file changed.
    std::string work() {
        auto slot = any_slot();
        if (!slot) return "work: no worktree";
        const std::string text = content();
        const int kind = pick(5);
        const auto n = std::to_string(++made_);
        switch (kind) {
            case 0:
                return keep(*slot, pick(2) ? "notes-" + n + ".txt" : "drafts/draft-" + n + ".md", text,
                            false);
            case 1:
                return keep(*slot, pick(2) ? "debug-" + n + ".log" : "build/out-" + n + ".o", text, true);
            case 2: {
                const std::string name = "staged-" + n + ".txt";
                auto kept = keep(*slot, name, text, false);
                user_git(*slot, {"add", "--", name});
                return kept + " (staged)";
            }
            default:
                return keep(*slot, "README.md", text, false) + " (changed)";
        }
    }

    std::string commit() {
        auto slot = any_slot();
        if (!slot) return "commit: no worktree";
        return commit_in(*slot, "work-" + std::to_string(++made_) + ".txt");
    }

    std::string push() {
        auto slot = any_slot();
        if (!slot) return "push: no worktree";
        return "push " + slot->string() +
               (user_git(*slot, {"push", "-q", "origin", "HEAD"}) ? "" : ": refused");
    }

    // The user's own work in the main working tree, which no step may touch.
    std::string main_work() {
        const auto n = std::to_string(++made_);
        switch (pick(4)) {
            case 0:
                return keep(app_, "mine-" + n + ".txt", content(), false);
            case 1:
                return keep(app_, "mine-" + n + ".log", content(), true);
            case 2: {
                auto kept = keep(app_, "mine-staged-" + n + ".txt", content(), false);
                user_git(app_, {"add", "--", "mine-staged-" + n + ".txt"});
                return kept + " (staged)";
            }
            default:
                return commit_in(app_, "main-" + n + ".txt");
        }
    }

    std::string remove_thread(Allowance& allowed) {
        if (listed_.empty()) return "delete: no thread";
        const auto thread = any_thread();
        const bool dirty = answered_yes(), unmerged = answered_yes();
        allowed.everything_in(thread.worktree, dirty, unmerged);
        const std::string what = "delete " + thread.id + flags(dirty, unmerged);
        const auto before = stream_->wait_events("thread_delete_finished", 0).size();
        auto [ok, answer] = call("thread_delete",
                                 {{"id", thread.id}, {"confirmDirty", dirty}, {"confirmUnmerged", unmerged}});
        if (!ok) return what + ": " + answer.dump();
        // Its own answer: a deletion a kill cut short may be finishing beside it.
        auto own = [&](const WindowStream::Frames& frames) -> const nlohmann::ordered_json* {
            for (std::size_t n = before; n < frames.size(); ++n)
                if (frames[n].second.value("id", "") == thread.id) return &frames[n].second;
            return nullptr;
        };
        auto finished = stream_->wait_events_named(
            "thread_delete_finished", [&](const auto& frames) { return own(frames) != nullptr; });
        const auto* mine = own(finished);
        if (mine == nullptr) return what + ": no thread_delete_finished";
        return what + ": " + mine->dump();
    }

    // The thread's branch merged into main in the main working tree, as the branches menu does it.
    std::string merge_back() {
        auto slot = any_slot();
        if (!slot) return "merge back: no worktree";
        auto branch = user_git(*slot, {"symbolic-ref", "-q", "--short", "HEAD"});
        if (!branch) return "merge back: " + slot->string() + " is on no branch";
        auto [ok, answer] = call("vcs_merge", {{"repo", app_.string()}, {"branch", first_line(*branch)}});
        return "merge " + first_line(*branch) + " into main: " + (ok ? "merged" : answer.dump());
    }

    std::string reset(Allowance& allowed) {
        if (listed_.empty()) return "reset: no thread";
        const auto thread = any_thread();
        // The reset's dialog names the uncommitted and untracked files it throws away; ignored ones
        // and commits stay.
        allowed.changes.insert(thread.worktree);
        auto [ok, answer] = call("worktree_reset", {{"threadId", thread.id}});
        return "reset " + thread.id + ": " + (ok ? "done" : answer.dump());
    }

    // A worktree the user made by hand in a slot, with work of its own: nobody's record names it.
    std::string hand_worktree() {
        if (hand_slots().size() >= kMostHandWorktrees) return "hand worktree: enough of them";
        const std::string name = "hand-" + std::to_string(++made_);
        const fs::path slot = project_ / ".worktrees" / "app" / name;
        if (!user_git(app_, {"worktree", "add", "-q", "-b", name, slot.string()}))
            return "hand worktree: refused";
        keep(slot, "hand-notes.txt", content(), false);
        return "hand worktree " + name + "; " + commit_in(slot, name + ".txt");
    }

    // A thread's record file removed outside the program (a sync, a mistake): its slot stays.
    std::string record_lost() {
        if (listed_.empty()) return "record lost: no thread";
        const auto thread = any_thread();
        std::error_code ec;
        fs::remove(threads_folder_ / (thread.id + ".json"), ec);
        auto [ok, answer] = call("catalog_reload", json::object());
        return "record of " + thread.id + " lost" + (ok ? "" : ": " + answer.dump());
    }

    std::string remove_orphans(Allowance& allowed, bool kill_midway = false) {
        auto [listed_ok, report] = call("worktrees_orphans_list", {{"projectId", "proj"}});
        if (!listed_ok) return "orphans: " + report.dump();
        // Mostly the slots the report offers to remove; now and then any, a live one too.
        std::vector<std::string> slots, offered;
        for (const auto& slot : report.value("worktrees", json::array())) {
            if (!slot.contains("path") || !slot["path"].is_string()) continue;
            slots.push_back(slot["path"]);
            if (slot.value("removable", false)) offered.push_back(slot["path"]);
        }
        const auto& from = offered.empty() || pick(4) == 0 ? slots : offered;
        if (from.empty()) return "orphans: none";
        std::vector<std::string> paths;
        for (int n = 1 + pick(2); n > 0; --n) paths.push_back(from[pick(static_cast<int>(from.size()))]);
        const bool dirty = answered_yes(), unmerged = answered_yes(), abandon = pick(2);
        // A live thread's slot in the request refuses all of it.
        bool live = false;
        for (const auto& path : paths)
            for (const auto& thread : listed_) live = live || thread.worktree == fs::path(path);
        // A ticked slot's ignored files go with it: git counts them as no change, and the report
        // shows them in the slot's size. So do all the files of a slot that is no git worktree (one
        // a removal stopped half way left, say): nothing there can be asked about. Changes and
        // commits of a worktree need their questions.
        if (!live)
            for (const auto& path : paths) {
                std::error_code ec;
                const bool worktree = fs::is_regular_file(fs::symlink_status(fs::path(path) / ".git", ec));
                allowed.everything_in(path, dirty || !worktree, unmerged);
                allowed.ignored.insert(path);
            }
        std::string what = "remove orphans";
        for (const auto& path : paths) what += " " + fs::path(path).filename().string();
        what += flags(dirty, unmerged);
        const auto before = stream_->wait_events("worktrees_orphans_finished", 0).size();
        auto [ok, answer] = call("worktrees_orphans_remove", {{"projectId", "proj"},
                                                              {"paths", paths},
                                                              {"confirmDirty", dirty},
                                                              {"confirmUnmerged", unmerged},
                                                              {"confirmStopSessions", true},
                                                              {"confirmAbandonRun", abandon}});
        if (!ok) return what + ": " + answer.dump();
        if (kill_midway) {
            kill_once_begun(paths);
            return what + ", killed midway";
        }
        auto finished = stream_->wait_events("worktrees_orphans_finished", before + 1);
        if (finished.size() <= before) return what + ": no worktrees_orphans_finished";
        return what + ": " + finished.back().dump();
    }

    // SIGKILL, as a crash ends the program: alone, or in the middle of a deletion or a removal.
    std::string kill_program(Allowance& allowed) {
        std::string what = "kill -9";
        const int when = pick(3);
        if (when == 1 && !listed_.empty()) {
            const auto thread = any_thread();
            const bool dirty = answered_yes(), unmerged = answered_yes();
            allowed.everything_in(thread.worktree, dirty, unmerged);
            what += " while deleting " + thread.id + flags(dirty, unmerged);
            auto [ok, answer] = call(
                "thread_delete", {{"id", thread.id}, {"confirmDirty", dirty}, {"confirmUnmerged", unmerged}});
            if (ok) {
                kill_once_begun({thread.worktree.string()});
                doomed_[thread.worktree] = {dirty, unmerged};
            }
        } else if (when == 2) {
            what += " while " + remove_orphans(allowed, true);
        }
        program_->kill();
        if (auto failed = start()) {
            program_.reset();
            return what + "; " + *failed;
        }
        auto [opened, project] = call("project_open", {{"root", project_.string()}});
        return what + (opened ? "" : "; project_open: " + project.dump());
    }

    // Waits, on the state of the folders, until the work has begun to remove something of them (or
    // the program says it is done), then kills the program there.
    void kill_once_begun(const std::vector<std::string>& slots) {
        std::vector<fs::path> watched;
        for (const auto& [path, bytes] : bytes_)
            for (const auto& slot : slots)
                if (bytes.slot == fs::path(slot)) watched.push_back(path);
        for (const auto& slot : slots) watched.push_back(fs::path(slot) / ".git");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto deletions = stream_->wait_events("thread_delete_finished", 0).size();
        const auto removals = stream_->wait_events("worktrees_orphans_finished", 0).size();
        auto begun = [&] {
            std::error_code ec;
            for (const auto& path : watched)
                if (!fs::exists(fs::symlink_status(path, ec))) return true;
            return false;
        };
        // Most of the time at once (the job queued, not yet begun); else once something is gone.
        if (pick(2))
            while (!begun() && std::chrono::steady_clock::now() < deadline &&
                   stream_->wait_events("thread_delete_finished", 0).size() == deletions &&
                   stream_->wait_events("worktrees_orphans_finished", 0).size() == removals)
                std::this_thread::yield();
        program_->kill();
    }

    // ---- the user's bytes ----

    std::string keep(const fs::path& folder, const std::string& name, const std::string& text, bool ignored) {
        const fs::path path = folder / name;
        write_file(path, text);
        bytes_[path] = UserBytes{text, ignored, folder};
        return "wrote " + path.string();
    }

    std::string commit_in(const fs::path& folder, const std::string& name) {
        write_file(folder / name, content());
        // Only this file: what else is staged stays staged.
        if (!user_git(folder, {"add", "--", name}) ||
            !user_git(folder, {"commit", "-q", "-m", "add " + name, "--", name}))
            return "commit in " + folder.string() + ": refused";
        auto head = user_git(folder, {"rev-parse", "HEAD"});
        if (!head) return "commit in " + folder.string() + ": no HEAD";
        commits_.push_back({first_line(*head), folder});
        bytes_.erase(folder / name);
        return "committed " + (folder / name).string() + " as " + first_line(*head).substr(0, 10);
    }

    std::optional<std::string> check(const Allowance& allowed) {
        if (!program_) return "the program is gone (the last step says why)";
        if (failure_) return failure_;
        for (auto it = bytes_.begin(); it != bytes_.end();) {
            const auto& [path, bytes] = *it;
            std::error_code ec;
            const bool there =
                fs::is_regular_file(fs::symlink_status(path, ec)) && read_file(path) == bytes.content;
            if (there) {
                ++it;
                continue;
            }
            const auto& given_up = bytes.ignored ? allowed.ignored : allowed.changes;
            if (!given_up.contains(bytes.slot))
                return std::string(bytes.ignored ? "the ignored file " : "the file ") + path.string() +
                       (fs::exists(path, ec) ? " changed" : " is gone");
            it = bytes_.erase(it);
        }
        std::set<std::string> reachable;
        for (const auto& repo : {app_, remote_}) {
            auto all = user_git(repo, {"rev-list", "--all"});
            // A marked deletion the restarted program is finishing removes a worktree's records while
            // git reads them; the repository is judged once those deletions have ended.
            if (!all && marked_deletions_end()) all = user_git(repo, {"rev-list", "--all"});
            if (!all) return "git rev-list --all fails in " + repo.string();
            std::istringstream lines(*all);
            for (std::string line; std::getline(lines, line);) reachable.insert(line);
        }
        for (auto it = commits_.begin(); it != commits_.end();) {
            if (reachable.contains(it->sha)) {
                ++it;
                continue;
            }
            if (!allowed.commits.contains(it->slot))
                return "the commit " + it->sha + " made in " + it->slot.string() +
                       " is reachable from no ref";
            it = commits_.erase(it);
        }
        return std::nullopt;
    }

    // ---- helpers ----

    // Whether some deletion was still marked and every one of them has now ended (its thread gone
    // from the listing), waiting on the listing for them.
    bool marked_deletions_end() {
        if (doomed_.empty()) return false;
        return tarnwick::testing::wait_until([&] {
            const auto listed = listing();
            return listed && std::none_of(listed->begin(), listed->end(), [&](const ListedThread& t) {
                       return doomed_.contains(t.worktree);
                   });
        });
    }

    std::vector<ListedThread> list_threads() { return listing().value_or(std::vector<ListedThread>{}); }

    // Nothing when the program did not answer: no thread can be taken as gone from that.
    std::optional<std::vector<ListedThread>> listing() {
        std::vector<ListedThread> out;
        auto [ok, threads] = call("threads_list", json::object());
        if (!ok || !threads.is_array()) return std::nullopt;
        for (const auto& thread : threads) {
            ListedThread listed{
                thread.value("id", ""), {}, thread.contains("deleting"), thread.value("name", ""), {}};
            if (thread.contains("roots") && !thread["roots"].empty())
                listed.worktree = thread["roots"][0].value("worktree", "");
            for (const auto& root : thread.value("roots", json::array()))
                listed.repos.emplace_back(root.value("repo", ""));
            out.push_back(std::move(listed));
        }
        return out;
    }

    // The threads the user can still work with: not one whose deletion is under way.
    std::vector<ListedThread> whole_threads() {
        auto all = list_threads();
        std::erase_if(all, [](const ListedThread& t) { return t.deleting; });
        return all;
    }

    // A worktree the user can work in: a listed thread's or one made by hand, still a git worktree.
    std::optional<fs::path> any_slot() {
        std::vector<fs::path> slots;
        for (const auto& thread : listed_) slots.push_back(thread.worktree);
        for (auto& slot : hand_slots()) slots.push_back(std::move(slot));
        std::erase_if(slots, [](const fs::path& slot) {
            std::error_code missing;
            return slot.empty() || !fs::is_regular_file(slot / ".git", missing);
        });
        if (slots.empty()) return std::nullopt;
        return slots[pick(static_cast<int>(slots.size()))];
    }

    std::vector<fs::path> hand_slots() const {
        std::vector<fs::path> slots;
        std::error_code ec;
        for (fs::directory_iterator it(project_ / ".worktrees" / "app", ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().filename().string().starts_with("hand-")) slots.push_back(it->path());
        return slots;
    }

    const ListedThread& any_thread() { return listed_[pick(static_cast<int>(listed_.size()))]; }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    int later_pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(later_random_); }
    // A question about losing work: answered yes one time in three.
    bool answered_yes() { return pick(3) == 0; }

    std::string content() {
        std::string text = "seed " + std::to_string(seed_) + " step " + std::to_string(step_) + "\n";
        for (int n = pick(400); n > 0; --n) text.push_back(static_cast<char>('a' + pick(26)));
        return text + "\n";
    }

    static std::string flags(bool dirty, bool unmerged) {
        return std::string(" (confirmDirty ") + (dirty ? "yes" : "no") + ", confirmUnmerged " +
               (unmerged ? "yes" : "no") + ")";
    }

    std::string report(const std::string& failure) const {
        std::string text = "seed " + std::to_string(seed_) + ", step " + std::to_string(step_) + ": " +
                           failure + "\nthe steps (keep the seed in kKeptSeeds):\n";
        for (const auto& line : log_) text += "  " + line + "\n";
        return text;
    }

    fs::path base_, threads_folder_, project_, app_, lib_, remote_;
    std::uint64_t seed_;
    std::mt19937_64 random_, later_random_;
    int step_ = 0;
    int made_ = 0;
    int starts_ = 0;
    std::unique_ptr<ServedProgram> program_;
    std::unique_ptr<WindowStream> stream_;
    std::vector<ListedThread> listed_;
    tarnwick::testing::SmallDisk* disk_ = nullptr;
    std::optional<std::string> failure_;
    // The slots of deletions a kill cut short, with the answers given: the next start ends them.
    std::map<fs::path, std::pair<bool, bool>> doomed_;
    std::map<fs::path, UserBytes> bytes_;
    std::vector<UserCommit> commits_;
    std::vector<std::string> log_;
};

// Each sequence in a home of its own.
class WorktreeTortureRun : public tarnwick::testing::GitTest {
protected:
    std::optional<std::string> sequence(std::uint64_t seed) {
        const fs::path base = root() / ("seed-" + std::to_string(seed));
        fs::create_directories(base / "home");
        tarnwick::testing::ScopedEnv home("HOME", (base / "home").string());
        tarnwick::testing::ScopedEnv quorrel("QUORREL_HOME", (base / "quorrel").string());
        // The project on a disk of its own, which a step fills before a creation.
        tarnwick::testing::SmallDisk disk(base / "home" / "src", 256u << 20);
        if (!disk.mounted()) return "the project's disk could not be mounted";
        TortureSequence run(base / "home" / "src", base / "quorrel" / "threads", seed, &disk);
        return run.run(kStepsPerSequence);
    }
};

TEST_F(WorktreeTortureRun, KeptSeedsKeepEveryByte) {
    for (const auto seed : kKeptSeeds) {
        // A fresh home and program each: a sequence starts from nothing.
        auto failed = sequence(seed);
        EXPECT_FALSE(failed) << *failed;
    }
}

TEST_F(WorktreeTortureRun, ThousandRandomStepsKeepEveryByte) {
    std::uint64_t seed = std::random_device{}();
    if (const char* given = std::getenv("TARNWICK_TORTURE_SEED")) seed = std::strtoull(given, nullptr, 10);
    std::cout << "worktree torture: seed " << seed << " (TARNWICK_TORTURE_SEED=" << seed
              << " runs it again)\n";
    RecordProperty("seed", std::to_string(seed));
    for (int n = 0; n < kSequences; ++n) {
        auto failed = sequence(seed + n);
        ASSERT_FALSE(failed) << *failed;
    }
}

}  // namespace
}  // namespace tarnwick::threads
