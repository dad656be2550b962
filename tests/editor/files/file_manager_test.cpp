// The file manager's commands through the dispatcher on real repositories and worktrees: the path
// rules of every command on a tree with links out of the root, deletion after the local history, moves
// that open documents follow and that undo, merge copies between worktrees, and the probe.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/files/operations.h"
#include "editor/history/commands.h"
#include "git/git_fixture.h"
#include "support/unprivileged.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
namespace hist = editor::history;

// Every entry under the folders, with its kind, size, mode and (for links) target: what a refused
// command must leave as it was.
std::string fm_tree_text(const std::vector<fs::path>& folders) {
    // Builds one text line per entry, so two calls compare as plain strings and a mismatch prints
    // the paths. The line holds a file's size, not its content.
    std::string out;
    for (const auto& folder : folders) {
        // The default iterator options list a link to a folder but do not enter it, so a tree with
        // links out of the root or back to a parent is walked once and ends.
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it) {
            // lstat describes the link itself. With stat, a link would show its target's mode, and
            // the S_ISLNK branch below would never be taken.
            struct stat st {};
            ::lstat(it->path().c_str(), &st);
            out += it->path().string() + " " + std::to_string(st.st_mode) + " " +
                   (S_ISREG(st.st_mode) ? std::to_string(st.st_size) : "") +
                   (S_ISLNK(st.st_mode) ? fs::read_symlink(it->path()).string() : "") + "\n";
        }
    }
    return out;
}

// Two worktrees of one repository, each the root of its own thread, and a folder that belongs to
// no thread. Tests send JSON commands through ok or failed, which check the outcome, and then look
// at the disk. The local history is off until a test calls start_history.
class FileManager : public GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        // The folder has to exist first, because fs::canonical fails on a missing path. The roots
        // are built from the canonical form, and the expected messages below are built from those
        // roots.
        fs::create_directories(work());
        repo = fs::canonical(work()) / "repo";
        init_repo(repo);
        other = fs::canonical(work()) / "other";
        // git makes the folder itself and checks out a new branch there. In such a linked worktree
        // .git is a file and not a folder, which the copy test relies on.
        git_ok(repo, {"worktree", "add", "-q", "-b", "other", other.string()});
        outside = fs::canonical(work()) / "outside";
        write_file(outside / "secret.txt", "secret\n");
        // t1 holds only repo and t2 only other, so a request for t1 that names other reaches into
        // another thread's root.
        add_thread("t1", repo);
        add_thread("t2", other);
    }
    void add_thread(const std::string& id, const fs::path& root) {
        threads::ThreadRecord thread;
        thread.id = id;
        thread.name = id;
        thread.roots.push_back({root.string(), root.string(), threads::Role::governed});
        // An ASSERT in a helper leaves the helper only. The test would go on without the thread,
        // with this failure already recorded.
        ASSERT_TRUE(served_.state.threads.append_thread(thread));
    }
    // Kept out of SetUp because the delete and merge tests first check that their commands answer
    // notImplemented while there is no history.
    void start_history() {
        hist::commands::start_local_history(
            served_.state.history, served_.state.documents, data_dir() / "history",
            [this](std::string_view id) {
                // Gives the history the roots of a thread by its id. An unknown id gets an empty
                // list and not an error.
                return id == "t1"   ? std::vector{repo}
                       : id == "t2" ? std::vector{other}
                                    : std::vector<fs::path>{};
            },
            [this] { return clock_.fetch_add(1); });
    }
    // The arguments go through text and back, so the command gets the number types that a parser
    // makes: nlohmann stores an int literal such as 104 as signed, but parses it as unsigned.
    KeptReply::Answer send(const std::string& cmd, const json& args) {
        return dispatch_and_wait(served_.app, cmd, "main", json::parse(args.dump()));
    }
    // An unexpected failure is recorded and the test goes on with the error object as the result,
    // so later checks on it may fail as well. The first failure is the one to read.
    json ok(const std::string& cmd, const json& args) {
        auto answer = send(cmd, args);
        EXPECT_TRUE(answer.ok) << cmd << " " << args.dump() << ": " << answer.json_text;
        return json::parse(answer.json_text);
    }
    // The mirror of ok. If the command succeeds after all, null comes back in place of its answer,
    // so a success is not read as an error object.
    json failed(const std::string& cmd, const json& args) {
        auto answer = send(cmd, args);
        EXPECT_FALSE(answer.ok) << cmd << " " << args.dump() << ": " << answer.json_text;
        return answer.ok ? json() : json::parse(answer.json_text);
    }
    // Takes the object by value and adds the two keys that name t1's root, so calls can pass a
    // literal and state only what differs.
    json in_repo(json args) {
        args["threadId"] = "t1";
        args["root"] = repo.string();
        return args;
    }
    // A path without versions is a success with an empty list, and the file need not exist any
    // more: the delete test asks for files that are gone.
    json history_of(const fs::path& root, const std::string& thread, const std::string& path) {
        return ok("history_list", {{"threadId", thread}, {"root", root.string()}, {"path", path}});
    }

    fs::path repo, other, outside;
    // Goes up by one at each reading, so no two readings are equal and their order is the order of
    // the calls. It is declared before served_ and so destroyed after it, because the clock
    // callback given to the history reads it through this.
    std::atomic<std::uint64_t> clock_{1'700'000'000'000};
    // Last member, so it is destroyed first, while the paths and the clock that the history's
    // callbacks use are still alive.
    ServedApp served_;
};

