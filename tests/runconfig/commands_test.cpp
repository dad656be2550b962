/*
 * Sends the runconfig commands through the dispatcher as JSON and checks both the answers and the
 * files left behind. The fixture first creates a thread whose three worktrees stand in the order
 * app, lib, web, and the tests address them by that index. One test mixes good and broken files,
 * one compares a listing with direct detection, and one sends refused calls. State passes between
 * calls through files on disk, so within a test a save has to come before the listing that should
 * show it.
 */
#include "runconfig/commands.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "runconfig/detect.h"
#include "runconfig/files.h"
#include "support/dispatcher.h"
#include "threads/thread_fixture.h"

namespace tarnwick::runconfig {
namespace {

using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// The commands through the real dispatcher, on a thread of three real worktrees.
class RunConfigCommands : public tarnwick::testing::Dispatching<threads::testing::ThreadsTest> {
protected:
    // A constructor cannot use the ASSERT macros, because they return from the function. A failed
    // creation therefore leaves an empty record and an empty roots_, which is why a test should
    // check the size before indexing.
    RunConfigCommands() {
        auto created = threads::create_thread_with_worktrees(
            state_.threads, threads_folder(), new_thread("Runs", {repo("app"), repo("lib"), repo("web")}));
        EXPECT_TRUE(created) << created.error().message();
        thread_ = created.value_or(threads::ThreadRecord{});
        for (const auto& root : thread_.roots) roots_.emplace_back(root.worktree);
    }

    // The "local" key is added only when true. A shared record thus equals what the listing
    // returns, which carries no such key for it.
    static json config(const std::string& id, const fs::path& root, bool local = false) {
        json c = {{"id", id},
                  {"name", id},
                  {"kind", "shell"},
                  {"command", "make"},
                  {"args", json::array()},
                  {"cwd", nullptr},
                  {"env", json::object()},
                  {"detected", false},
                  {"isTest", false},
                  {"allowParallel", false},
                  {"root", root.string()}};
        if (local) c["local"] = true;
        return c;
    }

    threads::ThreadRecord thread_;
    std::vector<fs::path> roots_;
};

TEST_F(RunConfigCommands, EachRootListsItselfAndABrokenFileIsThatRootsError) {
    ASSERT_EQ(roots_.size(), 3u);
    // The value is absent on the third line of this text, which is where the error's line number 3
    // below comes from.
    write_file(shared_file(roots_[1]), "[[configurations]]\nid = \"x\"\nname = \n");
    // The template has no id on purpose: the listing has to supply "user:t" for the name "T".
    write_file(shared_file(roots_[2]), "[[templates]]\nname = \"T\"\n");
    // The entry is tied to the first root by its repo, so its command must turn up in that root's
    // list and in no other.
    write_file(data_dir() / "commands.json",
               R"([{"repo":")" + thread_.roots[0].repo + R"(","run":{"command":"r"}}])");

    // The trailing slash checks that the root is matched as a folder and not as raw text. A null
    // answer means the save succeeded.
    ASSERT_EQ(value("runconfig_save", {{"threadId", thread_.id},
                                       {"root", roots_[0].string() + "/"},
                                       {"configs", json::array({config("user:s", roots_[0])})},
                                       {"removedDetectedIds", json::array({"npm:dev"})}}),
              nullptr);
    const json listed = value("runconfig_configs", {{"threadId", thread_.id}});
    ASSERT_EQ(listed["roots"].size(), 3u);
    const json& first = listed["roots"][0];
    EXPECT_EQ(first["root"], roots_[0].string());
    ASSERT_EQ(first["configs"].size(), 2u);
    // The plain json type sorts its keys, so key order can only be checked by parsing the raw
    // answer again with ordered_json. In the expected text "root" comes last and "local" is
    // absent.
    const auto in_order =
        nlohmann::ordered_json::parse(answer("runconfig_configs", {{"threadId", thread_.id}}).json_text);
    EXPECT_EQ(in_order["roots"][0].begin().key(), "root");
    EXPECT_EQ(
        in_order["roots"][0]["configs"][0].dump(),
        R"({"id":"user:s","name":"user:s","kind":"shell","command":"make","args":[],"cwd":null,"env":{},)"
        R"("detected":false,"isTest":false,"allowParallel":false,"root":")" +
            roots_[0].string() + R"("})");
    EXPECT_EQ(first["configs"][1]["id"], "user:run");  // moved in from the old commands
    EXPECT_EQ(first["configs"][1]["local"], true);
    EXPECT_TRUE(first["error"].is_null());

