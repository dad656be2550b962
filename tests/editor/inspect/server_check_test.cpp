// Whether a language server serves a file, as the inspections ask it: the walk over the language's
// servers that the manager makes when it opens a file, against Debian's clangd and pylsp, starting
// none of them; and the linter's one-file cache of the language and the answer.
#include <gtest/gtest.h>

#include "code_languages/definition.h"
#include "editor/documents/stores.h"
#include "editor/inspect/linters.h"
#include "editor/lsp/manager.h"
#include "support/temp_home.h"

namespace tarnwick::editor::inspect {
namespace {

using tarnwick::testing::write_file;

languages::LanguageConfig language(std::string_view text) {
    auto read = languages::read_language_definition(text);
    EXPECT_TRUE(read) << (read ? "" : read.error().message());
    return read.value_or(languages::LanguageConfig{});
}

class ServerCheck : public tarnwick::testing::TempHome {
protected:
    ServerCheck() {
        project_ = root() / "project";
        registry_ = std::make_shared<const languages::LanguageRegistry>(
            std::vector{language(R"(id = "c"
name = "C"
extensions = ["c"]
[[language-servers]]
name = "clangd"
command = "clangd"
root-markers = ["compile_flags.txt"]
)"),
                        // In the walk's order: one that cannot run, a fallback tried because of it, the first
                        // that runs, a fallback behind it, then three that never apply.
                        language(R"(id = "py"
name = "Py"
extensions = ["py"]
first-line = "^#!.*\\bpython[0-9.]*\\b"
[[language-servers]]
name = "absent"
command = "tarnwick-no-such-language-server"
[[language-servers]]
name = "early-fallback"
command = "pylsp"
fallback = true
[[language-servers]]
name = "pylsp"
command = "pylsp"
[[language-servers]]
name = "late-fallback"
command = "pylsp"
fallback = true
[[language-servers]]
name = "marked"
command = "pylsp"
root-markers = ["marker.cfg"]
require-root-marker = true
[[language-servers]]
name = "hinted"
command = ""
install-hint = "install it"
[[language-servers]]
name = "remote"
command = "tarnwick-no-such-language-server"
connect = "192.0.2.1:9"
)")});
        lsp::LspManagerOptions options;
        options.paths.path_value = std::getenv("PATH") ? std::getenv("PATH") : "";
        options.paths.tools_folder = root() / "tools";
        options.languages = registry_;
        options.editor.thread_roots = [this](const std::string& thread) {
            return thread == "t1" ? std::vector{project_} : std::vector<fs::path>{};
        };
        manager_ = std::make_unique<lsp::LspManager>(std::move(options));
        write_file(project_ / "src" / "main.c", "int main(void) { return 0; }\n");
        write_file(project_ / "tool.py", "print(1)\n");
    }

    std::shared_ptr<const LinterEnvironment> environment() {
        return std::make_shared<const LinterEnvironment>(
            LinterEnvironment{*manager_, stores_, *registry_, {}, {}});
    }

    fs::path project_;
    std::shared_ptr<const languages::LanguageRegistry> registry_;
    std::unique_ptr<lsp::LspManager> manager_;
    documents::DocumentStores stores_;
};

TEST_F(ServerCheck, TheNamedServerAppliesWhenTheWalkReachesItAndItsCommandResolves) {
    const auto py = (project_ / "tool.py").string();
    struct Case {
        std::string file;
        std::string language;
        std::string server;
        bool applies;
    };
    for (const auto& [file, language_id, server, applies] : std::vector<Case>{
             {(project_ / "src" / "main.c").string(), "c", "clangd", true},
             {(project_ / "src" / "main.c").string(), "c", "Clangd", false},
             {py, "py", "absent", false},
             {py, "py", "early-fallback", true},
             {py, "py", "pylsp", true},
             {py, "py", "late-fallback", false},
             {py, "py", "marked", false},
             {py, "py", "hinted", false},
             {py, "py", "remote", false},
             {py, "py", "not-a-server", false},
             {(root() / "elsewhere.py").string(), "py", "pylsp", false},
         })
        EXPECT_EQ(manager_->language_server_applies("t1", file, language_id, server), applies)
            << file << " " << server;
    // With its marker beside the file the marked server is reached, behind one that runs.
    write_file(project_ / "marker.cfg", "");
    EXPECT_TRUE(manager_->language_server_applies("t1", py, "py", "marked"));
    EXPECT_FALSE(manager_->language_server_applies("t2", py, "py", "pylsp"));
    // Nothing was started for the asking.
    EXPECT_TRUE(manager_->thread_servers("t1").empty());
}

TEST_F(ServerCheck, TheLinterDetectsAFileOnceAndAsksTheManagerOnlyForItsLanguagesServers) {
    const auto env = environment();
    LspLinter clangd("clangd", env);
    LspLinter late("late-fallback", env);
    LspLinter pylsp("pylsp", env);
    EXPECT_TRUE(clangd.applies_to("t1", project_ / "src" / "main.c"));
    EXPECT_FALSE(clangd.applies_to("t1", project_ / "tool.py"));
    EXPECT_FALSE(late.applies_to("t1", project_ / "tool.py"));

    // A file without an extension is told by its first line, and the answer stays for that file
    // however the file changes.
    const auto script = project_ / "bin" / "run";
    write_file(script, "#!/usr/bin/env python3\nprint(1)\n");
    EXPECT_TRUE(pylsp.applies_to("t1", script));
    write_file(script, "plain text now\n");
    EXPECT_TRUE(pylsp.applies_to("t1", script));
    // Another file replaces the entry; then the changed one is read again.
    EXPECT_FALSE(pylsp.applies_to("t1", project_ / "src" / "main.c"));
    EXPECT_FALSE(pylsp.applies_to("t1", script));

    // A file that cannot be read is checked by its path alone.
    EXPECT_TRUE(clangd.applies_to("t1", project_ / "src" / "gone.c"));
    EXPECT_TRUE(manager_->thread_servers("t1").empty());
}

}  // namespace
}  // namespace tarnwick::editor::inspect
