// The node-based servers' arguments and options and the external TypeScript project, over npm's
// folder layouts made in temporary folders.
#include <gtest/gtest.h>

#include "editor/lsp/runtimes/external_project.h"
#include "editor/lsp/runtimes/node_servers.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp::runtimes {
namespace {

using nlohmann::json;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// A global npm prefix with the package installed and its command in prefix/bin.
fs::path install_package(const fs::path& prefix, const std::string& package, const std::string& command) {
    // A scoped name such as @vue/language-server becomes two nested folders. The command below is
    // a plain file and not a link into the package, so the package has to be found from the
    // command's place in the prefix.
    write_file(prefix / "lib" / "node_modules" / package / "package.json", "{\"name\":\"" + package + "\"}");
    write_file(prefix / "bin" / command, "#!/usr/bin/env node\n");
    fs::permissions(prefix / "bin" / command, fs::perms::owner_all);
    return prefix / "bin" / command;
}

// The name matters most, since the functions under test choose their behaviour by it.
LanguageServerConfig entry(std::string name, std::vector<std::string> args = {}) {
    LanguageServerConfig spec;
    spec.name = std::move(name);
    spec.args = std::move(args);
    return spec;
}

TEST(RuntimeNode, AngularVersionFlags) {
    using V = std::vector<std::string>;
    struct Case {
        std::string_view version;
        V flags;
    };
    // Versions below 17 get both flags, those from 17 up to but not including 18.1 get
    // --disableLetSyntax alone, and 18.1.0 gets neither. A suffix such as -rc.1 is passed on
    // unchanged. 0.9.0, the incomplete "17" and the prefixed "v17.1.0" give no arguments at all.
    for (const auto& [version, flags] : std::initializer_list<Case>{
             {"17.3.0", {"--angularCoreVersion", "17.3.0", "--disableLetSyntax"}},
             {"16.2.1", {"--angularCoreVersion", "16.2.1", "--disableBlockSyntax", "--disableLetSyntax"}},
             {"18.0.5", {"--angularCoreVersion", "18.0.5", "--disableLetSyntax"}},
             {"18.0.0-rc.1", {"--angularCoreVersion", "18.0.0-rc.1", "--disableLetSyntax"}},
             {"18.1.0", {"--angularCoreVersion", "18.1.0"}},
             {"19.0.0", {"--angularCoreVersion", "19.0.0"}},
             {"0.9.0", {}},
             {"17", {}},
             {"v17.1.0", {}}})
        EXPECT_EQ(angular_version_args(version), flags) << version;
}

TEST(RuntimeNode, AngularProbeLocationsOnlyForATrustedProject) {
    TempDir dir;
    const fs::path program = install_package(dir.path() / "prefix", "@angular/language-server", "ngserver");
    const fs::path package = dir.path() / "prefix" / "lib" / "node_modules" / "@angular" / "language-server";
    const fs::path root = dir.path() / "repo" / "app";
    // A monorepo: @angular/core in the parent of the root.
    write_file(dir.path() / "repo" / "node_modules" / "@angular" / "core" / "package.json",
               R"({"version":"17.3.0"})");
    fs::create_directories(root);
    // The server's own package comes first and the project second, joined by a comma; both probe
    // options get this same value.
    const std::string probe = package.string() + "," + root.string();
    EXPECT_EQ(node_bridge_server_args(entry("angular-language-server", {"--stdio"}), program, root, true),
              (std::vector<std::string>{"--stdio", "--ngProbeLocations", probe, "--tsProbeLocations", probe,
                                        "--angularCoreVersion", "17.3.0", "--disableLetSyntax"}));
    auto untrusted = node_bridge_server_args(entry("angular-language-server"), program, root, false);
    ASSERT_TRUE(untrusted);
    // The entry has no arguments, so index 0 is the first option and index 1 its value. Without
    // trust the project folder is absent from it, so the server is not told to load modules from
    // there.
    EXPECT_EQ((*untrusted)[1], package.string());

    // No package belongs to this path, and the result is an error that names the program, not a
    // launch without probe locations.
    auto missing = node_bridge_server_args(entry("angular-language-server"), "/usr/bin/ngserver", root, true);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with(
        "Can't find the @angular/language-server package of /usr/bin/ngserver"));
    // A server with no special handling gets its own arguments back unchanged.
    EXPECT_EQ(node_bridge_server_args(entry("other", {"a"}), program, root, true),
              std::vector<std::string>{"a"});
}

