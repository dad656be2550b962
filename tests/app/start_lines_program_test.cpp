// What the program tells whoever started it at start-up: the threads it found running and stopped,
// the profiles and the language packs it seeded into a fresh home, each a line on standard output
// after the address line, and none of them on standard error.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/folders.h"
#include "support/served_program.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

class StartLinesProgram : public TempHome {};

TEST_F(StartLinesProgram, AStartWithAThreadLeftRunningInAFreshHomeSaysSoOnStandardOutput) {
    write_file(app::threads_dir().value() / "left.json",
               R"({"id":"left","name":"Left","roots":[],"agentProfileId":"claude",)"
               R"("createdAt":"2026-01-01T00:00:00Z","state":"progress"})");
    ServedProgram program(root() / "program.err");
    ASSERT_NE(program.port(), 0) << read_file(root() / "program.err");

    const std::vector<std::string> wanted{"[state] 1 thread(s) left running were stopped",
                                          "[profiles] seeded ", "[languages] seeded "};
    std::vector<bool> seen(wanted.size(), false);
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::ranges::find(seen, false) != seen.end()) {
        auto line = program.next_line(deadline);
        ASSERT_TRUE(line) << "standard output so far:\n"
                          << [&] {
                                 std::string all;
                                 for (const auto& l : lines) all += l + "\n";
                                 return all;
                             }();
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (line->starts_with(wanted[i])) seen[i] = true;
        lines.push_back(std::move(*line));
    }
    // The hook that printed them has run whole once the program answers a command.
    auto [ok, answer] = program.invoke("threads_list", nlohmann::json::object());
    EXPECT_TRUE(ok) << answer.dump();
    const std::string err = read_file(root() / "program.err");
    for (const std::string_view line :
         {"left running were stopped", "[profiles] seeded", "[languages] seeded"})
        EXPECT_EQ(err.find(line), std::string::npos) << line << " on standard error:\n" << err;
}

}  // namespace
}  // namespace tarnwick::testing
