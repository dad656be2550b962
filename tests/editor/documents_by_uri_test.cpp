// doc_open_virtual through the dispatcher: files outside a thread's roots open read-only only where
// its language servers pointed (links followed), files inside a root go to doc_open, and a document
// only a server has is asked for once and then found open.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/lsp/requests/virtual_documents.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

// Sets up a root and a library folder side by side, with thread "t1" owning the root and "t0"
// owning none. The hooks in app_.areas.documents stand in for language servers, so no server has
// to run.
class DocumentsByUri : public AppFixture {
protected:
    DocumentsByUri() {
        root_ = fs::canonical(dir_.path()) / "root";
        library_ = fs::canonical(dir_.path()) / "library";
        fs::create_directories(root_);
        fs::create_directories(library_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "virtual";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
        threads::ThreadRecord bare;
        bare.id = "t0";
        bare.name = "no roots";
        EXPECT_TRUE(state_.threads.append_thread(bare));
        // Only "t1" has a library; for another thread the list is empty. A test may assign its own
        // function over this one.
        app_.areas.documents.library_roots = [this](const std::string& thread) {
            return thread == "t1" ? std::vector{library_} : std::vector<fs::path>{};
        };
    }
    KeptReply::Answer open(const std::string& uri, const std::string& thread = "t1") {
        return answer("doc_open_virtual", "main", {{"threadId", thread}, {"uri", uri}});
    }
    // Looks at the store of "t1" directly, to show that a refusal left no document behind and that
    // a close removed one.
    std::size_t open_count() { return state_.documents.store_for_thread("t1")->open_document_ids().size(); }

    TempDir dir_;
    fs::path root_, library_;
};

TEST_F(DocumentsByUri, AFileUriOpensOnlyFromALibraryOfTheThreadsServers) {
    write_file(root_ / "own.c", "int own;\n");
    write_file(library_ / "lib.h", "int lib;\r\n");
    write_file(dir_.path() / "elsewhere" / "secret.h", "keep\n");
    // One link leads out of the library and the other leads into the root, so a check of the
    // written path alone would judge both wrongly.
    fs::create_symlink(dir_.path() / "elsewhere" / "secret.h", library_ / "leaves.h");
    fs::create_symlink(root_ / "own.c", dir_.path() / "elsewhere" / "into_root.c");
    const std::string file = "file://";
    struct Case {
        std::string uri, thread, message;
    };
    // Every case has the same kind, so the message is what tells the reasons apart. A thread
    // without roots is refused whatever the file. "host" leaves no absolute local path. A link is
    // judged by where it leads, yet the message names the path that was asked for: into_root.c
    // counts as inside the root, leaves.h as outside the library. The ".." is resolved before the
    // check, so library/../elsewhere/secret.h is reported as elsewhere/secret.h. The jdt document
    // has no server to supply it here.
    for (const auto& c : std::vector<Case>{
             {file + (root_ / "own.c").string(), "t0", "thread 't0' has no roots"},
             {"file://host/x.h", "t1", "file://host/x.h does not name an absolute path"},
             {file + (root_ / "own.c").string(), "t1",
              (root_ / "own.c").string() + " is inside a root of thread 't1': it is opened with doc_open"},
             {file + (dir_.path() / "elsewhere" / "into_root.c").string(), "t1",
              (dir_.path() / "elsewhere" / "into_root.c").string() +
                  " is inside a root of thread 't1': it is opened with doc_open"},
             {file + (dir_.path() / "elsewhere" / "secret.h").string(), "t1",
              (dir_.path() / "elsewhere" / "secret.h").string() +
                  " is outside the roots of thread 't1' and no language server of it named it"},
             {file + (library_ / "leaves.h").string(), "t1",
              (library_ / "leaves.h").string() +
                  " is outside the roots of thread 't1' and no language server of it named it"},
             {file + (library_ / ".." / "elsewhere" / "secret.h").string(), "t1",
              (dir_.path() / "elsewhere" / "secret.h").string() +
                  " is outside the roots of thread 't1' and no language server of it named it"},
             {"jdt://contents/a.jar/A.class", "t1",
              "there is no virtual document jdt://contents/a.jar/A.class"},
         }) {
        auto refused = answer_error(open(c.uri, c.thread));
        EXPECT_EQ(refused["kind"], "editorNotFound") << c.uri;
        EXPECT_EQ(refused["message"], c.message) << c.uri;
    }
    EXPECT_EQ(open_count(), 0u);

    const std::string uri = file + (library_ / "lib.h").string();
    auto view = answer_value(open(uri));
    EXPECT_EQ(view["uri"], uri);
    EXPECT_EQ(view["readOnly"], true);
    // The view's text uses LF alone; the file's CRLF survives only as the lineEnding value.
    EXPECT_EQ(view["text"], "int lib;\n");
    EXPECT_EQ(view["lineEnding"], "crlf");
    // Asking for the same URI again finds the open document instead of making a second one.
    EXPECT_EQ(answer_value(open(uri))["id"], view["id"]);
    auto edit = answer_error(answer(
        "doc_edit", "main",
        {{"doc", view["id"]}, {"baseVersion", 0}, {"changes", {{{"from", 0}, {"to", 0}, {"insert", "x"}}}}}));
    // The edit itself is refused, so readOnly is more than a hint to the page, and the file keeps
    // its bytes.
    EXPECT_EQ(edit["kind"], "editorReadOnly");
    EXPECT_EQ(read_file(library_ / "lib.h"), "int lib;\r\n");
}

TEST_F(DocumentsByUri, AFileTheServersNamedOpensOutsideTheRoots) {
    app_.areas.documents.library_roots = &editor::lsp::named_files;  // as the assembly binds it
    write_file(library_ / "named.h", "int named;\n");
    write_file(library_ / "other.h", "int other;\n");
    const std::string named = "file://" + (library_ / "named.h").string();
    // Nothing has been named yet, so lying in the library folder is not enough once the real
    // lookup is bound.
    EXPECT_EQ(answer_error(open(named))["kind"], "editorNotFound");
    // Shaped like a server's location answer: the file is found under targetUri, and a uri that is
    // no file does not get in the way.
    editor::lsp::remember_named_files(
        "t1",
        {{"targetUri", named}, {"uri", "jdt://x"}, {"range", {{"start", {{"line", 0}, {"character", 0}}}}}});
    // Named for another thread. "t1" is still refused other.h below, although it lies in the same
    // folder as named.h, so the permission goes by thread and by file.
    editor::lsp::remember_named_files("t2", {{"uri", "file://" + (library_ / "other.h").string()}});
    EXPECT_EQ(answer_value(open(named))["text"], "int named;\n");
    EXPECT_EQ(answer_error(open("file://" + (library_ / "other.h").string()))["kind"], "editorNotFound");
}

TEST_F(DocumentsByUri, AServersDocumentIsAskedForOnceThenFoundOpen) {
    std::vector<std::string> asked;
    app_.areas.documents.server_document =
        [&](const std::string& thread,
            const std::string& uri) -> std::optional<editor::documents::ServerText> {
        // Recorded before the scheme is looked at, so a request that ends in nullopt is counted as
        // well.
        asked.push_back(thread + " " + uri);
        if (!uri.starts_with("jdt:")) return std::nullopt;
        return editor::documents::ServerText{"class A {}\r\n", "java"};
    };
    const std::string uri = "jdt://contents/a.jar/p/A.class";
    auto view = answer_value(open(uri));
    EXPECT_EQ(view["uri"], uri);
    // With no file behind it, the document uses its URI as its path.
    EXPECT_EQ(view["path"], uri);
    EXPECT_EQ(view["readOnly"], true);
    // The language comes with the server's text.
    EXPECT_EQ(view["language"], "java");
    EXPECT_EQ(view["text"], "class A {}\n");
    EXPECT_EQ(answer_value(open(uri))["id"], view["id"]);
    // Two opens, one request. This is compared before the zip URI is tried, since that one may
    // reach the hook too.
    EXPECT_EQ(asked, std::vector<std::string>{"t1 " + uri});
    // A server's failure leaves the editor's own answer.
    auto missing = answer_error(open("zip:///a.zip!/b"));
    EXPECT_EQ(missing["message"], "there is no virtual document zip:///a.zip!/b");
    EXPECT_EQ(open_count(), 1u);
    // One close ends the document although it was opened twice, and closing it again still answers
    // null.
    EXPECT_EQ(answer("doc_close", "main", {{"doc", view["id"]}}).json_text, "null");
    EXPECT_EQ(answer("doc_close", "main", {{"doc", view["id"]}}).json_text, "null");
    EXPECT_EQ(open_count(), 0u);
}

}  // namespace
}  // namespace tarnwick::testing
