/*
 * Checks how a terminal's start directory is picked from a thread lookup and a window lookup, and
 * how a run directory is picked from a list of runs. The lookups are lambdas with canned answers,
 * so no registry or real directory is needed. Each case varies one answer and checks the path or
 * the error that comes out.
 */
#include "term/dirs.h"

#include <gtest/gtest.h>

#include "term/errors.h"

namespace tarnwick::term {
namespace {

namespace fs = std::filesystem;

// A thread lookup and a window lookup that answer what each case needs.
StartDirSources sources(std::optional<std::string> known_thread, Result<std::optional<fs::path>> window) {
    // Both lambdas capture by value, so they stay valid after the parameters of this call are
    // gone.
    return {[known_thread](const std::string& id) -> Result<fs::path> {
                if (known_thread && id == *known_thread) return fs::path("/work/threads/" + id);
                if (id == "broken") return std::unexpected(errors::io_error("disk on fire"));
                return std::unexpected(errors::console_no_thread("thread"));
            },
            [window] { return window; }};
}

TEST(TerminalStartDir, ThreadThenWindowProject) {
    auto project = Result<std::optional<fs::path>>(fs::path("/work/project"));
    EXPECT_EQ(terminal_start_dir("t1", sources("t1", project)).value(), "/work/threads/t1");
    // A thread that is not there falls back to the window's project.
    EXPECT_EQ(terminal_start_dir("gone", sources("t1", project)).value(), "/work/project");
    EXPECT_EQ(terminal_start_dir(std::nullopt, sources("t1", project)).value(), "/work/project");
    // Any other failure of the thread lookup is the answer.
    EXPECT_EQ(error_kind(terminal_start_dir("broken", sources("t1", project)).error()), "ioError");

    // The lookup succeeds but holds no path, unlike the failed lookup further down, where the
    // Result itself is the error.
    auto none = Result<std::optional<fs::path>>(std::nullopt);
    auto failed = terminal_start_dir("gone", sources(std::nullopt, none));
    ASSERT_FALSE(failed);
    EXPECT_EQ(error_kind(failed.error()), "termFailed");
    EXPECT_EQ(error_message(failed.error()), "the window has no Project to start a terminal in");

    auto unknown_window = Result<std::optional<fs::path>>(std::unexpected(errors::io_error("window")));
    EXPECT_FALSE(terminal_start_dir(std::nullopt, sources(std::nullopt, unknown_window)));
}

TEST(TerminalRunDir, FirstDrovikRunByOrdinal) {
    // Ordinal 2 is the lowest but belongs to "test", so 3 wins over 5 although it is listed later.
    EXPECT_EQ(terminal_run_dir({{5, "drovik", "/runs/5"}, {2, "test", "/runs/2"}, {3, "drovik", "/runs/3"}}),
              "/runs/3");
    EXPECT_EQ(terminal_run_dir({{1, "test", "/runs/1"}}), std::nullopt);
    EXPECT_EQ(terminal_run_dir({}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::term
