// What a run is started with: the engine's or the maker's tool's argument vector, its environment
// changes, and the task text a fresh engine run reads from its task file. Every argument stays one
// argument, whatever blanks it holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runs/records.h"

namespace tarnwick::runs {

struct RunCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // a later pair of one name wins
    std::vector<std::string> remove;                       // names taken out of the inherited environment
};

// The git variables an engine run never inherits: it works on its own worktree.
inline const std::vector<std::string> kGitVariables{"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE",
                                                    "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"};

// fresh: duo <task file> --json [--profile P] --dir <worktree> [--with <worktree>/quorrel.md] [--with E]...
// resume: resume <latest run folder, else <worktree>/.drovik/run> --json [--profile P].
RunCommand build_drovik_run_command(const std::string& executable, bool resume, const fs::path& worktree,
                                    const fs::path& task_file, const std::vector<fs::path>& extra_with,
                                    const std::optional<std::string>& profile);

// Inserts --with <file> right after --dir and its folder, past a --with <worktree>/quorrel.md pair
// and past a --with <after> pair that follow it; nothing without --dir.
void insert_with_arg(std::vector<std::string>& args, const fs::path& file, const fs::path& worktree,
                     const std::optional<fs::path>& after = std::nullopt);

// The run-server configuration a run is handed: its file and the variables that go with it.
struct ServerConfig {
    fs::path file;
    std::vector<std::pair<std::string, std::string>> env;
    // The graph server's method, written for the run (a --with of its own).
    std::optional<fs::path> method;
};
// --mcp-config <file> last, and its variables added.
void add_mcp_config_arg(RunCommand& command, const std::optional<ServerConfig>& servers);

// The task text of a fresh engine run: the title (the development's name when not blank, else the
// thread's, words joined by one blank), then a blank line and the trimmed description when there is
// one. None for a test or a resumed run.
std::optional<std::string> run_title_text(RunKind kind, RunMode mode, const std::string& thread_name,
                                          const std::string& description,
                                          const std::optional<std::string>& development_name);

// <data folder>/drovik/<thread id>[-<suffix>].md; the suffix's characters outside [A-Za-z0-9_.-]
// become '_'.
fs::path task_file_path(const fs::path& data_folder, const std::string& thread_id,
                        const std::optional<std::string>& suffix = std::nullopt);

}  // namespace tarnwick::runs
