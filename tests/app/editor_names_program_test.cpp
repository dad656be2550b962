// A file name that is not UTF-8, in a folder whose name is not UTF-8 either, opened by the page from
// the real program: the tree lists it by a text that stands for its bytes, and the open of that text
// reads the file and answers the same text as its path.
#include <chrono>
#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/path_text.h"
#include "core/utf8.h"
#include "git/git_fixture.h"
#include "support/served_program.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class EditorNamesProgram : public TempHome {
protected:
    EditorNamesProgram() {
        worktree_ = home() / "src" / "work";
        fs::create_directories(worktree_ / folder_);
        write_file(worktree_ / folder_ / name_, "raw bytes\n");
        EXPECT_TRUE(write_thread("t1", worktree_));
    }
    // A stored thread working in the folder itself, as the program reads it at its start.
    bool write_thread(const std::string& id, const fs::path& folder) {
        threads::ThreadRecord thread;
        thread.id = id;
        thread.name = "names";
        thread.agent_profile_id = "claude";
        thread.created_at = "2026-01-01T00:00:00Z";
        thread.branch = "main";
        thread.roots.push_back({folder.string(), folder.string(), threads::Role::governed});
        return threads::write_thread_record(quorrel_home() / "threads", thread.id, thread).has_value();
    }
    // A repository whose folder is not UTF-8, the root of the stored thread t2.
    fs::path repository_thread() {
        const fs::path repo = home() / "src" / "r\xe9po\xff";
        init_repo(repo);
        EXPECT_TRUE(write_thread("t2", repo));
        return repo;
    }
    // The one entry of the listing, its path as the tree got it.
    static std::string only_path(const std::pair<bool, json>& listed) {
        EXPECT_TRUE(listed.first) << listed.second.dump();
        EXPECT_EQ(listed.second.size(), 1u) << listed.second.dump();
        if (!listed.first || listed.second.size() != 1) return {};
        return listed.second[0]["path"].get<std::string>();
    }

    // The answer of `cmd` with `at`'s arguments and `more`, which must succeed.
    static json answered(ServedProgram& program, const json& at, const std::string& cmd, json more) {
        json args = at;
        args.update(more);
        auto [ok, answer] = program.invoke(cmd, args);
        EXPECT_TRUE(ok) << cmd << ": " << answer.dump();
        return answer;
    }

    fs::path worktree_;
    const std::string folder_ = "d\xe9j\xe0", name_ = "\xff\xfe-bad.txt";
};

