// A creation, a duplicate and an added root cut short by a crash at each of their steps, in the real
// program: the next start leaves no branch nor worktree that no thread owns, a retry succeeds, and every
// thread that has a record is one the page lists (under its project when it was made in one).
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "git/git_fixture.h"
#include "git/queries.h"
#include "support/served_program.h"

namespace tarnwick::threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::read_file;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ServedProgram;

constexpr auto kCutShortLiveness = std::chrono::seconds(90);

json cut_repos(const std::vector<fs::path>& folders) {
    json out = json::array();
    for (const auto& folder : folders) out.push_back(json::array({folder.string(), "governed"}));
    return out;
}

json cut_create_args(const std::string& name, const std::vector<fs::path>& folders) {
    return {{"name", name}, {"description", ""}, {"agentProfileId", "claude"}, {"repos", cut_repos(folders)}};
}

// The listed thread of that id, or null.
json cut_listed_thread(ServedProgram& program, const std::string& id) {
    auto [ok, threads] = program.invoke("threads_list", json::object());
    EXPECT_TRUE(ok) << threads.dump();
    for (const auto& thread : threads)
        if (thread.value("id", "") == id) return thread;
    return nullptr;
}

// The listed thread of that name, or null.
json cut_listed_named(ServedProgram& program, const std::string& name) {
    auto [ok, threads] = program.invoke("threads_list", json::object());
    EXPECT_TRUE(ok) << threads.dump();
    for (const auto& thread : threads)
        if (thread.value("name", "") == name) return thread;
    return nullptr;
}

// Every worktree git registers in the repository but its main one.
std::vector<std::string> cut_linked_worktrees(const fs::path& repo) {
    std::vector<std::string> out;
    const auto text = tarnwick::testing::git_ok(repo, {"worktree", "list", "--porcelain"});
    std::size_t at = 0;
    bool first = true;
    while ((at = text.find("worktree ", at)) != std::string::npos) {
        const auto end = text.find('\n', at);
        if (!first) out.push_back(text.substr(at + 9, end - at - 9));
        first = false;
        at = end;
    }
    return out;
}

class CreationCutShort : public tarnwick::testing::GitTest {
protected:
    // A home of its own per step, with repositories of many files so git has work to do.
    void set_up_step(const std::string& name) {
        base_ = root() / name;
        home_.emplace("HOME", (base_ / "home").string());
        quorrel_.emplace("QUORREL_HOME", (base_ / "quorrel").string());
        project_ = base_ / "home" / "src" / "proj";
        app_ = project_ / "app";
        lib_ = base_ / "home" / "src" / "lib";
        for (const auto& repo : {app_, lib_}) {
            tarnwick::testing::init_repo(repo);
            for (int n = 0; n < 200; ++n)
                tarnwick::testing::write_file(repo / "data" / std::to_string(n), "x\n");
            tarnwick::testing::git_ok(repo, {"add", "data"});
            tarnwick::testing::git_ok(repo, {"commit", "-q", "-m", "data"});
        }
        tarnwick::testing::write_file(project_ / ".tarnwick" / "project.json",
                                      R"({"id": "proj", "name": "Project", "externals": [{"path": "app"}]})");
    }

    // The thread `name` on the first repository, made by a program that ends as usual; its id.
    std::string made_before(const std::string& name) {
        ServedProgram program(base_ / "first.err");
        EXPECT_NE(program.port(), 0) << read_file(base_ / "first.err");
        auto [created, record] = program.invoke("thread_create", cut_create_args(name, {app_}));
        EXPECT_TRUE(created) << record.dump();
        return created ? record.value("id", "") : "";
    }

    // The program with the kill armed at `step`, asked `what`; it must end there.
    void killed_at(int step, const std::string& command, const json& args) {
        ScopedEnv kill_at("TARNWICK_TEST_CREATION_KILL_AT", std::to_string(step));
        ServedProgram program(base_ / "killed.err", {"--e2e-hooks"});
        ASSERT_NE(program.port(), 0) << read_file(base_ / "killed.err");
        program.invoke(command, args);
        ASSERT_TRUE(program.wait_ended(kCutShortLiveness)) << "the program was not killed at the step";
        ASSERT_TRUE(tarnwick::testing::data_lock_free(kCutShortLiveness));
    }

