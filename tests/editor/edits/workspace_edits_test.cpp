// Workspace edits on real files under a thread's root: ids across preview and apply, previews gone
// stale, bytes kept exactly through undo and redo, links that lead outside the root, a failed write
// putting the written files back, and the local history holding every file's earlier content.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/local_history.h"
#include "core/atomic_write.h"
#include "editor/edits/intent.h"
#include "editor/edits/workspace_edit.h"
#include "editor/history/blake3_hash.h"
#include "editor/history/commands.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;
namespace edits = editor::edits;
namespace hist = editor::history;

json replace_at(std::uint32_t line, std::uint32_t from, std::uint32_t to, const std::string& text) {
    return {{"range", {{"start", {line, from}}, {"end", {line, to}}}}, {"newText", text}};
}

json one_file(const fs::path& path, json edits) {
    return {{"path", path.string()}, {"edits", std::move(edits)}};
}

std::vector<std::string> labels_of(hist::LocalHistory& history, const fs::path& root,
                                   const std::string& key) {
    std::vector<std::string> out;
    for (const auto& entry : history.list_versions(root, hist::KeyFilter{hist::KeyFilter::Kind::file, key}))
        out.push_back(entry.label.value_or(""));
    return out;
}

std::string message_of(const AppError& error) {
    return ::tarnwick::app_error_to_json_value(error)["message"];
}
std::string kind_of(const AppError& error) { return ::tarnwick::app_error_to_json_value(error)["kind"]; }

// The operations themselves, over a document store and a local history of the test's own.
class WorkspaceEdits : public ::testing::Test {
protected:
    WorkspaceEdits() {
        fs::create_directories(root_);
        env_.history = history_;
        env_.store = [this](const std::string&) { return stores_.store_for_thread("t1"); };
        env_.roots = [this](const std::string& thread) {
            return thread == "t1" ? std::vector<fs::path>{root_} : std::vector<fs::path>{};
        };
    }
    edits::WorkspaceEdit edit_of(json files) {
        auto read = edits::read_workspace_edit({{"files", std::move(files)}});
        EXPECT_TRUE(read) << read.error().message();
        return read.value_or(edits::WorkspaceEdit{});
    }

    TempDir dir_;
    fs::path root_ = fs::canonical(dir_.path()) / "root";
    editor::documents::DocumentStores stores_;
    std::shared_ptr<hist::LocalHistory> history_ =
        std::make_shared<hist::LocalHistory>(dir_.path() / "history");
    edits::EditEnvironment env_;
    edits::WorkspaceEditState state_;
};

TEST_F(WorkspaceEdits, AStalePreviewWritesNothing) {
    write_file(root_ / "a.txt", "alpha\n");
    write_file(root_ / "b.txt", "beta\n");
    const auto edit = edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 5, "ALPHA")}),
                               one_file(root_ / "b.txt", {replace_at(0, 0, 4, "BETA")})});
    auto preview = state_.prepare(env_, "t1", edit);
    ASSERT_TRUE(preview) << message_of(preview.error());
    write_file(root_ / "b.txt", "beta, changed by hand\n");
    auto applied = state_.apply(env_, "t1", edit, preview->id);
    ASSERT_FALSE(applied);
    EXPECT_EQ(kind_of(applied.error()), "editorEditStale");
    EXPECT_EQ(message_of(applied.error()),
              (root_ / "b.txt").string() + " changed after the preview; nothing was written");
    EXPECT_EQ(read_file(root_ / "a.txt"), "alpha\n");
    EXPECT_TRUE(labels_of(*history_, root_, "a.txt").empty());

    // An edit that changes nothing takes an id and writes nothing; that id names no edit to undo.
    auto same =
        state_.apply(env_, "t1", edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 5, "alpha")})}), {});
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->files.empty());
    EXPECT_EQ(message_of(state_.undo(env_, "t1", same->id).error()),
              "there is no workspace edit " + std::to_string(same->id));

    // An open document typed into after the preview is stale too; an edit whose old text no longer
    // stands there is refused as stale.
    auto doc = stores_.store_for_thread("t1")->open_document(root_ / "a.txt", root_);
    ASSERT_TRUE(doc);
    auto again =
        state_.prepare(env_, "t1", edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 5, "ALPHA")})}));
    ASSERT_TRUE(again);
    ASSERT_TRUE(stores_.store_for_thread("t1")->replace_document_text(doc->id, "alpha!\n", false));
    auto typed = state_.apply(
        env_, "t1", edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 5, "ALPHA")})}), again->id);
    ASSERT_FALSE(typed);
    EXPECT_EQ(kind_of(typed.error()), "editorEditStale");
    json moved = replace_at(0, 0, 4, "BETA");
    moved["oldText"] = "bet";
    auto old_text = state_.apply(env_, "t1", edit_of({one_file(root_ / "b.txt", {moved})}), {});
    ASSERT_FALSE(old_text);
    EXPECT_EQ(kind_of(old_text.error()), "editorEditStale");
    EXPECT_EQ(read_file(root_ / "b.txt"), "beta, changed by hand\n");
}

