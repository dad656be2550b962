// The file defaults in the whole workbench, with real threads, windows and layer files: they reach a
// thread's editor at start-up, when a project opens, when a window's active thread changes and when
// the settings change; a new file saved through doc_* takes their separator and mark; and an edited
// .editorconfig answers the next open.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "editor/documents/stores.h"
#include "platform/process.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "shell/context/assets.h"
#include "shell/context/config.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// Drives the program through its commands and reads the result from the documents' stores. A test
// that needs start-up calls start_up() itself, after writing the layers and state it should find.
class FileDefaultsWorkbench : public tarnwick::testing::Dispatching<TempHome> {
protected:
    // The window is labelled "main", the label ok() sends its commands from by default.
    FileDefaultsWorkbench() {
        shell_.set_context(app::context::build_app_context(app::context::embedded_assets()));
        EXPECT_TRUE(shell_.create_window({.label = "main"}));
    }
    // The exit event is sent only when start-up ran, and before the runtime shuts down. Both
    // happen while the base class's members still exist.
    ~FileDefaultsWorkbench() override {
        if (started_) app::on_run_event(app_, shell::RunEvent::exit);
        runtime_.shutdown();
    }

    json ok(const std::string& cmd, const json& args, const std::string& label = "main") {
        return answer_value(dispatch_and_wait(app_, cmd, label, args));
    }
    // Stored too, so the start-up's catalog load knows it.
    fs::path thread_with_root(const std::string& id) {
        // The directory must exist before fs::canonical, which fails on a missing path. The
        // canonical form keeps later comparisons with the record's root true when the temporary
        // home is reached through a symbolic link.
        fs::create_directories(home() / "work" / id);
        const fs::path root = fs::canonical(home() / "work" / id);
        threads::ThreadRecord thread;
        thread.id = id;
        thread.name = id;
        thread.agent_profile_id = "nobody";
        thread.roots.push_back({root.string(), root.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
        EXPECT_TRUE(threads::write_thread_record(quorrel_home() / "threads", id, thread));
        return root;
    }
    // An empty optional means the thread has no document store yet; the tests read that as
    // "nothing was delivered".
    std::optional<editor::filedefaults::FileDefaults> held(const std::string& thread) {
        auto store = state_.documents.existing_store(thread);
        if (!store) return std::nullopt;
        return store->file_defaults_snapshot();
    }
    fs::path global_layer() const { return data_dir() / "editor" / "settings.toml"; }
    // Goes through the command, so the settings listener hears of the change. Writing
    // global_layer() directly changes the file without that notice, and the tests use both ways on
    // purpose. A null value stands for "not set".
    void set_global(const std::string& key, const json& value) {
        EXPECT_EQ(ok("editor_settings_set", {{"scope", "global"}, {"key", key}, {"value", value}}), nullptr)
            << key;
    }
    void start_up() {
        // Set before the call, so the destructor sends the exit event even if start-up is left
        // early by an exception.
        started_ = true;
        app::on_start_up(app_);
    }

    bool started_ = false;
};

TEST_F(FileDefaultsWorkbench, ReachTheEditorAtStartUpOnProjectsOnTheActiveThreadAndOnSettings) {
    const fs::path r1 = thread_with_root("t1");
    const fs::path r2 = thread_with_root("t2");
    write_file(global_layer(), "[editor.encodings]\nproject = \"windows-1252\"\n");
    // Must be written before start_up(), which takes the main window's thread from it.
    write_file(data_dir() / "state.json", R"({"activeThread":"t1"})");

    start_up();
    ASSERT_TRUE(held("t1")) << "the main window's thread is delivered to at start-up";
    EXPECT_EQ(held("t1")->project_encoding, "windows-1252");
    EXPECT_EQ(held("t1")->project_root, r1);
    EXPECT_FALSE(held("t2")) << "no window shows t2";

    // A settings change reaches the window threads through the listener.
    set_global("editor.encodings.utf8Bom", "always");
    EXPECT_TRUE(held("t1")->utf8_bom);

    // A project opened in the main window: its active thread is delivered to.
    const fs::path p = home() / "projects" / "p";
    write_file(projects::project_file_path(p), R"({"id": "p", "name": "P"})");
    // The saved state names t2 as active, so opening the project moves the main window from t1 to
    // t2, which had no store until then.
    ASSERT_TRUE(projects::save_project_state(projects::MachineState{
        .id = "p", .root = p.string(), .thread_ids = {"t1", "t2"}, .active_thread = "t2"}));
    ok("project_open", {{"root", p.string()}});
    ASSERT_TRUE(held("t2")) << "projects_changed refreshes";
    // The mark comes from the global layer that set_global changed earlier, although t2 was not
    // shown at that time.
    EXPECT_TRUE(held("t2")->utf8_bom);
    EXPECT_EQ(held("t2")->project_root, r2);

    // The layer changed behind the program's back: only a refresh sees it, here the change of the
    // window's active thread.
    write_file(global_layer(), "[editor.encodings]\nproject = \"koi8-r\"\n");
    // Opening the project already made t2 active, so this save changes nothing and the new layer
    // goes unread. The next save switches to t1 and brings koi8-r.
    ok("ui_state_save", {{"state", {{"activeThread", "t2"}}}});
    EXPECT_EQ(held("t1")->project_encoding, "windows-1252") << "the same thread again: no hand-over";
    ok("ui_state_save", {{"state", {{"activeThread", "t1"}}}});
    EXPECT_EQ(held("t1")->project_encoding, "koi8-r");

    // A project layer that cannot be used keeps the record and names its path.
    const fs::path layer = r1 / ".tarnwick" / "settings.toml";
    write_file(layer, "= not toml\n");
    ::testing::internal::CaptureStderr();
    // The global layer takes the new value, but t1's project layer cannot be parsed, so t1 keeps
    // koi8-r instead of getting iso-8859-2.
    set_global("editor.encodings.project", "iso-8859-2");
    const auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(held("t1")->project_encoding, "koi8-r");
    EXPECT_NE(logged.find("[editor] the file defaults of 't1' kept as they were: " + layer.string() +
                          " is not usable"),
              std::string::npos)
        << logged;
    fs::remove(layer);
    // The same value as before is set again: with the broken layer gone, the command leads to a
    // delivery although the value itself does not differ.
    set_global("editor.encodings.project", "iso-8859-2");
    EXPECT_EQ(held("t1")->project_encoding, "iso-8859-2");
}

std::string od_bytes(const fs::path& file) {
    platform::SpawnOptions options;
    // -An leaves out the offsets, -tx1 prints single bytes in hex and -v keeps od from folding
    // repeated lines into "*". With the blanks removed, "a\nb\n" reads 610a620a.
    options.argv = {"od", "-An", "-tx1", "-v", file.string()};
    auto run = platform::run_and_capture(options);
    EXPECT_TRUE(run && run->status.success());
    std::string hex;
    // A failed run gives an empty string, so the caller's comparison fails as well.
    for (char c : run ? run->out : std::string())
        if (c != ' ' && c != '\n') hex += c;
    return hex;
}

TEST_F(FileDefaultsWorkbench, ANewFileIsSavedWithTheSeparatorAndMarkTheSettingsGive) {
    const fs::path r1 = thread_with_root("t1");
    // This test does not call start_up(): making t1 the active thread is what hands it the file
    // defaults.
    ok("ui_state_save", {{"state", {{"activeThread", "t1"}}}});
    struct Row {
        json separator, bom;
        std::string bytes;
    };
    // The edit is the same in each row, so the bytes differ only by the settings: 0a, 0d0a or 0d
    // after each letter, and efbbbf in front when a mark is asked for.
    const std::vector<Row> rows = {
        {nullptr, nullptr, "610a620a"},
        {"crlf", nullptr, "610d0a620d0a"},
        {"cr", nullptr, "610d620d"},
        {"lf", "always", "efbbbf610a620a"},
        // "windows" asks for a mark under Windows only.
        {"system", "windows", "610a620a"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Both keys are set in each round, null included, so nothing is left over from the row
        // before.
        set_global("editor.codeStyle.lineSeparator", rows[i].separator);
        set_global("editor.encodings.utf8Bom", rows[i].bom);
        const fs::path file = r1 / ("new-" + std::to_string(i) + ".txt");
        // The file exists but is empty, so it has no line ending or mark of its own that could
        // decide the saved bytes.
        write_file(file, "");
        const json view =
            ok("doc_open", {{"threadId", "t1"}, {"root", r1.string()}, {"path", file.filename().string()}});
        // The text is inserted with plain \n whatever the row says; the separator appears only in
        // the saved file. Version 0 is the document's version right after opening.
        ok("doc_edit", {{"doc", view["id"]},
                        {"baseVersion", 0},
                        {"changes", {{{"from", 0}, {"to", 0}, {"insert", "a\nb\n"}}}}});
        ok("doc_save", {{"doc", view["id"]}, {"reason", "explicit"}});
        EXPECT_EQ(od_bytes(file), rows[i].bytes) << rows[i].separator << " " << rows[i].bom;
        ok("doc_close", {{"doc", view["id"]}});
    }
}

TEST_F(FileDefaultsWorkbench, AnEditedEditorconfigAnswersTheNextOpen) {
    const fs::path r1 = thread_with_root("t1");
    write_file(r1 / ".editorconfig", "root = true\n[*.txt]\nindent_size = 2\nend_of_line = crlf\n");
    write_file(r1 / "a.txt", "one\ntwo\n");
    auto open = [&] {
        return ok("doc_open", {{"threadId", "t1"}, {"root", r1.string()}, {"path", "a.txt"}});
    };
    // The file on disk has lf, so "crlf" can only come from end_of_line. tabWidth is not written
    // either: it follows indent_size = 2. Properties left out are answered as null.
    json view = open();
    EXPECT_EQ(
        view["editorconfig"],
        json::parse(R"({"indentStyle":null,"indentSize":2,"tabWidth":2,"endOfLine":"crlf","charset":null,)"
                    R"("trimTrailingWhitespace":null,"insertFinalNewline":null,"maxLineLength":null})"));
    EXPECT_EQ(view["lineEnding"], "crlf");
    ok("doc_close", {{"doc", view["id"]}});

    // Without end_of_line the answer goes back to the lf found in a.txt, which was never saved
    // here. This shows that nothing of the earlier .editorconfig is kept.
    write_file(r1 / ".editorconfig", "root = true\n[*.txt]\nindent_size = 12\nmax_line_length = 100\n");
    view = open();
    EXPECT_EQ(view["editorconfig"]["indentSize"], 12);
    EXPECT_EQ(view["editorconfig"]["maxLineLength"], 100);
    EXPECT_EQ(view["lineEnding"], "lf");
    ok("doc_close", {{"doc", view["id"]}});

    // Nothing matches: the record has no member.
    write_file(r1 / ".editorconfig", "root = true\n[*.md]\nindent_size = 2\n");
    view = open();
    EXPECT_FALSE(view.contains("editorconfig"));
}

}  // namespace
}  // namespace tarnwick::testing