TEST_F(EditorNamesProgram, ANameThatIsNotUtf8IsListedAndOpenedByTheTextItWasListedBy) {
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");

    const std::string folder = only_path(
        program.invoke("fs_list", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", ""}}));
    EXPECT_EQ(app::path_from_text(folder), folder_);
    const std::string file = only_path(
        program.invoke("fs_list", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", folder}}));
    EXPECT_TRUE(app::is_valid_utf8(file));
    EXPECT_EQ(app::path_from_text(file), folder_ + "/" + name_);

    auto [opened, view] =
        program.invoke("doc_open", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", file}});
    ASSERT_TRUE(opened) << view.dump();
    EXPECT_EQ(view["text"], "raw bytes\n");
    EXPECT_EQ(view["path"], app::path_to_text((worktree_ / folder_ / name_).native()));
    // The open document's language, mode and colours are asked for by the same text.
    for (const std::string cmd : {"doc_language", "doc_ui_mode", "doc_highlights"}) {
        auto [answered, answer] =
            program.invoke(cmd, {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", file}});
        EXPECT_TRUE(answered) << cmd << ": " << answer.dump();
    }
}

TEST_F(EditorNamesProgram, TheNameShownWithTheReplacementCharacterOpensNothing) {
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    const std::string lossy = app::to_valid_utf8(folder_ + "/" + name_);
    auto [opened, error] =
        program.invoke("doc_open", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", lossy}});
    EXPECT_FALSE(opened) << error.dump();
}

// The tree's own file commands on such a name: each takes the text it was listed by, and a move
// answers the texts of the names it made.
TEST_F(EditorNamesProgram, TheTreesFileCommandsTakeANameThatIsNotUtf8ByItsText) {
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    const std::string folder = app::path_to_text(folder_);
    const std::string file = only_path(
        program.invoke("fs_list", {{"threadId", "t1"}, {"root", worktree_.string()}, {"path", folder}}));
    const json at{{"threadId", "t1"}, {"root", worktree_.string()}};
    auto call = [&](const std::string& cmd, json more) {
        return answered(program, at, cmd, std::move(more));
    };

    EXPECT_EQ(call("fs_probe", {{"path", file}})["size"], 10);
    const std::string renamed = "\xfe\xff-renamed.txt";
    auto moved = call("fs_rename", {{"path", file}, {"name", app::path_to_text(renamed)}});
    EXPECT_EQ(moved["path"], app::path_to_text(folder_ + "/" + renamed)) << moved.dump();
    EXPECT_EQ(moved["from"], file);
    EXPECT_EQ(read_file(worktree_ / folder_ / renamed), "raw bytes\n");
    EXPECT_EQ(call("fs_undo", json::object())["path"], file);
    EXPECT_TRUE(fs::exists(worktree_ / folder_ / name_));

    const std::string made = folder_ + "/new\xff.txt";
    call("fs_create_file", {{"path", app::path_to_text(made)}});
    EXPECT_TRUE(fs::is_regular_file(worktree_ / made));
    EXPECT_EQ(call("fs_set_writable", {{"path", app::path_to_text(made)}, {"writable", false}}), true);
    EXPECT_EQ(call("fs_delete", {{"paths", {app::path_to_text(made)}}})["deleted"], 1);
    EXPECT_FALSE(fs::exists(worktree_ / made));
}

// The local history of such a file: labelled, listed, read, restored and shown as deleted by the
// text it was listed by, and every answer names it by that text.
TEST_F(EditorNamesProgram, TheLocalHistoryKeepsANameThatIsNotUtf8ByItsText) {
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    const std::string folder = app::path_to_text(folder_);
    const std::string file = app::path_to_text(folder_ + "/" + name_);
    const json at{{"threadId", "t1"}, {"root", app::path_to_text(worktree_.native())}};
    auto call = [&](const std::string& cmd, json more) {
        return answered(program, at, cmd, std::move(more));
    };

    auto labelled = call("history_label", {{"path", file}, {"label", "kept"}});
    EXPECT_EQ(labelled["path"], file) << labelled.dump();
    const json id = labelled["id"];
    auto listed = call("history_list", {{"path", file}});
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["path"], file);
    EXPECT_EQ(listed[0]["id"], id);
    auto in_folder = call("history_list_folder", {{"path", folder}});
    ASSERT_EQ(in_folder.size(), 1u) << in_folder.dump();
    EXPECT_EQ(in_folder[0]["path"], file);
    EXPECT_EQ(call("history_read", {{"id", id}})["text"], "raw bytes\n");

    write_file(worktree_ / folder_ / name_, "changed\n");
    call("history_restore", {{"path", file}, {"id", id}});
    EXPECT_EQ(read_file(worktree_ / folder_ / name_), "raw bytes\n");

    fs::remove(worktree_ / folder_ / name_);
    EXPECT_EQ(call("history_list_dir", {{"path", folder}})["deleted"], json::array({file}));
}

// The index and search of a root whose name is not UTF-8: asked for by its text, they answer the
// files' absolute paths by text too.
TEST_F(EditorNamesProgram, TheIndexAndSearchOfARootNotUtf8TakeAndGiveItsText) {
    const fs::path repo = repository_thread();
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    const std::string root_text = app::path_to_text(repo.native());
    const std::string readme = app::path_to_text((repo / "README.md").native());
    const json at{{"threadId", "t2"}, {"root", root_text}};
    auto call = [&](const std::string& cmd, json more) {
        return answered(program, at, cmd, std::move(more));
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (call("index_status", json::object())["state"] != "ready")
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the index never got ready";
    auto found = call("find_files", {{"query", "READ"}});
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0]["path"], readme);
    EXPECT_EQ(found[0]["relPath"], "README.md");
    EXPECT_TRUE(call("find_symbols", {{"query", "x"}}).is_array());
    EXPECT_EQ(call("path_completions", {{"baseDir", ""}, {"partial", "REA"}}),
              json::parse(R"([{"name":"README.md","isDir":false}])"));
    auto [resolved, reference] = program.invoke(
        "fs_resolve_reference", {{"threadId", "t2"}, {"from", readme}, {"value", "README.md:1"}});
    ASSERT_TRUE(resolved) << reference.dump();
    EXPECT_EQ(reference["root"], root_text) << reference.dump();
    EXPECT_EQ(reference["path"], "README.md");

    call("mark_recent", {{"path", "README.md"}});
    EXPECT_EQ(call("recent_files", json::object()), json::array({"README.md"}));
    call("remove_recent", {{"path", "README.md"}});
    EXPECT_EQ(call("recent_files", json::object()), json::array());
}

// The checks before a thread or a development is deleted name a root that is not UTF-8 by its text,
// the one the page holds for it.
TEST_F(EditorNamesProgram, TheDeletionChecksNameARootNotUtf8ByItsText) {
    const fs::path repo = repository_thread();
    write_file(repo / "dirty.txt", "x");
    const std::string root_text = app::path_to_text(repo.native());
    const json development{
        {"id", "d"},
        {"name", "D"},
        {"createdAt", "2026-01-01T00:00:00Z"},
        {"roots",
         {{{"repo", root_text}, {"worktree", root_text}, {"role", "governed"}, {"branch", "main"}}}}};
    write_file(quorrel_home() / "developments" / "d.json", development.dump());
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");

    for (const auto& [cmd, args, key] :
         {std::tuple{"thread_dirty_check", json{{"id", "t2"}}, "root"},
          std::tuple{"thread_merge_check", json{{"id", "t2"}}, "repo"},
          std::tuple{"development_dirty_check", json{{"developmentId", "d"}}, "root"},
          std::tuple{"development_merge_check", json{{"developmentId", "d"}}, "repo"}}) {
        auto [ok, answer] = program.invoke(cmd, args);
        ASSERT_TRUE(ok) << cmd << ": " << answer.dump();
        ASSERT_EQ(answer.size(), 1u) << cmd << ": " << answer.dump();
        EXPECT_EQ(answer[0][key], root_text) << cmd;
        if (answer[0].contains("dirty")) {
            EXPECT_EQ(answer[0]["dirty"], true) << cmd;
        }
    }
}

// A rename in a root that is not UTF-8 asks the language servers for their edits by the root's text.
TEST_F(EditorNamesProgram, TheLanguageServersAreAskedAboutARenameInARootNotUtf8ByItsText) {
    const fs::path repo = repository_thread();
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");
    auto [asked, edit] =
        program.invoke("lsp_will_rename_files", {{"threadId", "t2"},
                                                 {"root", app::path_to_text(repo.native())},
                                                 {"from", "README.md"},
                                                 {"to", app::path_to_text("\xffREADME.md")}});
    ASSERT_TRUE(asked) << edit.dump();
    // No server runs for the thread, so none has an edit to make first.
    EXPECT_EQ(edit, nullptr);
}

// A repository whose folder is not UTF-8 holding an image whose name is not either: the page reads
// it by range and as a preview, and asks git about the root, by the texts it was given for them.
TEST_F(EditorNamesProgram, AFileAndARepositoryNotUtf8AreReadAndWatchedByTheirTexts) {
    const fs::path repo = repository_thread();
    const std::string image = "\xff\xfe-logo.png";
    write_file(repo / image, "png");
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");

    const std::string root_text = app::path_to_text(repo.native());
    auto [listed, entries] =
        program.invoke("fs_list", {{"threadId", "t2"}, {"root", root_text}, {"path", ""}});
    ASSERT_TRUE(listed) << entries.dump();
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    const json& entry = entries[0]["name"] == "README.md" ? entries[1] : entries[0];
    EXPECT_EQ(app::path_from_text(entry["path"].get<std::string>()), image);
    // The tree marks it by git's status of its own bytes.
    EXPECT_EQ(entry["state"], "untracked") << entry.dump();
    const json file{{"threadId", "t2"}, {"root", root_text}, {"path", entry["path"]}};

    json range = file;
    range["offset"] = 1;
    range["len"] = 2;
    auto [read, slice] = program.invoke("fs_read_range", range);
    ASSERT_TRUE(read) << slice.dump();
    EXPECT_EQ(slice["data"], app::base64_encode("ng"));
    EXPECT_EQ(slice["total"], 3);
    auto [previewed, url] = program.invoke("fs_read_data_url", file);
    ASSERT_TRUE(previewed) << url.dump();
    EXPECT_EQ(url, "data:image/png;base64," + app::base64_encode("png"));

    auto [told, status] = program.invoke("git_status", {{"root", root_text}});
    ASSERT_TRUE(told) << status.dump();
    EXPECT_EQ(status["root"], root_text);
    EXPECT_EQ(status["branch"], "main");
    EXPECT_EQ(status["unstaged"], json::array({{{"path", entry["path"]}, {"state", "untracked"}}}));
    auto [watched, answer] = program.invoke("git_watch", {{"roots", {root_text}}});
    EXPECT_TRUE(watched) << answer.dump();
}

}  // namespace
}  // namespace tarnwick::testing
