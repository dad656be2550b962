// The versions a project pins in mise and asdf files, the install folders they pick, the tool
// manager folders and the rustup toolchain order; real files in temporary folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <map>

#include "editor/lsp/definitions.h"
#include "editor/lsp/runtimes/environment.h"
#include "editor/lsp/runtimes/tool_versions.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp::runtimes {
namespace {

using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// Replaces the process environment with a fixed map, so the results don't depend on the machine's
// own variables. A variable set to "" is reported as absent, just like a name that is not in the
// map: `{"JAVA_HOME", ""}` reaches the code under test as nullopt.
EnvLookup lookup(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        // The map compares std::string keys only, so the view has to be copied into a string for
        // find.
        auto it = values.find(std::string(name));
        if (it == values.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
}

TEST(RuntimeVersions, ToolNamesAndFileReaders) {
    struct NameCase {
        std::string_view name;
        ToolKind kind;
        bool matches;
    };
    // Names match exactly, case included, once a backend prefix such as `core:` or `asdf:plugins/`
    // is off. Aliases count (`nodejs`, `golang`), but a name with something added, such as
    // `python3`, does not.
    for (auto [name, kind, matches] :
         std::initializer_list<NameCase>{{"core:node", ToolKind::node, true},
                                         {"nodejs", ToolKind::node, true},
                                         {"asdf:plugins/python", ToolKind::python, true},
                                         {"golang", ToolKind::go, true},
                                         {"Node", ToolKind::node, false},
                                         {"python3", ToolKind::python, false}})
        EXPECT_EQ(tool_name_matches(name, kind), matches) << name;

    struct FileCase {
        std::string_view text;
        ToolKind kind;
        std::optional<std::string> version;
    };
    // The first version on a tool's line is taken, so `20.11.1 18.19.0` gives 20.11.1. A line with
    // the name alone is passed over and the reader goes on to the next one, carriage returns are
    // not part of a version, and a name inside a comment does not count.
    for (const auto& [text, kind, version] : std::initializer_list<FileCase>{
             {"nodejs 20.11.1 18.19.0 # pinned\n", ToolKind::node, "20.11.1"},
             {"python\r\npython 3.12.1\r\n", ToolKind::python, "3.12.1"},
             {"# node 1\ngolang 1.22\n", ToolKind::node, std::nullopt},
         })
        EXPECT_EQ(read_tool_versions_version(text, kind), version) << text;
    // A list gives its first entry and a table its `version`, with the spaces around it removed. A
    // version written as a number, or text that does not parse as TOML, gives nullopt instead of
    // an error. The rows with two node keys hold only if keys are read in file order: sorted by
    // name, `node` would come before `nodejs` and give 20 in place of 18.
    for (const auto& [text, kind, version] : std::initializer_list<FileCase>{
             {"[tools]\npython = [\"3.12\", \"3.11\"]\n", ToolKind::python, "3.12"},
             {"tools = { go = { version = \"  1.22 \" } }\n", ToolKind::go, "1.22"},
             // The first key of the kind in the file decides, even when it names nothing.
             {"[tools]\nnode = \"\"\n\"core:node\" = \"20\"\n", ToolKind::node, std::nullopt},
             {"[tools]\nnodejs = \"18\"\nnode = \"20\"\n", ToolKind::node, "18"},
             {"[tools]\nzzz = \"1\"\nnode = { version = 20 }\n", ToolKind::node, std::nullopt},
             {"[tools\n", ToolKind::node, std::nullopt},
         })
        EXPECT_EQ(read_mise_tool_version(text, kind), version) << text;
}

TEST(RuntimeVersions, VersionNumbersAndPrefixes) {
    // Each run of digits becomes one number and the text between them is dropped, so the vendor
    // name does not take part: 17, 0, 9 and the build number 9.
    EXPECT_EQ(version_numbers("temurin-17.0.9+9"), (std::vector<std::uint64_t>{17, 0, 9, 9}));
    // The long run of nines does not fit in 64 bits. It is left out, neither wrapped nor capped,
    // and reading goes on to the 1 after the dot.
    EXPECT_EQ(version_numbers("x99999999999999999999999.1"), (std::vector<std::uint64_t>{1}));
    // What follows the prefix must be the end of the name or a separator, here one of `.`, `-`,
    // `+` and `_`.
    for (auto folder : {"20", "20.11.1", "20-beta", "20+7", "20_1"})
        EXPECT_TRUE(version_prefix_matches(folder, "20"));
    // `201` goes on with a digit and is another version, `2` is shorter than the request, and
    // `release-20` holds it but does not start with it.
    for (auto folder : {"201", "2", "release-20"}) EXPECT_FALSE(version_prefix_matches(folder, "20"));
    EXPECT_TRUE(version_prefix_matches("temurin-17.0.9+9", "temurin-17"));
}

// A mise folder and a project folder in one temporary directory. Members are initialised in the
// order they are declared, so `dir` must stay first: `mise` and `project` are built from its path.
struct Installs {
    TempDir dir;
    fs::path mise = dir.path() / "mise";
    fs::path project = dir.path() / "work" / "app";
    LaunchEnvironment env;
    Installs() {
        env.install_roots = {mise};
        fs::create_directories(project);
    }
    // Makes an empty version folder. The lookups in these tests choose by folder name and
    // location, so no program has to be inside.
    fs::path install(std::string_view tool, std::string_view version) {
        auto folder = mise / "installs" / tool / version;
        fs::create_directories(folder);
        return folder;
    }
};

// The steps build on each other: files written earlier stay in place, and each later pin
// overwrites `mise.local.toml`, which outranks them.
TEST(RuntimeVersions, PinnedFoldersUnderTheInstallRoots) {
    Installs fx;
    // Chosen so that number order and text order disagree: as text 20.9.0 sorts after 20.11.1, yet
    // the pin `20` must pick 20.11.1. 21.0.0 is higher still but lies outside the prefix.
    for (auto v : {"20.9.0", "20.11.1", "21.0.0"}) fx.install("node", v);
    write_file(fx.project / ".tool-versions", "nodejs 20 # pinned\n");
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::node, true).folder,
              fx.mise / "installs/node/20.11.1");

