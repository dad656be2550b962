// The delegate instructions of a thread: the preference's file, checked, and the thread's project
// name, on a temporary home with real project states and project files.
#include "profiles/delegate.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::profiles {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempHome;
using testing::write_file;

// Sets up preferences and projects through the same save functions the application offers, then
// asks through the dispatcher. The ASSERTs inside the void helpers leave only the helper, so a
// failed setup is recorded while the test body runs on.
class Delegate : public tarnwick::testing::Dispatching<TempHome> {
protected:
    // Replaces the stored preferences with defaults plus this one field; nullopt means no file is
    // configured.
    void prefer(std::optional<std::string> file) {
        machine::Preferences preferences;
        preferences.delegate_instructions_file = std::move(file);
        ASSERT_TRUE(machine::save_preferences(preferences));
    }
    // A project holding thread "t1", named `name`.
    void project(const std::string& name, bool delegate_off = false) {
        // The id and root are fixed, so a second call renames the same project instead of adding
        // another. The project file holds the name, the machine state holds the threads, and the
        // shared id `p1` ties them together.
        const fs::path root = home() / "repo";
        projects::Declared declared;
        declared.id = "p1";
        declared.name = name;
        ASSERT_TRUE(projects::write_project_file(root, declared));
        projects::MachineState state;
        state.id = "p1";
        state.root = root.string();
        // `t1` comes second, so a lookup that tried only the first thread would miss it.
        state.thread_ids = {"t0", "t1"};
        state.delegate_off = delegate_off;
        ASSERT_TRUE(projects::save_project_state(state));
    }
    // The answer and what was logged while it was made.
    std::pair<json, std::string> ask(const std::string& thread = "t1") {
        return tarnwick::testing::answer_and_log(app_, "delegate_instructions", {{"threadId", thread}});
    }
};

TEST_F(Delegate, NoFileConfiguredAnswersNullAndLogsNothing) {
    // A blank preference counts as none, and neither form is a problem worth logging.
    for (const std::optional<std::string>& file :
         {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        prefer(file);
        const auto [answer, logged] = ask();
        EXPECT_EQ(answer, json(nullptr));
        EXPECT_EQ(logged, "");
    }
}

TEST_F(Delegate, AFileUnderHomeIsAnsweredWithTheProjectNameWithoutItsSuffix) {
    write_file(home() / "notes" / "delegate.md", std::string(100, 'd'));
    prefer("~/notes/delegate.md");
    // No project exists yet, so the path is answered with a null project.
    EXPECT_EQ(ask().first,
              json({{"path", (home() / "notes" / "delegate.md").string()}, {"project", nullptr}}));

    struct Case {
        std::string name;
        json project;
    };
    // Only the exact lower-case suffix is cut: `alpha-engineering` gives `alpha`, while
    // `gamma-Engineering` stays whole. `-engineering` would leave an empty name, which is answered
    // as null.
    for (const auto& c : std::vector<Case>{{"alpha-engineering", "alpha"},
                                           {"beta", "beta"},
                                           {"-engineering", nullptr},
                                           {"gamma-Engineering", "gamma-Engineering"}}) {
        project(c.name);
        EXPECT_EQ(ask().first["project"], c.project) << c.name;
        EXPECT_EQ(ask("t9").first["project"], json(nullptr)) << "a thread of no project";
    }
}

TEST_F(Delegate, TheSizeLimitIsExactAndAProblemIsLoggedOnce) {
    const fs::path file = home() / "big.md";
    // 65536 bytes is the largest size accepted; one byte more, below, is too large.
    write_file(file, std::string(65536, 'x'));
    prefer(file.string());
    EXPECT_EQ(ask().first["path"], file.string());

    write_file(file, std::string(65537, 'x'));
    const std::string line =
        "[delegate] " + file.string() + ": tooLarge: the agent starts without the delegate instructions\n";
    auto [answer, logged] = ask();
    EXPECT_EQ(answer, json(nullptr));
    EXPECT_EQ(logged, line);
    // The same problem with the same file stays silent on later asks, though the answer is still
    // null.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask().second, "");

    struct Case {
        std::string configured, problem;
    };
    // A lone 0xE9 byte is `é` in Latin-1 but not valid UTF-8, so the file exists and still can't
    // be used as text.
    write_file(home() / "latin1.md", "caf\xe9");
    // A relative path, a directory and a path that climbs out of home are reported as missing,
    // like a file that isn't there.
    for (const auto& c : std::vector<Case>{{"relative/delegate.md", "missing"},
                                           {home().string(), "missing"},
                                           {"~/../escape.md", "missing"},
                                           {(home() / "latin1.md").string(), "unreadable"}}) {
        // Each new setting brings a problem not told before, so it is logged once more, with the
        // path as configured and not as resolved: `~/../escape.md` keeps its `~`.
        prefer(c.configured);
        std::tie(answer, logged) = ask();
        EXPECT_EQ(answer, json(nullptr)) << c.configured;
        EXPECT_EQ(logged, "[delegate] " + c.configured + ": " + c.problem +
                              ": the agent starts without the delegate instructions\n");
        EXPECT_EQ(ask().second, "") << c.configured;
    }
}

TEST_F(Delegate, AProjectThatTurnedDelegationOffAnswersNullWithoutLookingAtTheFile) {
    // This path would be logged as missing if it were looked at, so an empty log proves that the
    // project's switch is consulted first.
    prefer("relative/off.md");
    project("alpha", true);
    const auto [answer, logged] = ask();
    EXPECT_EQ(answer, json(nullptr));
    EXPECT_EQ(logged, "");
    // Another thread still gets the problem told.
    EXPECT_NE(ask("t9").second, "");
}

}  // namespace
}  // namespace tarnwick::profiles
