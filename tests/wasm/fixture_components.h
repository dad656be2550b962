// The components of the WebAssembly tests, made from the texts in tests/wasm/fixtures
// by Debian's wat2wasm and the jco of the host program's development packages. None is kept in the
// sources as a binary.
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
// benchmark makes it the same way); with `all`, also plugin.wasm (JavaScript, componentized), instances.wasm (33 core instances),
// memories.wasm (9 memories) and truncated.wasm (half of limits.wasm).
inline void make(const fs::path& sources, const fs::path& host_program, const fs::path& out, bool all) {
    const fs::path fixtures = sources / "tests/wasm/fixtures";
    const std::string jco = (host_program / "node_modules/.bin/jco").string();
    run_tool({"wat2wasm", (fixtures / "limits.wat").string(), "-o", (out / "limits.core.wasm").string()}, out);
    run_tool({jco, "embed", "--wit", (fixtures / "limits.wit").string(), "-n", "limits",
              (out / "limits.core.wasm").string(), "-o", (out / "limits.embedded.wasm").string()},
             out);
    run_tool({jco, "new", (out / "limits.embedded.wasm").string(), "-o", (out / "limits.wasm").string()}, out);
    if (!all) return;
    run_tool({jco, "componentize", (fixtures / "plugin.js").string(), "--wit", (fixtures / "plugin.wit").string(),
              "-n", "plugin", "--backend", "qjs", "--backend-qjs-disable-async", "-o", (out / "plugin.wasm").string()},
             out);
    write_text(out / "instances.wat", component_text(33, 0));
    run_tool({jco, "parse", (out / "instances.wat").string(), "-o", (out / "instances.wasm").string()}, out);
    write_text(out / "memories.wat", component_text(9, 1));
    run_tool({jco, "parse", (out / "memories.wat").string(), "-o", (out / "memories.wasm").string()}, out);
    std::ifstream whole(out / "limits.wasm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    write_text(out / "truncated.wasm", bytes.substr(0, bytes.size() / 2));
}

}  // namespace tarnwick::wasm::fixtures