// Sends each bad path to the path-taking commands in turn and compares the whole tree after each
// path. A new command that takes a path belongs in the table of calls.
TEST_F(FileManager, EveryCommandRefusesPathsThatLeaveTheRootAndTouchesNothing) {
    // Needed here so that fs_delete and fs_copy_merge get as far as their path checks. Without a
    // history they answer notImplemented.
    start_history();
    write_file(repo / "a" / "file.txt", "a\n");
    write_file(repo / "b" / "keep.txt", "b\n");
    fs::create_directory_symlink(outside, repo / "out");
    // The target does not exist, so dangle/x cannot be judged by resolving the whole path: the
    // link itself has to be seen as leading out.
    fs::create_directory_symlink(outside / "missing", repo / "dangle");
    // Taken after the links are made, and with outside included, so a write that went through out
    // or dangle would show up too.
    const auto before = fm_tree_text({repo, outside});

    // One path for each rule: a `..` that would still end inside the root, the .git folder, the
    // root itself written in two ways, a new and an existing name behind a link, and a name behind
    // a dangling link.
    for (const std::string bad : {"a/../b", ".git/config", "", ".", "out/x", "out/secret.txt", "dangle/x"}) {
        // fs_delete gets the good README.md before the bad path, so deleting path by path would
        // remove it and change the tree. The second fs_move uses the bad path as its target
        // folder, with out in place of the empty path and ".".
        const std::vector<std::pair<std::string, json>> calls{
            {"fs_create_dir", in_repo({{"path", bad}})},
            {"fs_create_file", in_repo({{"path", bad}})},
            {"fs_create_file_bytes", in_repo({{"path", bad}, {"data", {104, 105}}})},
            {"fs_copy", in_repo({{"from", (repo / "README.md").string()}, {"to", bad}})},
            {"fs_move", in_repo({{"path", bad}, {"toDir", "b"}})},
            {"fs_move",
             in_repo({{"path", "a/file.txt"}, {"toDir", bad.empty() || bad == "." ? "out" : bad}})},
            {"fs_rename", in_repo({{"path", bad}, {"name", "z.txt"}})},
            {"fs_delete", in_repo({{"paths", {"README.md", bad}}})},
            {"fs_set_writable", in_repo({{"path", bad}, {"writable", false}})},
            {"fs_probe", in_repo({{"path", bad}})},
            {"fs_copy_merge",
             {{"threadId", "t1"},
              {"sourceRoot", other.string()},
              {"destinationRoot", repo.string()},
              {"path", bad},
              {"overwrite", true}}},
        };
        for (const auto& [cmd, args] : calls) {
            // Moving into "." is the root's own folder: the probe and the moves of the root are below.
            if (cmd == "fs_move" && args["path"] == "a/file.txt" && bad == "out/secret.txt") continue;
            const auto error = failed(cmd, args);
            const std::string kind = error.value("kind", "");
            // The merge has its own answers: a/../b, the empty path and "." are editorIo here,
            // while the other commands call them editorOutsideRoots. For out/secret.txt two kinds
            // are accepted, since out is a link in repo and is absent from other.
            if (cmd == "fs_copy_merge" && (bad == "a/../b" || bad.empty() || bad == "."))
                EXPECT_EQ(kind, "editorIo") << cmd << " " << bad << " " << error.dump();
            else if (cmd == "fs_copy_merge" && bad == "out/secret.txt")
                EXPECT_TRUE(kind == "editorOutsideRoots" || kind == "editorNotFound")
                    << cmd << " " << bad << error.dump();
            else
                EXPECT_EQ(kind, "editorOutsideRoots") << cmd << " " << bad << " " << error.dump();
        }
        // Compared inside the loop, so that the failure names the path that changed something and
        // a later path cannot hide it.
        EXPECT_EQ(fm_tree_text({repo, outside}), before) << bad;
    }
    // The messages name the rule.
    EXPECT_EQ(failed("fs_create_dir", in_repo({{"path", "a/../b"}}))["message"],
              "a/../b leaves the root " + repo.string());
    // The message starts with the path as it was sent. An empty path leaves the leading space.
    EXPECT_EQ(failed("fs_create_dir", in_repo({{"path", ""}}))["message"], " is the root itself");
    EXPECT_EQ(failed("fs_create_dir", in_repo({{"path", ".git/x"}}))["message"],
              ".git/x is inside .git, which the editor does not touch");
    EXPECT_EQ(failed("fs_create_dir", in_repo({{"path", "out/x"}}))["message"],
              "out/x goes through a link that leaves the root " + repo.string());
    // A .git folder is refused at any depth, here below a. The verb at the end of the message
    // differs by command: touch, write or change.
    EXPECT_EQ(
        failed("fs_create_file_bytes", in_repo({{"path", "a/.git/x"}, {"data", json::array()}}))["message"],
        "a/.git/x is inside .git, which the editor does not write");
    EXPECT_EQ(failed("fs_set_writable", in_repo({{"path", ".git/config"}, {"writable", true}}))["message"],
              ".git/config is inside .git, which the editor does not change");
    // A root that is not the thread's.
    const auto foreign =
        failed("fs_create_dir", {{"threadId", "t1"}, {"root", outside.string()}, {"path", "x"}});
    // The folder exists, but it is not a root of t1, and that has its own kind, apart from a path
    // that leaves a valid root.
    EXPECT_EQ(foreign["kind"], "editorRootForeign");
    EXPECT_FALSE(fs::exists(outside / "x"));
    EXPECT_EQ(fm_tree_text({repo, outside}), before);
}

