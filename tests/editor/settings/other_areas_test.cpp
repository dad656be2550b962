// The tags and keys other areas identify by the settings rules, that each list of names is written
// once (in its table), and that the generated files follow their tables.
#include "settings/generated/other_areas.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::editor::settings {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The readers turn a name into its position in its table, counted from 0: with `continue` at 0,
// `abort` at 1 and `skip` at 2, `cherryPick` gives 3. Names match exactly, so another case, a
// hyphen or a trailing space makes a name unknown, and the message then quotes it as given.
TEST(SettingsOtherAreas, TagsAndKeysByTheirTables) {
    using Step = Read<std::size_t> (*)(const Json&);
    struct Case {
        Step step;
        json value;
        std::string expected;
    };
    const std::string seven_ops =
        "one of `continue`, `abort`, `skip`, `cherryPick`, `revert`, `reset`, `interactiveRebase`";
    // The double braces around `cherryPick` build an object with one key. These readers refuse
    // that form as a map, while `read_settings_scope` accepts it for its own names.
    const std::vector<Case> cases = {
        {git_operation_variant, "cherryPick", "3"},
        {git_operation_variant, "interactiveRebase", "6"},
        {git_operation_variant, "cherry-pick", "unknown variant `cherry-pick`, expected " + seven_ops},
        {git_operation_variant, 0, "invalid type: integer `0`, expected variant identifier"},
        {git_operation_variant, nullptr, "invalid type: null, expected variant identifier"},
        {git_operation_variant, {{"cherryPick", nullptr}}, "invalid type: map, expected variant identifier"},
        {remote_op_variant, "pullFrom", "6"},
        {remote_op_variant, "pull", "1"},
        {remote_op_variant, "Pull",
         "unknown variant `Pull`, expected one of `fetch`, `pull`, `push`, `deleteBranch`, `pushBranch`, "
         "`updateBranch`, `pullFrom`"},
        {remote_op_variant, 0, "invalid type: integer `0`, expected variant identifier"},
        {waiting_setup_step_kind, "jsonMerge", "1"},
        {waiting_setup_step_kind, "json",
         "unknown variant `json`, expected one of `file`, `jsonMerge`, `tomlMerge`"},
        {observe_event_kind_from_value, "toolwindow.hidden", "2"},
        {observe_event_kind_from_value, "toolwindow.hiddeN",
         "unknown variant `toolwindow.hiddeN`, expected one of `action.invoked`, `toolwindow.shown`, "
         "`toolwindow.hidden`, `settings.opened`, `app.lifecycle`"},
        {observe_event_kind_from_value, "pull ",
         "unknown variant `pull `, expected one of `action.invoked`, "
         "`toolwindow.shown`, `toolwindow.hidden`, `settings.opened`, "
         "`app.lifecycle`"},
    };
    for (const auto& c : cases) {
        auto got = c.step(c.value);
        // One expected text serves both outcomes: the index as digits when the read succeeds, the
        // whole message when it fails.
        EXPECT_EQ(got ? std::to_string(*got) : got.error().message(), c.expected) << c.value.dump();
    }
    // This parser answers an unknown name with `nullopt` and no message, so a caller has to word
    // the failure itself.
    EXPECT_EQ(parse_observe_event_kind("app.lifecycle"), 4u);
    EXPECT_EQ(parse_observe_event_kind("App.lifecycle"), std::nullopt);

    // Field lookups do not fail on an unknown name. They give an index of their own for it: 3 for
    // `Contains`, where `contains` is 2, and 13 for `rootMarkers`, where `tsserver-project` is 12.
    EXPECT_EQ(waiting_verify_field_from_string("contains"), 2u);
    EXPECT_EQ(waiting_verify_field_from_string("Contains"), 3u);
    EXPECT_EQ(waiting_verify_field_from_string("command"), 0u);
    EXPECT_EQ(language_server_config_field("root-markers"), 4u);
    EXPECT_EQ(language_server_config_field("rootMarkers"), 13u);
    EXPECT_EQ(language_server_config_field("tsserver-project"), 12u);

    const json empty = json::object();
    ObjectCursor none(empty);
    EXPECT_EQ(next_language_server_config_key(none), std::nullopt);
    // The object hands out its keys in byte order, and `-` sorts before `M`, so `root-markers`
    // comes first. After a step `pending` leads to the value of the key just returned, so it is
    // checked before the next step moves on. The unknown `rootMarkers` still yields its index and
    // its value.
    const json entry = json::parse(R"({"root-markers": ["Cargo.toml"], "rootMarkers": 1})");
    ObjectCursor entries(entry);
    EXPECT_EQ(next_language_server_config_key(entries), 4u);
    EXPECT_EQ(*entries.pending, json::parse(R"(["Cargo.toml"])"));
    EXPECT_EQ(next_language_server_config_key(entries), 13u);
    EXPECT_EQ(*entries.pending, 1);
    EXPECT_EQ(next_language_server_config_key(entries), std::nullopt);
}