TEST_F(WorkspaceEdits, UndoAndRedoPutBackTheExactBytes) {
    const std::string crlf = "one\r\ntwo\r\nthree\r\n";
    // "héllo\n" in UTF-16 little-endian with its mark.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("h\0\xE9\0l\0l\0o\0\n\0", 12);
    write_file(root_ / "crlf.txt", crlf);
    write_file(root_ / "utf16.txt", utf16);
    const auto edit = edit_of({one_file(root_ / "crlf.txt", {replace_at(1, 0, 3, "TWO\nand a half")}),
                               one_file(root_ / "utf16.txt", {replace_at(0, 1, 2, "e")})});
    auto applied = state_.apply(env_, "t1", edit, {});
    ASSERT_TRUE(applied) << message_of(applied.error());
    EXPECT_EQ(applied->files, (std::vector<fs::path>{root_ / "crlf.txt", root_ / "utf16.txt"}));
    const std::string crlf_after = "one\r\nTWO\r\nand a half\r\nthree\r\n";
    const std::string utf16_after = std::string("\xFF\xFE", 2) + std::string("h\0e\0l\0l\0o\0\n\0", 12);
    EXPECT_EQ(read_file(root_ / "crlf.txt"), crlf_after);
    EXPECT_EQ(read_file(root_ / "utf16.txt"), utf16_after);

    auto undone = state_.undo(env_, "t1", applied->id);
    ASSERT_TRUE(undone) << message_of(undone.error());
    EXPECT_EQ(read_file(root_ / "crlf.txt"), crlf);
    EXPECT_EQ(read_file(root_ / "utf16.txt"), utf16);
    EXPECT_EQ(message_of(state_.undo(env_, "t1", applied->id).error()),
              "workspace edit " + std::to_string(applied->id) + " is already undone");
    ASSERT_TRUE(state_.redo(env_, "t1", applied->id));
    EXPECT_EQ(read_file(root_ / "crlf.txt"), crlf_after);
    EXPECT_EQ(read_file(root_ / "utf16.txt"), utf16_after);
    EXPECT_EQ(message_of(state_.redo(env_, "t1", applied->id).error()),
              "workspace edit " + std::to_string(applied->id) + " is already applied");
    EXPECT_EQ(labels_of(*history_, root_, "crlf.txt"),
              (std::vector<std::string>{"Before redoing a refactoring", "Before undoing a refactoring",
                                        "Before refactoring"}));

    // A file changed by hand since the redo cannot be undone, and keeps what the hand wrote.
    write_file(root_ / "utf16.txt", "by hand");
    auto stale = state_.undo(env_, "t1", applied->id);
    ASSERT_FALSE(stale);
    EXPECT_EQ(kind_of(stale.error()), "editorEditStale");
    EXPECT_EQ(read_file(root_ / "crlf.txt"), crlf_after);
}

TEST_F(WorkspaceEdits, AnOpenDocumentSavedAfterTheEditCanStillBeUndone) {
    write_file(root_ / "open.txt", "alpha\n");
    auto store = stores_.store_for_thread("t1");
    auto doc = store->open_document(root_ / "open.txt", root_);
    ASSERT_TRUE(doc);
    const auto edit = edit_of({one_file(root_ / "open.txt", {replace_at(0, 0, 5, "ALPHA")})});
    auto preview = state_.prepare(env_, "t1", edit);
    ASSERT_TRUE(preview);
    // Saved between the preview and the apply, then again after it, as leaving a tab auto-saves.
    ASSERT_TRUE(store->save_document(doc->id, editor::documents::SaveReason::explicit_save));
    auto applied = state_.apply(env_, "t1", edit, preview->id);
    ASSERT_TRUE(applied) << message_of(applied.error());
    EXPECT_EQ(store->document_text_for_path(root_ / "open.txt"), "ALPHA\n");
    ASSERT_TRUE(store->save_document(doc->id, editor::documents::SaveReason::automatic));
    EXPECT_EQ(read_file(root_ / "open.txt"), "ALPHA\n");
    auto undone = state_.undo(env_, "t1", applied->id);
    ASSERT_TRUE(undone) << message_of(undone.error());
    EXPECT_EQ(store->document_text_for_path(root_ / "open.txt"), "alpha\n");
    // Typed into after the undo, the document cannot be redone over.
    ASSERT_TRUE(store->replace_document_text(doc->id, "typed\n", false));
    auto stale = state_.redo(env_, "t1", applied->id);
    ASSERT_FALSE(stale);
    EXPECT_EQ(kind_of(stale.error()), "editorEditStale");
}