// The name check is case sensitive, so .GIT is an ordinary folder. The test then covers missing
// parents, taken names and byte values.
TEST_F(FileManager, CapitalGitIsAPlainNameAndCreationsMakeTheirFolders) {
    ok("fs_create_dir", in_repo({{"path", "sub/.GIT/deep"}}));
    EXPECT_TRUE(fs::is_directory(repo / "sub" / ".GIT" / "deep"));
    ok("fs_create_file", in_repo({{"path", "sub/.GIT/config"}}));
    EXPECT_EQ(read_file(repo / "sub" / ".GIT" / "config"), "");
    EXPECT_EQ(failed("fs_create_file", in_repo({{"path", "sub/.GIT/config"}}))["kind"], "editorExists");
    // fs_create_dir fails on a name that a file has taken. It neither replaces the file nor
    // reports success.
    EXPECT_EQ(failed("fs_create_dir", in_repo({{"path", "sub/.GIT/config"}}))["message"],
              "sub/.GIT/config already exists");
    ok("fs_create_file_bytes", in_repo({{"path", "new/x.bin"}, {"data", {0, 1, 255}}}));
    // The length is given because the first byte is NUL: without it the string would be built from
    // a C string and come out empty.
    EXPECT_EQ(read_file(repo / "new" / "x.bin"), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(failed("fs_create_file_bytes", in_repo({{"path", "new/x.bin"}, {"data", {7}}}))["kind"],
              "editorExists");
    // The refused second call carried the byte 7, so the old three bytes show that the file was
    // not opened for writing and cut short.
    EXPECT_EQ(read_file(repo / "new" / "x.bin"), std::string("\x00\x01\xff", 3));
    // 256 does not fit in a byte. The request fails as a whole and leaves no file, where a
    // narrowing cast would have written 0.
    EXPECT_FALSE(send("fs_create_file_bytes", in_repo({{"path", "y.bin"}, {"data", {256}}})).ok);
    EXPECT_FALSE(fs::exists(repo / "y.bin"));
    // A dangling link counts as taken: the file is not made where it points.
    fs::create_symlink(outside / "planted.txt", repo / "planted.txt");
    EXPECT_FALSE(send("fs_create_file", in_repo({{"path", "planted.txt"}})).ok);
    EXPECT_FALSE(send("fs_create_file_bytes", in_repo({{"path", "planted.txt"}, {"data", {1}}})).ok);
    // Opening a dangling link to create a file makes the file at the link's target on POSIX,
    // unless the open is exclusive. This would then appear in outside.
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
}

TEST_F(FileManager, DeleteKeepsTextFilesInTheHistoryFirstAndRemovesLinksNotTheirTargets) {
    // Has to run before start_history. Deletion without a history is refused, and README.md stays.
    EXPECT_EQ(failed("fs_delete", in_repo({{"paths", {"README.md"}}}))["kind"], "notImplemented");
    start_history();
    write_file(repo / "docs" / "a.txt", "alpha\n");
    write_file(repo / "docs" / "deep" / "b.txt", "beta\n");
    // The length of 16 is spelled out because the content has NUL bytes. This is the one file in
    // docs that is deleted without a version.
    write_file(repo / "docs" / "blob.bin", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16));
    write_file(repo / "ro.txt", "read-only\n");
    fs::permissions(repo / "ro.txt", fs::perms::owner_read);
    fs::create_directory_symlink(outside, repo / "out");
    fs::create_symlink(repo / "docs" / "a.txt", repo / "alias.txt");

    // An empty list is a success that does nothing, not an error.
    EXPECT_EQ(ok("fs_delete", in_repo({{"paths", json::array()}})), json({{"deleted", 0}, {"versions", 0}}));
    // One missing path stops the whole request before anything goes.
    const auto missing = failed("fs_delete", in_repo({{"paths", {"docs", "nope.txt"}}}));
    EXPECT_EQ(missing["kind"], "editorNotFound");
    EXPECT_EQ(missing["message"], "nope.txt does not exist");
    EXPECT_TRUE(fs::exists(repo / "docs" / "a.txt"));

    // Four files go: a.txt, b.txt and blob.bin under docs, and ro.txt. The 3 deleted matches the
    // paths in the request with the repeated ro.txt counted, while the 3 versions are the text
    // files, with ro.txt kept once.
    EXPECT_EQ(ok("fs_delete", in_repo({{"paths", {"docs", "ro.txt", "ro.txt"}}})),
              json({{"deleted", 3}, {"versions", 3}}));
    EXPECT_FALSE(fs::exists(repo / "docs"));
    EXPECT_FALSE(fs::exists(repo / "ro.txt"));
    for (const auto* path : {"docs/a.txt", "docs/deep/b.txt", "ro.txt"}) {
        const auto versions = history_of(repo, "t1", path);
        // ASSERT and not EXPECT, because the next line reads element 0.
        ASSERT_EQ(versions.size(), 1u) << path << versions.dump();
        EXPECT_EQ(versions[0]["kind"], "delete") << versions.dump();
    }
    const auto kept = history_of(repo, "t1", "docs/a.txt");
    EXPECT_EQ(
        ok("history_read", {{"threadId", "t1"}, {"root", repo.string()}, {"id", kept[0]["id"]}})["text"],
        "alpha\n");
    EXPECT_TRUE(history_of(repo, "t1", "docs/blob.bin").empty());

    // docs is already gone, so alias.txt is a dangling link by now. It can still be deleted, as
    // the links are handled without looking at their targets.
    EXPECT_EQ(ok("fs_delete", in_repo({{"paths", {"out", "alias.txt"}}}))["deleted"], 2);
    // symlink_status asks about the link itself. Plain fs::exists on the path would follow it and
    // answer for the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(repo / "out")));
    EXPECT_EQ(read_file(outside / "secret.txt"), "secret\n");
}