    // Every record file's id in the threads folder.
    std::set<std::string> recorded_ids() const {
        std::set<std::string> ids;
        std::error_code ec;
        for (fs::directory_iterator it(base_ / "quorrel" / "threads", ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().extension() == ".json") ids.insert(it->path().stem().string());
        return ids;
    }

    fs::path base_, project_, app_, lib_;
    std::optional<ScopedEnv> home_, quorrel_;
};

TEST_F(CreationCutShort, ADuplicateKilledAtEachStepLeavesNothingNoThreadOwns) {
    // 1 the intent written, 2 the worktree made, 3 the record written, 4 the copy registered.
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        set_up_step("duplicate-" + std::to_string(step));
        const std::string source = made_before("Source");
        ASSERT_FALSE(source.empty());
        ASSERT_TRUE(tarnwick::testing::data_lock_free(kCutShortLiveness));
        killed_at(step, "thread_duplicate", {{"id", source}, {"name", "Dup"}});

        ServedProgram again(base_ / "again.err");
        ASSERT_NE(again.port(), 0) << read_file(base_ / "again.err");
        const fs::path copy = base_ / "home" / "src" / "proj" / ".worktrees" / "app" / "dup";
        const json listed = cut_listed_named(again, "Dup");
        if (listed.is_null()) {
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(git::local_branch_exists(app_, "dup"), git::OptionalBool::no);
            EXPECT_EQ(cut_linked_worktrees(app_).size(), 1u) << "only the source's worktree stays";
            auto [retried, record] = again.invoke("thread_duplicate", {{"id", source}, {"name", "Dup"}});
            EXPECT_TRUE(retried) << record.dump();
        } else {
            // The record was written: the copy is a whole thread.
            EXPECT_GE(step, 3);
            EXPECT_TRUE(fs::exists(copy / ".git"));
            EXPECT_EQ(git::local_branch_exists(app_, "dup"), git::OptionalBool::yes);
        }
        EXPECT_TRUE(cut_listed_named(again, "Dup").is_object());
        EXPECT_EQ(read_file(base_ / "again.err").find("could not"), std::string::npos)
            << read_file(base_ / "again.err");
    }
}

TEST_F(CreationCutShort, AnAddedRootKilledAtEachStepLeavesNothingTheThreadDoesNotList) {
    // 1 the intent written, 2 the worktree made, 3 the record written, 4 the registry updated.
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        set_up_step("add-root-" + std::to_string(step));
        const std::string id = made_before("Base");
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(tarnwick::testing::data_lock_free(kCutShortLiveness));
        const json add{{"threadId", id}, {"repo", lib_.string()}, {"role", "governed"}};
        killed_at(step, "thread_add_root", add);

        ServedProgram again(base_ / "again.err");
        ASSERT_NE(again.port(), 0) << read_file(base_ / "again.err");
        const fs::path added = project_ / ".worktrees" / "lib" / "base";
        const json thread = cut_listed_thread(again, id);
        ASSERT_TRUE(thread.is_object());
        if (thread["roots"].size() == 1) {
            EXPECT_FALSE(fs::exists(added));
            EXPECT_EQ(git::local_branch_exists(lib_, "base"), git::OptionalBool::no);
            EXPECT_TRUE(cut_linked_worktrees(lib_).empty());
            auto [retried, record] = again.invoke("thread_add_root", add);
            ASSERT_TRUE(retried) << record.dump();
            EXPECT_EQ(record["roots"].size(), 2u);
        } else {
            EXPECT_GE(step, 3);
            EXPECT_EQ(thread["roots"][1].value("worktree", ""), added.string());
        }
        EXPECT_TRUE(fs::exists(added / ".git"));
        EXPECT_EQ(cut_listed_thread(again, id)["roots"].size(), 2u);
        EXPECT_EQ(read_file(base_ / "again.err").find("could not"), std::string::npos)
            << read_file(base_ / "again.err");
    }
}

TEST_F(CreationCutShort, ACreationKilledAtEachStepLeavesEveryRecordedThreadInItsProject) {
    // 1 the intent written, 2 the worktree made, 3 the record written, 4 the thread registered, 5 the
    // thread filed under its project.
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        set_up_step("create-" + std::to_string(step));
        {
            ServedProgram program(base_ / "first.err");
            ASSERT_NE(program.port(), 0) << read_file(base_ / "first.err");
            auto [opened, project] = program.invoke("project_open", {{"root", project_.string()}});
            ASSERT_TRUE(opened) << project.dump();
        }
        ASSERT_TRUE(tarnwick::testing::data_lock_free(kCutShortLiveness));
        auto args = cut_create_args("Made", {app_});
        args["projectId"] = "proj";
        killed_at(step, "thread_create", args);

        ServedProgram again(base_ / "again.err");
        ASSERT_NE(again.port(), 0) << read_file(base_ / "again.err");
        auto [ok, projects] = again.invoke("projects_list", json::object());
        ASSERT_TRUE(ok) << projects.dump();
        std::set<std::string> filed;
        for (const auto& project : projects)
            for (const auto& id : project.value("threadIds", json::array()))
                filed.insert(id.get<std::string>());
        // Every thread with a record is listed, and in the project it was made in.
        for (const auto& id : recorded_ids()) {
            EXPECT_TRUE(cut_listed_thread(again, id).is_object()) << id;
            EXPECT_TRUE(filed.contains(id)) << id << " is listed by no project";
        }
        if (recorded_ids().empty()) {
            EXPECT_FALSE(fs::exists(project_ / ".worktrees" / "app" / "made"));
            EXPECT_EQ(git::local_branch_exists(app_, "made"), git::OptionalBool::no);
            auto [retried, record] = again.invoke("thread_create", args);
            EXPECT_TRUE(retried) << record.dump();
        }
        EXPECT_EQ(read_file(base_ / "again.err").find("could not"), std::string::npos)
            << read_file(base_ / "again.err");
    }
}

}  // namespace
}  // namespace tarnwick::threads
