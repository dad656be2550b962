/*
 * Reads the session, terminal and run registries one after another into a single list of who
 * occupies which folder, and stops one such holder on request. No lock taken here spans the three
 * reads, so a holder may end between the listing and the stop; a session that is already gone then
 * counts as stopped. A terminal travels as its number in decimal text and is parsed back before it
 * is closed.
 */
#include "app/live_holders.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "chain/chain_worktree.h"
#include "runs/start.h"
#include "runs/state_commands.h"
#include "sessions/operations.h"
#include "term/control.h"
#include "threads/roots.h"

namespace tarnwick::app {

threads::LiveHolders gather_live_holders(const threads::ThreadRegistry& threads,
                                         const term::TerminalRegistry& terminals,
                                         sessions::SessionRegistry& sessions, const runs::RunRegistry& runs) {
    threads::LiveHolders holders;
    auto ids = sessions.ids();
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids) {
        // A session whose thread is unknown or has no session folder is left out, since there is
        // no folder to report for it.
        auto thread = threads.get_thread(id);
        if (!thread) continue;
        auto folder = threads::thread_session_folder(*thread);
        if (!folder) continue;
        holders.sessions.push_back({id, *folder});
    }
    std::vector<std::pair<std::uint32_t, std::filesystem::path>> open;
    // Looked at under the table's lock; nothing is taken out.
    terminals.table().remove_if([&](const term::Terminal& terminal) {
        // Either flag is enough to count a terminal as ended, so one whose shell has exited is
        // skipped even if its output has not finished.
        if (!terminal.shell_exited->load() && !terminal.output_finished->load())
            open.emplace_back(terminal.id, terminal.cwd);
        return false;
    });
    // Sorted while the ids are still numbers, so 9 comes before 10; as text, "10" would come
    // first.
    std::sort(open.begin(), open.end());
    for (const auto& [number, folder] : open) holders.terminals.push_back({std::to_string(number), folder});
    for (const auto& run : runs.live_runs())
        holders.runs.push_back({run.thread_id, std::string(runs::kind_name(run.kind)), run.root});
    std::ranges::sort(holders.runs, [](const threads::LiveRun& a, const threads::LiveRun& b) {
        return std::tie(a.thread_id, a.kind) < std::tie(b.thread_id, b.kind);
    });
    return holders;
}

threads::OrphanRunTools orphan_run_tools() {
    return {
        .outcome = [](const std::filesystem::path& run_folder) -> std::optional<std::string> {
            auto engine = runs::resolve_drovik_exe();
            if (!engine) return std::nullopt;
            return runs::drovik_show_outcome(*engine, run_folder);
        },
        .preserve =
            [](const std::filesystem::path& worktree, const std::string& key,
               const std::filesystem::path& shelf) {
                threads::OrphanRunTools::Failures failures;
                for (auto& problem : chain::preserve_run_record(worktree, key, shelf).problems)
                    failures.emplace_back(std::move(problem.path), std::move(problem.text));
                return failures;
            },
    };
}

Result<void> stop_live_holder(const term::TerminalRegistry& terminals, sessions::Context& sessions,
                              const threads::HeldBy& holder) {
    if (holder.kind == "editorTerminal") {
        std::uint32_t number = 0;
        const auto& text = holder.thread_id;
        // The whole text must be a number that fits 32 bits: "12" closes terminal 12, while "12a"
        // or an empty text falls through to the session stop below.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc{} && end == text.data() + text.size()) {
            term::close_terminal_and_wait(terminals, number);
            return {};
        }
    }
    auto stopped = sessions::stop_thread_session(sessions, holder.thread_id);
    // A session that ended meanwhile holds nothing any more.
    if (!stopped && stopped.error().kind_name() != "sessionNotFound") return std::unexpected(stopped.error());
    return {};
}

}  // namespace tarnwick::app