    // The root's own file wins over its parent's; within a folder mise.local.toml over .tool-versions.
    write_file(fx.project.parent_path() / "mise.toml", "[tools]\nnode = \"21\"\n");
    // The three files now ask for 20, 21 and 20.9, so the request that comes back tells which file
    // was used.
    write_file(fx.project / "mise.local.toml", "[tools]\nnode = \"20.9\"\n");
    // This step returns the request as it was written, with the file it came from; matching it to
    // an installed folder is left to find_tool_home.
    auto request = configured_tool_version(fx.project, {}, ToolKind::node);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->request, "20.9");
    EXPECT_EQ(request->file, fx.project / "mise.local.toml");

    // An alias link found directly is followed; the listing passes such links over.
    fs::create_symlink("./20.11.1", fx.mise / "installs/node/lts");
    // `lts` holds no number to compare, so only the link's name can satisfy it. The expected
    // folder is the link's target, not `installs/node/lts`.
    write_file(fx.project / "mise.local.toml", "[tools]\nnode = \"lts\"\n");
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::node, true).folder,
              fx.mise / "installs/node/20.11.1");
    // No folder is called `latest`; the word stands for the highest installed version.
    write_file(fx.project / "mise.local.toml", "[tools]\nnode = \"latest\"\n");
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::node, true).folder,
              fx.mise / "installs/node/21.0.0");
    // Joined to `installs/node` this would reach a folder that exists, so the empty result shows
    // that a version is not followed as a path.
    write_file(fx.project / "mise.local.toml", "[tools]\nnode = \"../node/21.0.0\"\n");
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::node, true).folder, std::nullopt);

    // Both names give the numbers 1 and 2, so the numbers tie and the name decides: `y1.2` is
    // expected over `x1.2`.
    for (auto v : {"x1.2", "y1.2"}) fx.install("python", v);
    write_file(fx.project / "mise.local.toml", "[tools]\npython = \"latest\"\n");
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::python, true).folder,
              fx.mise / "installs/python/y1.2");
}

TEST(RuntimeVersions, PathPinsResolveBesideTheirFileAndStayInsideTheInstallRoots) {
    Installs fx;
    auto inside = fx.install("node", "custom");
    // The spaces after `path:` are not part of the path. The name `custom` has no version number
    // in it, as a path pin points at the folder itself.
    write_file(fx.project / "mise.toml", "[tools]\nnode = \"path:  " + inside.string() + "\"\n");
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::node, true).folder, inside);

    // Relative to the file that names it; outside the install roots it is refused and said so.
    fs::create_directories(fx.project / "runtimes" / "node20");
    // The folder exists, so the refusal comes from where it lies and not from a missing folder.
    write_file(fx.project / "mise.toml", "[tools]\nnode = \"path:runtimes/node20\"\n");
    auto outside = find_tool_home(fx.env, fx.project, ToolKind::node, true);
    EXPECT_EQ(outside.folder, std::nullopt);
    ASSERT_TRUE(outside.refused);
    // The message must hold the full path, though the pin was written relative to its file.
    EXPECT_NE(outside.refused->find((fx.project / "runtimes" / "node20").string()), std::string::npos);
    EXPECT_NE(outside.refused->find("outside the mise and asdf install folders"), std::string::npos);

    // A link inside the install roots that leads out of them is outside too.
    fs::create_directory_symlink(fx.project / "runtimes" / "node20",
                                 fx.mise / "installs" / "node" / "escape");
    // The link's own path lies under the install root, so comparing the text of the paths would
    // accept it. The place it leads to has to be compared.
    write_file(fx.project / "mise.toml",
               "[tools]\nnode = \"path:" + (fx.mise / "installs/node/escape").string() + "\"\n");
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::node, true).folder, std::nullopt);
}

