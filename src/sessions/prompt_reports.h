// The agents' own reports of the prompts they took: a JSON-lines file (`promptFile`) in the session
// root with one {"prompt": …} line per prompt. After the user submits a prompt, a wait of its own
// takes the agent's wording ("declared") when a report comes in time, else the typed text
// ("reconstructed"). Texts the workbench typed itself are remembered for 30 s so they are not taken
// for the user's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profiles/profile.h"
#include "sessions/request_history.h"

namespace tarnwick::sessions {

namespace fs = std::filesystem;

// root joined with a relative path of plain components ("." skipped); none for an absolute path, a
// root or drive prefix, "..", or nothing left.
std::optional<fs::path> join_relative_inside(const fs::path& root, std::string_view relative);

// Trimmed, CR LF and lone CR turned into LF.
std::string normalize_prompt_text(std::string_view text);

struct DeclaredTexts {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> texts;
};
struct ReadOffset {
    std::mutex mutex;
    std::uint64_t offset = 0;
    // How many times a wait has read the file and found no report: a test sees the wait under way.
    std::atomic<std::uint64_t> passes{0};
};

struct ArmedReport {
    fs::path path;
    std::shared_ptr<ReadOffset> offset;
    std::shared_ptr<DeclaredTexts> declared;
    std::uint64_t length_at_arming = 0;
};

class PromptReports {
public:
    void watch(std::string_view thread_id, const profiles::AgentProfile& profile, const fs::path& root);
    void unwatch(std::string_view thread_id);
    std::optional<ArmedReport> arm(std::string_view thread_id);
    void declare(std::string_view thread_id, std::string_view text);

private:
    struct Watch {
        fs::path path;
        std::shared_ptr<ReadOffset> offset = std::make_shared<ReadOffset>();
        std::shared_ptr<DeclaredTexts> declared = std::make_shared<DeclaredTexts>();
    };
    std::mutex mutex_;
    std::map<std::string, Watch, std::less<>> watches_;
};

// Blocks until the agent reports a prompt it was not handed by the workbench, or the limit passes.
std::pair<std::string, EntrySource> wait_for_prompt_report(const ArmedReport& armed, std::string typed,
                                                           std::chrono::milliseconds limit);

}  // namespace tarnwick::sessions