TEST_F(FileManager, MovesFollowOpenDocumentsAndTheLastFiftyUndo) {
    write_file(repo / "src" / "main.txt", "main\n");
    const auto doc = ok("doc_open", in_repo({{"path", "src/main.txt"}}));
    // lib/code does not exist yet and is made by the move. toDir names the folder to move into, so
    // the new path is toDir plus the old name: lib/code/src.
    const auto moved = ok("fs_move", in_repo({{"path", "src"}, {"toDir", "lib/code"}}));
    EXPECT_EQ(moved, json({{"root", repo.string()}, {"from", "src"}, {"path", "lib/code/src"}}));
    auto store = served_.state.documents.find_store_for_document(doc["id"].get<std::uint32_t>());
    ASSERT_TRUE(store);
    // The document was opened as src/main.txt and only its folder was moved, so the store has to
    // rewrite the paths of documents below a moved folder as well.
    EXPECT_EQ(store->document_path(doc["id"].get<std::uint32_t>()),
              repo / "lib" / "code" / "src" / "main.txt");
    EXPECT_EQ(failed("fs_move", in_repo({{"path", "lib"}, {"toDir", "lib/code"}}))["message"],
              "lib cannot go into itself");
    // lib/code already lies in lib, so this would move it onto itself. It gets the same message as
    // a move into a folder's own descendant.
    EXPECT_EQ(failed("fs_move", in_repo({{"path", "lib/code"}, {"toDir", "lib"}}))["message"],
              "lib/code cannot go into itself");
    EXPECT_EQ(ok("fs_undo", {{"threadId", "t1"}})["path"], "src");
    EXPECT_EQ(store->document_path(doc["id"].get<std::uint32_t>()), repo / "src" / "main.txt");

    write_file(repo / "n0.txt", "moving\n");
    // With the move of src undone, 51 renames take n0.txt to n51.txt, one more than the undo list
    // keeps, so the oldest, n0 to n1, is dropped.
    for (int i = 0; i < 51; ++i)
        EXPECT_EQ(ok("fs_rename", in_repo({{"path", "n" + std::to_string(i) + ".txt"},
                                           {"name", "n" + std::to_string(i + 1) + ".txt"}}))["path"],
                  "n" + std::to_string(i + 1) + ".txt");
    // Fifty undos, from n51 back to n50 down to n2 back to n1, newest first. The file then stays
    // at n1.txt, because the step to n0 is no longer known.
    for (int i = 51; i > 1; --i)
        EXPECT_EQ(ok("fs_undo", {{"threadId", "t1"}}),
                  json({{"root", repo.string()},
                        {"from", "n" + std::to_string(i) + ".txt"},
                        {"path", "n" + std::to_string(i - 1) + ".txt"}}));
    const auto empty = failed("fs_undo", {{"threadId", "t1"}});
    EXPECT_EQ(empty["kind"], "editorNotFound");
    EXPECT_EQ(empty["message"], "there is nothing to undo");
    EXPECT_EQ(read_file(repo / "n1.txt"), "moving\n");
    // t2 has made no moves, and it gets the same error as a list that has been used up.
    EXPECT_EQ(failed("fs_undo", {{"threadId", "t2"}})["message"], "there is nothing to undo");
}

