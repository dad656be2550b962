/*
 * Pins down how a project file is parsed, written and found on disk, together with the path
 * helpers that decide how external folders are recorded in it. The text cases need only
 * `parse_declared` and `declared_text`, while those on the `ProjectFile` fixture work on folders
 * under `work()`. Failures on disk are told apart by `kind_name()`, parse failures by a part of
 * their message. The written form is compared byte for byte, so a change of key order or
 * indentation shows up here.
 */
#include "projects/project_file.h"

#include <gtest/gtest.h>

#include <regex>

#include "fixture.h"
#include "projects/topology.h"
#include "support/hostile_files.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::read_file;
using testing::write_file;

// Reports a refused text with EXPECT, because an ASSERT can only return from a function without a
// result. The caller goes on with a blank `Declared`, so a second failure may follow from the same
// cause.
Declared parsed(std::string_view text) {
    auto declared = parse_declared(text);
    EXPECT_TRUE(declared) << text << ": " << (declared ? "" : declared.error().message());
    return declared ? *declared : Declared{};
}

TEST(DeclaredText, IdAndNameOnlyWriteSixLines) {
    // The name comes first here and `id` first in the result, since the writer has its own key
    // order. The two keys not given are still written, which makes the six lines: two braces and
    // four keys.
    auto declared = parsed(R"({"name": "N", "id": "i"})");
    EXPECT_EQ(declared_text(declared).value(),
              "{\n  \"id\": \"i\",\n  \"name\": \"N\",\n  \"description\": \"\",\n  \"externals\": []\n}");
}

TEST(DeclaredText, ExtraKeysSurviveAtTheirPlaces) {
    struct Case {
        std::string_view text, expected;
    };
    // In the first case the known keys are put back in the writer's order and the extra ones go
    // after them, `aa` before `zz` although the text gives `zz` first. Inside `aa` the given order
    // stays, `y` before `x`. In the external, `path` is written before the extra key `note`.
    for (auto [text, expected] : std::initializer_list<Case>{
             {R"({"zz": [1], "id": "i", "name": "N", "externals": [{"note": "n", "path": "../lib"}],
                 "autoPropose": false, "trunk": "dev", "sourceRepository": "git@h:r", "agentProfileId": "a",
                 "aa": {"y": 1, "x": 2}})",
              R"({
  "id": "i",
  "name": "N",
  "description": "",
  "externals": [
    {
      "path": "../lib",
      "note": "n"
    }
  ],
  "agentProfileId": "a",
  "sourceRepository": "git@h:r",
  "trunk": "dev",
  "autoPropose": false,
  "aa": {
    "y": 1,
    "x": 2
  },
  "zz": [
    1
  ]
})"},
             // Null optional keys read as none and are left out; extras then follow `externals`.
             {R"({"id": "i", "name": "N", "trunk": null, "autoPropose": null, "agentProfileId": null,
                 "sourceRepository": null, "extra": null})",
              "{\n  \"id\": \"i\",\n  \"name\": \"N\",\n  \"description\": \"\",\n  \"externals\": [],\n"
              "  \"extra\": null\n}"},
         }) {
        EXPECT_EQ(declared_text(parsed(text)).value(), expected) << text;
    }
}

TEST(DeclaredText, UnreadableTexts) {
    struct Case {
        std::string_view text, says;
    };
    // Null is refused for `description` and `externals` although leaving either out is allowed, so
    // absent and null are two different things for them. For `name` both are refused. A repeated
    // key is an error at the top level and inside an external, where many JSON parsers would
    // quietly keep just one value.
    for (auto [text, says] : std::initializer_list<Case>{
             {R"({"id": "i"})", "missing field `name`"},
             {R"({"id": "i", "name": "N", "id": "j"})", "duplicate field `id`"},
             {R"({"id": "i", "name": "N", "externals": [{"path": "a", "path": "b"}]})",
              "duplicate field `path`"},
             {R"({"id": "i", "name": "N", "externals": [{"note": "a"}]})", "missing field `path`"},
             {R"({"id": "i", "name": null})", "field `name`"},
             {R"({"id": "i", "name": "N", "description": null})", "field `description`"},
             {R"({"id": "i", "name": "N", "externals": null})", "field `externals`"},
             {R"({"id": "i", "name": "N", "autoPropose": "yes"})", "field `autoPropose`"},
             {R"({"id": "i", "name": "N"} {})", ""},
             {"\xEF\xBB\xBF{\"id\": \"i\", \"name\": \"N\"}", "byte-order mark"},
         }) {
        auto declared = parse_declared(text);
        ASSERT_FALSE(declared) << text;
        EXPECT_NE(declared.error().message().find(says), std::string::npos)
            << text << " -> " << declared.error().message();
    }
    // A duplicate `path` outside the externals list is an ordinary extra key.
    EXPECT_TRUE(parse_declared(R"({"id": "i", "name": "N", "x": [{"path": 1, "path": 2}]})"));
}

