// The code style's Java formatting profile as jdtls takes it: the settings it gives, the built-in
// IntelliJ IDEA profile written under the data folder, and what the tests' own jdtls receives at its
// start and after a change of the profile, without a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "editor/lsp/lsp_wait.h"
#include "editor/lsp/runtimes/java_format.h"
#include "editor/lsp/runtimes_setup.h"
#include "support/build_paths.h"
#include "support/json_lines.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;
using runtimes::JavaFormatter;
using testing::lsp_wait_until;

// A file that can't be opened reads as an empty string, so a missing profile shows up as a failed
// comparison.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The settings as jdtls nests them, java.format.settings; the profile key is left out altogether
// when no name is given, as for a custom file.
json format_of(const fs::path& url, std::optional<std::string> profile = std::nullopt) {
    json settings = {{"url", url.string()}};
    if (profile) settings["profile"] = *profile;
    return {{"java", {{"format", {{"settings", settings}}}}}};
}

TEST(RuntimeJavaFormat, SettingsOfEachProfile) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "proj";
    const fs::path data = dir.path() / "data";
    const fs::path builtin = runtimes::intellij_formatter_file(data);
    struct Case {
        JavaFormatter formatter;
        std::optional<json> want;
    };
    // A path matters only with "custom": there a blank one counts as none, a relative one is taken
    // from root and normalised, so config/../style.xml becomes style.xml in root, and an absolute
    // one stays. "intellij" ignores the path, and an unknown name such as "eclipse" gives no
    // settings even with one.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{"default", "style.xml"}, std::nullopt},
        {{"custom", std::nullopt}, std::nullopt},
        {{"custom", "  "}, std::nullopt},
        {{"eclipse", "style.xml"}, std::nullopt},
        {{"custom", "config/../style.xml"}, format_of(root / "style.xml")},
        {{"custom", "/etc/team/style.xml"}, format_of("/etc/team/style.xml")},
        {{"intellij", "ignored.xml"}, format_of(builtin, "IntelliJ IDEA")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formatter.formatter.value_or("(none)") + " " + c.formatter.path.value_or("(none)"));
        EXPECT_EQ(runtimes::java_format_settings(c.formatter, root, data), c.want);
    }
    // The built-in profile is an Eclipse profile of that name, and a file changed by hand is put back.
    const std::string written = read_text(builtin);
    EXPECT_EQ(written, runtimes::intellij_formatter_profile());
    EXPECT_NE(written.find(R"(<profile kind="CodeFormatterProfile" name="IntelliJ IDEA")"),
              std::string::npos);
    testing::write_file(builtin, "<profiles/>");
    // Asking for the settings again is what restores the file, so the call has to come before the
    // second reading.
    EXPECT_TRUE(runtimes::java_format_settings({"intellij", std::nullopt}, root, data));
    EXPECT_EQ(read_text(builtin), runtimes::intellij_formatter_profile());
}

