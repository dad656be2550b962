// The agents' prompt reports: a real report file that a test appends to while a wait reads it.
#include "sessions/prompt_reports.h"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::sessions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

class PromptReportTest : public ::testing::Test {
protected:
    PromptReportTest() {
        profiles::AgentProfile profile;
        profile.prompt_file = ".agent/prompts.jsonl";
        reports_.watch("t", profile, root_.path());
    }
    fs::path file() const { return root_.path() / ".agent" / "prompts.jsonl"; }
    void append(std::string_view text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary | std::ios::app) << text;
    }
    std::pair<std::string, EntrySource> wait(std::chrono::milliseconds limit = 2s) {
        auto armed = reports_.arm("t");
        EXPECT_TRUE(armed);
        return wait_for_prompt_report(*armed, "typed", limit);
    }
    // Arms now and waits on another thread: what the test writes next comes after the arming,
    // however late that thread starts.
    std::future<std::pair<std::string, EntrySource>> wait_later(std::chrono::milliseconds limit = 60s) {
        auto armed = reports_.arm("t");
        EXPECT_TRUE(armed);
        offset_ = armed->offset;
        return std::async(std::launch::async, [armed = std::move(armed), limit]() mutable {
            return wait_for_prompt_report(*armed, "typed", limit);
        });
    }
    // Until the wait has read the file `more` times past now and found no report.
    void wait_passes(std::uint64_t more) {
        const auto until = offset_->passes.load() + more;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (offset_->passes.load() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(offset_->passes.load(), until) << "the wait did not read the file again";
    }

    TempDir root_;
    PromptReports reports_;
    std::shared_ptr<ReadOffset> offset_;
};

TEST_F(PromptReportTest, AReportInTimeIsDeclaredAndNoneIsReconstructedFromTheKeys) {
    // No file yet: the agent makes it while the wait runs.
    auto waiting = wait_later();
    wait_passes(1);
    append("{\"prompt\":\"as the agent took it\"}\n");
    EXPECT_EQ(waiting.get(),
              (std::pair<std::string, EntrySource>{"as the agent took it", EntrySource::declared}));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wait(300ms), (std::pair<std::string, EntrySource>{"typed", EntrySource::reconstructed}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

    // A thread without a watch arms nothing.
    EXPECT_FALSE(reports_.arm("other"));
    reports_.unwatch("t");
    EXPECT_FALSE(reports_.arm("t"));
}

TEST_F(PromptReportTest, APartialLastLineIsWaitedForAndReadWhole) {
    auto waiting = wait_later();
    wait_passes(1);
    append("{\"prompt\":\"half");
    // Two more passes: one of them began after the half was written and read it.
    wait_passes(2);
    append(" and the rest\"}\n");
    EXPECT_EQ(waiting.get().first, "half and the rest");
}

TEST_F(PromptReportTest, LinesThatAreNoReportArePassedOverOnceAndLongOnesSkipped) {
    append(
        "not json\n{\"other\":1}\n{\"prompt\":5}\r\n\xEF\xBB\xBF\xEF\xBB\xBF  {\"prompt\":\"after the "
        "marks\"} \r\n"
        "{\"prompt\":\"next\"}\n");
    // Arming after the lines were written starts past them; a cleared offset reads them.
    auto armed = reports_.arm("t");
    ASSERT_TRUE(armed);
    armed->length_at_arming = 0;
    EXPECT_EQ(wait_for_prompt_report(*armed, "typed", 1s).first, "after the marks");
    EXPECT_EQ(wait_for_prompt_report(*armed, "typed", 1s).first, "next");

    // A line of more than 1 MiB without a line feed is skipped a MiB at a time.
    append(std::string((1u << 20) + 10, 'x') + "\n{\"prompt\":\"past the long line\"}\n");
    EXPECT_EQ(wait_for_prompt_report(*armed, "typed", 1s).first, "past the long line");

    // A file that shrank is read again from its start.
    write_file(file(), "{\"prompt\":\"anew\"}\n");
    EXPECT_EQ(wait(1s).first, "anew");
}

TEST_F(PromptReportTest, TextsTheWorkbenchTypedAreSkippedFor30Seconds) {
    reports_.declare("t", "  task one\r\nstep two ");
    append("{\"prompt\":\"task one\\nstep two\"}\n{\"prompt\":\"the user's own\"}\n");
    auto armed = reports_.arm("t");
    ASSERT_TRUE(armed);
    armed->length_at_arming = 0;
    EXPECT_EQ(wait_for_prompt_report(*armed, "typed", 1s).first, "the user's own");

    // Declared 31 seconds ago: no longer the workbench's.
    {
        std::lock_guard lock(armed->declared->mutex);
        armed->declared->texts.front().second -= 31s;
    }
    append("{\"prompt\":\"task one\\nstep two\"}\n");
    EXPECT_EQ(wait_for_prompt_report(*armed, "typed", 1s).first, "task one\nstep two");
    // The next declaration prunes the old entry.
    reports_.declare("t", "fresh");
    std::lock_guard lock(armed->declared->mutex);
    ASSERT_EQ(armed->declared->texts.size(), 1u);
    EXPECT_EQ(armed->declared->texts[0].first, "fresh");
}

}  // namespace
}  // namespace tarnwick::sessions
