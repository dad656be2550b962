// Formatting with an outside program, prettier or (where the project configures it) oxfmt: whether it
// applies, which tool, where its program is, its command line, and the process, fed the text on its
// standard input and stopped with its whole group when it takes too long or its thread closes.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "code_languages/registry.h"
#include "editor/format/prepare.h"
#include "editor/lsp/manager.h"
#include "editor/lsp/tools.h"
#include "platform/process.h"
#include "settings/generated/languages.h"

namespace tarnwick::editor::format {

// The `languages.prettier` in force for a root. The project's `path`, `prefer` and `runOnSave`
// count only in a trusted project; `withheld` names those it set and that were passed over.
struct PrettierRead {
    settings::PrettierSettings settings;
    std::vector<std::string> withheld;
    bool trusted = false;
};
Result<PrettierRead> prettier_settings_for_root(const fs::path& root, bool trusted);

// The formatters running now: each process's group, its thread and whether it was stopped.
class FormatterProcesses {
public:
    struct Entry {
        std::shared_ptr<platform::Child> child;
        std::string thread_id;
        std::shared_ptr<std::atomic<bool>> stopped;
    };
    std::uint64_t enter(std::shared_ptr<platform::Child> child, std::string thread_id,
                        std::shared_ptr<std::atomic<bool>> stopped);
    void remove(std::uint64_t id);
    // Kills the group of the entry; nothing when it is gone.
    void stop_tracked_process(std::uint64_t id);
    // A thread closed: its formatters are stopped. At exit: all of them.
    void stop_thread_formatters(std::string_view thread_id);
    void stop_all();
    std::size_t running() const;

private:
    void stop_where(const std::function<bool(const Entry&)>& which);
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Entry> entries_;
};

// What one external formatting call needs.
struct ExternalContext {
    FormatDocuments documents;
    const languages::LanguageRegistry& languages;
    FormatterProcesses& processes;
    // None when the language servers have not been started.
    lsp::LspManager* manager = nullptr;
    lsp::ToolSearchPaths paths;
    PrettierRead prettier;
    std::optional<fs::path> home;
    std::chrono::milliseconds time_out{30000};
};

// The program to start, and with node the script it runs.
struct FormatterLaunch {
    fs::path program;
    std::optional<fs::path> script;
};

// The document's folder and each one above it while still under the root, nearest first.
std::vector<fs::path> ancestor_folders(const fs::path& document, const fs::path& root);
// "oxfmt" when an ancestor folder holds an oxfmt configuration, else "prettier".
std::string choose_tool(const std::vector<fs::path>& ancestors);
FormatOutcome<fs::path> package_bin_script(const fs::path& folder, const std::string& tool);
// Programs under the project's node_modules are looked at only when `trusted`.
FormatOutcome<FormatterLaunch> find_formatter_program(const std::string& tool, const ExternalContext& context,
                                                      const fs::path& root,
                                                      const std::vector<fs::path>& ancestors);
// The arguments after the program (and the script).
std::vector<std::string> formatter_arguments(const std::string& tool, const std::string& parser,
                                             const fs::path& document,
                                             const std::optional<FormatOptions>& options,
                                             const std::optional<FormatRange>& range,
                                             const std::vector<fs::path>& ancestors);

// A finished run: the formatted text of a snapshot.
struct FormattedText {
    FormatSnapshot snapshot;
    std::string text;
    bool ranged = false;
};
using ExternalOutcome = std::variant<FormattedText, FormatResult>;

struct ProcessRun {
    std::vector<std::string> argv;
    fs::path cwd;
    std::string path_value;
    std::string input;
    std::string thread_id;
    std::string tool;
    std::chrono::milliseconds time_out{30000};
};
// The program's standard output on success.
FormatOutcome<std::string> run_formatter_process(FormatterProcesses& processes, const ProcessRun& run);

FormatOutcome<ExternalOutcome> run_external_formatter(const ExternalContext& context,
                                                      const FormatRequest& request);
// The formatted text as at most one change against the snapshot.
FormatOutcome<FormatResult> format_external_document(const ExternalContext& context,
                                                     const FormatRequest& request);

}  // namespace tarnwick::editor::format
