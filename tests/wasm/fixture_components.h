// The components of the WebAssembly tests, made from the texts in tests/wasm/fixtures and the
// shipped WIT packages (resources/wit) by Debian's wat2wasm and the jco of the host program's
// development packages, as a plugin author would. None is kept in the sources as a binary.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarnwick::wasm::fixtures {

namespace fs = std::filesystem;

inline void run_tool(std::vector<std::string> argv, const fs::path& cwd) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.cwd = cwd;
    auto done = platform::run_and_capture(options);
    if (!done) throw std::runtime_error(options.argv[0] + ": " + done.error().message());
    if (!done->status.success())
        throw std::runtime_error(options.argv[0] + " " + options.argv[1] + ":\n" + done->out + done->err);
}

inline void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A component of `count` core instances, each of a module that defines `memories` memories.
inline std::string component_text(int count, int memories) {
    std::string text = "(component\n";
    for (int i = 0; i < count; ++i) {
        text += "  (core module $m" + std::to_string(i);
        for (int m = 0; m < memories; ++m) text += " (memory 1)";
        text += ")\n";
    }
    for (int i = 0; i < count; ++i) text += "  (core instance (instantiate $m" + std::to_string(i) + "))\n";
    return text + ")\n";
}

// Writes into `out`: limits.core.wasm (the core module) and limits.wasm (its component; the
// benchmark makes it the same way); with `all`, also instances.wasm (33 core instances),
// memories.wasm (9 memories) and truncated.wasm (half of limits.wasm).
inline void make(const fs::path& sources, const fs::path& host_program, const fs::path& out, bool all) {
    const fs::path fixtures = sources / "tests/wasm/fixtures";
    const std::string jco = (host_program / "node_modules/.bin/jco").string();
    run_tool({"wat2wasm", (fixtures / "limits.wat").string(), "-o", (out / "limits.core.wasm").string()},
             out);
    run_tool({jco, "embed", "--wit", (fixtures / "limits.wit").string(), "-n", "limits",
              (out / "limits.core.wasm").string(), "-o", (out / "limits.embedded.wasm").string()},
             out);
    run_tool({jco, "new", (out / "limits.embedded.wasm").string(), "-o", (out / "limits.wasm").string()},
             out);
    if (!all) return;
    write_text(out / "instances.wat", component_text(33, 0));
    run_tool({jco, "parse", (out / "instances.wat").string(), "-o", (out / "instances.wasm").string()}, out);
    write_text(out / "memories.wat", component_text(9, 1));
    run_tool({jco, "parse", (out / "memories.wat").string(), "-o", (out / "memories.wasm").string()}, out);
    std::ifstream whole(out / "limits.wasm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    write_text(out / "truncated.wasm", bytes.substr(0, bytes.size() / 2));
}

// A WIT folder for the world's package with the packages it uses under deps/, as the shipped
// README tells plugin authors to lay it out.
inline fs::path staged_wit(const fs::path& root_package, const std::vector<fs::path>& deps,
                           const fs::path& out) {
    fs::create_directories(out / "deps");
    for (const auto& entry : fs::directory_iterator(root_package))
        if (entry.path().extension() == ".wit") fs::copy_file(entry.path(), out / entry.path().filename());
    for (const auto& dep : deps) fs::copy(dep, out / "deps" / dep.filename(), fs::copy_options::recursive);
    return out;
}

// A JavaScript plugin made into a component of `world` of the WIT at `wit` by jco componentize.
inline void make_js_component(const fs::path& host_program, const fs::path& script, const fs::path& wit,
                              const std::string& world, const fs::path& out) {
    run_tool(
        {(host_program / "node_modules/.bin/jco").string(), "componentize", script.string(), "--wit",
         wit.string(), "-n", world, "--backend", "qjs", "--backend-qjs-disable-async", "-o", out.string()},
        out.parent_path());
}

// The round-trip plugin (fixtures/echo.js) behind `header`, which imports the world's interfaces
// into `INTERFACES`, made into a component of `world` by jco componentize.
inline void make_echo(const fs::path& sources, const fs::path& host_program, const std::string& header,
                      const fs::path& wit, const std::string& world, const fs::path& out) {
    std::ifstream in(sources / "tests/wasm/fixtures/echo.js", std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    const fs::path script = out.parent_path() / (out.stem().string() + ".js");
    write_text(script, header + body);
    make_js_component(host_program, script, wit, world, out);
}

// A component of a core module in the text format, embedded with `world` of the WIT at `wit`.
inline void make_wat_component(const fs::path& host_program, const fs::path& wat, const fs::path& wit,
                               const std::string& world, const fs::path& out) {
    const std::string jco = (host_program / "node_modules/.bin/jco").string();
    const fs::path core = out.parent_path() / (out.stem().string() + ".core.wasm");
    const fs::path embedded = out.parent_path() / (out.stem().string() + ".embedded.wasm");
    run_tool({"wat2wasm", wat.string(), "-o", core.string()}, out.parent_path());
    run_tool({jco, "embed", "--wit", wit.string(), "-n", world, core.string(), "-o", embedded.string()},
             out.parent_path());
    run_tool({jco, "new", embedded.string(), "-o", out.string()}, out.parent_path());
}

}  // namespace tarnwick::wasm::fixtures
