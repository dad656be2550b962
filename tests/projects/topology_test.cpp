// The residence line of topology.yaml: which lines declare it, how it is read, and how it is
// written without disturbing the rest of the file.
#include "projects/topology.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

// The key must start in the first column, in lower case, with the colon right after it, so a
// leading space, "Residence" or "residence :" yields no declaration at all. The value is trimmed,
// loses a trailing comment and its quotes, and counts as absent if nothing remains. Nested quotes
// go too: '"stellwort"' comes out as stellwort. Its case is kept, so GitHub is still returned here
// and left for later steps to judge.
TEST(ResidenceLine, WhichLinesDeclareAndWhatTheyDeclare) {
    struct Case {
        std::string line;
        std::optional<std::string> declared;
    };
    const std::vector<Case> cases{
        {"residence: github", "github"},
        {"residence:stellwort", "stellwort"},
        {"residence: stellwort   # the server", "stellwort"},
        {R"(residence: "github" # quoted)", "github"},
        {"residence: '\"stellwort\"'", "stellwort"},
        {"residence: GitHub", "GitHub"},
        {"residence: github \t ", "github"},
        {" residence: github", std::nullopt},
        {"\tresidence: github", std::nullopt},
        {"residence:", std::nullopt},
        {"residence:   # nothing", std::nullopt},
        {"residence: ''", std::nullopt},
        {"Residence: github", std::nullopt},
        {"residence : github", std::nullopt},
        {"residences: github", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto line = parse_residence_line(7, c.line);
        // ASSERT stops the test when the two disagree; otherwise the block below could dereference
        // an empty c.declared.
        ASSERT_EQ(line.has_value(), c.declared.has_value());
        if (line) {
            EXPECT_EQ(line->value, *c.declared);
            // The index is handed through as given; 7 is arbitrary and only has to come back
            // unchanged.
            EXPECT_EQ(line->index, 7u);
        }
    }
}

// A line feed ends a line rather than separating two, so "a\n\nb\n" gives three lines, not four,
// and empty text gives none. A carriage return is dropped only as part of "\r\n"; alone, as in
// "a\rb", it stays in the line.
TEST(TopologyLines, LineFeedsCarriageReturnsAndTheLastLine) {
    EXPECT_EQ(topology_lines("a\nb"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(topology_lines("a\r\nb\r\n"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(topology_lines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(topology_lines(""), (std::vector<std::string_view>{}));
    EXPECT_EQ(topology_lines("a\rb"), (std::vector<std::string_view>{"a\rb"}));
}

class TopologyFile : public ProjectsTest {
protected:
    // Initialised after the ProjectsTest base is constructed, so folder() can be used here.
    // GoogleTest builds a new fixture object for each test.
    fs::path root_ = folder("gov");
    fs::path file() const { return root_ / "topology.yaml"; }
};

TEST_F(TopologyFile, ReadingDeclaredDefaultAndMissing) {
    auto missing = read_project_topology(root_);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->present);
    // Comparing the dumped text also pins the order of the keys, which a comparison of JSON values
    // by key would not show. The paths are pasted in unescaped, so they must hold no character
    // that JSON escapes.
    EXPECT_EQ(to_json(*missing).dump(),
              R"({"governanceRoot":")" + root_.string() + R"(","path":")" + file().string() +
                  R"(","present":false,"residence":"github","origin":"default","declared":null})");

    struct Case {
        std::string text;
        // Held as JSON, not as a string, so that a row can expect null.
        nlohmann::ordered_json residence;
        std::string origin;
        nlohmann::ordered_json declared;
    };
    // Reading is lenient. With two declarations the first wins, and a line with an empty value is
    // passed over, so the one after it counts. An unknown value such as GitHub is not replaced by
    // the default: residence becomes null, while declared keeps the text and origin stays
    // "declared".
    const std::vector<Case> cases{
        {"name: x\n", "github", "default", nullptr},
        {"residence: stellwort\r\nname: x\r\n", "stellwort", "declared", "stellwort"},
        {"residence: \"github\" # web\n", "github", "declared", "github"},
        {"residence: GitHub\n", nullptr, "declared", "GitHub"},
        {"  residence: stellwort\n", "github", "default", nullptr},
        {"residence: github\nresidence: stellwort\n", "github", "declared", "github"},
        {"residence:\nresidence: stellwort", "stellwort", "declared", "stellwort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(file(), c.text);
        auto topology = read_project_topology(root_);
        ASSERT_TRUE(topology);
        auto json = to_json(*topology);
        EXPECT_EQ(json["present"], true);
        EXPECT_EQ(json["residence"], c.residence);
        EXPECT_EQ(json["origin"], c.origin);
        EXPECT_EQ(json["declared"], c.declared);
    }
}

TEST_F(TopologyFile, TextThatIsNotUtf8CannotBeRead) {
    // The byte 0xff can't occur in UTF-8. The whole read fails, where an unknown but readable
    // value would give a null residence.
    write_file(file(), "residence: \xff\n");
    auto topology = read_project_topology(root_);
    ASSERT_FALSE(topology);
    EXPECT_EQ(topology.error().kind_name(), "topologyUnwritable");
}

TEST_F(TopologyFile, WritingTable) {
    struct Case {
        std::string what;
        // No file and an empty file are separate cases: both end with the single line, but only
        // the first reports created as true.
        std::optional<std::string> before;  // none: no file
        Residence residence;
        std::string after;
        bool created;
    };
    // A new declaration is appended with the file's own line ending, after closing an unfinished
    // last line: "name: x" becomes "name: x\nresidence: github\n". An existing one is replaced
    // where it stands, which drops its trailing comment but adds no final newline. One CRLF
    // anywhere turns every ending into CRLF.
    const std::vector<Case> cases{
        {"no file", std::nullopt, Residence::stellwort, "residence: stellwort\n", true},
        {"empty file", "", Residence::github, "residence: github\n", false},
        {"CRLF, no declaration", "name: x\r\n", Residence::github, "name: x\r\nresidence: github\r\n", false},
        {"no final newline", "name: x", Residence::github, "name: x\nresidence: github\n", false},
        {"LF kept", "a: 1\nb: 2\n", Residence::stellwort, "a: 1\nb: 2\nresidence: stellwort\n", false},
        {"replaced in place", "a: 1\nresidence: github # c\nb: 2\n", Residence::stellwort,
         "a: 1\nresidence: stellwort\nb: 2\n", false},
        {"replaced, no final newline", "residence: github", Residence::stellwort, "residence: stellwort",
         false},
        {"mixed endings become CRLF", "a: 1\nresidence: github\r\nb: 2\n", Residence::stellwort,
         "a: 1\r\nresidence: stellwort\r\nb: 2\r\n", false},
        {"a capitalised value is replaced", "residence: GitHub\n", Residence::github, "residence: github\n",
         false},
        {"an indented line is no declaration", "x:\n  residence: github\n", Residence::stellwort,
         "x:\n  residence: github\nresidence: stellwort\n", false},
        {"an empty value is no declaration", "residence:\n", Residence::github,
         "residence:\nresidence: github\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a row with no file would find the previous row's file. Removing a path that
        // doesn't exist is no error, so the first row passes too.
        fs::remove(file());
        if (c.before) write_file(file(), *c.before);
        auto written = write_topology_residence(root_, c.residence);
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(read_file(file()), c.after);
        EXPECT_EQ(written->created, c.created);
        // The returned topology describes the file after the write, so its origin is declared even
        // where no declaration stood before.
        EXPECT_EQ(written->topology.residence, c.residence);
        EXPECT_EQ(written->topology.origin, TopologyOrigin::declared);
    }
    // Nothing but the file itself is left in the folder.
    std::vector<std::string> names;
    // The last row's file is still there; a leftover temporary file from any of the writes would
    // show up as a second name.
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"topology.yaml"});
}

TEST_F(TopologyFile, TwoDeclarationsLeaveTheFileUntouched) {
    // Mixed endings and a missing final newline make even a rewrite that changes no value visible.
    // Reading such a file takes the first declaration; writing refuses, though the second already
    // holds the wanted value.
    const std::string text = "residence: github\r\nname: x\nresidence: stellwort";
    write_file(file(), text);
    auto written = write_topology_residence(root_, Residence::stellwort);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind_name(), "topologyAmbiguous");
    EXPECT_EQ(written.error().message(),
              file().string() + " declares the residence 2 times at the top level; it is left untouched.");
    EXPECT_EQ(read_file(file()), text);
}

// This reader returns just the residence, with github for a missing file or declaration. Unlike
// read_project_topology, it turns an unknown value into an error instead of a null residence.
TEST_F(TopologyFile, TheQuickResidenceReader) {
    EXPECT_EQ(read_topology_residence(root_).value(), Residence::github);
    struct Case {
        std::string text;
        std::optional<Residence> residence;  // none: refused
    };
    const std::vector<Case> cases{
        {"residence: stellwort   # here\n", Residence::stellwort},
        {"residence: \"github\"\n", Residence::github},
        {"  residence: stellwort\n", Residence::github},
        {"residence:\nresidence: stellwort\n", Residence::stellwort},
        {"residence: Stellwort\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(file(), c.text);
        auto residence = read_topology_residence(root_);
        if (c.residence) {
            ASSERT_TRUE(residence);
            EXPECT_EQ(*residence, *c.residence);
        } else {
            ASSERT_FALSE(residence);
            // The message quotes 'Stellwort' literally, so another refused row would need its own
            // expected value.
            EXPECT_EQ(residence.error().message(),
                      "io error: " + file().string() +
                          " declares residence 'Stellwort', and the only two are 'github' and 'stellwort'");
        }
    }
}

TEST_F(TopologyFile, TheGovernanceRootIsTheFirstExistingFolderWithAModel) {
    const fs::path a = folder("a"), b = folder("b");
    std::vector<fs::path> asked;
    // The lookup has three outcomes: an error, success with an empty optional (no model here), and
    // success with a model.
    ModelLookup lookup = [&](const fs::path& f) -> Result<std::optional<nlohmann::ordered_json>> {
        asked.push_back(f);
        if (f == b) return std::optional<nlohmann::ordered_json>(nlohmann::ordered_json::object());
        return std::optional<nlohmann::ordered_json>{};
    };
    // The missing folder is skipped without a lookup, a has no model, and b ends the search, so
    // the second a is never asked about. That is why asked holds exactly a and b.
    auto found = find_governance_root({work() / "gone", a, b, a}, lookup);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, b);
    EXPECT_EQ(asked, (std::vector<fs::path>{a, b}));
    auto none = find_governance_root({a}, lookup);
    ASSERT_TRUE(none);
    // The dereference matters: the search itself succeeded, and the optional inside it is empty.
    EXPECT_FALSE(*none);
    // A failed lookup ends the search with its own error and isn't taken for a folder without a
    // model.
    auto failing =
        find_governance_root({a}, [](const fs::path&) -> Result<std::optional<nlohmann::ordered_json>> {
            return std::unexpected(errors::engine_failed("boom"));
        });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().kind_name(), "engineFailed");
}

}  // namespace
}  // namespace tarnwick::projects
