/*
 * Decides for each watched root process whether an agent runs beneath it, and tells the watch's
 * sink when the answer changes. Registering adds a watch that two detached threads serve: one loop
 * shared by all watches, which compares them with /proc on each tick, and one thread per watch,
 * which settles the case where no child came in time. Both go through the same child bookkeeping.
 * All state sits in one registry under one mutex; sinks run while it is held, but the full listing
 * of /proc is read with it released.
 */
#include "sessions/process_watch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <unistd.h>

#include "core/error_log.h"
#include "platform/process.h"

namespace tarnwick::sessions {

namespace {

constexpr auto kTreeTick = std::chrono::milliseconds(200);

// Undecided lasts until a first child is seen or the grace runs out without one. Nothing sets it
// again, so a watch that has decided only moves between the other two.
enum class Presence { undecided, present, absent };

// One registered root. Several watches may carry the same session id, which is why the registry
// keys them by number and the functions that take an id look at every entry.
struct AgentWatch {
    std::string session_id;
    std::set<pid_t> children;
    pid_t root = 0;
    PresenceSink sink;
    // Stays true once a child has been seen. It separates "the last child ended", which is absence
    // at once, from "none has come yet", which only the end of the grace may call absence.
    bool had_child = false;
    bool grace_over = false;
    Presence presence = Presence::undecided;
};

struct AgentWatchRegistry {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::uint64_t, AgentWatch> watches;
    // Keys count up and are not handed out twice, so a grace thread that wakes late finds its own
    // watch or none, even if the session id was registered again meanwhile.
    std::uint64_t next_key = 1;
    std::uint64_t passes = 0;
    bool tree_started = false;
};

AgentWatchRegistry& agent_watch_registry() {
    static auto* registry = new AgentWatchRegistry();  // lives as long as its detached threads
    return *registry;
}

struct ProcEntry {
    pid_t parent = 0;
    bool ended = false;  // a zombie: it has exited, only its parent has not reaped it yet
};

// Every process's parent from /proc/<pid>/stat ("pid (comm) state ppid ..."; comm may hold spaces
// and parentheses, so the last ')' ends it).
std::unordered_map<pid_t, ProcEntry> proc_snapshot() {
    std::unordered_map<pid_t, ProcEntry> out;
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec) return out;
    for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        if (!in || !std::getline(in, stat)) continue;
        const auto close = stat.rfind(')');
        // Counted from the last ')': the state letter is 2 further and the parent's number starts
        // 4 further. In "42 (a b) S 7" the ')' is at 7, so 'S' is read at 9 and the parent 7 at
        // 11. A shorter line is passed over.
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        const char state = stat[close + 2];
        const pid_t parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
        out[static_cast<pid_t>(std::stol(name))] = {parent, state == 'Z' || state == 'X'};
    }
    return out;
}

void set_presence(AgentWatch& watch, Presence presence) {
    // The sink hears changes only: two children that appear in the same pass give one call with
    // true.
    if (watch.presence == presence) return;
    watch.presence = presence;
    if (watch.sink) watch.sink(presence == Presence::present);
}

// Brings the watch's child set in line with a snapshot. With children {10} and a snapshot holding
// only 11, 11 is added first, 10 is dropped after, and the set is never empty, so no event is
// sent. The caller holds the registry's lock.
void take_children(AgentWatch& watch, const std::unordered_map<pid_t, ProcEntry>& processes) {
    std::set<pid_t> live;
    // Direct children only, and no zombies: an agent that has exited but is not yet reaped would
    // otherwise still count as present.
    for (const auto& [pid, entry] : processes)
        if (entry.parent == watch.root && !entry.ended) live.insert(pid);
    // New children first, so a child replacing another never reads as a gap.
    for (pid_t pid : live)
        if (watch.children.insert(pid).second) {
            watch.had_child = true;
            set_presence(watch, Presence::present);
        }
    for (auto child = watch.children.begin(); child != watch.children.end();)
        child = live.contains(*child) ? std::next(child) : watch.children.erase(child);
    // Without had_child this would report absence on the first pass, before the agent had its
    // grace to start.
    if (watch.children.empty() && watch.had_child) set_presence(watch, Presence::absent);
}