TEST_F(FileManager, ARenameOntoATakenNameFailsAndAnUndoWaitsForItsPlace) {
    write_file(repo / "a.txt", "a\n");
    write_file(repo / "b.txt", "b\n");
    const auto taken = failed("fs_rename", in_repo({{"path", "a.txt"}, {"name", "b.txt"}}));
    EXPECT_EQ(taken["kind"], "editorExists");
    EXPECT_EQ(taken["message"], "b.txt already exists");
    // A plain rename on POSIX replaces an existing file without a word, so both contents are
    // checked and not just the error.
    EXPECT_EQ(read_file(repo / "a.txt"), "a\n");
    EXPECT_EQ(read_file(repo / "b.txt"), "b\n");
    // A name is a single path component. The backslash is refused although POSIX allows it in
    // names, and the NUL needs the explicit length to reach the command.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", ".git", "x/y", "x\\y", std::string("x\0y", 3)}) {
        const auto error = failed("fs_rename", in_repo({{"path", "a.txt"}, {"name", bad}}));
        EXPECT_EQ(error["kind"], "editorIo") << bad;
        // Only the end of the message is compared, which leaves open how a name with a NUL is
        // printed in front of it.
        EXPECT_TRUE(error["message"].get<std::string>().ends_with("\" is not a name for a file"))
            << error.dump();
    }

    ok("fs_rename", in_repo({{"path", "a.txt"}, {"name", "c.txt"}}));
    write_file(repo / "a.txt", "new a\n");
    // The undo would have to put c.txt back on a.txt, which is taken again. It fails, but its
    // entry stays in the list, so the same undo works once the place is free.
    EXPECT_EQ(failed("fs_undo", {{"threadId", "t1"}})["kind"], "editorExists");
    fs::remove(repo / "a.txt");
    EXPECT_EQ(ok("fs_undo", {{"threadId", "t1"}})["path"], "a.txt");
    EXPECT_EQ(read_file(repo / "a.txt"), "a\n");
}

