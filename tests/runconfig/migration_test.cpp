/*
 * Checks the one-time move of build and run commands from commands.json into a repository's
 * personal Run configurations. Tests write the JSON, migrate, and read the result back through the
 * normal configuration loader. A mark stored with the configurations stops a second move, so each
 * scenario needs a folder without it. The JSON reader's accepted and refused shapes are tested by
 * themselves, and the last test races processes and threads over a single move.
 */
#include "runconfig/migration.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "runconfig/commands.h"
#include "runconfig/files.h"
#include "support/temp_home.h"

namespace tarnwick::runconfig {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Supplies an empty worktree and the path of a commands.json in the data folder. The file itself
// is not created, so a test that writes none sees it missing.
class RunConfigMigration : public tarnwick::testing::TempHome {
protected:
    fs::path root_ = root() / "worktree";
    fs::path commands_ = data_dir() / "commands.json";
    RunConfigMigration() { fs::create_directories(root_); }

    // "name id command args env" of each stored configuration, personal ones marked.
    std::vector<std::string> stored() {
        // Goes through the normal loader, so the tests see what a later listing would see and not
        // the raw file.
        auto configs = load_stored_configs(root_);
        EXPECT_TRUE(configs) << configs.error().message();
        std::vector<std::string> out;
        for (const auto& c : configs.value_or(std::vector<RunConfig>{})) {
            std::string line = c.name + "|" + c.id + "|" + c.kind + "|" + c.command;
            for (const auto& a : c.args) line += "|" + a;
            for (const auto& [k, v] : c.env) line += "|" + k + "=" + v;
            if (c.options.local) line += "|local";
            out.push_back(line);
        }
        return out;
    }
    // True means that commands were moved. False covers a move already made, nothing to move, and
    // an unreadable commands.json, which is reported on stderr and not as an error.
    Result<bool> migrate(std::string_view repo = "app") {
        return migrate_commands_json(root_, repo, commands_);
    }
};

TEST_F(RunConfigMigration, CommandsBecomePersonalConfigurationsNamedApartFromTheStoredOnes) {
    struct Case {
        const char* name;
        const char* commands;
        const char* run_toml;  // stored before
        std::vector<std::string> expected;
    };
    // The third case has two separate clashes. The name "Build" is taken, so the name gets a
    // suffix and the id follows it: user:build-commands-json. The name "Run" is free but its id is
    // taken, so only the id changes, to user:run-migrated. In the first case the spaces around "
    // make " are kept as they are.
    const Case cases[] = {
        {"the repository's name in any ASCII case, env null, args absent",
         R"([{"repo":"App","build":{"command":" make ","env":null},"run":["./app",["-v"],{"B":"2","A":"1"}]}])",
         "",
         {"Build|user:build|program| make |local", "Run|user:run|program|./app|-v|A=1|B=2|local"}},
        {"the first record of the repository alone",
         R"([{"repo":"app","run":{"command":"r"}},{"repo":"app","build":{"command":"b"}}])",
         "",
         {"Run|user:run|program|r|local"}},
        {"a stored name and a stored id",
         R"([{"repo":"app","build":{"command":"b"},"run":{"command":"r"}}])",
         "[[configurations]]\nname = \"Build\"\nid = \"s1\"\n[[configurations]]\nname = \"Other\"\nid = "
         "\"user:run\"\n",
         {"Build|s1|shell|", "Other|user:run|shell|",
          "Build (commands.json)|user:build-commands-json|program|b|local",
          "Run|user:run-migrated|program|r|local"}},
    };
    for (const auto& c : cases) {
        // Drops the mark of the previous case along with its configurations; without this the next
        // case would move nothing.
        fs::remove_all(root_ / ".tarnwick");
        write_file(commands_, c.commands);
        // An empty text means no shared file at all, and not an empty one.
        if (*c.run_toml) write_file(shared_file(root_), c.run_toml);
        auto moved = migrate();
        ASSERT_TRUE(moved) << c.name << ": " << moved.error().message();
        EXPECT_TRUE(*moved) << c.name;
        EXPECT_EQ(stored(), c.expected) << c.name;
        // The mark is checked by itself, since the configurations alone would not show that a
        // later call is going to stop.
        EXPECT_TRUE(*read_commands_migrated(root_)) << c.name;
        // Once marked, the commands are never moved again.
        EXPECT_FALSE(*migrate()) << c.name;
        EXPECT_EQ(stored(), c.expected) << c.name;
    }
}

TEST_F(RunConfigMigration, NothingIsWrittenWithoutCommandsOrWithAnUnreadableFile) {
    EXPECT_FALSE(*migrate());  // no commands.json
    // A readable file without a record for this repository also moves nothing.
    write_file(commands_, R"([{"repo":"other","build":{"command":"b"}}])");
    EXPECT_FALSE(*migrate());
    // The stray x after the array makes the whole document invalid, although the record before it
    // is complete.
    write_file(commands_, R"([{"repo":"app","build":{"command":"b"}}] x)");
    ::testing::internal::CaptureStderr();
    // An unreadable file must not stop the listing, so the call succeeds with false and the reason
    // goes to stderr.
    EXPECT_FALSE(*migrate());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("run configurations: commands.json is not migrated for " + root_.string() +
                        ": the declared commands cannot be read: " + commands_.string()),
              std::string::npos)
        << said;
    // None of the three attempts left a mark. That is what allows the final call of this test to
    // migrate once the file is repaired.
    EXPECT_FALSE(fs::exists(root_ / ".tarnwick"));
    auto unreadable = read_commands_file(commands_);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind_name(), "commandsUnreadable");
    // Here the JSON is valid but the record is not: command is the one field without a default.
    write_file(commands_, R"([{"repo":"app","build":{"args":[]}}])");
    EXPECT_NE(read_commands_file(commands_).error().message().find("missing field `command`"),
              std::string::npos);
    // The next listing tries again.
    write_file(commands_, R"([{"repo":"app","build":{"command":"b"}}])");
    EXPECT_TRUE(*migrate());
}