void tree_loop() {
    platform::set_thread_name("pty-agent-tree");
    auto& registry = agent_watch_registry();
    while (true) {
        {
            std::unique_lock lock(registry.mutex);
            // Rests without polling while nothing is watched; a registration wakes it.
            registry.wake.wait(lock, [&] { return !registry.watches.empty(); });
        }
        // Read outside the lock; the entries are looked up again after.
        const auto processes = proc_snapshot();
        {
            std::lock_guard lock(registry.mutex);
            for (auto it = registry.watches.begin(); it != registry.watches.end();) {
                auto& watch = it->second;
                auto root = processes.find(watch.root);
                // A process started while /proc was being listed may be missing from the listing:
                // its own entry says whether it is there.
                if (root == processes.end() && fs::exists(fs::path("/proc") / std::to_string(watch.root))) {
                    // The watch is kept untouched and judged by the next pass, since this snapshot
                    // says nothing reliable about its root.
                    ++it;
                    continue;
                }
                if (root == processes.end() || root->second.ended) {
                    it = registry.watches.erase(it);  // the session's process is over: no event
                    continue;
                }
                take_children(watch, processes);
                ++it;
            }
            ++registry.passes;
        }
        std::this_thread::sleep_for(kTreeTick);
    }
}

void grace_wait(std::uint64_t key, std::chrono::milliseconds grace) {
    platform::set_thread_name("pty-agent-grace");
    std::this_thread::sleep_for(grace);
    auto& registry = agent_watch_registry();
    {
        // The watch may have been forgotten, or dropped with its root, during the sleep. If a
        // child has already come, the tree thread does the rest and only the end of the grace is
        // noted.
        std::lock_guard lock(registry.mutex);
        auto it = registry.watches.find(key);
        if (it == registry.watches.end()) return;
        if (it->second.had_child) {
            it->second.grace_over = true;
            return;
        }
    }
    // A child started since the tree's last pass is no absence: /proc is read again before deciding.
    const auto processes = proc_snapshot();
    // The lock was released for the listing, so the earlier iterator may be stale and the watch is
    // looked up again.
    std::lock_guard lock(registry.mutex);
    auto it = registry.watches.find(key);
    if (it == registry.watches.end()) return;
    auto& watch = it->second;
    take_children(watch, processes);
    // Absence here is not final: the tree thread goes on comparing, and a child that starts after
    // the grace still turns the watch to present.
    if (!watch.had_child) set_presence(watch, Presence::absent);
    watch.grace_over = true;
}

}  // namespace

void register_agent_job(std::string_view session_id, pid_t root, std::chrono::milliseconds grace,
                        PresenceSink sink) {
    auto& registry = agent_watch_registry();
    std::uint64_t key = 0;
    {
        std::lock_guard lock(registry.mutex);
        // The loop is started by the first registration and serves all later ones. If its thread
        // cannot be made, no watch is added and the flag stays false, so the next registration
        // tries again.
        if (!registry.tree_started) {
            try {
                std::thread(tree_loop).detach();
                registry.tree_started = true;
            } catch (const std::system_error& e) {
                app::log_error(std::string("[pty] the agent-tree notification port could not be created: ") +
                               e.what());
                return;
            }
        }
        key = registry.next_key++;
        registry.watches.emplace(
            key, AgentWatch{.session_id = std::string(session_id), .root = root, .sink = std::move(sink)});
    }
    registry.wake.notify_all();
    try {
        std::thread(grace_wait, key, grace).detach();
    } catch (const std::system_error& e) {
        app::log_error(std::string("[pty] the first-child grace could not be armed: ") + e.what());
    }
}

void forget_agent_jobs(std::string_view session_id) {
    auto& registry = agent_watch_registry();
    // Sinks run under this same lock, so a call already under way ends before the erase, and none
    // comes from these watches once this returns.
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.watches, [&](const auto& item) { return item.second.session_id == session_id; });
}

std::vector<std::string> absent_agent_sessions() {
    auto& registry = agent_watch_registry();
    std::lock_guard lock(registry.mutex);
    std::vector<std::string> out;
    for (const auto& [key, watch] : registry.watches)
        if (watch.presence == Presence::absent) out.push_back(watch.session_id);
    return out;
}

bool agent_graces_over(std::string_view session_id) {
    auto& registry = agent_watch_registry();
    std::lock_guard lock(registry.mutex);
    bool any = false;
    for (const auto& [key, watch] : registry.watches) {
        if (watch.session_id != session_id) continue;
        // One open grace settles the answer: with two watches, one past its grace and one not, the
        // result is false.
        if (!watch.grace_over) return false;
        any = true;
    }
    return any;
}

std::size_t agent_watches(std::string_view session_id) {
    auto& registry = agent_watch_registry();
    std::lock_guard lock(registry.mutex);
    return static_cast<std::size_t>(
        std::count_if(registry.watches.begin(), registry.watches.end(),
                      [&](const auto& item) { return item.second.session_id == session_id; }));
}

std::uint64_t agent_tree_passes() {
    auto& registry = agent_watch_registry();
    std::lock_guard lock(registry.mutex);
    return registry.passes;
}

}  // namespace tarnwick::sessions
