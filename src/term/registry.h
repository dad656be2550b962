// The live plain terminals: a shell in a pseudo terminal shown in one window, numbered 1, 2, 3 ... in
// the order they were started, a number never given twice in a run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pty.h"
#include "term/kept_output.h"
#include "term/output_pump.h"
#include "term/records.h"

namespace tarnwick::term {

namespace fs = std::filesystem;

// term_exited with its payload, to the window that opened the terminal only.
using ExitNotifier = std::function<void(TerminalExited exited)>;
// Whether the window that opened the terminal is still open.
using WindowTest = std::function<bool()>;

struct Terminal {
    std::string window;
    fs::path cwd;
    std::string title;
    std::optional<std::uint32_t> pid;
    std::uint32_t id = 0;
    // Set by the pump once every byte of output has been delivered.
    std::shared_ptr<std::atomic<bool>> output_finished = std::make_shared<std::atomic<bool>>(false);
    // Set by the waiter once the shell has ended; a kill then does nothing.
    std::shared_ptr<std::atomic<bool>> shell_exited = std::make_shared<std::atomic<bool>>(false);
    // Input, size, foreground test and kill; each guarded on its own inside.
    std::shared_ptr<platform::Pty> pty;
    // What the pages that draw its output grant; the pump waits on it.
    std::shared_ptr<OutputCredit> credit = std::make_shared<OutputCredit>();
    // What it drew lately and how many messages carried it, for a page whose dropped event stream
    // took some of them: the count moves under the kept output's lock, with the text.
    std::shared_ptr<KeptOutput> kept = std::make_shared<KeptOutput>();
    std::shared_ptr<std::atomic<std::uint64_t>> messages = std::make_shared<std::atomic<std::uint64_t>>(0);

    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // The last holder letting go closes the pseudo terminal and removes the pasted files.
    ~Terminal();

    // A file pasted into this terminal, removed with it.
    void keep_image(fs::path file);

private:
    std::mutex images_mutex_;
    std::vector<fs::path> images_;
};

// The id map and counter, shared with the terminals' pumps so that they may outlive the registry.
class TerminalTable {
public:
    std::uint32_t take_id() { return next_id_.fetch_add(1); }
    void insert(std::shared_ptr<Terminal> terminal);
    std::shared_ptr<Terminal> find(std::uint32_t id) const;
    // Takes the terminal out; null when it is not there.
    std::shared_ptr<Terminal> remove(std::uint32_t id);
    std::vector<std::shared_ptr<Terminal>> remove_if(const std::function<bool(const Terminal&)>& matches);
    std::vector<std::shared_ptr<Terminal>> take_all();

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<Terminal>> terminals_;
    std::atomic<std::uint32_t> next_id_{1};
};

class TerminalRegistry {
public:
    TerminalRegistry() : table_(std::make_shared<TerminalTable>()) {}
    // Kills every terminal still registered, without waiting.
    ~TerminalRegistry();
    TerminalRegistry(const TerminalRegistry&) = delete;
    TerminalRegistry& operator=(const TerminalRegistry&) = delete;

    TerminalTable& table() const { return *table_; }
    const std::shared_ptr<TerminalTable>& share() const { return table_; }

private:
    std::shared_ptr<TerminalTable> table_;
};

}  // namespace tarnwick::term
