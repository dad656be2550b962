// The tools the installer knows: each one's program and where it comes from, in the fixed order the
// tools list shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "installer/releases.h"

namespace tarnwick::installer {

struct Npm {
    std::vector<std::string> packages;  // the first is the tool's own package
};
struct Pip {
    std::string package;
};
struct Go {
    std::string module;
};
struct Gem {
    std::string gem;
};
struct DotnetTool {
    std::string package;
};
struct Rustup {
    std::string component;
    bool has_fallback = false;  // the release of the tool's own name, used when rustup is not found
};
// A release download; its descriptor is the release source of the tool's name.
struct Release {};
using InstallSource = std::variant<Npm, Pip, Go, Gem, DotnetTool, Rustup, Release>;

// In the order the page knows them.
enum class InstallSourceKind : std::uint8_t {
    npm,
    pip,
    go,
    rustup,
    gem,
    dotnet_tool,
    github_releases,
    hashicorp,
    eclipse,
    open_vsx,
    maven
};
enum class ToolKind : std::uint8_t { server, formatter, other };
std::string_view tool_kind_name(ToolKind kind);

struct ToolSpec {
    std::string name;
    std::string binary;
    InstallSource source;
    std::vector<std::string> launchers;
};

std::span<const ToolSpec> tool_catalogue();
const ToolSpec* find_tool(std::string_view name);

// The kind of a release descriptor.
InstallSourceKind release_kind(const ReleaseSource& source);

}  // namespace tarnwick::installer
