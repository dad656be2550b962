// The launchable set a development's general-list task gets: the derivation's cases with the stand-in
// `quorrel`, on real thread, development and task files, and the order of two derivations of one
// thread whose first answer comes late.
#include "governance/launchable_identifiers.h"

#include <gtest/gtest.h>

#include "support/held_quorrel.h"
#include "support/log_test_support.h"
#include "support/quorrel_stand_in.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/registry.h"

namespace tarnwick::governance {
namespace {

using nlohmann::json;
using tarnwick::testing::QuorrelStandIn;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

// Every ending reached before the launchable set is asked for logs this prefix and then its
// reason. The tests compare the whole line, reason and line feed included, except in the table of
// cases, where only the start is compared.
constexpr std::string_view kHead = "[tasks] no se derivan identificadores para el hilo 't1': ";

class LaunchableIdentifiers : public tarnwick::testing::TempHome {
protected:
    // Thread t1, of development `development` when given.
    void thread(std::optional<std::string> development) {
        // The entry is replaced by id, so a test may call this again to move t1 from no
        // development to d. A failed ASSERT leaves only this helper, not the test.
        ASSERT_TRUE(threads_.replace_or_append_thread(
            {.id = "t1",
             .name = "t",
             .roots = {{gov().string(), gov().string(), threads::Role::governance}},
             .agent_profile_id = "p",
             .development_id = std::move(development)}));
    }
    // Development d with its governance root on branch dev/gov, and the pieces and artifact given.
    void development(const json& extra = json::object()) {
        json record = {{"id", "d"},
                       {"name", "D"},
                       {"roots",
                        {{{"repo", gov().string()},
                          {"worktree", gov().string()},
                          {"role", "governance"},
                          {"branch", "dev/gov"}}}},
                       {"threads", {{{"id", "t1"}, {"role", "writer"}}}}};
        // Keys in `extra` are added to the record or replace its own. The whole file is rewritten
        // on each call, so an artifact or pieces given by an earlier call do not linger.
        record.update(extra);
        write_file(quorrel_home() / "developments" / "d.json", record.dump());
    }
    // A general-list task realised by d; answers its id.
    std::uint64_t task() {
        auto list = tasks::app_task_register_path().value();
        auto offset = tasks::add_task(list, {.text = "the work"});
        EXPECT_TRUE(offset);
        // A task's id is the number of line feeds before the offset it was added at, so it depends
        // on the lines above it in the list.
        auto id = tasks::count_line_feeds_before(list, *offset).value();
        EXPECT_TRUE(tasks::set_task_realized(list, id, "d"));
        return id;
    }
    std::optional<std::vector<std::string>> identifiers(std::uint64_t id) {
        auto found = tasks::find_registered_task(tasks::app_task_register_path().value(), id);
        // A task that is not found and one without identifiers both read as nullopt. An empty
        // vector would mean something else: identifiers recorded, but none in them.
        return found ? found->identifiers : std::nullopt;
    }
    // The first wave the tool answers for `tasks --pending`.
    void first_wave(const std::vector<std::string>& ids) {
        // With {"X", "Y"} this writes {"flow":{"waves":[{"tasks":["X","Y"]}]}}. An empty list
        // still writes one wave, with no tasks in it.
        tool_.put("tasks.out", json{{"flow", {{"waves", {{{"tasks", ids}}}}}}}.dump());
    }
    // Runs one derivation and answers what it logged.
    std::string derive() {
        ::testing::internal::CaptureStderr();
        derive_identifiers(cache_, threads_, "t1");
        return ::testing::internal::GetCapturedStderr();
    }
    fs::path gov() const { return root() / "gov"; }