using ProjectFile = ProjectsTest;

TEST_F(ProjectFile, ReadFailuresByKind) {
    const auto root = folder("plain");
    // A root that does not exist and a root that is a regular file give the same kind, while an
    // existing folder without a project file gives `notAProject`.
    EXPECT_EQ(read_project_file(work() / "absent").error().kind_name(), "rootMissing");
    write_file(work() / "a-file", "x");
    EXPECT_EQ(read_project_file(work() / "a-file").error().kind_name(), "rootMissing");
    EXPECT_EQ(read_project_file(root).error().kind_name(), "notAProject");
    // The byte 0xff never occurs in UTF-8. Such a file counts as a failed read and not as an
    // unreadable project, unlike the well-formed JSON below that lacks a field.
    write_file(project_file_path(root), "{\"id\": \"i\", \"name\": \"\xff\"}");
    EXPECT_EQ(read_project_file(root).error().kind_name(), "ioError");
    write_file(project_file_path(root), R"({"id": "i"})");
    auto unreadable = read_project_file(root);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind_name(), "projectUnreadable");
    EXPECT_EQ(unreadable.error().data()["path"], project_file_path(root).string());
    EXPECT_EQ(unreadable.error().data()["reason"], "missing field `name`");
}

// A repository that commits a link to /dev/zero, a FIFO or a huge file as its project file or its
// topology gets an error naming the file, promptly and in bounded memory; a link out of the
// repository is refused, one inside it read.
TEST_F(ProjectFile, HostileFilesOfTheRepositoryAreRefusedPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    const auto root = folder("hostile");
    struct Reader {
        fs::path file;
        std::function<std::string()> read;
    };
    const std::vector<Reader> readers{
        {project_file_path(root),
         [&] {
             auto read = read_project_file(root);
             return read ? std::string("read") : read.error().message();
         }},
        {root / kTopologyFile,
         [&] {
             auto read = read_project_topology(root);
             return read ? std::string("read") : read.error().message();
         }},
    };
    for (const auto& reader : readers) {
        for (const Hostile kind : tarnwick::testing::every_hostile()) {
            SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)) + " as " + reader.file.string());
            fs::remove(reader.file);
            tarnwick::testing::plant_hostile(reader.file, kind);
            // The read runs under a watch for time and memory: a FIFO with no writer blocks an
            // ordinary open for reading, and /dev/zero never ends, so a plain call could hang the
            // whole test run.
            auto run = tarnwick::testing::run_bounded(reader.read);
            // Removed before the ASSERT, which leaves the test at once and would keep the planted
            // file in place.
            fs::remove(reader.file);
            ASSERT_TRUE(run.finished) << run.answer;
            EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
            // 16777216 bytes is 16 * 1024 * 1024, so 16 MiB. Every kind other than the huge file
            // and the FIFO is expected to be refused as a link out of the root.
            const std::string cause = kind == Hostile::huge_file ? "the file is larger than 16777216 bytes"
                                      : kind == Hostile::fifo    ? "it is a FIFO, not a regular file"
                                                                 : "a link leads out of " + root.string();
            EXPECT_NE(run.answer.find(reader.file.string()), std::string::npos) << run.answer;
            EXPECT_NE(run.answer.find(cause), std::string::npos) << run.answer;
        }
    }
    write_file(root / "declared.json", R"({"id": "i", "name": "N"})");
    // The target is resolved from the folder that holds the link, so `../declared.json` is the
    // file in the root. `create_symlink` makes no parent folders; the one needed here is there
    // from the rounds above.
    fs::create_symlink("../declared.json", project_file_path(root));
    EXPECT_EQ(read_project_file(root).value().name, "N");
}

TEST_F(ProjectFile, WriteThenReadKeepsEverything) {
    const auto root = folder("repo");
    auto declared =
        parsed(R"({"id": "i", "name": "N", "externals": [{"path": "x", "k": 1}], "other": true})");
    ASSERT_TRUE(write_project_file(root, declared));
    EXPECT_EQ(read_file(project_file_path(root)), declared_text(declared).value());
    auto back = read_project_file(root).value();
    EXPECT_EQ(declared_text(back).value(), declared_text(declared).value());
    EXPECT_TRUE(project_file_exists(root));
    // Nothing but the file is left in the `.tarnwick` folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / ".tarnwick"), fs::directory_iterator()), 1);
}

