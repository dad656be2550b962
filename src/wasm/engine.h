// The WebAssembly engine: components transpiled by jco and run on V8 in a host process of their own
// (`node host.mjs` from the program's resources), so nothing a component does can crash the
// workbench. Each store is a worker thread there; its calls are ended at the deadline by ending the
// worker. A host process that dies fails every live store, and the next store starts a new one.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/private_folder.h"
#include "platform/process.h"
#include "wasm/limits.h"

namespace tarnwick::wasm {

namespace fs = std::filesystem;

struct EngineOptions {
    // The folder holding host.mjs and its node_modules.
    fs::path host_program;
    // The Node.js program: a path or a name looked up on PATH.
    std::string node = "node";
    PluginLimits limits;
    // Where the host's standard error goes, one cut line at a time (the program log by default).
    std::function<void(std::string_view)> log;
};

// A component transpiled into core modules and bindings, kept in a folder named by its digest.
struct Component {
    fs::path path;      // the component file it came from
    fs::path folder;    // the transpiled output
    std::string digest; // SHA-256 of the component's bytes
};

// What a host function answers: its value, its `err` value for a result type, or a failure that
// ends the call.
struct HostAnswer {
    enum class Kind { ok, err, fail } kind = Kind::ok;
    nlohmann::json value;  // ok/err value; for fail a text
    static HostAnswer ok(nlohmann::json v = nullptr) { return {Kind::ok, std::move(v)}; }
    static HostAnswer err(nlohmann::json v) { return {Kind::err, std::move(v)}; }
    static HostAnswer fail(std::string text) { return {Kind::fail, std::move(text)}; }
};
// Called on the thread that made the call, while the component waits: the interface's full name,
// the function's name as the bindings spell it (camelCase) and the arguments. Values cross as JSON;
// a 64-bit integer as {"bigint": "<decimal>"}.
using HostFunctions =
    std::function<HostAnswer(std::string_view interface, std::string_view function, const nlohmann::json& args)>;

// What a call returned: its value, or the `err` value of a result the export returned.
struct Returned {
    nlohmann::json value;
    std::optional<nlohmann::json> error;
    std::string output;  // standard output written by the call
};

class Connection;

// One instantiated component. Calls are one at a time (the caller holds its own lock); after a
// failed call the store is gone and every later call fails the same way.
class Store {
public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // `name` is a top-level export ("run-command") or "<interface>#<function>".
    std::expected<Returned, Failure> call(std::string_view name, const nlohmann::json& args);
    // Standard output written while instantiating.
    const std::string& start_output() const { return start_output_; }

private:
    friend class Engine;
    Store(std::shared_ptr<Connection> connection, std::uint64_t id, HostFunctions host, PluginLimits limits,
          platform::UniqueFd answers, std::filesystem::path answers_path);
    std::shared_ptr<Connection> connection_;
    std::uint64_t id_;
    // The store's own channel for host-call answers: a FIFO its worker reads while it waits.
    platform::UniqueFd answers_;
    std::filesystem::path answers_path_;
    HostFunctions host_;
    PluginLimits limits_;
    std::optional<Failure> failed_;
    std::string start_output_;
};

class Engine {
public:
    // Finds node and the host program; the host process itself starts with the first component.
    // Failure: "wasm engine: " and the cause.
    static std::expected<std::shared_ptr<Engine>, std::string> start(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const PluginLimits& limits() const { return options_.limits; }

    // Reads and transpiles a component, kept under cache_folder/<digest> and reused from there.
    // Failure: "<path>: <system message>" for a file that cannot be read, "<path>: not a valid
    // plugin component: <message>" for one that is not a component the engine can run.
    std::expected<Component, std::string> load_component(const fs::path& path, const fs::path& cache_folder);

    // Instantiates a component in a new store. `interfaces` are the non-WASI interfaces offered to
    // it (full names with their versions); an import of any other fails instantiation.
    std::expected<std::unique_ptr<Store>, Failure> instantiate(const Component& component,
                                                                const std::vector<std::string>& interfaces,
                                                                HostFunctions host);

    // The host process now running, if any.
    std::optional<pid_t> host_pid();

private:
    explicit Engine(EngineOptions options);
    std::expected<std::shared_ptr<Connection>, std::string> connection();

    EngineOptions options_;
    // Holds the stores' answer FIFOs.
    std::optional<app::PrivateFolder> scratch_;
    std::mutex mutex_;
    std::shared_ptr<Connection> connection_;
    std::uint64_t next_store_ = 1;
};

}  // namespace tarnwick::wasm