TEST(RuntimeJavaFormat, ReachesJdtlsAtItsStartAndOnAChange) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "proj";
    fs::create_directories(root);
    jdk21_of_files(dir.path() / "jvm");
    const fs::path log = dir.path() / "jdtls.log";
    // The script tells the tests' jdtls where to log; the test learns what the server received
    // from that file alone.
    testing::write_file(dir.path() / "script.json", json{{"log", log.string()}}.dump());

    auto entry = server_entry(
        "jdtls", std::string(testing::source_dir()) + "/tests/editor/lsp/fixtures/jdtls/bin/jdtls");
    entry.env["STANDIN_JDTLS_SCRIPT"] = (dir.path() / "script.json").string();
    // Here the entry's settings sit under a "settings" key. The checks at the end expect the
    // exclusions without that wrapper in what is sent on a change.
    entry.initialization_options =
        json{{"settings", {{"java", {{"import", {{"exclusions", {"**/node_modules/**"}}}}}}}}};
    DocumentInfo doc{5252, root / "A.java", "class A {}\n", 1, "java", false, std::nullopt};
    auto options = one_root_options(one_language_registry("java", "java", {entry}), root, doc, true);
    options.launch.data_folder = dir.path() / "data";
    // The JDK is looked for in the test's own jvm folder, filled above.
    options.launch.jdk_search_roots = {dir.path() / "jvm"};
    auto manager = std::make_unique<LspManager>(std::move(options));
    // Guards formatter, which the settings source reads while the test changes it between the
    // steps.
    std::mutex mutex;
    JavaFormatter formatter{"custom", "style/team.xml"};
    manager->set_settings_source([&](const fs::path&) {
        std::lock_guard lock(mutex);
        LanguageServersRead read;
        read.trusted = true;
        read.java_formatter = formatter;
        return read;
    });
    manager->document_opened("t1", doc);

    // Reads the log anew at each call and gives the settings of each
    // workspace/didChangeConfiguration in the order logged, so the last one is what the server has
    // now. The default "" covers messages without a method, such as answers.
    auto configurations = [&] {
        std::vector<json> out;
        for (const auto& value : testing::whole_json_lines(log)) {
            if (value.contains("message") &&
                value["message"].value("method", "") == "workspace/didChangeConfiguration")
                out.push_back(value["message"]["params"]["settings"]);
        }
        return out;
    };
    const json::json_pointer format("/java/format/settings");
    const json::json_pointer compiler("/java/settings/url");
    const json::json_pointer exclusions("/java/import/exclusions");
    const std::string prefs = (dir.path() / "data" / "lsp" / "jdtls" / "compiler-defaults.prefs").string();
    // No value means either that no configuration has come yet or that the latest one has no
    // format settings.
    auto last_format = [&]() -> std::optional<json> {
        auto all = configurations();
        if (all.empty() || !all.back().contains(format)) return std::nullopt;
        return all.back().at(format);
    };
    // at(format) takes the inner object, here just the url of style/team.xml under root, so it
    // compares with what last_format cuts out.
    const json custom = format_of(root / "style/team.xml").at(format);
    ASSERT_TRUE(lsp_wait_until([&] { return last_format() == custom; })) << json(configurations()).dump();

    // The IntelliJ IDEA profile chosen on the Code Style page reaches the running server.
    {
        // The block gives the lock back before settings_changed is called: the settings source
        // takes the same mutex, and holding it across the call could block both.
        std::lock_guard lock(mutex);
        formatter = {"intellij", "style/team.xml"};
    }
    manager->settings_changed("editor.codeStyle.languages", std::nullopt);
    const json intellij =
        format_of(runtimes::intellij_formatter_file(dir.path() / "data"), "IntelliJ IDEA").at(format);
    ASSERT_TRUE(lsp_wait_until([&] { return last_format() == intellij; })) << json(configurations()).dump();

    // Back to the default: the profile's settings go, the rest stays.
    {
        std::lock_guard lock(mutex);
        formatter = {"default", std::nullopt};
    }
    // last_format is also empty when nothing was received, so the count taken here has to grow
    // too, which shows that a new configuration came without the profile.
    const std::size_t before = configurations().size();
    manager->settings_changed("editor.codeStyle.languages", std::nullopt);
    ASSERT_TRUE(lsp_wait_until([&] { return configurations().size() > before && !last_format(); }))
        << json(configurations()).dump();

    // Each configuration it got was whole, in the shape its start reads: the entry's settings and the
    // compiler defaults beside the profile; and the server was never started again.
    for (const auto& settings : configurations()) {
        // contains is asked first because at throws when the path is missing, which would end the
        // test without the printed settings.
        EXPECT_TRUE(settings.contains(compiler) && settings.at(compiler) == prefs) << settings.dump();
        EXPECT_TRUE(settings.contains(exclusions)) << settings.dump();
        EXPECT_FALSE(settings.contains("settings")) << settings.dump();
    }
    std::size_t starts = 0;
    // The server logs its argv when it starts, so the lines with that key count the starts;
    // contains adds 1 or 0 for each line.
    for (const auto& value : testing::whole_json_lines(log)) starts += value.contains("argv");
    EXPECT_EQ(starts, 1u);
    // mutex and formatter are declared after manager and would be destroyed before it. Ending
    // manager here keeps them alive for as long as the settings source can be called.
    manager.reset();
}

}  // namespace
}  // namespace tarnwick::editor::lsp