// An open document takes the edit as saved text, written to its file with the rest in its own line
// endings, the typing it held unsaved included; its undo writes back the text it held before.
TEST_F(WorkspaceEdits, AnOpenDocumentTakesTheEditAsSavedTextWrittenWithTheRest) {
    write_file(root_ / "open.txt", "alpha\r\nbeta\r\n");
    write_file(root_ / "closed.txt", "alpha\n");
    auto store = stores_.store_for_thread("t1");
    auto doc = store->open_document(root_ / "open.txt", root_);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(store->replace_document_text(doc->id, "alpha\nbeta\ntyped\n", false));
    ASSERT_TRUE(store->document_view(doc->id)->dirty);
    const auto edit = edit_of({one_file(root_ / "open.txt", {replace_at(0, 0, 5, "ALPHA")}),
                               one_file(root_ / "closed.txt", {replace_at(0, 0, 5, "ALPHA")})});
    auto applied = state_.apply(env_, "t1", edit, {}, "Rename alpha");
    ASSERT_TRUE(applied) << message_of(applied.error());
    EXPECT_EQ(read_file(root_ / "open.txt"), "ALPHA\r\nbeta\r\ntyped\r\n");
    EXPECT_EQ(read_file(root_ / "closed.txt"), "ALPHA\n");
    EXPECT_EQ(store->document_text_for_path(root_ / "open.txt"), "ALPHA\nbeta\ntyped\n");
    EXPECT_FALSE(store->document_view(doc->id)->dirty);
    // Its earlier file is in the history, as every other file's.
    EXPECT_EQ(labels_of(*history_, root_, "open.txt"), std::vector<std::string>{"Before refactoring"});

    auto undone = state_.undo(env_, "t1", applied->id);
    ASSERT_TRUE(undone) << message_of(undone.error());
    EXPECT_EQ(read_file(root_ / "open.txt"), "alpha\r\nbeta\r\ntyped\r\n");
    EXPECT_EQ(read_file(root_ / "closed.txt"), "alpha\n");
    EXPECT_EQ(store->document_text_for_path(root_ / "open.txt"), "alpha\nbeta\ntyped\n");
    EXPECT_FALSE(store->document_view(doc->id)->dirty);

    // A document that moved on from the version the batch was made for keeps its text, and the
    // batch is not written.
    bool committed = false;
    auto moved_on = store->write_with_batch({{doc->id, doc->version, "other\n", "other\n"}}, [&] {
        committed = true;
        return editor::documents::IoResult<void>{};
    });
    ASSERT_FALSE(moved_on);
    EXPECT_EQ(moved_on.error().kind, editor::IoErrorClass::out_of_sync);
    EXPECT_FALSE(committed);
    EXPECT_EQ(store->document_text_for_path(root_ / "open.txt"), "alpha\nbeta\ntyped\n");
}

// A document closed between the preview and the apply (a tab past the tab limit closes as another
// opens) is no change when it held just what its file holds; one that held unsaved text is.
TEST_F(WorkspaceEdits, ADocumentClosedSinceThePreviewIsStaleOnlyWhenItHeldUnsavedText) {
    auto store = stores_.store_for_thread("t1");
    for (const bool unsaved : {false, true}) {
        write_file(root_ / "a.txt", "alpha\n");
        auto doc = store->open_document(root_ / "a.txt", root_);
        ASSERT_TRUE(doc);
        if (unsaved) {
            ASSERT_TRUE(store->replace_document_text(doc->id, "alpha typed\n", false));
        }
        const auto edit = edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 5, "ALPHA")})});
        auto preview = state_.prepare(env_, "t1", edit);
        ASSERT_TRUE(preview) << message_of(preview.error());
        store->close_document(doc->id, true);
        auto applied = state_.apply(env_, "t1", edit, preview->id);
        if (unsaved) {
            ASSERT_FALSE(applied);
            EXPECT_EQ(kind_of(applied.error()), "editorEditStale");
            EXPECT_EQ(read_file(root_ / "a.txt"), "alpha\n");
        } else {
            ASSERT_TRUE(applied) << message_of(applied.error());
            EXPECT_EQ(read_file(root_ / "a.txt"), "ALPHA\n");
        }
    }
}