// A command is either an object or an array in the order command, args, env. Args and env may be
// left out in both forms.
TEST_F(RunConfigMigration, TheCommandRecordReadsAsAnObjectOrItsArray) {
    // Covers an unknown field, which is ignored, a null build, which counts as absent, and a
    // repeated key inside env.
    write_file(commands_, R"([{"repo":"a","build":null,"run":{"command":"r","note":1}},
        {"repo":"b","build":["b"],"run":["r",["-x"],{"K":"1","K":"2"}]},
        {"repo":"c","build":{"command":"c","args":["1"],"env":null}}])");
    auto read = read_commands_file(commands_);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->size(), 3u);
    const auto& a = (*read)[0];
    EXPECT_FALSE(a.build);
    ASSERT_TRUE(a.run);
    EXPECT_EQ(a.run->command, "r");
    EXPECT_TRUE(a.run->args.empty());
    EXPECT_FALSE(a.run->env);
    const auto& b = (*read)[1];
    ASSERT_TRUE(b.build && b.run);
    EXPECT_EQ(b.build->command, "b");
    EXPECT_TRUE(b.build->args.empty());
    EXPECT_FALSE(b.build->env);
    EXPECT_EQ(b.run->args, std::vector<std::string>{"-x"});
    // Env is a plain map, so the last "K" wins. A repeated field of the command itself is refused
    // further down.
    EXPECT_EQ(b.run->env, (std::map<std::string, std::string>{{"K", "2"}}));
    EXPECT_FALSE((*read)[2].run);
    EXPECT_EQ((*read)[2].build->args, std::vector<std::string>{"1"});
    EXPECT_FALSE((*read)[2].build->env);

    // Null is accepted for env but not for args or command. Values must be strings, and an array
    // must have one to three elements.
    for (std::string_view bad :
         {R"([{"repo":"a","run":{"command":"r","args":null}}])",
          R"([{"repo":"a","run":{"command":"r","args":[1]}}])",
          R"([{"repo":"a","run":{"command":"r","env":{"K":1}}}])", R"([{"repo":"a","run":{"command":null}}])",
          R"([{"repo":"a","run":[]}])", R"([{"repo":"a","run":["r",[],null,4]}])",
          R"([{"repo":"a","run":5}])", R"([{"repo":"a","run":{"command":"r","command":"s"}}])"}) {
        write_file(commands_, std::string(bad));
        auto refused = read_commands_file(commands_);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind_name(), "commandsUnreadable") << bad;
    }
    write_file(commands_, R"([{"repo":"a","run":[]}])");
    EXPECT_NE(read_commands_file(commands_).error().message().find(
                  "invalid length 0, expected struct CommandSpec with 3 elements"),
              std::string::npos)
        << read_commands_file(commands_).error().message();
    write_file(commands_, R"([{"repo":"a","run":5}])");
    EXPECT_NE(read_commands_file(commands_).error().message().find("expected struct CommandSpec"),
              std::string::npos)
        << read_commands_file(commands_).error().message();
    write_file(commands_, R"([{"repo":"a","run":{"command":"r","command":"s"}}])");
    EXPECT_NE(read_commands_file(commands_).error().message().find("duplicate field `command`"),
              std::string::npos)
        << read_commands_file(commands_).error().message();
}

// Eight listings start together against one unmigrated root. Whichever comes first moves the
// commands, and the others must find the mark and add nothing.
TEST_F(RunConfigMigration, ListingsAtOnceMoveTheCommandsOnce) {
    write_file(commands_, R"([{"repo":"app","build":{"command":"b"},"run":{"command":"r"}}])");
    // The forked children cannot share the latch below, so the appearance of this file is their
    // start signal.
    const fs::path go = root() / "go";
    const threads::Root thread_root{"app", root_.string(), threads::Role::governed};
    // Two other processes, each waiting for the go file, and six threads here.
    std::vector<pid_t> children;
    // The processes are forked before any thread is started here, because a child gets only the
    // calling thread and could inherit a lock held by another one.
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit with its result as the status, so it does not run the
        // rest of the test or the fixture's cleanup, which would remove the folder under the
        // parent.
        if (pid == 0) {
            // The deadline ends the wait if the parent fails before it writes the file, so no
            // child waits forever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(go) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::_exit(list_root_configs(thread_root, commands_).error ? 1 : 0);
        }
        children.push_back(pid);
    }
    // Seven arrivals: the six threads and this one, which holds them back until the go file is
    // written.
    std::latch start(7);
    std::vector<std::jthread> threads;
    std::atomic<int> failed{0};
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            if (list_root_configs(thread_root, commands_).error) ++failed;
        });
    write_file(go, "");
    start.arrive_and_wait();
    // Destroying the jthreads joins them, so failed has its final value when it is read below.
    threads.clear();
    for (pid_t pid : children) {
        int status = 0;
        // Waiting for both children also ensures that their writes are over before the stored list
        // is read.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failed, 0);
    // A second move would show up as extra entries with changed names or ids, since "Build" and
    // "Run" would already be taken.
    EXPECT_EQ(stored(),
              (std::vector<std::string>{"Build|user:build|program|b|local", "Run|user:run|program|r|local"}));
}

}  // namespace
}  // namespace tarnwick::runconfig