TEST(RuntimeNode, VueTypeScriptLibrary) {
    TempDir dir;
    const fs::path program =
        install_package(dir.path() / "prefix", "@vue/language-server", "vue-language-server");
    const fs::path root = dir.path() / "app";
    fs::create_directories(root);
    auto failed = node_bridge_server_args(entry("vue-language-server"), program, root, true);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("Vue needs TypeScript and none was found: the one "))
        << failed.error().message();
    // A --tsdk set by the user ends the matter before any search: there is still no TypeScript
    // anywhere in these folders, yet the call succeeds.
    EXPECT_EQ(node_bridge_server_args(entry("vue-language-server", {"--tsdk=/ts"}), program, root, true),
              std::vector<std::string>{"--tsdk=/ts"});

    write_file(root / "node_modules" / "typescript" / "lib" / "typescript.js", "");
    EXPECT_EQ(
        node_bridge_server_args(entry("vue-language-server", {"--stdio"}), program, root, true),
        (std::vector<std::string>{"--stdio", "--tsdk=" + (root / "node_modules/typescript/lib").string()}));
    // The project's TypeScript is now present, but it is code from the project, so without trust
    // the call fails and the message says why.
    auto untrusted = node_bridge_server_args(entry("vue-language-server"), program, root, false);
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().message().find("is not used until the project is trusted"),
              std::string::npos);

    // The server's own TypeScript: nothing added.
    write_file(dir.path() / "prefix" / "lib" / "node_modules" / "typescript" / "lib" / "typescript.js", "");
    // A TypeScript beside the server's package needs no trust in the project and no argument, so
    // the result is a successful empty list.
    EXPECT_EQ(node_bridge_server_args(entry("vue-language-server"), program, root, false),
              std::vector<std::string>{});
}

TEST(RuntimeNode, VtslsGetsTheVuePlugin) {
    TempDir dir;
    install_package(dir.path() / "prefix", "@vue/language-server", "vue-language-server");
    const ToolSearchPaths paths{(dir.path() / "prefix" / "bin").string(), std::nullopt};
    auto spec = entry("vtsls");
    // The settings hold one value to keep and one to replace: "log" survives, while the old
    // globalPlugins array gives way to the Vue plugin instead of being extended.
    spec.initialization_options =
        json{{"vtsls", {{"tsserver", {{"log", "off"}, {"globalPlugins", {1, 2}}}}}}};
    auto options = vtsls_initialization_options(spec, paths);
    ASSERT_TRUE(options);
    const fs::path package = dir.path() / "prefix" / "lib" / "node_modules" / "@vue" / "language-server";
    EXPECT_EQ(
        *options,
        json::parse(R"({"vtsls":{"tsserver":{"log":"off","globalPlugins":[{"name":"@vue/typescript-plugin",
        "location":")" +
                    package.string() + R"(","languages":["vue"],"configNamespace":"typescript",
        "enableForWorkspaceTypeScriptVersions":true}]}}})"));
    spec.initialization_options = json("text");
    EXPECT_EQ(vtsls_initialization_options(spec, paths)->size(), 1u);
    // When the Vue server is not on the search path, the options come back as they were, here even
    // a plain string.
    EXPECT_EQ(vtsls_initialization_options(spec, ToolSearchPaths{"/nowhere", std::nullopt}), json("text"));
    EXPECT_EQ(vtsls_initialization_options(entry("other"), paths), std::nullopt);

    // TypeScript text has to refer to Angular before the server applies, whereas HTML qualifies
    // even when empty.
    EXPECT_FALSE(angular_server_applies("typescript", "export class A {}"));
    EXPECT_TRUE(angular_server_applies("typescript", "import { Component } from '@angular/core';"));
    EXPECT_TRUE(angular_server_applies("html", ""));
}

TEST(RuntimeNode, VtslsConfigurationAnswersCarryThePlugins) {
    const json options = json::parse(R"({"vtsls":{"tsserver":{"globalPlugins":[{"name":"p"}]}}})");
    struct Case {
        const char* section;  // null: the item has none
        const char* answer;
        const char* expected;
    };
    // The answer's shape depends on the section asked for, so the plugins go in at a matching
    // depth. No section or an empty one means the whole tree, "vtsls" starts one level down, and
    // the full path gives the bare array. Null answers are built up as needed, other values
    // survive, and sections off that path stay as they are.
    for (const Case& c : std::initializer_list<Case>{
             {nullptr, "null", R"({"vtsls":{"tsserver":{"globalPlugins":[{"name":"p"}]}}})"},
             {"", R"({"typescript":{"a":1},"vtsls":{"tsserver":{"log":"off","globalPlugins":[9]}}})",
              R"({"typescript":{"a":1},"vtsls":{"tsserver":{"log":"off","globalPlugins":[{"name":"p"}]}}})"},
             {"vtsls", "{}", R"({"tsserver":{"globalPlugins":[{"name":"p"}]}})"},
             {"vtsls.tsserver.globalPlugins", "null", R"([{"name":"p"}])"},
             {"typescript", R"({"a":1})", R"({"a":1})"},
             {"vtsls.experimental", "null", "null"},
         }) {
        json item = json::object();
        // The key is left out for a null section, which keeps that case distinct from the empty
        // string.
        if (c.section) item["section"] = c.section;
        json answers = json::array({json::parse(c.answer)});
        add_vtsls_plugins(answers, {{"items", json::array({item})}}, options);
        EXPECT_EQ(answers, json::array({json::parse(c.expected)})) << (c.section ? c.section : "(none)");
    }
    // Options without plugins, and a question of another shape, change nothing.
    json answers = json::array({json::parse(R"({"a":1})")});
    add_vtsls_plugins(answers, {{"items", json::array({json::object()})}}, json::object());
    add_vtsls_plugins(answers, json::array(), options);
    EXPECT_EQ(answers, json::parse(R"([{"a":1}])"));
}