// An edit whose intent cannot be kept writes nothing and names the intent's folder.
TEST_F(WorkspaceEdits, AnIntentThatCannotBeKeptWritesNothingAndNamesItsFolder) {
    write_file(root_ / "a.txt", "alpha\n");
    const auto folder = edits::edit_intents_folder(*history_);
    write_file(folder, "a file where the intents' folder should be");
    auto applied = state_.apply(
        env_, "t1", edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 5, "ALPHA")})}), {}, "Rename alpha");
    ASSERT_FALSE(applied);
    const auto message = message_of(applied.error());
    EXPECT_TRUE(message.starts_with("the record of the edit could not be kept in " + folder.string() + ": "))
        << message;
    EXPECT_TRUE(message.ends_with("; nothing was written")) << message;
    EXPECT_EQ(read_file(root_ / "a.txt"), "alpha\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

TEST_F(WorkspaceEdits, ALinkLeadingOutsideTheRootIsRefusedAndNothingWritten) {
    const fs::path outside = fs::canonical(dir_.path()) / "outside.txt";
    write_file(outside, "secret\n");
    write_file(root_ / "a.txt", "alpha\n");
    fs::create_symlink(outside, root_ / "link.txt");
    const auto edit = edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 1, "A")}),
                               one_file(root_ / "link.txt", {replace_at(0, 0, 6, "public")}),
                               one_file("/etc/../tmp/x.txt", {replace_at(0, 0, 0, "x")})});
    for (bool prepare : {true, false}) {
        std::optional<AppError> refused;
        if (prepare) {
            if (auto got = state_.prepare(env_, "t1", edit); !got) refused = got.error();
        } else if (auto got = state_.apply(env_, "t1", edit, {}); !got) {
            refused = got.error();
        }
        ASSERT_TRUE(refused);
        const auto error = ::tarnwick::app_error_to_json_value(*refused);
        EXPECT_EQ(error["kind"], "editorEditOutsideRoots");
        EXPECT_EQ(error["message"],
                  "the edit reaches " + (root_ / "link.txt").string() +
                      ", /etc/../tmp/x.txt, outside the roots of the thread; nothing was written");
    }
    EXPECT_EQ(read_file(outside), "secret\n");
    EXPECT_EQ(read_file(root_ / "a.txt"), "alpha\n");
    // A thread without roots reaches outside with every file.
    EXPECT_EQ(
        kind_of(state_.apply(env_, "t9", edit_of({one_file(root_ / "a.txt", json::array())}), {}).error()),
        "editorEditOutsideRoots");
}

TEST_F(WorkspaceEdits, AFailedThirdWritePutsTheSecondAndFirstBack) {
    // Written as a user whom permissions stop: the third file's folder takes no new file and the
    // file itself is read-only.
    const fs::path locked = root_ / "locked";
    fs::create_directories(locked);
    for (const char* name : {"1.txt", "2.txt"}) {
        write_file(root_ / name, std::string("file ") + name + "\n");
        ::chmod((root_ / name).c_str(), 0666);
    }
    write_file(locked / "3.txt", "file 3\n");
    ::chmod((locked / "3.txt").c_str(), 0444);
    ::chmod(locked.c_str(), 0555);
    ::chmod(root_.c_str(), 0777);
    for (const char* store : {"history", "edit-intents"}) {
        fs::create_directories(dir_.path() / store);
        ::chmod((dir_.path() / store).c_str(), 0777);
    }
    let_others_reach(locked / "3.txt", dir_.path());
    const auto edit = edit_of({one_file(root_ / "1.txt", {replace_at(0, 0, 4, "FILE")}),
                               one_file(root_ / "2.txt", {replace_at(0, 0, 4, "FILE")}),
                               one_file(locked / "3.txt", {replace_at(0, 0, 4, "FILE")})});
    const std::string seen = run_as_unprivileged([&] {
        auto applied = state_.apply(env_, "t1", edit, {});
        if (applied) return std::string("written");
        return message_of(applied.error()) + "|" + read_file(root_ / "1.txt") + "|" +
               read_file(root_ / "2.txt") + "|" +
               std::to_string(labels_of(*history_, root_, "locked/3.txt").size());
    });
    EXPECT_TRUE(seen.starts_with((locked / "3.txt").string() + " could not be written: ")) << seen;
    EXPECT_NE(seen.find("; the files already written were put back|file 1.txt\n|file 2.txt\n|1"),
              std::string::npos)
        << seen;
    ::chmod(locked.c_str(), 0755);
}

