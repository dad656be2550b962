// Which of a document's servers a request reaches and what a node server is told after it starts,
// with stand-in servers under the node servers' names.
#include <gtest/gtest.h>

#include "editor/lsp/requests/assist.h"
#include "editor/lsp/requests/requests.h"
#include "editor/lsp/runtimes_setup.h"
#include "editor/lsp/standin_manager.h"

namespace tarnwick::editor::lsp {
namespace {

using nlohmann::json;
using testing::lsp_wait_until;

class RuntimeServers : public StandinManager {
protected:
    // Servers of the language "typescript" (files *.ts): stand-ins with these scripts, by name.
    void use_typescript_standins(std::vector<std::pair<std::string, json>> servers) {
        std::vector<languages::LanguageServerConfig> entries;
        for (auto& [name, script] : servers) {
            auto entry = server_entry(name, "python3");
            entry.args = standin_args(name, script);
            if (name == "angular-language-server") entry.command = angular_program().string();
            entries.push_back(std::move(entry));
        }
        make_manager(one_language_registry("typescript", "ts", std::move(entries)));
    }
    // The Angular server starts only from inside its npm package: a global install whose command
    // runs the stand-in with the arguments it is given.
    fs::path angular_program() {
        const fs::path prefix = dir_.path() / "npm";
        testing::write_file(prefix / "lib/node_modules/@angular/language-server/package.json",
                            R"({"name":"@angular/language-server"})");
        const fs::path program = prefix / "bin" / "ngserver";
        testing::write_file(program, "#!/bin/sh\nexec python3 \"$@\"\n");
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }
    bool live(DocId doc, std::size_t count) {
        auto found = document_servers(*manager_, doc);
        return found && found->handles.size() == count;
    }
};

TEST_F(RuntimeServers, AngularServerServesOnlyTypeScriptThatNamesAngularCore) {
    const json highlights = {{"capabilities", {{"documentHighlightProvider", true}}},
                             {"answers", {{"textDocument/documentHighlight", json::array()}}}};
    use_typescript_standins({{"angular-language-server", highlights}, {"vtsls", highlights}});
    const DocId plain = open(root_ / "plain.ts", "export const a = 1;\n", "typescript");
    const DocId component =
        open(root_ / "app.component.ts", "import { Component } from '@angular/core';\n", "typescript");
    manager_->wait_for_documents();
    // Both servers run and hold both files; only the request fan-out leaves Angular out.
    ASSERT_TRUE(lsp_wait_until([&] { return all_ready(2) && live(component, 2); })) << servers().dump();
    ASSERT_TRUE(live(plain, 1));
    auto chosen = document_servers(*manager_, plain);
    EXPECT_EQ(chosen->handles.at(0).name, "vtsls");
    EXPECT_EQ(chosen->server_ids.size(), 1u);

    ASSERT_TRUE(document_highlights(*manager_, plain, {0, 0}));
    ASSERT_TRUE(document_highlights(*manager_, component, {0, 0}));
    auto asked_for = [&](const std::string& name) {
        std::vector<std::string> uris;
        for (const auto& m : received(name, "textDocument/documentHighlight"))
            uris.push_back(m["params"]["textDocument"]["uri"]);
        return uris;
    };
    EXPECT_EQ(asked_for("vtsls"), (std::vector<std::string>{path_to_file_uri(root_ / "plain.ts"),
                                                            path_to_file_uri(root_ / "app.component.ts")}));
    EXPECT_EQ(asked_for("angular-language-server"),
              std::vector<std::string>{path_to_file_uri(root_ / "app.component.ts")});
}

// A user's own vtsls.tsserver.globalPlugins, at the start and on a later settings change: what
// vtsls is told still carries the Vue plugin, as its configuration answers do.
TEST_F(RuntimeServers, VtslsSettingsKeepTheVuePlugin) {
    const fs::path prefix = dir_.path() / "vue-npm";
    const fs::path package = prefix / "lib/node_modules/@vue/language-server";
    testing::write_file(package / "package.json", R"({"name":"@vue/language-server"})");
    testing::write_file(prefix / "bin" / "vue-language-server", "#!/bin/sh\n");
    fs::permissions(prefix / "bin" / "vue-language-server", fs::perms::owner_all);
    tools_folder_ = prefix;
    auto user_plugins = [](std::string name) {
        return json{
            {"languageServers",
             {{"vtsls",
               {{"settings",
                 {{"vtsls", {{"tsserver", {{"globalPlugins", {{{"name", name}}}}, {"log", "off"}}}}}}}}}}}};
    };
    settings_ = user_plugins("mine");
    use_typescript_standins({{"vtsls", json::object()}});
    open(root_ / "a.ts", "export const a = 1;\n", "typescript");
    ASSERT_TRUE(lsp_wait_until([&] { return all_ready(1); })) << servers().dump();
    auto told = [&] {
        std::vector<json> out;
        for (const auto& m : received("vtsls", "workspace/didChangeConfiguration"))
            out.push_back(m["params"]["settings"]["vtsls"]["tsserver"]);
        return out;
    };
    ASSERT_TRUE(lsp_wait_until([&] { return told().size() == 1; }));
    const json vue_plugin = {{"name", "@vue/typescript-plugin"},
                             {"location", package.string()},
                             {"languages", {"vue"}},
                             {"configNamespace", "typescript"},
                             {"enableForWorkspaceTypeScriptVersions", true}};
    const json expected = {{"globalPlugins", {vue_plugin}}, {"log", "off"}};
    EXPECT_EQ(told()[0], expected);

    set_settings(user_plugins("other"));
    ASSERT_TRUE(lsp_wait_until([&] { return told().size() == 2; }));
    EXPECT_EQ(told()[1], expected);
}

// vtsls started before the Vue server was installed: after the tools installer installed it, the next
// start of vtsls carries the Vue plugin, though the launch of that root was prepared before.
TEST_F(RuntimeServers, VtslsRestartedAfterTheVueServerWasInstalledGetsThePlugin) {
    const fs::path prefix = dir_.path() / "tools";
    tools_folder_ = prefix;
    settings_ = {
        {"languageServers", {{"vtsls", {{"settings", {{"vtsls", {{"tsserver", {{"log", "off"}}}}}}}}}}}};
    use_typescript_standins({{"vtsls", json::object()}});
    open(root_ / "a.ts", "export const a = 1;\n", "typescript");
    ASSERT_TRUE(lsp_wait_until([&] { return all_ready(1); })) << servers().dump();
    auto told = [&] {
        std::vector<json> out;
        for (const auto& m : received("vtsls", "workspace/didChangeConfiguration"))
            out.push_back(m["params"]["settings"]["vtsls"]["tsserver"]);
        return out;
    };
    ASSERT_TRUE(lsp_wait_until([&] { return told().size() == 1; }));
    EXPECT_EQ(told()[0], json({{"log", "off"}}));

    // As the tools installer lays the Vue server out with npm.
    const fs::path package = prefix / "node_modules/@vue/language-server";
    testing::write_file(package / "package.json", R"({"name":"@vue/language-server"})");
    testing::write_file(prefix / "node_modules/.bin/vue-language-server", "#!/bin/sh\n");
    fs::permissions(prefix / "node_modules/.bin/vue-language-server", fs::perms::owner_all);
    manager_->programs_installed();
    auto server = manager_->thread_servers("t1").at(0);
    LanguageServerConfig definition;
    {
        std::lock_guard lock(server->mutex);
        definition = server->definition;
    }
    manager_->restart_server(server, definition);
    ASSERT_TRUE(lsp_wait_until([&] { return told().size() == 2; })) << servers().dump();
    const json vue_plugin = {{"name", "@vue/typescript-plugin"},
                             {"location", package.string()},
                             {"languages", {"vue"}},
                             {"configNamespace", "typescript"},
                             {"enableForWorkspaceTypeScriptVersions", true}};
    EXPECT_EQ(told()[1], json({{"globalPlugins", {vue_plugin}}, {"log", "off"}}));
}

}  // namespace
}  // namespace tarnwick::editor::lsp
