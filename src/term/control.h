// What runs on a live plain terminal: finding it by id, its input, size, busy test and kill, and the
// stopping that others use when a thread, a project or the whole registry goes away. The registry's
// lock is held only to look up, remove or collect entries: no write, kill or wait happens under it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "term/registry.h"

namespace tarnwick::term {

Result<std::shared_ptr<Terminal>> find_terminal(const TerminalRegistry& registry, std::uint32_t id);
bool terminal_exists(const TerminalRegistry& registry, std::uint32_t id);

// Every byte in order, unchanged; termNotFound, or termFailed with the system's text.
Result<void> write_terminal(const TerminalRegistry& registry, std::uint32_t id, std::string_view bytes);
// Credit from a page of window `label` for output it drew (zero: it follows from now on), or its
// leave; termNotFound.
Result<void> grant_terminal_credit(const TerminalRegistry& registry, std::uint32_t id, std::string_view label,
                                   const CreditGrant& grant);
// 0 columns mean 80 and 0 rows 24.
Result<void> resize_terminal(const TerminalRegistry& registry, std::uint32_t id, std::uint16_t cols,
                             std::uint16_t rows);
// Whether a command runs in the terminal: its foreground process group is not the shell's, or the
// shell has a child process.
Result<bool> terminal_is_busy(const TerminalRegistry& registry, std::uint32_t id);

// The last `rows` lines of what the terminal drew (with the modes it set), and how many of its
// output messages that holds: a page whose event stream was dropped draws its screen from it.
struct TerminalScreen {
    std::string output;
    std::uint64_t messages = 0;
};
nlohmann::ordered_json to_json(const TerminalScreen& screen);
Result<TerminalScreen> terminal_screen(const TerminalRegistry& registry, std::uint32_t id,
                                       std::uint16_t rows);

// Ends the shell and everything of its session, unless the shell has exited; failures are logged.
void kill_terminal_process(const Terminal& terminal);
// Removes the terminal and kills it; its output still ends and term_exited still follows.
Result<void> kill_terminal(const TerminalRegistry& registry, std::uint32_t id);
// Removes and kills, then waits up to 2.5 s for the shell's end; whether it ended (true for an id
// that is not there).
bool close_terminal_and_wait(const TerminalRegistry& registry, std::uint32_t id);
// Stops every terminal that started in one of the folders or below it, waiting up to 2.5 s for all
// of them; answers how many were stopped.
std::size_t stop_terminals_under(const TerminalRegistry& registry,
                                 const std::vector<std::filesystem::path>& folders);
// Takes every terminal out and kills it, without waiting.
void kill_all_terminals(const TerminalRegistry& registry);

}  // namespace tarnwick::term