// A kill -9 at any step of a 2,000-file edit: after the next start's settling every file is old or
// every file is new, and what it tells says which.
TEST_F(WorkspaceEdits, AKillAtAnyStepLeavesEveryFileOldOrEveryFileNew) {
    constexpr std::size_t kFiles = 2000;
    std::vector<edits::FileWrite> writes;
    for (std::size_t i = 0; i < kFiles; ++i) {
        const auto path = root_ / ("pkg" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".ts");
        writes.push_back({.before = {true, "export const value" + std::to_string(i) + " = 1;\n"},
                          .after = {true, "export const renamed" + std::to_string(i) + " = 1;\n"},
                          .path = path,
                          .root = root_});
    }
    const auto all_hold = [&](bool after) {
        for (const auto& write : writes)
            if (read_file(write.path) != (after ? write.after.data : write.before.data)) return false;
        return true;
    };
    struct Step {
        std::size_t renamed;  // files replaced before the kill
        edits::IntentOutcome told;
        bool all_new;
    };
    for (const auto [renamed, told, all_new] :
         std::initializer_list<Step>{{0, edits::IntentOutcome::untouched, false},
                                     {1, edits::IntentOutcome::undone, false},
                                     {kFiles / 2, edits::IntentOutcome::undone, false},
                                     {kFiles, edits::IntentOutcome::finished, true}}) {
        for (const auto& write : writes) {
            fs::create_directories(write.path.parent_path());
            write_file(write.path, write.before.data);
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t done = 0;
            const app::RenameOperation killed_after = [&](const fs::path& from, const fs::path& to) {
                if (done == renamed) ::raise(SIGKILL);
                auto moved = app::replacing_rename(from, to);
                if (++done == renamed && renamed == writes.size()) ::raise(SIGKILL);
                return moved;
            };
            auto store = stores_.store_for_thread("t1");
            auto written = edits::write_file_set(*history_, *store, "Before refactoring", "Rename value",
                                                 writes, killed_after);
            ::_exit(written ? 3 : 4);  // not reached: the kill comes first
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "step " << renamed << ": " << status;

        const auto settled = edits::recover_edit_intents(*history_, edits::edit_intents_folder(*history_));
        ASSERT_EQ(settled.size(), 1u) << "step " << renamed;
        EXPECT_EQ(settled[0].outcome, told) << "step " << renamed << ": " << settled[0].message();
        EXPECT_TRUE(all_hold(all_new)) << "step " << renamed;
        EXPECT_EQ(settled[0].files.size(), kFiles);
        const auto message = settled[0].message();
        EXPECT_NE(message.find(all_new ? "hold the new text" : "every file is as it was"), std::string::npos)
            << message;
        // Settled once: the next start finds nothing more to do.
        EXPECT_TRUE(edits::recover_edit_intents(*history_, edits::edit_intents_folder(*history_)).empty());
    }
}

// A rename of 2,000 files started from an editor: the first file is open as a document, whose new
// text goes to its file in the same batch as the others (it comes last). Killed at a rename chosen
// by the table, at random renames, or once the apply has answered: at the next start every file,
// the document's among them, is old or every one is new, the document opened again shows the same,
// and the notice is named after the edit and says which.
class KilledRename : public WorkspaceEdits {
protected:
    static constexpr std::size_t kFiles = 2000;

    KilledRename() {
        for (std::size_t i = 0; i < kFiles; ++i) paths_.push_back(path_of(i));
    }
    fs::path path_of(std::size_t i) const {
        return root_ / ("pkg" + std::to_string(i % 20)) / ("f" + std::to_string(i) + ".ts");
    }
    static std::string old_text(std::size_t i) {
        return "export const value" + std::to_string(i) + " = 1;\n";
    }
    static std::string new_text(std::size_t i) {
        return "export const renamed" + std::to_string(i) + " = 1;\n";
    }
    void lay_out() {
        for (std::size_t i = 0; i < kFiles; ++i) {
            fs::create_directories(paths_[i].parent_path());
            write_file(paths_[i], old_text(i));
        }
    }
    json rename_edit() const {
        json files = json::array();
        for (const auto& path : paths_) files.push_back(one_file(path, {replace_at(0, 13, 18, "renamed")}));
        return files;
    }
    // The files, the open one included, all hold the old (or all the new) text; the document opened
    // by a store of a new run shows what its file holds.
    ::testing::AssertionResult all_hold(bool after) const {
        for (std::size_t i = 0; i < kFiles; ++i)
            if (read_file(paths_[i]) != (after ? new_text(i) : old_text(i)))
                return ::testing::AssertionFailure() << paths_[i] << " holds " << read_file(paths_[i]);
        editor::documents::DocumentStores next_run;
        auto reopened = next_run.store_for_thread("t1")->open_document(paths_[0], root_);
        if (!reopened) return ::testing::AssertionFailure() << reopened.error().message;
        if (reopened->text != (after ? new_text(0) : old_text(0)))
            return ::testing::AssertionFailure() << "the reopened document shows " << reopened->text;
        if (reopened->dirty) return ::testing::AssertionFailure() << "the reopened document is modified";
        return ::testing::AssertionSuccess();
    }
    // In a child: the first file opened as the editor does, the rename planned as an apply plans it
    // and written with the rename operation that kills the child after `renamed` files.
    [[noreturn]] void rename_killed_after(std::size_t renamed) {
        auto store = stores_.store_for_thread("t1");
        auto doc = store->open_document(paths_[0], root_);
        if (!doc) ::_exit(5);
        std::vector<edits::FileWrite> writes;
        for (const auto& group : edits::group_file_edits(edit_of(rename_edit()).files)) {
            auto plan = edits::apply_file_edits(*store, {root_}, group.path, group.edits);
            if (!plan) ::_exit(6);
            writes.push_back(std::move(plan->write));
        }
        std::size_t done = 0;
        const app::RenameOperation killed_after = [&](const fs::path& from, const fs::path& to) {
            if (done == renamed) ::raise(SIGKILL);
            auto moved = app::replacing_rename(from, to);
            if (++done == renamed && renamed == writes.size()) ::raise(SIGKILL);
            return moved;
        };
        auto written = edits::write_file_set(*history_, *store, "Before refactoring", "Rename value", writes,
                                             killed_after);
        ::_exit(written ? 3 : 4);  // not reached: the kill comes first
    }
    std::vector<edits::IntentRecovery> next_start() {
        return edits::recover_edit_intents(*history_, edits::edit_intents_folder(*history_));
    }

    std::vector<fs::path> paths_;
};

pid_t forked(const std::function<void()>& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        child();
        ::_exit(7);
    }
    return pid;
}