    QuorrelStandIn tool_{root() / "answers"};
    threads::ThreadRegistry threads_;
    projects::Cache cache_;
};

// Three endings in the order they are met: no development, no task realised by it, and a record
// that cannot be read. Each step repairs the cause of the one before, so the next cause is the one
// reported.
TEST_F(LaunchableIdentifiers, NoDevelopmentOrNoTaskOfItEndsBeforeTheTool) {
    thread(std::nullopt);
    EXPECT_EQ(derive(), std::string(kHead) + "no pertenece a ningún development\n");
    thread("d");
    development({{"artifact", "A"}});
    EXPECT_EQ(derive(), std::string(kHead) + "ninguna tarea de la lista anota el development 'd'\n");
    // A lone brace is not valid JSON. The task is added in the next statement because without it
    // the derivation would end again at the missing task and never report the record.
    write_file(quorrel_home() / "developments" / "d.json", "{");
    const auto id = task();
    EXPECT_EQ(derive(),
              std::string(kHead) + "el development 'd' no se pudo leer o no declara raíz de gobierno\n");
    EXPECT_TRUE(tool_.calls().empty());
    EXPECT_EQ(identifiers(id), std::nullopt);
}

// The cases share one task and run in order, so what one records is the starting point of the
// next. X and Y come from the second case; the third and fourth expect them untouched.
TEST_F(LaunchableIdentifiers, ThePieceOfWorkDecidesWhatIsAskedAndTheSetIsAppended) {
    thread("d");
    const auto id = task();
    std::vector<std::string> many;
    // Recording these 33 identifiers is expected to fail, which must leave the earlier set in
    // place.
    for (int i = 1; i <= 33; ++i) many.push_back("T-" + std::to_string(i));
    // A model with one task on the development's branch, for a development declaring no piece.
    tool_.put("model.out",
              json{{"projection", 1},
                   {"engine", "q"},
                   {"root", gov().string()},
                   {"project", {{"name", "P"}}},
                   {"repositories", json::array()},
                   {"features",
                    {{{"id", "F"}, {"tasks", {{{"id", "M-1"}, {"branch", "dev/gov"}, {"status", "open"}}}}}}}}
                  .dump());
    write_file(gov() / "project-model.yaml", "name: P\n");
    struct Case {
        json development;
        std::vector<std::string> wave;
        std::string logged;
        std::optional<std::vector<std::string>> identifiers;
        std::string asked;  // the id `tasks` was asked about; empty: not run
    };
    // Two pieces and no artifact are ambiguous, so nothing is asked. With neither, the branch
    // dev/gov leads to M-1 through the model. An artifact is asked about by its own id, and so is
    // a single piece. An empty wave logs nothing and keeps the recorded set.
    const std::vector<Case> cases{
        {{{"pieces", {"A", "B"}}},
         {"X"},
         std::string(kHead) +
             "no declara artefacto y la rama 'dev/gov' la declaran 2 piezas distintas (A, B): no se elige\n",
         std::nullopt,
         ""},
        {json::object(), {"X", "Y"}, "", std::vector<std::string>{"X", "Y"}, "M-1"},
        {{{"artifact", "ART"}}, {}, "", std::vector<std::string>{"X", "Y"}, "ART"},
        {{{"pieces", {"P-1"}}},
         many,
         "[tasks] no se pudieron afirmar los identificadores de la tarea " + std::to_string(id) + ": ",
         std::vector<std::string>{"X", "Y"},
         "P-1"},
    };
    for (const auto& c : cases) {
        development(c.development);
        first_wave(c.wave);
        // Arguments left by the previous case would make a tool that did not run look as if it
        // had.
        tool_.drop("tasks.args");
        const std::string logged = derive();
        // An empty expectation demands silence; any other is compared as a prefix, since the
        // fourth case leaves the reason after the task id open.
        if (c.logged.empty())
            EXPECT_EQ(logged, "") << c.development;
        else
            EXPECT_TRUE(logged.starts_with(c.logged)) << c.development << "\n" << logged;
        EXPECT_EQ(identifiers(id), c.identifiers) << c.development;
        if (c.asked.empty()) {
            EXPECT_FALSE(fs::exists(tool_.folder() / "tasks.args")) << c.development;
        } else {
            const auto args = tool_.args("tasks");
            EXPECT_EQ(args, (std::vector<std::string>{"tasks", "--pending", "--id", c.asked, "--json", "-d",
                                                      gov().string()}))
                << c.development;
        }
    }
    // A branch no model task declares.
    tool_.put("model.out", json{{"projection", 1},
                                {"engine", "q"},
                                {"root", gov().string()},
                                {"project", {{"name", "P"}}},
                                {"repositories", json::array()},
                                {"features", json::array()}}
                               .dump());
    ignore_failure(cache_.forget(gov().string()),
                   "a new cache is not poisoned; the test reads the model again");
    // Rewrites d with neither artifact nor pieces, so the branch has to be looked up in the model,
    // which now has no features.
    development();
    EXPECT_EQ(derive(), std::string(kHead) +
                            "no declara artefacto y ninguna tarea del modelo declara la rama 'dev/gov'\n");
    // A tool that fails on the launchable set.
    development({{"artifact", "ART"}});
    // The artifact settles the piece without the model, so the failure can come only from the
    // `tasks` question. The exit code and the error text both reach the log.
    tool_.exit_code("tasks", 2);
    tool_.put("tasks.err", "broken\n");
    EXPECT_EQ(
        derive(),
        "[tasks] no se pudo derivar el conjunto lanzable de 'ART' para el hilo 't1': the quorrel engine "
        "failed: `quorrel tasks` salió con 2: broken\n");
}

// The first derivation waits on the tool while the thread is started twice more.
TEST_F(LaunchableIdentifiers, TwoStartsInARowEndWithTheSecondStartsSet) {
    const fs::path bin = root() / "held-bin";
    // Puts the held tool first on PATH, with the system folders behind it, for the length of this
    // test.
    tarnwick::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    tarnwick::testing::HeldQuorrel tool(bin, root() / "held", {"OLD"}, {"NEW"});
    thread("d");
    development({{"artifact", "ART"}});
    const auto id = task();
    // Declared after the tool and the PATH override, so it is destroyed before them. The callback
    // uses the fixture through `this`, which outlives it.
    IdentifierDerivations derivations(
        [this](const std::string& thread_id) { derive_identifiers(cache_, threads_, thread_id); });
    derivations.spawn("t1");
    // The next two starts must arrive while the first derivation is inside the tool; otherwise
    // they could be merged with a run that had not begun.
    ASSERT_TRUE(tarnwick::testing::wait_until([&] { return tool.held(); }));
    // Asked for twice while the first runs: one more derivation follows it, not two.
    derivations.spawn("t1");
    derivations.spawn("t1");
    tool.release();
    ASSERT_TRUE(derivations.wait_idle(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_EQ(identifiers(id), std::vector<std::string>{"NEW"});
    EXPECT_EQ(tool.calls(), "2\n");
    const std::string list = read_file(tasks::app_task_register_path().value());
    // Both sets were appended, the late one first, and the later line wins on reading. If OLD had
    // never been written, find would answer npos and the comparison would fail.
    EXPECT_LT(list.find("OLD"), list.find("NEW"));
}

}  // namespace
}  // namespace tarnwick::governance
