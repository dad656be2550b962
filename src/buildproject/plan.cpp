/*
 * Picks the build commands for a folder from the files in it. build_plan asks detect_build_tool
 * for the tool, then fills in steps that have the root as working folder. Maven and Gradle prefer
 * a wrapper script in the root itself, while the TypeScript step also searches the parent folders,
 * for a compiler or a lock file. No state is kept, so a plan reflects the disk at the moment of
 * the call.
 */
#include "buildproject/plan.h"

#include <array>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/store.h"
#include "core/utf8.h"

namespace tarnwick::buildproject {

namespace {

// The error_code overload turns a missing path or a refused lookup into false instead of a throw.
// Symbolic links are followed.
bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

// The nearest folder from `start` upwards for which `found` gives an answer.
template <class F>
auto walk_up(const fs::path& start, F found) -> decltype(found(start)) {
    fs::path folder = start;
    while (true) {
        if (auto hit = found(folder)) return hit;
        fs::path parent = folder.parent_path();
        // An absolute path ends at its root, whose parent is itself; a relative one ends when the
        // parent is empty. From /a/b the folders tried are /a/b, /a and /.
        if (parent.empty() || parent == folder) return std::nullopt;
        folder = std::move(parent);
    }
}

std::string package_manager(const fs::path& root) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLocks = {{
        {"pnpm-lock.yaml", "pnpm"},
        {"yarn.lock", "yarn"},
        {"bun.lockb", "bun"},
        {"bun.lock", "bun"},
        {"package-lock.json", "npm"},
    }};
    // The nearest folder decides before the table order does: package-lock.json in /w/app gives
    // npm even when /w holds pnpm-lock.yaml. Within one folder the earlier entry wins, and with no
    // lock file at all the answer is npm.
    auto found = walk_up(root, [&](const fs::path& folder) -> std::optional<std::string> {
        for (const auto& [file, manager] : kLocks)
            if (regular_file(folder / file)) return std::string(manager);
        return std::nullopt;
    });
    return found.value_or("npm");
}

bool has_build_script(const fs::path& root) {
    auto text = app::read_text_file(root / "package.json");
    if (!text) return false;
    // With exceptions turned off, malformed text yields a discarded value instead of a throw. The
    // contains test below must precede at, which throws on a missing member.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) return false;
    const auto pointer = nlohmann::json::json_pointer("/scripts/build");
    return json.contains(pointer) && json.at(pointer).is_string();
}

BuildStep typescript_step(const fs::path& root, std::string title) {
    BuildStep step{.title = std::move(title), .cwd = root, .parser = OutputParser::typescript};
    // The package script runs only when the root has no tsconfig.json and package.json names a
    // build script; otherwise the step is a type check that writes no output files.
    if (!regular_file(root / "tsconfig.json") && has_build_script(root)) {
        step.program = package_manager(root);
        step.args = {"run", "build"};
        return step;
    }
    auto compiler = walk_up(root, [](const fs::path& folder) -> std::optional<fs::path> {
        fs::path candidate = folder / "node_modules" / ".bin" / "tsc";
        if (regular_file(candidate)) return candidate;
        return std::nullopt;
    });
    step.program = compiler ? path_text(*compiler) : "tsc";
    step.args = {"--noEmit", "--pretty", "false", "-p", "."};
    return step;
}

}  // namespace

std::string_view wrapper_file_name(BuildTool tool, ScriptSystem system) {
    const bool windows = system == ScriptSystem::windows;
    if (tool == BuildTool::maven) return windows ? "mvnw.cmd" : "mvnw";
    return windows ? "gradlew.bat" : "gradlew";
}