void expect_killed(pid_t child, const std::string& step) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child) << step;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << ": " << status;
}

TEST_F(KilledRename, AKillAnywhereLeavesTheFilesAndTheOpenDocumentAllOldOrAllNew) {
    struct Step {
        std::size_t renamed;
        edits::IntentOutcome told;
    };
    std::vector<Step> steps{{0, edits::IntentOutcome::untouched},
                            {1, edits::IntentOutcome::undone},
                            // every file but the open one's
                            {kFiles - 1, edits::IntentOutcome::undone},
                            // after the last file on disk, before the document took its text
                            {kFiles, edits::IntentOutcome::finished}};
    std::random_device seed;
    std::mt19937 random(seed());
    for (int i = 0; i < 3; ++i)
        steps.push_back({std::uniform_int_distribution<std::size_t>(2, kFiles - 2)(random),
                         edits::IntentOutcome::undone});
    for (const auto [renamed, told] : steps) {
        const auto step = "killed after " + std::to_string(renamed) + " renames";
        lay_out();
        expect_killed(forked([&] { rename_killed_after(renamed); }), step);
        const auto settled = next_start();
        ASSERT_EQ(settled.size(), 1u) << step;
        const bool all_new = told == edits::IntentOutcome::finished;
        EXPECT_EQ(settled[0].outcome, told) << step << ": " << settled[0].message();
        EXPECT_TRUE(all_hold(all_new)) << step;
        EXPECT_EQ(settled[0].files.size(), kFiles) << step;
        const auto message = settled[0].message();
        EXPECT_TRUE(message.starts_with("\"Rename value\" was cut off")) << message;
        EXPECT_NE(message.find(all_new ? "its 2000 files hold the new text." : "every file is as it was."),
                  std::string::npos)
            << message;
        EXPECT_TRUE(next_start().empty()) << step;
    }
}

TEST_F(KilledRename, AKillAfterTheApplyAnsweredFindsEverythingNewAndNothingToTell) {
    lay_out();
    int answered[2];
    ASSERT_EQ(::pipe(answered), 0);
    const pid_t child = forked([&] {
        ::close(answered[0]);
        auto store = stores_.store_for_thread("t1");
        auto doc = store->open_document(paths_[0], root_);
        if (!doc) ::_exit(5);
        auto applied = state_.apply(env_, "t1", edit_of(rename_edit()), {}, "Rename value");
        // What the editor shows once the apply answered: the new text, saved.
        const bool shown = applied && store->document_text_for_path(paths_[0]) == new_text(0) &&
                           !store->document_view(doc->id)->dirty;
        const char told = shown ? 'y' : 'n';
        if (::write(answered[1], &told, 1) != 1) ::_exit(8);
        for (;;) ::pause();
    });
    ::close(answered[1]);
    char told = 0;
    ASSERT_EQ(::read(answered[0], &told, 1), 1);
    ::close(answered[0]);
    EXPECT_EQ(told, 'y');
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    expect_killed(child, "after the apply answered");
    EXPECT_TRUE(next_start().empty());
    EXPECT_TRUE(all_hold(true));
}

// Every file new and one changed by hand before the start: the edit is kept and the changed file
// named; every file old and one changed: nothing is put back and the changed one named; a real mix
// with one changed: the new ones go back, the changed one is left and named.
TEST_F(KilledRename, AFileChangedBeforeTheStartDecidesNothing) {
    struct Case {
        std::size_t renamed;
        edits::IntentOutcome told;
        bool others_new;
    };
    for (const auto [renamed, told, others_new] :
         std::initializer_list<Case>{{kFiles, edits::IntentOutcome::finished, true},
                                     {0, edits::IntentOutcome::untouched, false},
                                     {kFiles / 2, edits::IntentOutcome::stuck, false}}) {
        const auto step = "killed after " + std::to_string(renamed) + " renames";
        lay_out();
        expect_killed(forked([&] { rename_killed_after(renamed); }), step);
        const auto changed = paths_[7];
        write_file(changed, "// changed by hand\n");
        const auto settled = next_start();
        ASSERT_EQ(settled.size(), 1u) << step;
        EXPECT_EQ(settled[0].outcome, told) << step << ": " << settled[0].message();
        EXPECT_EQ(read_file(changed), "// changed by hand\n") << step;
        write_file(changed, others_new ? new_text(7) : old_text(7));
        EXPECT_TRUE(all_hold(others_new)) << step;
        const auto message = settled[0].message();
        EXPECT_NE(message.find(changed.string()), std::string::npos) << message;
        if (told == edits::IntentOutcome::finished) {
            EXPECT_EQ(settled[0].changed, std::vector<std::string>{changed.string()});
            EXPECT_EQ(
                message,
                "\"Rename value\" was cut off by the program's end after its last file was written; its 2000 "
                "files hold the new text. One was changed since and keeps what it holds now: " +
                    changed.string() + ".");
        }
    }
}

