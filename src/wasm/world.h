// A world a component is linked against: the interfaces it may import with their functions and
// types, and the functions it must export, as the host program read them from the world's WIT. A
// component's own imports and exports (read the same way when it was transpiled) are checked
// against it before any of its code runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::wasm {

// Where a world's WIT is: the folder of its own package, the folders of the packages it uses, and
// its name.
struct WorldSource {
    std::filesystem::path package;
    std::vector<std::filesystem::path> dependencies;
    std::string world;
};

struct World {
    std::string name;
    // {interface: {"instance": {"funcs": {name: {"params": [[name, type]…], "result": type}},
    // "types": {name: type}}}}, as the host program describes them.
    nlohmann::json imports;
    // {name: function}
    nlohmann::json exports;
    // WASI 0.2 interfaces are offered besides the world's own (by name; their bodies are the host
    // program's).
    bool wasi = true;
    // Every interface offered, in the order linked: the WASI 0.2 set, then the world's own in the
    // order its WIT imports them.
    std::vector<std::string> interfaces;

    // A function of an interface the world offers, named as the world names the interface.
    const nlohmann::json* function(std::string_view interface, std::string_view name) const;
    const nlohmann::json* export_function(std::string_view name) const;
    // The world's interface that an import of `name` links to (semver-compatible), if any.
    std::optional<std::string> interface_for(std::string_view name) const;
};

// Whether an import of interface@version `wanted` links to `offered`: the same name, and versions
// of one compatibility line (the same major version; below 1.0 the same minor; below 0.1 the same
// patch).
bool semver_compatible(std::string_view wanted, std::string_view offered);

// The WASI 0.2 interfaces a world offers, in the order they are linked.
const std::vector<std::string_view>& wasi_interfaces();
inline constexpr std::string_view kWasiVersion = "0.2.12";

// Checks a component's imports and exports ({"imports": …, "exports": …}) against the world. The
// failure names the import or the export, and for a function the side that differs ("type mismatch
// with parameters" or "type mismatch with results").
std::optional<std::string> check_links(const World& world, const nlohmann::json& component);

}  // namespace tarnwick::wasm