std::optional<BuildTool> detect_build_tool(const fs::path& root) {
    // Order settles mixed roots: pom.xml beside build.gradle means Maven, and Cargo.toml beside
    // package.json means Cargo.
    constexpr std::array<std::pair<std::string_view, BuildTool>, 9> kFiles = {{
        {"pom.xml", BuildTool::maven},
        {"build.gradle", BuildTool::gradle},
        {"build.gradle.kts", BuildTool::gradle},
        {"settings.gradle", BuildTool::gradle},
        {"settings.gradle.kts", BuildTool::gradle},
        {"Cargo.toml", BuildTool::cargo},
        {"go.mod", BuildTool::go},
        {"tsconfig.json", BuildTool::typescript},
        {"package.json", BuildTool::typescript},
    }};
    for (const auto& [file, tool] : kFiles)
        if (regular_file(root / file)) return tool;
    return std::nullopt;
}

std::optional<BuildPlan> build_plan(const fs::path& root, bool rebuild) {
    auto tool = detect_build_tool(root);
    if (!tool) return std::nullopt;
    const std::string title = rebuild ? "Rebuild" : "Build";
    const auto step = [&](std::string step_title, std::string program, std::vector<std::string> args,
                          OutputParser parser) {
        return BuildStep{.title = std::move(step_title),
                         .program = std::move(program),
                         .args = std::move(args),
                         .cwd = root,
                         .parser = parser};
    };
    BuildPlan plan{.tool = *tool};
    switch (*tool) {
        case BuildTool::maven: {
            std::vector<std::string> args = {"-B", "-Dstyle.color=never"};
            // clean has to stand before test-compile, since Maven runs its goals in the order
            // given. test-compile builds main and test code without running the tests.
            if (rebuild) args.push_back("clean");
            args.push_back("test-compile");
            plan.steps.push_back(
                step(title, wrapper_or_program(root, wrapper_file_name(*tool, ScriptSystem::posix), "mvn"),
                     std::move(args), OutputParser::maven));
            break;
        }
        case BuildTool::gradle: {
            std::vector<std::string> args = {"--console=plain"};
            if (rebuild) args.push_back("clean");
            args.insert(args.end(), {"classes", "testClasses"});
            plan.steps.push_back(
                step(title, wrapper_or_program(root, wrapper_file_name(*tool, ScriptSystem::posix), "gradle"),
                     std::move(args), OutputParser::gradle));
            break;
        }
        case BuildTool::cargo:
            // Cargo takes one subcommand per run, so a rebuild becomes two steps, titled Clean and
            // Build, and the clean must be first.
            if (rebuild)
                plan.steps.push_back(
                    step("Clean", "cargo", {"clean", "--manifest-path", "Cargo.toml"}, OutputParser::cargo));
            plan.steps.push_back(
                step("Build", "cargo",
                     {"build", "--all-targets", "--message-format=json", "--manifest-path", "Cargo.toml"},
                     OutputParser::cargo));
            break;
        case BuildTool::go:
            // -a makes Go recompile packages that are up to date, so a rebuild needs no clean
            // step.
            plan.steps.push_back(step(title, "go",
                                      rebuild ? std::vector<std::string>{"build", "-a", "./..."}
                                              : std::vector<std::string>{"build", "./..."},
                                      OutputParser::go));
            break;
        case BuildTool::typescript:
            plan.steps.push_back(typescript_step(root, title));
            break;
    }
    return plan;
}

std::string wrapper_or_program(const fs::path& root, std::string_view wrapper, std::string_view fallback) {
    fs::path candidate = root / fs::path(std::string(wrapper));
    if (regular_file(candidate)) return path_text(candidate);
    return std::string(fallback);
}

// Arguments are joined unquoted, so one with a space cannot be told from two. /w/app/mvnw with -B
// and test-compile gives "mvnw -B test-compile".
std::string step_command_text(const BuildStep& step) {
    fs::path program(step.program);
    std::string text = program.has_filename() ? path_text(program.filename()) : step.program;
    for (const auto& arg : step.args) text += " " + arg;
    return text;
}

}  // namespace tarnwick::buildproject
