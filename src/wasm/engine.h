// The WebAssembly engine: components transpiled by jco and run on V8 in a host process of their own
// (`node host.mjs` from the program's resources), so nothing a component does can crash the
// workbench. Each store is a worker thread there; its calls are ended at the deadline by ending the
// worker. A host process that dies fails every live store, and the next store starts a new one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/private_folder.h"
#include "platform/process.h"
#include "wasm/limits.h"
#include "wasm/values.h"
#include "wasm/world.h"

namespace tarnwick::wasm {

namespace fs = std::filesystem;

// The flags node runs the host process with; a benchmark's reference runs with the same.
inline const std::vector<std::string> kNodeFlags = {"--no-warnings", "--experimental-wasm-extended-const"};

struct EngineOptions {
    // The folder holding host.mjs and its node_modules.
    fs::path host_program;
    // The Node.js program: a path or a name looked up on PATH.
    std::string node = "node";
    PluginLimits limits;
    // Where the host's standard error goes, one cut line at a time (the program log by default).
    std::function<void(std::string_view)> log;
};

// The most a component file holds: far over what a plugin ships, far under what would strain memory.
inline constexpr std::uint64_t kComponentMaxBytes = 128u << 20;

// A component transpiled into core modules and bindings, kept in a folder named by its digest.
struct Component {
    fs::path path;       // the component file it came from
    fs::path folder;     // the transpiled output
    std::string digest;  // SHA-256 of the component's bytes
    // Its imports and exports with their types ({"imports", "exports", "wit"}).
    nlohmann::json types;
};

// A host function's body: called on the thread that made the call, while the component waits,
// with the arguments its WIT signature gives. It answers the function's result (for a result type
// Value::ok/err), or a failure text that ends the plugin's call (nothing for a function without a
// result).
using HostBody = std::function<Result<Value>(std::vector<Value>& args)>;

// The workbench's functions, each declared once under its interface and its WIT name; its
// signature is the world's. A body for a function the world does not have is refused when a store
// is opened. A function of the world without a body answers "<name> is not available": as the
// error case of a result with a text error, else as the failure of the call that reached it.
class HostFunctions {
public:
    struct Entry {
        HostBody body;
        // The largest string or list the plugin may hand over in one argument; a larger one traps in
        // the host program before anything reaches the workbench.
        std::uint32_t max_value_bytes;
    };
    static constexpr std::uint32_t kDefaultValueBytes = 1u << 20;

    HostFunctions& add(std::string interface, std::string function, HostBody body,
                       std::uint32_t max_value_bytes = kDefaultValueBytes);
    const Entry* find(std::string_view interface, std::string_view function) const;
    const std::map<std::pair<std::string, std::string>, Entry, std::less<>>& entries() const {
        return entries_;
    }

    // Run on the calling thread once each call into the component (and its instantiation) is over,
    // however it ended.
    HostFunctions& set_after_call(std::function<void()> after_call);
    const std::function<void()>& after_call_hook() const { return after_call_; }
    void after_call() const {
        if (after_call_) after_call_();
    }

private:
    std::map<std::pair<std::string, std::string>, Entry, std::less<>> entries_;
    std::function<void()> after_call_;
};

// What a call returned: the export's result (for a result type the ok or err case), and the
// standard output the call wrote.
struct Returned {
    Value value;
    std::string output;
};

class Connection;

// One instantiated component. Calls are one at a time (the caller holds its own lock); after a
// failed call the store is gone and every later call fails the same way.
class Store {
public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Calls an export of the world ("run-command") with its arguments; a function without a result
    // returns an empty value.
    Expected<Returned, Failure> call(std::string_view name, const std::vector<Value>& args);
    // Standard output written while instantiating.
    const std::string& start_output() const { return start_output_; }

private:
    friend class Engine;
    Store(std::shared_ptr<Connection> connection, std::uint64_t id, std::shared_ptr<const World> world,
          HostFunctions host, PluginLimits limits, platform::UniqueFd answers,
          std::filesystem::path answers_path);
    std::shared_ptr<Connection> connection_;
    std::uint64_t id_;
    // The store's own channel for host-call answers: a FIFO its worker reads while it waits.
    platform::UniqueFd answers_;
    std::filesystem::path answers_path_;
    std::shared_ptr<const World> world_;
    HostFunctions host_;
    PluginLimits limits_;
    std::optional<Failure> failed_;
    std::string start_output_;
};

// How many answers of the host processes have reached their waiters: for a test to know one came
// while a host function still runs.
std::uint64_t host_answers_routed();

class Engine {
public:
    // Finds node and the host program; the host process itself starts with the first component.
    // Failure: "wasm engine: " and the cause.
    static Result<std::shared_ptr<Engine>> start(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const PluginLimits& limits() const { return options_.limits; }
    const fs::path& host_program() const { return options_.host_program; }

    // Reads and transpiles a component, kept under cache_folder/<digest> and reused from there.
    // Failure: "<path>: <cause>" for a file that cannot be read (no regular file, or one over
    // kComponentMaxBytes), "<path>: not a valid plugin component: <message>" for one that is not a
    // component the engine can run.
    Result<Component> load_component(const fs::path& path, const fs::path& cache_folder);
    // The same for a component already read from `path` (a plugin's, read below its folder).
    Result<Component> load_component(const fs::path& path, std::string_view bytes,
                                     const fs::path& cache_folder);

    // Reads a world from its WIT, once per source; later calls answer the same description.
    // Failure: "wasm engine: " and why the WIT does not make a world.
    Result<std::shared_ptr<const World>> describe_world(const WorldSource& source);

    // Instantiates a component in a new store, linked to the world: an import the world does not
    // offer, an import or an export of another type, or a missing export fails with a text naming
    // it (kind invalid) before any of the component's code runs. The store runs under `limits` when
    // given (a plugin's own), else under the engine's.
    Expected<std::unique_ptr<Store>, Failure> instantiate(const Component& component,
                                                          std::shared_ptr<const World> world,
                                                          HostFunctions host,
                                                          std::optional<PluginLimits> limits = std::nullopt);

    // The host process now running, if any.
    std::optional<pid_t> host_pid();

private:
    explicit Engine(EngineOptions options);
    Result<std::shared_ptr<Connection>> connection();

    EngineOptions options_;
    // Holds the stores' answer FIFOs.
    std::optional<app::PrivateFolder> scratch_;
    std::mutex mutex_;
    std::shared_ptr<Connection> connection_;
    std::uint64_t next_store_ = 1;
    std::map<std::string, std::shared_ptr<const World>> worlds_;
};

}  // namespace tarnwick::wasm
