// The coordination rule of a thread: the project's residence read from its topology file, the file per
// run, and the command through the dispatcher, on a temporary home with real project states.
#include "profiles/stellwort_rule.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// The rule as written out, byte for byte: the accented letters and the two backquotes included.
constexpr std::string_view kExpected =
    "Este proyecto coordina su trabajo en un servidor stellwort, y esta sesi\xC3\xB3n no escribe en "
    "\xC3\xA9l. "
    "Crear tareas y corridas, registrar versiones de las especificaciones y el ciclo de worker "
    "(registrarse, reclamar, renovar, soltar y entregar trabajo) los hacen la aplicaci\xC3\xB3n y la CI del "
    "repositorio. Si algo de lo que te piden exige escribir en el servidor, no lo hagas: dilo y sigue con "
    "lo dem\xC3\xA1s. Para leer el servidor, usa las herramientas `stellwort_` del servidor MCP de "
    "tarnwick; no abras los ficheros de token ni llames al servidor por tu cuenta.";

class StellwortRule : public tarnwick::testing::Dispatching<TempHome> {
protected:
    // A project listing `threads` whose root's topology file holds `topology` (none: no file).
    void project(const std::string& id, const std::optional<std::string>& topology,
                 std::vector<std::string> threads) {
        const fs::path root = home() / id;
        fs::create_directories(root);
        if (topology) write_file(root / "topology.yaml", *topology);
        projects::MachineState state;
        state.id = id;
        state.root = root.string();
        state.thread_ids = std::move(threads);
        ASSERT_TRUE(projects::save_project_state(state));
    }
    fs::path rule_file(const std::string& thread, int run) const {
        return data_dir() / "stellwort-rule" / thread / ("run-" + std::to_string(run) + ".md");
    }
    // The answer of the command and what was logged while it was made.
    std::pair<json, std::string> ask(const std::string& thread) {
        return tarnwick::testing::answer_and_log(app_, "stellwort_rule", {{"threadId", thread}});
    }
};

TEST_F(StellwortRule, TheTextIsTheOneConstant) {
    EXPECT_EQ(kStellwortRule, kExpected);
    EXPECT_FALSE(kStellwortRule.ends_with('\n'));
}

TEST_F(StellwortRule, AStellwortProjectGetsTheFileOfEachRunAndASecondWriteReplacesIt) {
    project("p1", "governanceRoot: .\nresidence: stellwort\n", {"t0", "t7"});
    ::testing::internal::CaptureStderr();
    auto written = write_stellwort_rule_file("t7", 12);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, rule_file("t7", 12));
    EXPECT_EQ(read_file(rule_file("t7", 12)), kExpected);

    write_file(rule_file("t7", 12), "edited by hand");
    EXPECT_EQ(write_stellwort_rule_file("t7", 12), rule_file("t7", 12));
    EXPECT_EQ(read_file(rule_file("t7", 12)), kExpected);
    // Nothing but the rule is left in the thread's folder.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(rule_file("t7", 12).parent_path()), fs::directory_iterator()),
        1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(StellwortRule, OtherProjectsAndUnknownThreadsGetNothingAndNothingIsLogged) {
    project("gh", "residence: github\n", {"t1"});
    project("bare", std::nullopt, {"t2"});
    project("odd", "residence: elsewhere\n", {"t3"});
    project("st", "residence: stellwort\n", {"t4"});
    struct Case {
        std::string thread;
        bool rule;
    };
    for (const auto& c :
         std::vector<Case>{{"t1", false}, {"t2", false}, {"t3", false}, {"nobody", false}, {"t4", true}}) {
        const auto [answer, logged] = ask(c.thread);
        EXPECT_EQ(answer, c.rule ? json(std::string(kExpected)) : json(nullptr)) << c.thread;
        EXPECT_EQ(logged, "") << c.thread;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(write_stellwort_rule_file(c.thread, 1).has_value(), c.rule) << c.thread;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.thread;
        EXPECT_EQ(fs::exists(data_dir() / "stellwort-rule" / c.thread), c.rule) << c.thread;
    }
    // The answer goes out as the bytes of the constant.
    auto got = tarnwick::testing::dispatch_and_wait(app_, "stellwort_rule", "main", {{"threadId", "t4"}});
    EXPECT_EQ(json::parse(got.json_text).get<std::string>(), kExpected);
}

TEST_F(StellwortRule, AFileThatCannotBeWrittenIsLoggedOncePerProcess) {
    // A thread id with a separator cannot name a folder; a folder in the way of the file fails the
    // rename. Only the first failure of the process says so.
    project("st", "residence: stellwort\n", {"a/b", "t5"});
    fs::create_directories(rule_file("t5", 3));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(write_stellwort_rule_file("a/b", 1));
    EXPECT_FALSE(write_stellwort_rule_file("a/b", 2));
    EXPECT_FALSE(write_stellwort_rule_file("t5", 3));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[stellwort-rule] notWritten: the agent starts without the stellwort rule\n");
    EXPECT_FALSE(fs::exists(data_dir() / "stellwort-rule" / "a"));
}

}  // namespace
}  // namespace tarnwick::profiles