TEST_F(FileManager, MergeCopyBetweenWorktreesPlansFirstAndKeepsOverwrittenFiles) {
    // Refused without a history even with overwrite false, when no file could be replaced.
    EXPECT_EQ(failed("fs_copy_merge", {{"threadId", "t1"},
                                       {"sourceRoot", other.string()},
                                       {"destinationRoot", repo.string()},
                                       {"path", "pkg"},
                                       {"overwrite", false}})["kind"],
              "notImplemented");
    start_history();
    write_file(other / "pkg" / "one.txt", "one from other\n");
    write_file(other / "pkg" / "two.txt", "two\n");
    write_file(other / "pkg" / "node_modules" / "dep.js", "dep\n");
    // Points back to pkg's parent, so a copy that followed it would go round in pkg without end.
    fs::create_directory_symlink("..", other / "pkg" / "loop");
    write_file(repo / "pkg" / "one.txt", "one here\n");
    write_file(repo / "pkg" / "mine.txt", "mine\n");
    // The trailing slash is deliberate input: pkg/ has to mean the same as pkg. The overwrite key
    // is added later, separately for the two calls.
    const json merge{{"threadId", "t1"},
                     {"sourceRoot", other.string()},
                     {"destinationRoot", repo.string()},
                     {"path", "pkg/"}};

    auto clash = merge;
    clash["overwrite"] = false;
    const auto error = failed("fs_copy_merge", clash);
    EXPECT_EQ(error["kind"], "editorExists");
    EXPECT_EQ(error["message"], (repo / "pkg" / "one.txt").string() + " already exists");
    // two.txt has no clash, yet it was not copied: clashes are looked for over the whole tree
    // before the first write.
    EXPECT_FALSE(fs::exists(repo / "pkg" / "two.txt"));

    auto over = merge;
    over["overwrite"] = true;
    // Success carries no data, so the answer is JSON null.
    EXPECT_EQ(ok("fs_copy_merge", over), nullptr);
    EXPECT_EQ(read_file(repo / "pkg" / "one.txt"), "one from other\n");
    EXPECT_EQ(read_file(repo / "pkg" / "two.txt"), "two\n");
    // mine.txt exists only in the destination and stays. The folder is merged, not replaced.
    EXPECT_EQ(read_file(repo / "pkg" / "mine.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(repo / "pkg" / "node_modules"));
    // The link is copied as a link, once.
    EXPECT_TRUE(fs::is_symlink(repo / "pkg" / "loop"));
    EXPECT_EQ(fs::read_symlink(repo / "pkg" / "loop"), "..");
    const auto versions = history_of(repo, "t1", "pkg/one.txt");
    // The one version is the text that the copy replaced, so an overwritten file can be read back
    // from the history.
    ASSERT_EQ(versions.size(), 1u) << versions.dump();
    EXPECT_EQ(
        ok("history_read", {{"threadId", "t1"}, {"root", repo.string()}, {"id", versions[0]["id"]}})["text"],
        "one here\n");
    // Files with this prefix would be leftovers of the copy. The walk does not enter loop, as the
    // iterator does not follow links to folders.
    for (const auto& entry : fs::recursive_directory_iterator(repo / "pkg"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tarnwick-copy-")) << entry.path();

    // Overlapping roots, and a destination outside the thread.
    auto same = over;
    // Source and destination are now the same pkg folder, so each file would be copied onto
    // itself.
    same["sourceRoot"] = repo.string();
    EXPECT_TRUE(
        failed("fs_copy_merge", same)["message"].get<std::string>().ends_with(" cannot go into itself"));
    auto foreign = over;
    foreign["destinationRoot"] = outside.string();
    EXPECT_EQ(failed("fs_copy_merge", foreign)["message"],
              (outside / "pkg").string() + " is in no root of thread 't1'");
}

TEST_F(FileManager, CopyReadsOnlyFromThreadRootsAndCopiesLinksAsLinks) {
    // An absolute path that exists but lies in no thread's root, so the refusal cannot come from a
    // missing file.
    write_file(home() / ".ssh" / "id_ed25519", "private key\n");
    const auto refused =
        failed("fs_copy", in_repo({{"from", (home() / ".ssh" / "id_ed25519").string()}, {"to", "key"}}));
    EXPECT_EQ(refused["kind"], "editorOutsideRoots");
    EXPECT_FALSE(fs::exists(repo / "key"));
    EXPECT_EQ(failed("fs_copy", in_repo({{"from", "relative/x"}, {"to", "x"}}))["message"],
              "relative/x is not an absolute path without `..`");
    EXPECT_EQ(failed("fs_copy", in_repo({{"from", (other / "nope").string()}, {"to", "x"}}))["kind"],
              "editorNotFound");
    // The .git rule holds for the source as well, even though .git is a plain file in a linked
    // worktree.
    EXPECT_EQ(failed("fs_copy", in_repo({{"from", (other / ".git").string()}, {"to", "g"}}))["kind"],
              "editorOutsideRoots");

    write_file(other / "tree" / "a.txt", "a\n");
    write_file(other / "tree" / "sub" / "b.txt", "b\n");
    fs::create_directory_symlink("..", other / "tree" / "sub" / "up");
    // The source lies in t2's root while the request is for t1: the source may be in another
    // thread's root, but the destination is given within t1's. The missing folder copied is made
    // on the way.
    ok("fs_copy", in_repo({{"from", (other / "tree").string()}, {"to", "copied/tree"}}));
    EXPECT_EQ(read_file(repo / "copied" / "tree" / "sub" / "b.txt"), "b\n");
    EXPECT_EQ(fs::read_symlink(repo / "copied" / "tree" / "sub" / "up"), "..");
    // Unlike fs_copy_merge, fs_copy does not merge into an existing folder. The taken name is an
    // error.
    EXPECT_EQ(
        failed("fs_copy", in_repo({{"from", (other / "tree").string()}, {"to", "copied/tree"}}))["message"],
        "copied/tree already exists");
    // The copy would keep finding its own output below copied.
    EXPECT_EQ(
        failed("fs_copy", in_repo({{"from", (repo / "copied").string()}, {"to", "copied/inner"}}))["message"],
        (repo / "copied").string() + " cannot go into itself");

    // A file is named only once it is whole: nothing else is left beside it, and its mode is kept.
    write_file(other / "run.sh", "#!/bin/sh\n");
    fs::permissions(other / "run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ok("fs_copy", in_repo({{"from", (other / "run.sh").string()}, {"to", "bin/run.sh"}}));
    EXPECT_EQ(read_file(repo / "bin" / "run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(repo / "bin" / "run.sh").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::vector<std::string> in_bin;
    // Lists the whole folder, so a temporary file left beside run.sh would be caught whatever its
    // name.
    for (const auto& entry : fs::directory_iterator(repo / "bin")) in_bin.push_back(entry.path().filename());
    EXPECT_EQ(in_bin, std::vector<std::string>{"run.sh"});
    EXPECT_EQ(
        failed("fs_copy", in_repo({{"from", (other / "run.sh").string()}, {"to", "bin/run.sh"}}))["message"],
        "bin/run.sh already exists");
}

TEST_F(FileManager, AnUnreadableFileUndoesTheCopyAndReadOnlyIsForTheOwner) {
    write_file(other / "tree" / "a.txt", "a\n");
    write_file(other / "tree" / "b.txt", "b\n");
    write_file(other / "tree" / "c.txt", "c\n");
    // Mode 0400 keeps b.txt from everyone but its owner. The copy has to fail on this file after a
    // tree with readable files has been planned.
    fs::permissions(other / "tree" / "b.txt", fs::perms::owner_read);
    // The copy below runs without privileges and has to be able to make new in repo. Otherwise it
    // would fail for the wrong reason.
    fs::permissions(repo, fs::perms::all);
    let_others_reach(other / "tree" / "a.txt", root());
    let_others_reach(repo / "README.md", root());
    editor::files::FileOps ops{
        served_.state.threads, served_.state.documents, served_.state.history, served_.state.file_ops, {}};
    // Permission bits do not stop root from reading, so the copy runs through this helper. The
    // operations are called directly here and not through the dispatcher, and the callback reports
    // in a string that is judged afterwards.
    const auto said = run_as_unprivileged(
        [&] {
            auto copied = editor::files::copy_into_root(ops, "t1", (other / "tree").string(), repo.string(),
                                                        "new/tree");
            if (copied) return std::string("copied");
            return std::string(copied.error().kind_name()) + " " +
                   (fs::exists(repo / "new") ? "left" : "clean");
        },
        repo);
    EXPECT_EQ(said, "editorIo clean");
    // new is the parent that the copy had to make for new/tree. Undoing the copy removes that
    // folder too, not just the copied files.
    EXPECT_FALSE(fs::exists(repo / "new"));

    write_file(repo / "w.txt", "w\n");
    fs::permissions(repo / "w.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The answer is the read-only state after the change, so making the file writable answers
    // false.
    EXPECT_EQ(ok("fs_set_writable", in_repo({{"path", "w.txt"}, {"writable", true}})), false);
    // 0444 becomes 0644: write permission is added for the owner alone. The way back below takes
    // 0644 to 0444.
    EXPECT_EQ(
        fs::status(repo / "w.txt").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const auto doc = ok("doc_open", in_repo({{"path", "w.txt"}}));
    EXPECT_EQ(doc["readOnly"], false);
    EXPECT_EQ(ok("fs_set_writable", in_repo({{"path", "w.txt"}, {"writable", false}})), true);
    EXPECT_EQ(fs::status(repo / "w.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The document was opened while the file was writable. The change to read-only has to reach
    // the open document, or this edit would be taken.
    const auto edit = failed(
        "doc_edit",
        {{"doc", doc["id"]}, {"baseVersion", 0}, {"changes", {{{"from", 0}, {"to", 0}, {"insert", "x"}}}}});
    EXPECT_FALSE(edit.empty());
    EXPECT_EQ(failed("fs_set_writable", in_repo({{"path", "gone.txt"}, {"writable", true}}))["kind"],
              "editorNotFound");
}

TEST_F(FileManager, ProbeTellsBinaryFromTextAndRefusesFolders) {
    // One NUL at offset 500 in text of 1024 bytes is enough to make the file binary.
    std::string with_nul(1024, 'x');
    with_nul[500] = '\0';
    write_file(repo / "bin.dat", with_nul);
    write_file(repo / "empty.txt", "");
    fs::create_directories(repo / "folder");
    EXPECT_EQ(ok("fs_probe", in_repo({{"path", "bin.dat"}})),
              json({{"size", 1024}, {"binary", true}, {"tooLarge", false}}));
    EXPECT_EQ(ok("fs_probe", in_repo({{"path", "README.md"}})),
              json({{"size", 6}, {"binary", false}, {"tooLarge", false}}));
    // An empty file has no NUL and counts as text.
    EXPECT_EQ(ok("fs_probe", in_repo({{"path", "empty.txt"}}))["binary"], false);
    const auto folder = failed("fs_probe", in_repo({{"path", "folder"}}));
    EXPECT_EQ(folder["kind"], "editorIo");
    EXPECT_EQ(folder["message"], (repo / "folder").string() + " is a directory");
    EXPECT_EQ(failed("fs_probe", in_repo({{"path", "none.txt"}}))["kind"], "editorNotFound");
    // A link inside the root is followed while it stays inside.
    fs::create_symlink("bin.dat", repo / "alias.dat");
    EXPECT_EQ(ok("fs_probe", in_repo({{"path", "alias.dat"}}))["binary"], true);
}

}  // namespace
}  // namespace tarnwick::testing