// Reads in binary so that line ends stay as stored. A file that cannot be opened gives the same
// empty text as an empty one, so callers notice it by the content they then fail to find.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names of the git operations and of the remote `op`s are written once, in their table: no
// hand-written list of them is left in the code (the generated files come from that table).
TEST(SettingsOtherAreas, OperationNamesAreListedOnce) {
    const fs::path src = fs::path(TARNWICK_SOURCE_DIR) / "src";
    const std::vector<std::vector<std::string>> lists = {
        {"continue", "abort", "skip", "cherryPick", "revert", "reset", "interactiveRebase"},
        {"fetch", "pull", "push", "deleteBranch", "pushBranch", "updateBranch", "pullFrom"},
    };
    for (const auto& names : lists) {
        std::string pattern;
        // Joins the names in table order with 1 to 40 non-letters between neighbours, so quotes,
        // commas, bars, digits and line breaks may separate them. The quoted text "fetch", "pull"
        // fits the start of the second pattern because its separator is four non-letters.
        for (const auto& name : names) pattern += (pattern.empty() ? "" : "[^A-Za-z]{1,40}") + name;
        const std::regex listed(pattern);
        std::vector<std::string> places;
        for (const auto& entry : fs::recursive_directory_iterator(src)) {
            if (!entry.is_regular_file()) continue;
            const fs::path relative = fs::relative(entry.path(), src);
            // Paths are taken relative to `src` so that this comparison holds wherever the source
            // tree lies. It skips files directly inside the generated folder, which repeat the
            // table by design.
            if (relative.parent_path() == "settings/generated") continue;
            // Code and tables, not the comments that name the operations for a reader.
            const std::string text =
                std::regex_replace(file_text(entry.path()), std::regex("//[^\n]*"), std::string());
            // Every match records its file, so a second list in the table itself would put that
            // path in `places` twice and fail the comparison below, just as a list in another file
            // would.
            for (auto it = std::sregex_iterator(text.begin(), text.end(), listed);
                 it != std::sregex_iterator(); ++it)
                places.push_back(relative.string());
        }
        EXPECT_EQ(places, std::vector<std::string>{"settings/tables/other_areas.md"}) << pattern;
    }
}

// The checked-in files follow the tables; a table edited without running the generator is caught.
// The generator with its tables and generated files, in a folder of its own.
void copy_generator(const fs::path& to) {
    const fs::path source(TARNWICK_SOURCE_DIR);
    for (const char* folder :
         {"tools", "src/settings/tables", "src/settings/generated", "web/src/settings/generated"}) {
        // Keeps the folder layout of the source tree, so the script and its tables stay in the
        // same places relative to each other. The target must not hold these files yet, since
        // `copy_file` reports an existing one as an error.
        fs::create_directories(to / folder);
        for (const auto& entry : fs::directory_iterator(source / folder))
            if (entry.is_regular_file()) fs::copy_file(entry.path(), to / folder / entry.path().filename());
    }
}

TEST(SettingsGenerator, StaleFilesFailTheCheck) {
    const fs::path source(TARNWICK_SOURCE_DIR);
    const std::string check = "python3 " + (source / "tools/settings_gen.py").string() + " --check";
    EXPECT_EQ(std::system(check.c_str()), 0) << "run tools/settings_gen.py";

    tarnwick::testing::TempDir copy;
    copy_generator(copy.path());
    const std::string copied =
        "python3 " + (copy.path() / "tools/settings_gen.py").string() + " --check 2>/dev/null";
    // The untouched copy has to pass first. Otherwise a failure after the edit could come from the
    // copying and would prove nothing about the changed row.
    ASSERT_EQ(std::system(copied.c_str()), 0);
    const fs::path table = copy.path() / "src/settings/tables/root.md";
    std::string text = file_text(table);
    const std::string row = "| 3 | keymap | text | \"intellij-windows\" | |";
    // Stops here if the default keymap row in the table has been reworded, because `replace` at
    // `npos` would throw. Whoever edits that row must update `row` as well.
    ASSERT_NE(text.find(row), std::string::npos);
    text.replace(text.find(row), row.size(), "| 3 | keymap | text | \"vscode-windows\" | |");
    // The unnamed stream is closed at the end of the statement, so the whole text is on disk
    // before the generator reads it.
    std::ofstream(table, std::ios::binary) << text;
    EXPECT_NE(std::system(copied.c_str()), 0);

    // A record has one table: a second declaration is a table error, not a stale file.
    std::ofstream(table, std::ios::binary)
        << file_text(source / "src/settings/tables/root.md") << "\n## record EditorSettings\n";
    // `system` returns a wait status, not the exit code, and the code may be taken from it only
    // after a normal exit. The table was rewritten from the source text, so the keymap edit is
    // gone and the second heading is the one difference left.
    const int status = std::system(copied.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(SettingsGenerator, ATableWordThatDoesNotFitItsTypeIsRefused) {
    struct Case {
        std::string row, message;
        std::string options = "";  // the lines under the record's heading
    };
    // Each row breaks one rule: a plain boolean marked as left out, a list as the default of a
    // text, and a record with its own object reader whose field is required and so has no default.
    const std::vector<Case> cases = {
        {"| 0 | x | boolean, left out | | |", "only an optional type is left out"},
        {"| 0 | x | text | [\"a\"] | |", "a listed default needs a list of text"},
        {"| 0 | x | text | required | |", "an object reader of its own needs fields and a default",
         "object: read_case_record_object\n"},
    };
    for (const auto& c : cases) {
        tarnwick::testing::TempDir copy;
        copy_generator(copy.path());
        // The case is added as a further table beside the copied ones. With empty `options` a
        // blank line follows the heading directly; otherwise the option line comes between them.
        std::ofstream(copy.path() / "src/settings/tables/zz_case.md", std::ios::binary)
            << "## record CaseRecord\n"
            << c.options << "\n| # | key | type | default | hook |\n|---|---|---|---|---|\n"
            << c.row << "\n";
        const fs::path said = copy.path() / "said.txt";
        const std::string run =
            "python3 " + (copy.path() / "tools/settings_gen.py").string() + " --check 2>" + said.string();
        // The code 2 is the one a table error gave in the test above. The message is checked too,
        // so that a row refused for some other reason does not count.
        EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 2) << c.row;
        EXPECT_NE(file_text(said).find(c.message), std::string::npos) << file_text(said);
    }
}

}  // namespace
}  // namespace tarnwick::editor::settings
