/*
 * Builds the argument vector and environment changes of a run, and the text and path of its task
 * file. build_drovik_run_command lays the arguments out; insert_with_arg and add_mcp_config_arg
 * then edit that result in place, so they come after it. insert_with_arg finds its spot by the
 * --dir pair, which a resume vector does not have. No process is started and no file is written
 * here.
 */
#include "runs/command_line.h"

#include <algorithm>
#include <system_error>

#include "core/shared_ops.h"
#include "git/worktree.h"

namespace tarnwick::runs {

namespace {

bool is_blank_char(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The words of a text joined by one blank.
std::string single_spaced(const std::string& text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (is_blank_char(c)) {
            // A blank only marks a gap; the space is written when the next word begins. Leading
            // and trailing blanks therefore vanish, and "  a \t b " becomes "a b".
            gap = !out.empty();
            continue;
        }
        if (gap) out.push_back(' ');
        gap = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace

RunCommand build_drovik_run_command(const std::string& executable, bool resume, const fs::path& worktree,
                                    const fs::path& task_file, const std::vector<fs::path>& extra_with,
                                    const std::optional<std::string>& profile) {
    RunCommand command{.program = executable, .args = {}, .env = {}, .remove = kGitVariables};
    auto& args = command.args;
    // A resume returns early, so task_file and extra_with play no part in it.
    if (resume) {
        const auto folder = git::latest_run_dir(worktree).value_or(worktree / ".drovik" / "run");
        args = {"resume", folder.string(), "--json"};
        if (profile) args.insert(args.end(), {"--profile", *profile});
        return command;
    }
    args = {"duo", task_file.string(), "--json"};
    if (profile) args.insert(args.end(), {"--profile", *profile});
    args.insert(args.end(), {"--dir", worktree.string()});
    // With the error code a failed look-up does not throw and counts as no file. The pair has to
    // follow --dir directly, because insert_with_arg steps over it only there.
    std::error_code ec;
    if (fs::is_regular_file(worktree / "quorrel.md", ec))
        args.insert(args.end(), {"--with", (worktree / "quorrel.md").string()});
    for (const auto& file : extra_with) args.insert(args.end(), {"--with", file.string()});
    return command;
}

void insert_with_arg(std::vector<std::string>& args, const fs::path& file, const fs::path& worktree,
                     const std::optional<fs::path>& after) {
    auto dir = std::ranges::find(args, "--dir");
    if (dir == args.end() || std::next(dir) == args.end()) return;
    auto at = static_cast<std::size_t>(std::distance(args.begin(), dir)) + 2;
    const auto pair_at = [&](std::size_t i, const std::string& value) {
        return i + 1 < args.size() && args[i] == "--with" && args[i + 1] == value;
    };
    // For duo t.md --json --dir /w --with /w/quorrel.md --with E, --dir is at 3, so the place
    // starts at 5, moves to 7 past the quorrel.md pair, and the new pair lands before E.
    if (pair_at(at, (worktree / "quorrel.md").string())) at += 2;
    if (after && pair_at(at, after->string())) at += 2;
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(std::min(at, args.size())),
                {"--with", file.string()});
}

void add_mcp_config_arg(RunCommand& command, const std::optional<ServerConfig>& servers) {
    if (!servers) return;
    command.args.insert(command.args.end(), {"--mcp-config", servers->file.string()});
    for (const auto& pair : servers->env) {
        // Earlier pairs of the same name go first, so the server's value is the one left in env.
        std::erase_if(command.env, [&](const auto& e) { return e.first == pair.first; });
        command.env.push_back(pair);
    }
}

std::optional<std::string> run_title_text(RunKind kind, RunMode mode, const std::string& thread_name,
                                          const std::string& description,
                                          const std::optional<std::string>& development_name) {
    if (kind != RunKind::drovik || mode == RunMode::resume) return std::nullopt;
    std::string title = development_name ? single_spaced(*development_name) : std::string();
    // A development name made only of blanks collapses to empty and falls back to the thread's
    // name.
    if (title.empty()) title = single_spaced(thread_name);
    const std::string body = app::trimmed(description);
    if (body.empty()) return title;
    return title + "\n\n" + body;
}

fs::path task_file_path(const fs::path& data_folder, const std::string& thread_id,
                        const std::optional<std::string>& suffix) {
    std::string name = thread_id;
    if (suffix) {
        std::string safe = *suffix;
        // Suffix "a/b" on thread "t1" gives t1-a_b.md, so a suffix cannot add a folder level. The
        // cast matters because isalnum is undefined for negative char values.
        for (char& c : safe)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) c = '_';
        name += "-" + safe;
    }
    return data_folder / "drovik" / (name + ".md");
}

}  // namespace tarnwick::runs
