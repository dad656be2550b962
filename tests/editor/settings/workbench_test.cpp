// The workbench's sections (general, appearance, files, notifications, project structure, version
// control, inspections, spelling, terminal, GitHub): defaults, both forms, range and name messages,
// and the inspection profile in effect.
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "record_readers.h"
#include "settings/hooks.h"
#include "settings/inspection_profile.h"
#include "settings/settings.h"
#include "support/build_paths.h"

namespace tarnwick::editor::settings {
namespace {

using nlohmann::json;

// Reads a JSON fixture by its full path under the source tree, so the working directory of the run
// does not matter. A file that cannot be opened leaves the text empty, and json::parse throws on
// empty input, so the test fails there instead of comparing against nothing.
json fixture(std::string_view name) {
    std::ifstream in(std::string(testing::source_dir()) + "/tests/editor/settings/fixtures/" +
                     std::string(name));
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// Each section with its reader, by its key in the settings tree.
template <class Record>
using Section = RecordReaderOf<Record>;
// A tuple, not an array, because each reader returns its own record type. The keys are used to
// look up both fixtures and the whole settings tree with `at`, which throws on a missing key, so a
// section added here needs an entry in the golden defaults and in both forms of
// every_section.json.
const auto kSections = std::tuple{
    Section<GeneralSettings>{"general", deserialize_general_settings},
    Section<AppearanceSettings>{"appearance", deserialize_appearance_settings},
    Section<FileSettings>{"files", deserialize_file_settings},
    Section<NotificationSettings>{"notifications", deserialize_notification_settings},
    Section<ProjectStructureSettings>{"projectStructure", deserialize_project_structure_settings},
    Section<VcsSettings>{"vcs", deserialize_vcs_settings},
    Section<InspectionSettings>{"inspections", deserialize_inspection_settings},
    Section<SpellingSettings>{"spelling", deserialize_spelling_settings},
    Section<TerminalSettings>{"terminal", deserialize_terminal_settings},
    Section<GithubSettings>{"github", deserialize_github_settings},
};

// Calls f once per section. f has to be generic, since it is instantiated anew for each Record;
// the lambdas below get the record type back from the reader's `type`.
template <class F>
void each_section(F&& f) {
    each_reader(kSections, f);
}

// Checks one reader in two directions: nothing given must read as Record{}, and Record{} written
// out must read as itself. The ASSERTs return from this helper only, so a record that fails does
// not stop the ones after it; the name tells them apart in the output.
template <class Record>
void expect_default_round_trip(Read<Record> (*read)(const Json&), const char* name) {
    auto empty = read(json::object());
    ASSERT_TRUE(empty) << name << ": " << empty.error().message();
    EXPECT_EQ(*empty, Record{}) << name;
    // The written form goes through the reader's parsing of the fields, where the empty object
    // above exercises only the fallbacks.
    auto again = read(write_value(Record{}));
    ASSERT_TRUE(again) << name << ": " << again.error().message();
    EXPECT_EQ(*again, Record{}) << name;
}

TEST(WorkbenchSettings, EveryRecordReadsItsDefaultFromNothingAndBackFromItsJson) {
    each_section([](const auto& section) { expect_default_round_trip(section.read, section.key); });
    // These records sit inside sections or lists, so they have no key of their own in kSections
    // and go by their type's name.
    expect_default_round_trip(deserialize_date_format_settings, "DateFormatSettings");
    expect_default_round_trip(deserialize_notification_group_settings, "NotificationGroupSettings");
    expect_default_round_trip(deserialize_main_toolbar_settings, "MainToolbarSettings");
    expect_default_round_trip(deserialize_file_type_association, "FileTypeAssociation");
    expect_default_round_trip(deserialize_git_settings, "GitSettings");
    expect_default_round_trip(deserialize_commit_settings, "CommitSettings");
    expect_default_round_trip(deserialize_vcs_confirmation_settings, "VcsConfirmationSettings");
    expect_default_round_trip(deserialize_shelf_settings, "ShelfSettings");
    expect_default_round_trip(deserialize_issue_link, "IssueLink");
    expect_default_round_trip(deserialize_custom_inspection_profile, "CustomInspectionProfile");
    expect_default_round_trip(deserialize_inspection_override, "InspectionOverride");
    // The round trips compare with Record{} alone and would pass whatever the defaults were; here
    // two of the values themselves are pinned.
    EXPECT_EQ(default_notification_group_settings().display, "balloon");
    EXPECT_TRUE(default_notification_group_settings().log);
}

TEST(WorkbenchSettings, TheDefaultsAreWrittenAsTheGoldenJson) {
    json written = json::object();
    const json golden = fixture("settings_defaults.json");
    each_section([&](const auto& section) {
        using Record = typename std::remove_cvref_t<decltype(section)>::type;
        written[section.key] = write_value(Record{});
        // Compared as text, because nlohmann's equality treats 1 and 1.0 as the same number and
        // would miss a change in how a value is written.
        EXPECT_EQ(settings_json_text(written[section.key]), settings_json_text(golden.at(section.key)))
            << section.key;
    });
    // The same text as the whole tree writes for these sections.
    const Json tree = settings_to_json_value(Settings{});
    // Walks the sections written above, so the tree may hold other sections without failing here.
    for (const auto& [key, value] : written.items()) EXPECT_EQ(tree.at(key), value) << key;
    // A whole number in a floating point field keeps its decimal point when written.
    EXPECT_EQ(settings_json_text(written["terminal"]["lineHeight"]), "1.0");
    EXPECT_EQ(written["files"]["ignoredNames"].back(), "desktop.ini");
}

TEST(WorkbenchSettings, ObjectAndArrayFormsOfEverySectionReadTheSameRecord) {
    const json given = fixture("every_section.json");
    each_section([&](const auto& section) {
        // The same record is given twice in the fixture: as an object with named fields, and as an
        // array whose fields go by position. A field moved within its record changes the meaning
        // of the array form.
        auto by_key = section.read(given["object"].at(section.key));
        auto by_position = section.read(given["array"].at(section.key));
        ASSERT_TRUE(by_key) << section.key << ": " << by_key.error().message();
        ASSERT_TRUE(by_position) << section.key << ": " << by_position.error().message();
        EXPECT_EQ(*by_key, *by_position) << section.key;
        using Record = typename std::remove_cvref_t<decltype(section)>::type;
        // Two readers' results that both ignored their input would be equal defaults and pass the
        // check above, so the fixture must hold values that differ from the defaults in every
        // section.
        EXPECT_NE(*by_key, Record{}) << section.key << " reads as given";
    });
}

TEST(WorkbenchSettings, RangesAndNamesFailWithTheirOwnMessages) {
    const std::string six_levels =
        "one of `error`, `warning`, `weakWarning`, `serverProblem`, `typo`, `none`";
    // One field given to one section. The value must be an object with the field under test as its
    // first key, because that key picks what is written back when the reading succeeds.
    struct Case {
        std::string section;
        json value;
        std::string expected;  // the reading error, or the field written back
    };
    // The type is checked before the range: 4294967296 is one past the largest u32 and gets the
    // integer message, while 49 fits a u32 and gets the range message. The limits themselves are
    // accepted, as zoom 50 shows. Names differ by field: an unknown cursorShape is an error, but
    // an unknown openProjectIn reads as "ask" and only a wrong shape fails. A null `enabled` in an
    // override counts as absent and is not written back, whereas a null autoSave is an error.
    const std::vector<Case> cases = {
        {"appearance", {{"zoom", 49}}, "49 is outside 50 to 300"},
        {"appearance", {{"zoom", 301}}, "301 is outside 50 to 300"},
        {"appearance", {{"zoom", 4294967296}}, "invalid value: integer `4294967296`, expected u32"},
        {"appearance", {{"zoom", 100.0}}, "invalid type: floating point `100.0`, expected u32"},
        {"appearance", {{"zoom", 50}}, "50"},
        {"terminal", {{"fontSize", 80}}, "80 is outside 6 to 72"},
        {"terminal", {{"fontSize", 72.5}}, "72.5 is outside 6 to 72"},
        {"terminal", {{"lineHeight", 0.25}}, "0.25 is outside 0.5 to 3"},
        {"terminal", {{"columnWidth", 2.5}}, "2.5 is outside 0.5 to 2"},
        {"terminal", {{"fontSize", "12"}}, "invalid type: string \"12\", expected f64"},
        {"terminal", {{"fontSize", 12}}, "12.0"},
        {"terminal",
         {{"cursorShape", "block"}},
         "unknown variant `block`, expected one of `Block`, `Underline`, `Vertical`"},
        {"terminal", {{"cursorShape", {{"Vertical", nullptr}}}}, "\"Vertical\""},
        {"general", {{"openProjectIn", "window"}}, "\"ask\""},
        {"general", {{"openProjectIn", "Same"}}, "\"ask\""},
        {"general", {{"openProjectIn", {{"same", nullptr}}}}, "\"same\""},
        {"general", {{"openProjectIn", {{"window", nullptr}}}}, "\"ask\""},
        {"general", {{"openProjectIn", {{"same", 1}}}}, "invalid type: integer `1`, expected unit"},
        {"general",
         {{"openProjectIn", json::object()}},
         "invalid value: map, expected map with a single key"},
        {"general", {{"openProjectIn", 2}}, "invalid type: integer `2`, expected string or map"},
        {"inspections",
         {{"default", {{"x", {{"severity", "Warning"}}}}}},
         "unknown variant `Warning`, expected " + six_levels},
        {"inspections", {{"default", {{"x", {{"severity", "none"}}}}}}, "{\"x\":{\"severity\":\"none\"}}"},
        {"inspections",
         {{"default", {{"x", {{"enabled", nullptr}, {"options", json::object()}}}}}},
         "{\"x\":{\"options\":{}}}"},
        {"inspections", {{"default", json::array()}}, "invalid type: sequence, expected a map"},
        {"vcs",
         {{"git", {{"protectedBranches", json::array({"main"})}}}},
         "invalid type: sequence, expected a string"},
        {"vcs", {{"historyLimit", 4294967295}}, "4294967295"},
        {"files", {{"autoSave", nullptr}}, "invalid type: null, expected a boolean"},
        {"files", {{"exclude", "**/dist"}}, "invalid type: string \"**/dist\", expected a sequence"},
    };
    for (const auto& c : cases) {
        // Stays empty if no section has the case's key, so a mistyped section name fails the
        // comparison, as no case expects an empty text.
        std::string got;
        each_section([&](const auto& section) {
            // The sections have different types, so one cannot be picked by a run-time index; the
            // walk visits all of them and leaves early from those that do not match.
            if (std::string_view(section.key) != c.section) return;
            auto read = section.read(c.value);
            if (!read) {
                got = read.error().message();
                return;
            }
            const Json written = write_value(*read);
            // Only the field that was given is compared, not the defaults written beside it. For
            // {"fontSize": 12} this is "12.0".
            got = settings_json_text(written.at(c.value.begin().key()));
        });
        EXPECT_EQ(got, c.expected) << c.section << " " << c.value.dump();
    }
    // The override read on its own gives the same message as one nested in the inspections section
    // above; the names are case-sensitive.
    auto level = deserialize_inspection_override(json{{"severity", "Error"}});
    ASSERT_FALSE(level);
    EXPECT_EQ(level.error().message(), "unknown variant `Error`, expected " + six_levels);
}

TEST(WorkbenchSettings, TheProfileInEffectAndTheLevelItGivesAProblem) {
    // The four places a profile can come from, with overrides that disagree about lsp:py, so that
    // each answer below shows which one was used. Keys are an inspection, or an inspection and a
    // code joined by a colon.
    auto settings = deserialize_inspection_settings(json::parse(R"({
        "default": {"lsp:py": {"severity": "warning"}, "lsp:py:E501": {"enabled": false},
                    "builtin:spelling": {"enabled": false}},
        "project": {"lsp:py": {"severity": "error"}, "lsp:py:W1": {"severity": "weakWarning"}},
        "ideProfiles": {"strict": {"overrides": {"lsp:py": {"severity": "serverProblem"},
                                                 "builtin:spelling": {"severity": "none"}}}},
        "projectProfiles": {"quiet": {"overrides": {"lsp:py": {"enabled": false}}}}
    })"));
    ASSERT_TRUE(settings) << settings.error().message();
    using L = InspectionLevel;
    // An empty level means the problem is not shown at all, which differs from L::none, a level of
    // its own.
    struct Case {
        std::string profile, inspection, code;
        ReportedAs reported;
        std::optional<L> level;
    };
    // A named profile does not inherit: E501 is off in default, yet ide:strict reports it as
    // server_problem from its own lsp:py override. The fallbacks differ by prefix: project:missing
    // gives error, as project does, where default would have given warning.
    const std::vector<Case> cases = {
        {"default", "lsp:py", "E1", ReportedAs::error, L::warning},      // the inspection's override
        {"default", "lsp:py", "E501", ReportedAs::error, std::nullopt},  // its code switched off
        {"default", "lsp:rs", "", ReportedAs::error, L::error},          // as reported
        {"default", "lsp:rs", "", ReportedAs::warning, L::warning},
        {"default", "lsp:rs", "", ReportedAs::other, L::weak_warning},
        {"default", "builtin:spelling", "", ReportedAs::other, std::nullopt},
        {"project", "lsp:py", "W1", ReportedAs::error, L::weak_warning},  // the code beats the inspection
        {"project", "lsp:py", "E1", ReportedAs::warning, L::error},
        {"project", "builtin:spelling", "", ReportedAs::other, L::typo},  // spelling's own level
        {"ide:strict", "lsp:py", "E501", ReportedAs::error, L::server_problem},
        {"ide:strict", "builtin:spelling", "", ReportedAs::other, L::none},
        {"ide:missing", "lsp:py", "E1", ReportedAs::error, L::warning},  // falls back to default
        {"project:quiet", "lsp:py", "E1", ReportedAs::error, std::nullopt},
        {"project:missing", "lsp:py", "E1", ReportedAs::warning, L::error},  // falls back to project
        {"something", "lsp:py", "E1", ReportedAs::error, L::warning},        // anything else: default
    };
    for (const auto& c : cases) {
        // One settings object serves all the cases; only the profile's name changes, so the
        // overrides must be looked up again each time.
        settings->profile = c.profile;
        EXPECT_EQ(problem_level(profile_overrides(*settings), c.inspection, c.code, c.reported), c.level)
            << c.profile << " " << c.inspection << ":" << c.code;
    }
    // Spelling is kept from running in two ways: default disables it, and ide:strict gives it the
    // severity none. The project profile has no override for it, so it runs.
    for (auto [profile, runs] : {std::pair{"default", false}, {"project", true}, {"ide:strict", false}}) {
        settings->profile = profile;
        EXPECT_EQ(spelling_runs(profile_overrides(*settings)), runs) << profile;
    }
}

TEST(WorkbenchSettings, ShortestDecimals) {
    // Whole values lose their decimal point and large ones are written out in full, never with an
    // exponent. The range messages above show numbers in this form, as in "80 is outside 6 to 72".
    for (auto [value, text] : {std::pair{80.0, "80"},
                               {0.25, "0.25"},
                               {6.0, "6"},
                               {0.5, "0.5"},
                               {72.5, "72.5"},
                               {1e21, "1000000000000000000000"}})
        EXPECT_EQ(shortest_decimal(value), text);
}

}  // namespace
}  // namespace tarnwick::editor::settings