// An edit killed half way whose new text the user changed in one file before the next start: the
// settling puts the old text back into the others, and leaves the user's file as the user made it,
// telling it.
TEST_F(WorkspaceEdits, AKilledEditsSettlingLeavesAFileTheUserChangedSinceAsTheUserMadeIt) {
    std::vector<edits::FileWrite> writes;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto path = root_ / ("f" + std::to_string(i) + ".ts");
        writes.push_back({.before = {true, "export const value" + std::to_string(i) + " = 1;\n"},
                          .after = {true, "export const renamed" + std::to_string(i) + " = 1;\n"},
                          .path = path,
                          .root = root_});
        write_file(path, writes.back().before.data);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::size_t done = 0;
        const app::RenameOperation killed_after_two = [&](const fs::path& from, const fs::path& to) {
            if (done == 2) ::raise(SIGKILL);
            ++done;
            return app::replacing_rename(from, to);
        };
        auto store = stores_.store_for_thread("t1");
        auto written = edits::write_file_set(*history_, *store, "Before refactoring", "Rename value", writes,
                                             killed_after_two);
        ::_exit(written ? 3 : 4);  // not reached: the kill comes first
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(read_file(writes[1].path), writes[1].after.data);
    const std::string users = "export const mine = 2;\n";
    write_file(writes[1].path, users);

    const auto settled = edits::recover_edit_intents(*history_, edits::edit_intents_folder(*history_));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].outcome, edits::IntentOutcome::stuck) << settled[0].message();
    EXPECT_EQ(read_file(writes[0].path), writes[0].before.data);
    EXPECT_EQ(read_file(writes[1].path), users) << "the user's text was overwritten";
    EXPECT_EQ(read_file(writes[2].path), writes[2].before.data);
    ASSERT_EQ(settled[0].left.size(), 1u);
    EXPECT_NE(settled[0].left[0].find("f1.ts: changed since the edit"), std::string::npos)
        << settled[0].left[0];
}

TEST_F(WorkspaceEdits, AnUnreadableIntentIsSetAsideAndTold) {
    const auto folder = edits::edit_intents_folder(*history_);
    fs::create_directories(folder);
    write_file(folder / "1-1.json", "{\"label\": \"Before refactoring\", \"files\": [");
    const auto settled = edits::recover_edit_intents(*history_, folder);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].outcome, edits::IntentOutcome::stuck);
    EXPECT_NE(settled[0].message().find("set aside"), std::string::npos) << settled[0].message();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("1-1.json.broken-")) << names[0];
}