// Both versions are installed and the two files ask for different ones, so the folder shows which
// file was obeyed: 20.11.1 from the project when trusted, 18.19.0 from the global file when not.
TEST(RuntimeVersions, AnUntrustedProjectPinsNothingAndTheGlobalFileStands) {
    Installs fx;
    fx.install("node", "18.19.0");
    fx.install("node", "20.11.1");
    write_file(fx.project / ".tool-versions", "nodejs 20.11.1\n");
    write_file(fx.dir.path() / "global" / "config.toml", "[tools]\nnode = \"18\"\n");
    fx.env.global_mise_files = {fx.dir.path() / "global" / "config.toml"};
    EXPECT_EQ(find_tool_home(fx.env, fx.project, ToolKind::node, true).folder,
              fx.mise / "installs/node/20.11.1");
    auto untrusted = find_tool_home(fx.env, fx.project, ToolKind::node, false);
    EXPECT_EQ(untrusted.folder, fx.mise / "installs/node/18.19.0");
    // A refusal and a folder can come together: the project's pin was turned down, yet the global
    // file still gave a result. `refused` alone does not mean that nothing was found.
    ASSERT_TRUE(untrusted.refused);
    EXPECT_EQ(*untrusted.refused, "the node version that " + (fx.project / ".tool-versions").string() +
                                      " pins is not used until the project is trusted");
}

TEST(RuntimeVersions, ToolManagerFolders) {
    TempDir dir;
    const fs::path home = dir.path();
    // The empty MISE_GLOBAL_CONFIG_FILE counts as unset, so MISE_CONFIG_DIR decides and
    // `config.toml` is added to it.
    EXPECT_EQ(
        mise_global_config_files(lookup({{"MISE_GLOBAL_CONFIG_FILE", ""}, {"MISE_CONFIG_DIR", "/c"}}), home),
        std::vector<fs::path>{"/c/config.toml"});
    // Nothing has been created under `home` yet: the default config path is returned without the
    // file being there, unlike the data folders below, which must exist.
    EXPECT_EQ(mise_global_config_files(lookup({}), home),
              std::vector<fs::path>{home / ".config/mise/config.toml"});
    // With neither variables nor a home folder there is nothing to build a path from, so both
    // lists are empty.
    EXPECT_TRUE(mise_global_config_files(lookup({}), std::nullopt).empty());
    EXPECT_TRUE(tool_manager_data_dirs(lookup({}), std::nullopt).empty());

    fs::create_directories(home / "xdg" / "mise");
    fs::create_directories(home / ".asdf");
    EXPECT_EQ(tool_manager_data_dirs(
                  lookup({{"XDG_DATA_HOME", (home / "xdg").string()}, {"LOCALAPPDATA", "/l"}}), home),
              (std::vector<fs::path>{home / "xdg" / "mise", home / ".asdf"}));
    // A mise folder that does not exist is left out; the asdf one stays.
    EXPECT_EQ(tool_manager_data_dirs(lookup({}), home), std::vector<fs::path>{home / ".asdf"});

    auto env = build_launch_environment(lookup({{"RUSTUP_HOME", "/r"}, {"JAVA_HOME", ""}}), home, "");
    EXPECT_EQ(env.rustup_toolchains, fs::path("/r/toolchains"));
    EXPECT_EQ(env.java_home, std::nullopt);
    EXPECT_EQ(env.data_folder, fs::path("."));
    EXPECT_EQ(env.jdk_search_roots[1], fs::path("/usr/lib/jvm"));
}

