/*
 * Turns a catalogue entry into something that can be carried out on one platform, without running
 * a program or touching the network. effective_source settles the source first, swapping a rustup
 * entry for a release where needed; plan_install then gives commands, a release to fetch or a text
 * saying why it cannot be done. install_command_text starts from that same plan, so its text
 * follows what an install would do. Nothing is kept between calls: the os, architecture and tools
 * folder are passed in, and paths are built as text for the given os.
 */
#include "installer/plans.h"

#include <algorithm>

namespace tarnwick::installer {

namespace {

// Merges several lambdas into one callable for std::visit. The using line puts their call
// operators in one overload set; without it a call would be ambiguous between the bases. A lambda
// for an exact type wins over a generic `const auto&` one.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Spelled out for the fuzzing build's clang, which does not deduce an aggregate's arguments.
template <class... F>
Overload(F...) -> Overload<F...>;

// Uses the separator of the os asked for, which std::filesystem would take from the host instead.
// "/t" and "gopls" give "/t/gopls", and so do "/t/" and "gopls"; an empty folder gives the name
// alone, with no leading separator.
std::string join_folder(std::string_view folder, std::string_view name, std::string_view os) {
    std::string out(folder);
    const char separator = os == "windows" ? '\\' : '/';
    if (!out.empty() && out.back() != separator) out += separator;
    out += name;
    return out;
}

}  // namespace

// A Release entry, or a rustup entry with a fallback, must have a row in catalogue_release_source
// under tool.name, because the optional it returns is dereferenced at once.
EffectiveSource effective_source(const ToolSpec& tool, bool rustup_found, const ReleaseOrigins& origins) {
    return std::visit(
        Overload{
            [&](const Release&) -> EffectiveSource { return *catalogue_release_source(tool.name, origins); },
            [&](const Rustup& rustup) -> EffectiveSource {
                // A rustup tool without a fallback stays a rustup source even when rustup is not
                // found, so its plan still names the rustup command.
                if (rustup.has_fallback && !rustup_found)
                    return *catalogue_release_source(tool.name, origins);
                return rustup;
            },
            [](const auto& other) -> EffectiveSource { return other; },
        },
        tool.source);
}

// There is no generic lambda here, so adding an alternative to EffectiveSource stops the build
// until a kind is chosen for it.
InstallSourceKind source_kind(const EffectiveSource& source) {
    return std::visit(Overload{
                          [](const Npm&) { return InstallSourceKind::npm; },
                          [](const Pip&) { return InstallSourceKind::pip; },
                          [](const Go&) { return InstallSourceKind::go; },
                          [](const Gem&) { return InstallSourceKind::gem; },
                          [](const DotnetTool&) { return InstallSourceKind::dotnet_tool; },
                          [](const Rustup&) { return InstallSourceKind::rustup; },
                          [](const ReleaseSource& release) { return release_kind(release); },
                      },
                      source);
}

bool is_release(const EffectiveSource& source) { return std::holds_alternative<ReleaseSource>(source); }

std::string manager_program(const EffectiveSource& source, std::string_view os) {
    return std::visit(Overload{
                          [](const Npm&) -> std::string { return "npm"; },
                          [&](const Pip&) -> std::string { return os == "windows" ? "python" : "python3"; },
                          [](const Go&) -> std::string { return "go"; },
                          [](const Gem&) -> std::string { return "gem"; },
                          [](const DotnetTool&) -> std::string { return "dotnet"; },
                          [](const Rustup&) -> std::string { return "rustup"; },
                          [](const ReleaseSource&) -> std::string { return {}; },
                      },
                      source);
}

InstallPlan plan_install(const ToolSpec& tool, const EffectiveSource& source, std::string_view tools_folder,
                         std::string_view os, std::string_view arch) {
    const std::string tools(tools_folder);
    const std::string folder = join_folder(tools_folder, tool.name, os);
    const bool windows = os == "windows";
    return std::visit(
        Overload{
            [&](const Npm& npm) -> InstallPlan {
                // The prefix is the tools folder itself, not a folder per tool, so npm tools share
                // one package tree under it.
                ToolCommand command{"npm", {"install", "--no-audit", "--no-fund", "--prefix", tools}, {}};
                command.args.insert(command.args.end(), npm.packages.begin(), npm.packages.end());
                return Commands{{std::move(command)}};
            },
            [&](const Pip& pip) -> InstallPlan {
                // The second command runs the python inside the virtual environment that the first
                // one creates, so the order matters: the package lands in the tool's own folder
                // and not in the system's python.
                const std::string python =
                    windows ? join_folder(join_folder(folder, "Scripts", os), "python.exe", os)
                            : join_folder(join_folder(folder, "bin", os), "python", os);
                return Commands{
                    {{manager_program(source, os), {"-m", "venv", folder}, {}},
                     {python, {"-m", "pip", "install", "--disable-pip-version-check", pip.package}, {}}}};
            },
            [&](const Go& go) -> InstallPlan {
                // With tools "/t" and a tool named "gopls", the program goes to "/t/gopls" and the
                // module cache to "/t/.cache/go". Go makes its module cache read-only by default;
                // -modcacherw keeps it writable so that it can be deleted normally.
                return Commands{{{"go",
                                  {"install", go.module + "@latest"},
                                  {{"GOBIN", folder},
                                   {"GOPATH", join_folder(join_folder(tools, ".cache", os), "go", os)},
                                   {"GOFLAGS", "-modcacherw"}}}}};
            },
            [&](const Gem& gem) -> InstallPlan {
                return Commands{{{"gem",
                                  {"install", "--no-document", "--install-dir", folder + "/gems", "--bindir",
                                   folder + "/gem-bin", gem.gem},
                                  {}}}};
            },
            [&](const Rustup& rustup) -> InstallPlan {
                // No folder is passed: rustup adds the component to its own toolchain, outside the
                // tools folder.
                return Commands{{{"rustup", {"component", "add", rustup.component}, {}}}};
            },
            [&](const DotnetTool& dotnet) -> InstallPlan {
                return Commands{
                    {{"dotnet", {"tool", "install", "--tool-path", folder + "/tool", dotnet.package}, {}}}};
            },
            [&](const ReleaseSource& release) -> InstallPlan {
                if (release_supports_platform(release, os, arch)) return Download{release};
                return Unavailable{tool.name + " publishes no release for " + std::string(os) + " on " +
                                   std::string(arch)};
            },
        },
        source);
}

// Answers from the rules alone, without a request, so a true here can still end in a failed
// resolution when the newest release lacks the file. The tests should stay in step with the
// resolvers: the Hashicorp names below are those that hashicorp_os_name and hashicorp_arch_name
// accept.
bool release_supports_platform(const ReleaseSource& release, std::string_view os, std::string_view arch) {
    const auto candidates = candidate_architectures(os, arch);
    const auto any_candidate = [&](auto&& test) { return std::ranges::any_of(candidates, test); };
    return std::visit(
        Overload{
            [&](const GithubReleases& github) {
                return std::ranges::any_of(github.assets, [&](const AssetRule& rule) {
                    return (rule.os == "*" || rule.os == os) &&
                           (rule.arch == "*" || std::ranges::find(candidates, rule.arch) != candidates.end());
                });
            },
            [&](const Hashicorp&) {
                if (os != "windows" && os != "linux" && os != "macos") return false;
                return any_candidate([](const std::string& a) {
                    return a == "x86" || a == "arm" || a == "aarch64" || a == "x86_64";
                });
            },
            [](const Eclipse&) { return true; },
            [&](const OpenVsx& vsx) {
                if (!vsx.platform_specific) return true;
                return any_candidate(
                    [&](const std::string& a) { return open_vsx_target(os, a).has_value(); });
            },
            [](const Maven&) { return true; },
        },
        release);
}

std::string release_page_text(const ReleaseSource& release, const ReleaseOrigins& pages) {
    return std::visit(
        Overload{
            [&](const GithubReleases& github) {
                return pages.github_download + "/" + github.repository + "/releases/latest";
            },
            [&](const Hashicorp& hashicorp) { return pages.hashicorp + "/" + hashicorp.product + "/"; },
            [](const Eclipse& eclipse) { return eclipse.folder; },
            [&](const OpenVsx& vsx) { return pages.open_vsx + "/extension/" + vsx.ns + "/" + vsx.name; },
            [](const Maven& maven) {
                std::string repository = maven.repository;
                while (!repository.empty() && repository.back() == '/') repository.pop_back();
                std::string group = maven.group;
                // Maven repositories lay a group out as nested folders: "org.example" becomes
                // "org/example".
                std::ranges::replace(group, '.', '/');
                return repository + "/" + group + "/" + maven.artifact + "/";
            },
        },
        release);
}

std::string install_command_text(const ToolSpec& tool, const EffectiveSource& source,
                                 std::string_view tools_folder, std::string_view os, std::string_view arch) {
    auto plan = plan_install(tool, source, tools_folder, os, arch);
    if (auto* commands = std::get_if<Commands>(&plan)) {
        std::string text;
        for (const auto& command : commands->commands) {
            if (!text.empty()) text += " && ";
            text += command_line_text(command);
        }
        return text;
    }
    // Only a release source yields a plan without commands, so std::get cannot throw here. An
    // Unavailable plan also ends up here and shows the release page rather than its reason.
    return release_page_text(std::get<ReleaseSource>(source), release_pages());
}

ReleaseOrigins release_pages() { return ReleaseOrigins{}; }

}  // namespace tarnwick::installer
