// A definition's checks, its command, its settings value, its root for a file, the settings over the
// language's entries, and the project layer's program keys held back for a project not trusted.
#include <gtest/gtest.h>

#include "editor/lsp/definitions.h"
#include "settings/language_tools.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;

// Fields not passed here keep their defaults, so each test sets just what it is about. The default
// command is not blank, so the check for a missing command passes unless a test asks for a blank
// one.
LanguageServerConfig definition_named(std::string name, std::string command = "srv") {
    LanguageServerConfig config;
    config.name = std::move(name);
    config.command = std::move(command);
    return config;
}

TEST(LspDefinitions, CheckServerDefinition) {
    struct Case {
        std::string what;
        LanguageServerConfig config;
        std::optional<std::string> message;
    };
    // The command stays `srv` here, so a message about one of these rows can come from the address
    // alone.
    auto connecting = [](std::string address) {
        auto config = definition_named("s");
        config.connect = std::move(address);
        return config;
    };
    // A root marker is demanded while `root_markers` stays empty, so no folder could ever satisfy
    // the definition.
    auto requiring = definition_named("s");
    requiring.require_root_marker = true;
    // An empty message means the definition is usable. A port must lie between 1 and 65535: 70000
    // and 0 are both refused. A plus sign before the digits is accepted, but `+` with no digits
    // after it is not. The messages name the definition, except where the name itself is blank.
    const std::vector<Case> cases = {
        {"usable", definition_named("s"), std::nullopt},
        {"blank name", definition_named("  "), "the declaration has no name"},
        {"no command", definition_named("s", " "), "s declares no command"},
        {"an IPv6 host", connecting("[::1]:6005"), std::nullopt},
        {"a port with a sign", connecting("localhost:+6005"), std::nullopt},
        {"a port too large", connecting("host:70000"),
         "s connects to `host:70000`, which is not a host and a port"},
        {"port zero", connecting("localhost:0"),
         "s connects to `localhost:0`, which is not a host and a port"},
        {"no host", connecting(":6005"), "s connects to `:6005`, which is not a host and a port"},
        {"a sign alone", connecting("host:+"), "s connects to `host:+`, which is not a host and a port"},
        {"no colon", connecting("host"), "s connects to `host`, which is not a host and a port"},
        {"a marker required, none declared", requiring, "s requires a root marker and declares none"},
    };
    // The row's label goes into the failure output, since every row fails on this same line.
    for (const auto& c : cases) EXPECT_EQ(check_server_definition(c.config), c.message) << c.what;
}

TEST(LspDefinitions, ResolveServerCommand) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "repo";
    fs::create_directories(root / "tools");
    testing::write_file(root / "tools" / "x", "#!/bin/sh\n");
    // The owner's execute permission makes the script a program that can be run, as the trusted
    // lookup at the end expects.
    fs::permissions(root / "tools" / "x", fs::perms::owner_all);
    // The search path is fixed here and not taken from the environment. Its order matters: `sh`
    // must be found as `/usr/bin/sh`, even on a system where `/bin/sh` exists too.
    ToolSearchPaths paths{"/usr/bin:/bin", std::nullopt};

    // A blank command with an install hint counts as missing, and the hint becomes the message.
    // The next definition has no hint and counts as misconfigured instead. `std::get` throws when
    // another alternative is held, so each of these lines checks the kind of answer as well as its
    // text.
    auto hinted = definition_named("", "");
    hinted.install_hint = "install it";
    EXPECT_EQ(std::get<CommandMissing>(resolve_server_command(paths, hinted, root, false)).message,
              "install it");
    auto connect_only = definition_named("s", "");
    connect_only.connect = "127.0.0.1:6005";
    EXPECT_EQ(
        std::get<CommandMisconfigured>(resolve_server_command(paths, connect_only, root, false)).message,
        "s declares no command");
    EXPECT_EQ(std::get<CommandFound>(resolve_server_command(paths, definition_named("s", "sh"), root, false))
                  .program,
              fs::path("/usr/bin/sh"));
    EXPECT_EQ(std::get<CommandMissing>(
                  resolve_server_command(paths, definition_named("s", "no-such-server-here"), root, false))
                  .message,
              "no-such-server-here is not installed");
    // A relative command is the repository's own program: only a trusted project runs it.
    auto relative = definition_named("s", "./tools/x");
    // The definition and the file are the same in both calls, and only the trust argument differs.
    // Without trust the program counts as missing although it exists on disk; with trust its path
    // is taken from the root.
    EXPECT_TRUE(std::holds_alternative<CommandMissing>(resolve_server_command(paths, relative, root, false)));
    EXPECT_EQ(std::get<CommandFound>(resolve_server_command(paths, relative, root, true)).program,
              root / "tools" / "x");
}

TEST(LspDefinitions, SettingsValueMergesSettingsOverInitializationOptions) {
    auto config = definition_named("s");
    // With neither settings nor initialization options the value is null, not an empty object.
    EXPECT_EQ(server_settings_value(config), json(nullptr));
    config.initialization_options = json::parse(R"({"a": {"b": 1, "c": 2}})");
    config.settings = json::parse(R"({"a": {"c": 3}, "d": 4})");
    // Objects are merged key by key at every depth: `b` stays 1 from the options, `c` goes from 2
    // to 3, and `d` is added.
    EXPECT_EQ(server_settings_value(config), json::parse(R"({"a": {"b": 1, "c": 3}, "d": 4})"));
    config.settings = json::array({1});
    // Settings that are not an object have no keys to merge, so they replace the initialization
    // options as a whole.
    EXPECT_EQ(server_settings_value(config), json::array({1}));
}