TEST_F(WorkspaceEdits, AHistoryThatCannotKeepTheEarlierContentsWritesNothing) {
    // The new contents fill their temporary files while the history keeps the old ones: when the
    // history fails, no file is replaced and no temporary file stays behind.
    for (const char* name : {"a.txt", "b.txt"}) write_file(root_ / name, std::string(name) + "\n");
    write_file(dir_.path() / "history", "a file where the history's folder should be");
    const auto applied = state_.apply(env_, "t1",
                                      edit_of({one_file(root_ / "a.txt", {replace_at(0, 0, 1, "A")}),
                                               one_file(root_ / "b.txt", {replace_at(0, 0, 1, "B")})}),
                                      {});
    ASSERT_FALSE(applied);
    EXPECT_EQ(kind_of(applied.error()), "editorIo") << message_of(applied.error());
    EXPECT_EQ(read_file(root_ / "a.txt"), "a.txt\n");
    EXPECT_EQ(read_file(root_ / "b.txt"), "b.txt\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Through the dispatcher, with the program's own local history.
class WorkspaceEditCommands : public AppFixture {
protected:
    WorkspaceEditCommands() {
        fs::create_directories(root_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "edits";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
    }
    void start_history() {
        hist::commands::start_local_history(
            state_.history, state_.documents, dir_.path() / "history", [this](std::string_view id) {
                return id == "t1" ? std::vector{root_} : std::vector<fs::path>{};
            });
    }

    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    fs::path root_ = fs::canonical(dir_.path()) / "repo";
};

TEST_F(WorkspaceEditCommands, PreviewAndApplyTakeIdsOneAndTwo) {
    write_file(root_ / "a.txt", "let x = 1;\n");
    write_file(root_ / "b.txt", "use(x);\n");
    const json edit = {{"files",
                        {one_file(root_ / "a.txt", {replace_at(0, 4, 5, "count")}),
                         one_file(root_ / "b.txt", {replace_at(0, 4, 5, "count")})}}};
    EXPECT_EQ(answer_error(
                  answer("prepare_workspace_edit", "main", {{"threadId", "t1"}, {"edit", edit}}))["message"],
              "not implemented yet: the local history has not been started");
    start_history();
    auto preview =
        answer_value(answer("prepare_workspace_edit", "main", {{"threadId", "t1"}, {"edit", edit}}));
    EXPECT_EQ(preview["id"], 1);
    ASSERT_EQ(preview["files"].size(), 2u);
    EXPECT_EQ(preview["files"][0]["path"], (root_ / "a.txt").string());
    EXPECT_EQ(preview["files"][0]["open"], false);
    EXPECT_TRUE(preview["files"][0]["mtimeMs"].is_number());
    EXPECT_EQ(preview["files"][1]["changes"][0]["oldText"], "x");

    auto applied = answer_value(
        answer("apply_workspace_edit", "main", {{"threadId", "t1"}, {"edit", edit}, {"prepared", 1}}));
    EXPECT_EQ(applied,
              (json{{"id", 2}, {"files", {(root_ / "a.txt").string(), (root_ / "b.txt").string()}}}));
    EXPECT_EQ(read_file(root_ / "a.txt"), "let count = 1;\n");
    EXPECT_EQ(answer_error(answer("apply_workspace_edit", "main",
                                  {{"threadId", "t1"}, {"edit", edit}, {"prepared", 1}}))["message"],
              "there is no prepared edit 1");
    auto& history = *state_.history.service()->history;
    EXPECT_EQ(labels_of(history, root_, "b.txt"), (std::vector<std::string>{"Before refactoring"}));

    EXPECT_EQ(answer_value(answer("undo_workspace_edit", "main", {{"threadId", "t1"}, {"id", 2}}))["id"], 2);
    EXPECT_EQ(read_file(root_ / "b.txt"), "use(x);\n");
    EXPECT_EQ(answer_value(answer("redo_workspace_edit", "main", {{"threadId", "t1"}, {"id", 2}}))["id"], 2);
    EXPECT_EQ(read_file(root_ / "b.txt"), "use(count);\n");
    expect_refused_args(answer("apply_workspace_edit", "main", {{"threadId", "t1"}, {"edit", json::array()}}),
                        {"apply_workspace_edit",
                         {},
                         "edit",
                         "invalid length 0, expected struct WorkspaceEdit with 1 element"});
}

// What the start tells of an edit a kill cut off, through the program's own start step and the
// command the page asks: named after the edit, with the file changed since named apart.
TEST_F(WorkspaceEditCommands, TheStartTellsACutOffEditByItsNameWithTheFileChangedSince) {
    start_history();
    write_file(root_ / "a.txt", "let count = 1;\n");
    write_file(root_ / "b.txt", "changed by hand\n");
    const auto& history = *state_.history.service()->history;
    const auto folder = editor::edits::edit_intents_folder(history);
    const auto file = [&](const char* name, const char* before, const char* after) {
        return json{{"root", root_.string()},
                    {"path", (root_ / name).string()},
                    {"before", hist::blake3_hex(before)},
                    {"after", hist::blake3_hex(after)}};
    };
    fs::create_directories(folder);
    write_file(folder / "1-1.json", json{{"label", "Rename x"},
                                         {"files",
                                          {file("a.txt", "let x = 1;\n", "let count = 1;\n"),
                                           file("b.txt", "use(x);\n", "use(count);\n")}}}
                                        .dump());
    app::recover_cut_edits_step(app_);
    const auto told = answer_value(answer("workspace_edit_recoveries", "main"));
    ASSERT_EQ(told.size(), 1u) << told.dump();
    EXPECT_EQ(told[0]["outcome"], "finished");
    EXPECT_EQ(told[0]["changed"], json::array({(root_ / "b.txt").string()}));
    EXPECT_EQ(
        told[0]["message"],
        "\"Rename x\" was cut off by the program's end after its last file was written; its 2 files hold "
        "the new text. One was changed since and keeps what it holds now: " +
            (root_ / "b.txt").string() + ".");
    EXPECT_EQ(read_file(root_ / "b.txt"), "changed by hand\n");
    // Told once.
    EXPECT_EQ(answer_value(answer("workspace_edit_recoveries", "main")), json::array());
}

}  // namespace
}  // namespace tarnwick::testing
