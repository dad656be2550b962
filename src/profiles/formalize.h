// Formalising a prompt: the agent of a launch profile runs once (its `oneShot` form) on a prompt file
// that holds a fixed instruction text, optional context and the user's text, and its answer is the
// rewritten text. One formalisation runs at a time in the whole program; the user can stop it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/error.h"
#include "profiles/profile.h"

namespace tarnwick::profiles {

namespace fs = std::filesystem;

inline constexpr std::size_t kFormalizeMaxChars = 32000;
inline constexpr std::uint64_t kFormalizeAnswerMaxBytes = 1 << 20;
inline constexpr std::size_t kFormalizeTailChars = 2000;
inline constexpr std::chrono::seconds kFormalizeTimeout{300};

// The single-run slot: the stop flag of the formalisation under way, or nothing.
class Formalizing {
public:
    // Ends the run's hold on the slot when it goes, however the run ends.
    class Slot {
    public:
        Slot(Formalizing& owner, std::shared_ptr<std::atomic<bool>> stop)
            : owner_(&owner), stop_(std::move(stop)) {}
        Slot(Slot&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), stop_(std::move(other.stop_)) {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot();
        const std::atomic<bool>& stop() const { return *stop_; }

    private:
        Formalizing* owner_;
        std::shared_ptr<std::atomic<bool>> stop_;
    };

    // formalizeBusy while another run holds the slot.
    Result<Slot> begin();
    // Raises the running formalisation's stop flag; false when none runs.
    bool stop();

private:
    std::mutex mutex_;
    std::shared_ptr<std::atomic<bool>> current_;
};

// The project and title the agent is shown as context: a text that is absent or blank (only
// Unicode white space) is dropped; a kept one is passed on unchanged.
struct FormalizeContext {
    std::optional<std::string> project;
    std::optional<std::string> title;
};
FormalizeContext nonblank_context_texts(std::optional<std::string> project, std::optional<std::string> title);

// The text of prompt.md: the instruction text, the context block when there is context, and the
// user's text between the marker lines.
std::string build_formalize_prompt(std::string_view text, const FormalizeContext& context);

// Removes the folders inside `folder` with their content (leftovers of runs that did not end);
// failures, and entries that are not folders, are left.
void clear_folder(const fs::path& folder);
// Removes a run folder with its content: up to 10 attempts, 50 ms apart; reports nothing.
void remove_run_folder(const fs::path& folder);

// A run folder: a fresh folder named by a random version-4 UUID inside the formalize folder,
// removed when this goes.
class RunFolder {
public:
    explicit RunFolder(fs::path path) : path_(std::move(path)) {}
    RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    RunFolder& operator=(RunFolder&&) = delete;
    ~RunFolder() {
        if (!path_.empty()) remove_run_folder(path_);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};
// Creates the formalize folder when missing and a new owner-only run folder in it; ioError.
Result<RunFolder> create_run_folder(const fs::path& formalize_folder);

// Why an answer file gives no answer.
struct AnswerProblem {
    enum class Kind { missing, blank, not_text, too_large, too_long };
    Kind kind = Kind::missing;
    std::size_t count = 0;  // too_long: characters of the trimmed text
};
// The trimmed text of the file, or why there is none.
std::variant<std::string, AnswerProblem> read_answer_file(const fs::path& file, std::uint64_t max_bytes,
                                                          std::size_t max_chars);

// Runs the profile's agent once on the text and answers the trimmed rewrite. The profile must have
// passed the checks that prompt_formalize makes.
Result<std::string> run_formalizer(const AgentProfile& profile, std::string_view text,
                                   const FormalizeContext& context, const fs::path& formalize_folder,
                                   const std::atomic<bool>& stop, std::chrono::nanoseconds timeout);

// The body of the command: the checks, the slot, the data folder's `formalize` folder, the run.
Result<std::string> prompt_formalize(Formalizing& formalizing, std::string_view profile_id,
                                     std::string_view text, std::optional<std::string> title,
                                     std::optional<std::string> project);

// Unicode characters (a broken sequence counts as one).
std::size_t character_count(std::string_view text);

}  // namespace tarnwick::profiles
