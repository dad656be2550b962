// The Java formatting profile the settings layers give the language servers' read of a root: the
// project's Code Style over the global one, and nothing chosen when neither says.
#include <gtest/gtest.h>

#include "app/lsp_glue.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using editor::lsp::runtimes::JavaFormatter;

TEST(LspJavaFormatter, ProjectLayerOverGlobal) {
    TempDir dir;
    const fs::path global = dir.path() / "editor" / "settings.toml";
    const fs::path root = dir.path() / "repo";
    windows::SettingsFiles files(global);
    EXPECT_EQ(app::read_language_servers(files, root, true).java_formatter, JavaFormatter{});

    write_file(global, "[editor.codeStyle.languages.java]\nformatter = \"intellij\"\n");
    EXPECT_EQ(app::read_language_servers(files, root, true).java_formatter, (JavaFormatter{"intellij", {}}));

    write_file(root / ".tarnwick" / "settings.toml",
               "[editor.codeStyle.languages.java]\nformatter = \"custom\"\nformatterPath = \"style.xml\"\n");
    EXPECT_EQ(app::read_language_servers(files, root, true).java_formatter,
              (JavaFormatter{"custom", "style.xml"}));
    // Another language's style is not Java's.
    write_file(root / ".tarnwick" / "settings.toml",
               "[editor.codeStyle.languages.kotlin]\nformatter = \"custom\"\n");
    EXPECT_EQ(app::read_language_servers(files, root, true).java_formatter, (JavaFormatter{"intellij", {}}));
}

}  // namespace
}  // namespace tarnwick::testing