// Sets access and modification time to a given second, so which file is newer does not depend on
// how fast the test wrote them. The ASSERT leaves this helper only; the calling test goes on.
void set_mtime(const fs::path& file, time_t seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// The nightly copy is the newest at 9000 but ranks below the others whatever its time. Between
// those, 1.79.0 at 2000 beats stable at 1000.
TEST(RuntimeVersions, StableRustupToolchainBeatsANewerNightly) {
    TempDir dir;
    const fs::path toolchains = dir.path() / "toolchains";
    for (auto [name, seconds] :
         std::initializer_list<std::pair<const char*, time_t>>{{"stable-x86_64-unknown-linux-gnu", 1'000},
                                                               {"nightly-x86_64-unknown-linux-gnu", 9'000},
                                                               {"1.79.0-x86_64-unknown-linux-gnu", 2'000}}) {
        write_file(toolchains / name / "bin" / "rust-analyzer", "#!/bin/sh\n");
        set_mtime(toolchains / name / "bin" / "rust-analyzer", seconds);
    }
    // This toolchain has a `bin` folder without the program, so it must not be counted among the
    // three candidates.
    fs::create_directories(toolchains / "beta-x86_64-unknown-linux-gnu" / "bin");  // without the tool
    EXPECT_EQ(toolchain_candidates(toolchains, "rust-analyzer").size(), 3u);
    EXPECT_EQ(best_toolchain_program(toolchains, "rust-analyzer"),
              toolchains / "1.79.0-x86_64-unknown-linux-gnu" / "bin" / "rust-analyzer");
    EXPECT_EQ(best_toolchain_program(toolchains, "cargo"), std::nullopt);

    const ToolchainCandidate nightly_high{99, "/t/nightly-x86_64/bin/rust-analyzer"};
    const ToolchainCandidate stable_low{1, "/t/stable-x86_64/bin/rust-analyzer"};
    const ToolchainCandidate capital{0, "/opt/Nightly/rust-analyzer"};  // not recognised
    // The channel is compared before the number: nightly with 99 is still less than stable with 1,
    // and the reverse call must say no.
    EXPECT_TRUE(toolchain_candidate_less(nightly_high, stable_low));
    EXPECT_FALSE(toolchain_candidate_less(stable_low, nightly_high));
    EXPECT_TRUE(toolchain_candidate_less(capital, stable_low));
    // A candidate is not less than itself, as the standard algorithms require of an ordering.
    EXPECT_FALSE(toolchain_candidate_less(stable_low, stable_low));
}

// A rustup proxy on PATH that fails without a default toolchain gives way to a toolchain's own copy
// when the server's command is resolved; a proxy that runs, or a program elsewhere, stays.
TEST(RuntimeVersions, RustupProxyThatCannotRunFallsBackToAToolchain) {
    TempDir dir;
    const fs::path toolchains = dir.path() / ".rustup" / "toolchains";
    // No times are set here and nightly is written last, so the stable copy has to win by its
    // channel.
    for (auto name : {"stable-x86_64-unknown-linux-gnu", "nightly-x86_64-unknown-linux-gnu"}) {
        write_file(toolchains / name / "bin" / "rust-analyzer", "#!/bin/sh\n");
        fs::permissions(toolchains / name / "bin" / "rust-analyzer", fs::perms::owner_all);
    }
    // Writes an executable script that does nothing but exit with `code`, to play the proxy that
    // runs or the one that fails.
    auto program = [&](const fs::path& folder, int code) {
        write_file(folder / "rust-analyzer", "#!/bin/sh\nexit " + std::to_string(code) + "\n");
        fs::permissions(folder / "rust-analyzer", fs::perms::owner_all);
        return folder / "rust-analyzer";
    };
    LanguageServerConfig definition;
    definition.name = "rust-analyzer";
    definition.command = "rust-analyzer";
    const fs::path stable = toolchains / "stable-x86_64-unknown-linux-gnu" / "bin" / "rust-analyzer";
    struct Case {
        const char* what;
        fs::path folder;
        int code;
        std::optional<fs::path> toolchains;
        std::optional<fs::path> found;  // none: the command is missing
    };
    // The `.cargo/bin` ending is what marks a program as a proxy. The script in `elsewhere` also
    // exits with 1 but is kept, because it lies in another folder.
    const fs::path cargo = dir.path() / "failing" / ".cargo" / "bin";
    const fs::path working = dir.path() / "working" / ".cargo" / "bin";
    const fs::path elsewhere = dir.path() / "elsewhere" / "bin";
    const std::vector<Case> cases{
        {"a failing proxy", cargo, 1, toolchains, stable},
        {"a failing proxy, no toolchains folder", cargo, 1, std::nullopt, std::nullopt},
        {"a failing proxy, no toolchain holds the tool", cargo, 1, dir.path() / "none", std::nullopt},
        {"a proxy that runs", working, 0, toolchains, working / "rust-analyzer"},
        {"not in .cargo/bin", elsewhere, 1, toolchains, elsewhere / "rust-analyzer"},
    };
    for (const auto& c : cases) {
        program(c.folder, c.code);
        // The search path is the case's folder alone, so a rust-analyzer installed on the machine
        // cannot be picked up.
        const ToolSearchPaths paths{c.folder.string(), std::nullopt};
        auto resolution = resolve_server_command(paths, definition, dir.path(), true, c.toolchains);
        if (c.found) {
            // Asserted before std::get, which would throw if the variant held the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<CommandFound>(resolution)) << c.what;
            EXPECT_EQ(std::get<CommandFound>(resolution).program, c.found) << c.what;
        } else {
            EXPECT_TRUE(std::holds_alternative<CommandMissing>(resolution)) << c.what;
        }
    }
}

}  // namespace
}  // namespace tarnwick::editor::lsp::runtimes