TEST(RuntimeNode, ExternalProjectOfARootWithoutItsOwn) {
    TempDir dir;
    const fs::path root = dir.path() / "app";
    // Four of these should remain. App.TS falls out by its upper-case ending, notes.md by its
    // type, and the others by a node_modules folder at any depth, a hidden folder or the ignored
    // built folder.
    for (auto file : {"b.ts", "a.js", "App.TS", "index.d.ts", "notes.md", "src/x.tsx",
                      "node_modules/dep/i.js", ".hidden/h.ts", "built/out.js", "deep/node_modules/y.ts"})
        write_file(root / file, "x");
    write_file(root / ".gitignore", "built/\n");
    // The repository around the root: its own ignore file and its exclude file count too.
    write_file(dir.path() / ".gitignore", "app/skipped.ts\n");
    write_file(dir.path() / ".git" / "info" / "exclude", "*.cjs\n");
    write_file(root / "skipped.ts", "x");
    write_file(root / "z.cjs", "x");
    // The link has a fitting name and points to a listed file, but it is left out, so b.ts does
    // not appear twice.
    fs::create_symlink(root / "b.ts", root / "link.ts");
    auto command = external_project_command(root);
    ASSERT_TRUE(command);
    EXPECT_EQ((*command)["command"], "typescript.tsserverRequest");
    const json& arguments = (*command)["arguments"];
    EXPECT_EQ(arguments[0], "openExternalProject");
    EXPECT_EQ(arguments[1]["projectFileName"], (root / ".tarnwick-external-project").string());
    EXPECT_EQ(arguments[1]["options"], (json{{"allowJs", true}, {"allowNonTsExtensions", true}}));
    EXPECT_EQ(arguments[2], (json{{"isAsync", true}, {"lowPriority", true}}));
    std::vector<std::string> names;
    for (const auto& file : arguments[1]["rootFiles"])
        names.push_back(fs::path(file["fileName"].get<std::string>()).lexically_relative(root).string());
    // The comparison includes the order, which is by path.
    EXPECT_EQ(names, (std::vector<std::string>{"a.js", "b.ts", "index.d.ts", "src/x.tsx"}));

    // A jsconfig.json gives the root a project of its own, so no external one is opened. The
    // second folder was not created and gives nothing either.
    write_file(root / "jsconfig.json", "{}");
    EXPECT_EQ(external_project_command(root), std::nullopt);
    EXPECT_EQ(external_project_command(dir.path() / "empty"), std::nullopt);
}

TEST(RuntimeNode, ExternalProjectLimits) {
    TempDir dir;
    const fs::path many = dir.path() / "many";
    fs::create_directories(many);
    for (int i = 0; i < 12'000; ++i) {
        char name[16];
        // Five digits with leading zeros make the order by name equal to the order by number, so
        // the last file kept shows exactly where the list was cut.
        std::snprintf(name, sizeof name, "f%05d.ts", i);
        std::ofstream(many / name).put('x');
    }
    auto files = external_project_files(many);
    ASSERT_EQ(files.size(), kExternalProjectMaxFiles);
    // Files f00000 to f09999 are kept, which is 10,000 of the 12,000.
    EXPECT_EQ(files.back().filename(), "f09999.ts");

    // Past 16 MiB the file that crosses the limit and those after it stay out.
    const fs::path big = dir.path() / "big";
    const std::string six_mib(6 * 1024 * 1024, 'x');
    for (auto name : {"a.ts", "b.ts", "c.ts", "d.ts"}) write_file(big / name, six_mib);
    files = external_project_files(big);
    // Two files make 12 MiB and a third would make 18, so c.ts is the one that crosses the limit.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.back().filename(), "b.ts");
}

}  // namespace
}  // namespace tarnwick::editor::lsp::runtimes
