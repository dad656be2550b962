// A retake's small records: the origin argument, the question and status JSON, developer folders.
#include "retakes/records.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::retakes {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A gesture needs nothing beyond its tag, while a pilot also needs a string id. The error texts
// are compared in full, so a change of wording in the parser fails here.
TEST(RetakeOrigin, ReadsTheInternallyTaggedFormWithItsTexts) {
    EXPECT_EQ(read_origin(json::parse(R"({"kind":"pilot","id":"p-1"})")),
              (Origin{Origin::Kind::pilot, "p-1"}));
    // The id is the integer 5, which a pilot would be refused for, and there is a field nobody
    // asked for. Both are ignored, and the result equals a default Origin.
    EXPECT_EQ(read_origin(json::parse(R"({"kind":"gesture","id":5,"extra":true})")), Origin{});
    struct Case {
        std::string value;
        std::string error;
    };
    // The tag is matched with its case, so `Pilot` is an unknown variant. A missing field, a field
    // of the wrong type and a value that is no object each have a text of their own.
    const Case cases[] = {
        {R"({"kind":"Pilot","id":"p"})", "unknown variant `Pilot`, expected `pilot` or `gesture`"},
        {R"({"id":"p"})", "missing field `kind`"},
        {R"({"kind":"pilot"})", "missing field `id`"},
        {R"({"kind":"pilot","id":7})", "invalid type: integer `7`, expected a string"},
        {R"({"kind":3})", "invalid type: integer `3`, expected a string"},
        {R"("pilot")", "invalid type: string \"pilot\", expected internally tagged enum Origin"},
        {"null", "invalid type: null, expected internally tagged enum Origin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_origin(json::parse(c.value)).error().message(), c.error) << c.value;
}

TEST(RetakeJson, MembersInOrderAndStatesByTheirExactNames) {
    // An absent subject is still written, as null, and empty options stay an empty array, so a
    // question has the same four members whatever it asks.
    EXPECT_EQ(
        to_json(RetakeQuestion{RetakeQuestionKind::at_the_cap, "retake.question.atTheCap", {}, std::nullopt})
            .dump(),
        R"({"asks":"at_the_cap","key":"retake.question.atTheCap","options":[],"subject":null})");
    EXPECT_EQ(
        to_json(RetakeQuestion{RetakeQuestionKind::repository_absent,
                               "k",
                               {"retake.option.locate", "retake.option.clone"},
                               "app"})
            .dump(),
        R"({"asks":"repository_absent","key":"k","options":["retake.option.locate","retake.option.clone"],"subject":"app"})");
    // Unlike a question's subject, an absent run leaves its member out altogether.
    EXPECT_EQ(to_json(RetakeStatus{"r1", EngineRunState::esperando_aprobacion, std::nullopt}).dump(),
              R"({"id":"r1","state":"esperando_aprobacion"})");
    // The run is an ordered_json, so `z` stays ahead of `a`; a plain json object would sort the
    // two.
    EXPECT_EQ(
        to_json(RetakeStatus{"r2", EngineRunState::reparando, nlohmann::ordered_json{{"z", 1}, {"a", 2}}})
            .dump(),
        R"({"id":"r2","state":"reparando","run":{"z":1,"a":2}})");
    // Position in these lists stands for the enumerator's numeric value, because the loop casts
    // the index. Reordering either enum without its list fails the test.
    const std::vector<std::string> states = {"reparando", "esperando_aprobacion", "lanzada",
                                             "parada_por_tope", "abandonada"};
    const std::vector<std::string> kinds = {"undeclared_finding", "repository_absent", "task_gone",
                                            "at_the_cap", "blocking_proposal"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(run_state_name(static_cast<EngineRunState>(i)), states[i]);
        EXPECT_EQ(question_kind_name(static_cast<RetakeQuestionKind>(i)), kinds[i]);
    }
}

TEST(DeveloperFolders, NamesAndEntries) {
    struct Case {
        std::string name;
        std::optional<std::uint64_t> number;
    };
    // One leading plus and leading zeros are accepted, so `+5` gives 5 and `007` gives 7. The
    // suffix must match exactly and end the name. The largest 64-bit value, 18446744073709551615,
    // still parses, and one more is refused, not wrapped to 0.
    const Case cases[] = {
        {"1-developer", 1},
        {"12-developer", 12},
        {"007-developer", 7},
        {"+5-developer", 5},
        {"++5-developer", {}},
        {"-5-developer", {}},
        {"+-developer", {}},
        {"--developer", {}},
        {"-developer", {}},
        {"1-Developer", {}},
        {"1-developer.old", {}},
        {"1 -developer", {}},
        {"x1-developer", {}},
        {"1.5-developer", {}},
        {"99999999999999999999-developer", {}},
        {"18446744073709551615-developer", 18446744073709551615u},
        {"18446744073709551616-developer", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_developer_folder_name(c.name), c.number) << c.name;

    tarnwick::testing::TempDir dir;
    fs::create_directories(dir.path() / "3-developer");
    fs::create_directories(dir.path() / "elsewhere");
    // The name is right but the entry is a plain file, so 2 must be absent from the result.
    tarnwick::testing::write_file(dir.path() / "2-developer", "a file");
    // A link to a directory counts as a developer folder under the link's own name; the dangling
    // link made next does not.
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "4-developer");
    fs::create_directory_symlink(dir.path() / "gone", dir.path() / "5-developer");
    std::vector<DeveloperFolder> found;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (auto folder = developer_folder_entry(entry)) found.push_back(*folder);
    // Directory iteration has no specified order, so the folders are sorted by number before they
    // are compared.
    std::ranges::sort(found, {}, &DeveloperFolder::number);
    EXPECT_EQ(found, (std::vector<DeveloperFolder>{{3, "3-developer"}, {4, "4-developer"}}));
    // An entry that could not be read is passed in as an error and gives no folder, without
    // throwing.
    EXPECT_FALSE(developer_folder_entry(std::unexpected(std::make_error_code(std::errc::permission_denied))));
}

}  // namespace
}  // namespace tarnwick::retakes