TEST(LspDefinitions, ServerRootForFile) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "proj";
    fs::create_directories(root / "a" / "b");
    testing::write_file(root / "a" / "go.mod", "module a\n");
    testing::write_file(root / "a" / "b" / "go.mod", "module b\n");
    // The source files asked about below are not created: the markers on disk and the path alone
    // decide the root.
    auto config = definition_named("gopls");
    config.root_markers = {"go.mod"};
    // The nearest marker going up from the file wins, so `a/b/go.mod` hides `a/go.mod`.
    EXPECT_EQ(server_root_for_file(config, root, root / "a" / "b" / "c.go"), root / "a" / "b");
    EXPECT_EQ(server_root_for_file(config, root, root / "a" / "c.go"), root / "a");
    // No marker lies between this file and the project root, so the project root itself is the
    // answer.
    EXPECT_EQ(server_root_for_file(config, root, root / "top.go"), root);
    config.require_root_marker = true;
    // Once a marker is required that fallback is gone, and the file has no root for this server.
    EXPECT_EQ(server_root_for_file(config, root, root / "top.go"), std::nullopt);
}

TEST(LspDefinitions, LanguageServersSettingOverTheEntries) {
    auto read = [](const char* text) { return settings::read_user_language_servers(json::parse(text)); };
    auto pyright = definition_named("pyright", "pyright-langserver");
    // The entry brings a setting of its own, so that merging can be told from replacing further
    // down.
    pyright.settings = json{{"keep", 1}};
    const std::vector<LanguageServerConfig> entries = {pyright, definition_named("ruff", "ruff")};

    auto off = resolve_language_servers("python", entries,
                                        read(R"({"languageServers": {"pyright": {"enabled": false}}})"));
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].name, "ruff");

    // A blank command does not erase the entry's own. The settings are merged into the entry's,
    // which keeps `keep` beside `more`.
    auto changed = resolve_language_servers(
        "python", entries,
        read(R"({"languageServers": {"pyright": {"command": "  ", "args": ["--stdio"], "env": {"A": "1"},
                 "settings": {"more": 2}}}})"));
    EXPECT_EQ(changed[0].command, "pyright-langserver");
    EXPECT_EQ(changed[0].args, std::vector<std::string>{"--stdio"});
    EXPECT_EQ(changed[0].env.at("A"), "1");
    EXPECT_EQ(changed[0].settings, json::parse(R"({"keep": 1, "more": 2})"));

    // Three new servers are declared, but `other` is for another language and drops out, which
    // leaves 2 entries and 2 additions.
    auto added = resolve_language_servers(
        "python", entries,
        read(R"({"languageServers": {"mytool": {"command": " mytool-server ", "languages": ["python"],
                 "rootMarkers": ["setup.cfg"]}, "other": {"languages": ["go"]}, "bare": {"languages": ["python"]}}})"));
    ASSERT_EQ(added.size(), 4u);
    // The entries keep their places and the additions follow in name order, so `bare` comes before
    // `mytool` although it is written after it.
    EXPECT_EQ(added[2].name, "bare");
    EXPECT_EQ(added[2].install_hint, "Set the command of `bare` in Settings \u203a Language Servers");
    EXPECT_EQ(added[3].name, "mytool");
    // The spaces around the command are trimmed, and the hint below quotes the trimmed form.
    EXPECT_EQ(added[3].command, "mytool-server");
    // The setting lists root markers without saying that they are required: for an added server,
    // declaring them is enough to require one.
    EXPECT_TRUE(added[3].require_root_marker);
    EXPECT_EQ(
        added[3].install_hint,
        "`mytool-server` was not found: install it, or set its path in Settings \u203a Language Servers");

    // A value that is no table counts as none.
    EXPECT_EQ(resolve_language_servers("python", entries, read(R"({"languageServers": 3})")), entries);
}

TEST(LspDefinitions, ProjectLayerProgramKeysNeedTrust) {
    const json global = json::parse(R"({"languageServers": {"gopls": {"command": "/usr/bin/gopls"}}})");
    const json project = json::parse(
        R"({"languageServers": {"gopls": {"command": "./tools/x", "args": ["-v"], "settings": {"a": 1}},
            "mine": {"env": {"X": "1"}, "languages": ["go"]}}})");
    auto untrusted = gate_project_layer(global, project, false);
    // The withheld command leaves the global one in force. The withheld `args` has no global value
    // to fall back on, so the key is absent altogether. Settings start no program and are merged
    // without trust.
    EXPECT_EQ(untrusted.document["languageServers"]["gopls"],
              json::parse(R"({"command": "/usr/bin/gopls", "settings": {"a": 1}})"));
    // This server exists in the project layer alone. It stays in the document, stripped of its
    // environment.
    EXPECT_EQ(untrusted.document["languageServers"]["mine"], json::parse(R"({"languages": ["go"]})"));
    // Each withheld key is reported by its dotted path. The comparison is ordered, so both the
    // order of servers and the order of keys within a server matter.
    EXPECT_EQ(untrusted.withheld,
              (std::vector<std::string>{"languageServers.gopls.command", "languageServers.gopls.args",
                                        "languageServers.mine.env"}));
    auto trusted = gate_project_layer(global, project, true);
    EXPECT_EQ(trusted.document["languageServers"]["gopls"]["command"], "./tools/x");
    EXPECT_TRUE(trusted.withheld.empty());
}

}  // namespace
}  // namespace tarnwick::editor::lsp
