/*
 * Each call goes through the registry's table: input, resizing, screen and busy tests look a
 * terminal up by id, while the stopping calls take it out first and then kill it. Either way the
 * caller holds shared ownership, so the terminal stays usable after the table has let it go.
 * Ending one closes its output credit, then kills through the pseudo terminal. Where a caller
 * needs the end itself, wait_exited polls the shell_exited flag, which is set elsewhere.
 */
#include "term/control.h"

#include <chrono>
#include <string>
#include <thread>

#include "core/error_log.h"
#include "core/try.h"
#include "term/errors.h"
#include "term/utf8.h"

namespace tarnwick::term {

namespace {

using namespace std::chrono_literals;

constexpr auto stop_wait = 2500ms;
constexpr auto stop_poll = 10ms;

// Polls until every terminal's shell has exited or the time is up.
bool wait_exited(const std::vector<std::shared_ptr<Terminal>>& terminals) {
    // One deadline covers the whole list, so ten terminals share the 2.5 s rather than getting it
    // each.
    auto deadline = std::chrono::steady_clock::now() + stop_wait;
    while (true) {
        bool all = true;
        for (const auto& t : terminals) all = all && t->shell_exited->load();
        if (all) return true;
        // Tested after the flags, so a shell that ends during the last sleep still counts as
        // exited. An empty list never gets here.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(stop_poll);
    }
}

// Brings both sides of the folder comparison to one form: "C:\work\app\" becomes "C:/work/app". A
// bare "/" becomes empty text, which as a root matches every absolute path.
std::string normalise_folder(const std::filesystem::path& folder) {
    std::string text = path_text_lossy(folder);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

Result<std::shared_ptr<Terminal>> find_terminal(const TerminalRegistry& registry, std::uint32_t id) {
    auto terminal = registry.table().find(id);
    if (!terminal) return std::unexpected(errors::term_not_found(id));
    return terminal;
}

bool terminal_exists(const TerminalRegistry& registry, std::uint32_t id) {
    return registry.table().find(id) != nullptr;
}

Result<void> write_terminal(const TerminalRegistry& registry, std::uint32_t id, std::string_view bytes) {
    auto terminal = TRY(find_terminal(registry, id));
    if (auto written = terminal->pty->write_all(bytes); !written) {
        return std::unexpected(errors::term_failed(written.error().message()));
    }
    return {};
}

Result<void> resize_terminal(const TerminalRegistry& registry, std::uint32_t id, std::uint16_t cols,
                             std::uint16_t rows) {
    auto terminal = TRY(find_terminal(registry, id));
    // The defaults are put in before both resizes, so the pseudo terminal and the kept output
    // agree: 0 by 0 gives 24 rows and 80 columns to each.
    platform::PtySize size{.rows = rows == 0 ? std::uint16_t{24} : rows,
                           .cols = cols == 0 ? std::uint16_t{80} : cols};
    if (auto resized = terminal->pty->resize(size); !resized) {
        return std::unexpected(errors::term_resize_failed(resized.error().message()));
    }
    // Reached only once the pseudo terminal has taken the size, so a failed resize leaves the kept
    // picture at its old one.
    terminal->kept->resize(size.rows, size.cols);
    return {};
}

nlohmann::ordered_json to_json(const TerminalScreen& screen) {
    return {{"output", screen.output}, {"messages", screen.messages}};
}

Result<TerminalScreen> terminal_screen(const TerminalRegistry& registry, std::uint32_t id,
                                       std::uint16_t rows) {
    auto terminal = TRY(find_terminal(registry, id));
    TerminalScreen screen;
    terminal->kept->replay([&](const std::string& kept) {
        // Loaded inside the callback, while KeptOutput holds its lock. An add, with its follow-up
        // callback, needs the same lock, so none can come between the copied text and this count.
        screen.messages = terminal->messages->load();
        // Lines from the end: the rows the screen holds now, the modes' sequences after the last.
        std::size_t from = kept.size();
        // Each step moves back to the previous newline, and from - 1 passes over the one just
        // found. For "a\nb\nc" and 2 rows, from goes 5, 3, 1, and the text after index 1 is
        // "b\nc". A trailing newline uses up one row for the empty line after it.
        for (std::uint16_t left = std::max<std::uint16_t>(rows, 1); left > 0 && from > 0; --left) {
            const auto at = kept.rfind('\n', from - 1);
            from = at == std::string::npos ? 0 : at;
        }
        screen.output = kept.substr(from < kept.size() && kept[from] == '\n' ? from + 1 : from);
    });
    return screen;
}

Result<bool> terminal_is_busy(const TerminalRegistry& registry, std::uint32_t id) {
    auto terminal = TRY(find_terminal(registry, id));
    if (terminal->output_finished->load() || !terminal->pid) return false;
    auto shell = static_cast<pid_t>(*terminal->pid);
    // The shell leads its own group, so its process id is also the group's id. When the foreground
    // group can't be read, the child test below decides.
    if (auto front = terminal->pty->foreground_group(); front && *front != shell) return true;
    // Without job control a command stays in the shell's group; it is still the shell's child.
    return platform::has_child_process(shell);
}

void kill_terminal_process(const Terminal& terminal) {
    // What is left of its output goes out without waiting for a page.
    terminal.credit->close();
    if (terminal.shell_exited->load()) return;
    // A failure goes no further than the log, as the callers here have already taken the terminal
    // out of the table and could not offer it for another try.
    if (auto killed = terminal.pty->kill(); !killed) {
        app::log_error("[term] terminal " + std::to_string(terminal.id) +
                       " kill: " + killed.error().message());
    }
}

Result<void> grant_terminal_credit(const TerminalRegistry& registry, std::uint32_t id, std::string_view label,
                                   const CreditGrant& grant) {
    auto terminal = TRY(find_terminal(registry, id));
    terminal->credit->take(label, grant);
    return {};
}

Result<void> kill_terminal(const TerminalRegistry& registry, std::uint32_t id) {
    // Removal comes first and decides who kills: a second call for the same id finds nothing and
    // answers termNotFound.
    auto terminal = registry.table().remove(id);
    if (!terminal) return std::unexpected(errors::term_not_found(id));
    kill_terminal_process(*terminal);
    return {};
}

// False means the shell was still running when the time ran out. The entry is gone by then, so
// calling again answers true at once and proves nothing about the shell.
bool close_terminal_and_wait(const TerminalRegistry& registry, std::uint32_t id) {
    auto terminal = registry.table().remove(id);
    if (!terminal) return true;
    kill_terminal_process(*terminal);
    return wait_exited({terminal});
}

std::size_t stop_terminals_under(const TerminalRegistry& registry,
                                 const std::vector<std::filesystem::path>& folders) {
    std::vector<std::string> roots;
    roots.reserve(folders.size());
    for (const auto& f : folders) roots.push_back(normalise_folder(f));
    auto removed = registry.table().remove_if([&](const Terminal& t) {
        std::string cwd = normalise_folder(t.cwd);
        for (const auto& root : roots) {
            // The character after the root must be a slash: "/work/app" takes in "/work/app/src"
            // but not "/work/application", which has an "l" at index 9.
            if (cwd == root ||
                (cwd.size() > root.size() && cwd.starts_with(root) && cwd[root.size()] == '/')) {
                return true;
            }
        }
        return false;
    });
    if (removed.empty()) return 0;
    // All are killed before any wait, so the shells end side by side within the one deadline.
    for (const auto& t : removed) kill_terminal_process(*t);
    wait_exited(removed);
    // Counts the terminals removed, including those whose shell outlasted the wait.
    return removed.size();
}

void kill_all_terminals(const TerminalRegistry& registry) {
    for (const auto& t : registry.table().take_all()) kill_terminal_process(*t);
}

}  // namespace tarnwick::term