TEST_F(ProjectFile, ExistsOnlyForAFile) {
    const auto root = folder("r");
    EXPECT_FALSE(project_file_exists(root));
    // Makes a folder at the very path where the file belongs, so a mere check that the path exists
    // would answer true.
    fs::create_directories(project_file_path(root));
    EXPECT_FALSE(project_file_exists(root));
}

TEST_F(ProjectFile, NewFileHasAFreshUuidAndNoOtherKeys) {
    const auto root = folder("fresh");
    auto declared = create_project_file(root, "Name", "", "https://h/r.git").value();
    EXPECT_TRUE(std::regex_match(
        declared.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(read_file(project_file_path(root)),
              "{\n  \"id\": \"" + declared.id +
                  "\",\n  \"name\": \"Name\",\n  \"description\": \"\",\n  \"externals\": [],\n"
                  "  \"sourceRepository\": \"https://h/r.git\"\n}");
    EXPECT_EQ(create_project_file(root, "again", "", std::nullopt).error().kind_name(), "projectExists");
    EXPECT_NE(new_project_id(), new_project_id());
}

TEST(PathText, AbsoluteTexts) {
    struct Case {
        std::string_view text;
        bool absolute;
    };
    // The answer comes from the text alone and takes in Windows forms too. A drive needs a
    // separator after its colon, so `C:\code` is absolute while `C:` and `C:code` are not, and a
    // single leading backslash is not enough.
    for (auto [text, absolute] : std::initializer_list<Case>{{"/srv/x", true},
                                                             {"\\\\server\\share", true},
                                                             {"C:\\code", true},
                                                             {"d:/code", true},
                                                             {"C:", false},
                                                             {"C:code", false},
                                                             {"\\code", false},
                                                             {"code/lib", false},
                                                             {"", false}}) {
        EXPECT_EQ(is_absolute_path_text(text), absolute) << text;
    }
}

TEST_F(ProjectFile, RelativeTexts) {
    const auto root = folder("proj");
    folder("proj/a/b");
    EXPECT_EQ(relative_path_under(root, root), std::nullopt);
    EXPECT_EQ(relative_path_under(root, root / "a" / "b"), "a/b");
    // `proj-other` begins with the text of the root `proj` but is a different folder, so the
    // comparison must go by whole path components. In the line below, `a/../..` climbs out of the
    // root, and the steps are resolved before the answer.
    EXPECT_EQ(relative_path_under(root, work() / "proj-other"), std::nullopt);
    EXPECT_EQ(relative_path_under(root, root / "a" / ".." / ".." / "elsewhere"), std::nullopt);

    EXPECT_EQ(relative_path_text(root, work() / "sibling"), "../sibling");
    EXPECT_EQ(relative_path_text(root, root / "a" / "b"), "a/b");
    EXPECT_EQ(relative_path_text(root / "a" / "b", root), "../..");
    // The root itself, and a target with another prefix, come out whole.
    EXPECT_EQ(relative_path_text(root, root), fs::canonical(root).string());
    EXPECT_EQ(relative_path_text(root, "rel/x"), "rel/x");
}

TEST_F(ProjectFile, ExternalsForAnUpdateKeepMatchingEntries) {
    const auto root = folder("proj");
    const auto sibling = folder("sibling");
    folder("proj/inner");
    detail::ExtraKeys note{{"note", "kept"}};
    std::vector<DeclaredExternal> current = {
        {"..\\sibling", note},            // written on Windows, relative to the root
        {(root / "inner").string(), {}},  // absolute
        {"gone", {}},                     // not given again: dropped
    };
    // Given folders are matched to the current entries by the folder they reach, not by their
    // text: the absolute sibling path finds `..\sibling`, and `root/./inner` finds the entry
    // without the dot. A match keeps its old text and extra keys. The result follows the order of
    // the given list, and a current entry that is not in it falls out.
    auto mapped = map_externals_for_update(
        root, current,
        {sibling.string(), (root / "." / "inner").string(), (work() / "new").string(), "/elsewhere/x"});
    ASSERT_EQ(mapped.size(), 4u);
    EXPECT_EQ(mapped[0].path, "..\\sibling");
    EXPECT_EQ(mapped[0].extra, note);
    EXPECT_EQ(mapped[1].path, (root / "inner").string());
    EXPECT_EQ(mapped[2].path, "../new");
    EXPECT_TRUE(mapped[2].extra.empty());
    // Every root lies below "/", so an unrelated folder is still a way of ".." steps from it.
    EXPECT_TRUE(mapped[3].path.starts_with("../") && mapped[3].path.ends_with("/elsewhere/x"))
        << mapped[3].path;
}

}  // namespace
}  // namespace tarnwick::projects