    // The parse error stays with its own root: the lists are empty rather than absent, and the
    // roots before and after it still answer normally.
    const json& broken = listed["roots"][1];
    EXPECT_EQ(broken["configs"], json::array());
    EXPECT_EQ(broken["templates"], json::array());
    EXPECT_EQ(broken["error"]["file"], shared_file(roots_[1]).string());
    EXPECT_EQ(broken["error"]["line"], 3);
    EXPECT_TRUE(broken["error"]["message"].is_string());
    EXPECT_EQ(listed["roots"][2]["templates"][0]["id"], "user:t");
    EXPECT_TRUE(listed["roots"][2]["error"].is_null());

    // Saving an empty list replaces the old content, so the template written above must be gone
    // from the shared file.
    EXPECT_EQ(value("runconfig_save_templates",
                    {{"threadId", thread_.id}, {"root", roots_[2].string()}, {"templates", json::array()}}),
              nullptr);
    EXPECT_EQ(read_file(shared_file(roots_[2])), "");
    // Backslashes name the same root as slashes.
    auto backslashed = roots_[2].string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // This record is marked local, so it has to land in the local file of the root.
    EXPECT_EQ(value("runconfig_save", {{"threadId", thread_.id},
                                       {"root", backslashed},
                                       {"configs", json::array({config("user:w", roots_[2], true)})},
                                       {"removedDetectedIds", json::array()}}),
              nullptr);
    EXPECT_TRUE(fs::exists(local_file(roots_[2])));
}

TEST_F(RunConfigCommands, TheListingOfAWorktreeCarriesWhatItsFilesDeclare) {
    const auto fixture = fs::path(TARNWICK_SOURCE_DIR) / "tests/runconfig/fixtures/monorepo";
    // The worktree folder already exists, so the copy has to merge into it and replace files of
    // the same name.
    fs::copy(fixture, roots_[0], fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(value("runconfig_save", {{"threadId", thread_.id},
                                       {"root", roots_[0].string()},
                                       {"configs", json::array({config("user:s", roots_[0])})},
                                       {"removedDetectedIds", json::array({"make:dev"})}}),
              nullptr);
    const json listed = value("runconfig_configs", {{"threadId", thread_.id}});
    auto expected = detect_run_configs(roots_[0]);
    // Pinning the count keeps the comparison below from passing on two empty lists. Without
    // make:dev 10 detected records remain, and the saved user:s follows them as the 11th.
    ASSERT_EQ(expected.size(), 11u);
    std::erase_if(expected, [](const RunConfig& c) { return c.id == "make:dev"; });
    json want = write_run_config_list_json(expected);
    want.push_back(config("user:s", roots_[0]));
    EXPECT_EQ(listed["roots"][0]["configs"], want);
    // The fixture went into the first worktree alone, so nothing may show up under the second.
    EXPECT_EQ(listed["roots"][1]["configs"], json::array());
}

TEST_F(RunConfigCommands, BadCallsAnswerClearErrorsAndWriteNothing) {
    const auto root = roots_[0].string();
    auto missing =
        tarnwick::testing::answer_error(answer("runconfig_save", {{"threadId", thread_.id},
                                                                  {"root", root + "/ELSEWHERE"},
                                                                  {"configs", json::array()},
                                                                  {"removedDetectedIds", json::array()}}));
    EXPECT_EQ(missing["kind"], "rootMissing");
    EXPECT_EQ(missing["message"],
              root + "/ELSEWHERE is not a mounted root of this thread. Pick another one.");
    auto upper = root;
    // Roots are compared with regard to case, so the same path in capitals is not a mounted root.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(tarnwick::testing::answer_error(
                  answer("runconfig_save_templates",
                         {{"threadId", thread_.id}, {"root", upper}, {"templates", json::array()}}))["kind"],
              "rootMissing");
    EXPECT_EQ(tarnwick::testing::answer_error(answer("runconfig_configs", {{"threadId", "nope"}}))["kind"],
              "threadNotFound");

    // The bad record follows a valid one, so the refusal has to cover the whole list: user:ok must
    // not be stored either.
    json wrong = config("user:w", roots_[0]);
    wrong["isTest"] = "yes";
    tarnwick::testing::expect_refused_args(
        answer("runconfig_save", {{"threadId", thread_.id},
                                  {"root", root},
                                  {"configs", json::array({config("user:ok", roots_[0]), wrong})},
                                  {"removedDetectedIds", json::array()}}),
        {"runconfig_save", {}, "configs", "invalid type: string \"yes\", expected a boolean"});
    tarnwick::testing::expect_refused_args(
        answer("runconfig_save", {{"threadId", thread_.id},
                                  {"root", root},
                                  {"configs", json::array({5})},
                                  {"removedDetectedIds", json::array()}}),
        {"runconfig_save", {}, "configs", "invalid type: integer `5`, expected struct RunConfig"});
    // No call above succeeded, so none of the roots may have gained the settings folder.
    for (const auto& r : roots_) EXPECT_FALSE(fs::exists(r / ".tarnwick")) << r;
}

}  // namespace
}  // namespace tarnwick::runconfig
