// The tsserver relay between a Vue server and the vtsls of its root, the external project sent to
// a TypeScript server, and jdtls's project settings exchange, with stand-in servers that log what
// they receive; the real npm servers of node-servers/ on small projects.
#include <gtest/gtest.h>

#include "editor/lsp/runtimes/jdtls.h"
#include "editor/lsp/runtimes/relay.h"
#include "editor/lsp/runtimes_setup.h"
#include "editor/lsp/standin_manager.h"
#include "support/build_paths.h"
#include "support/json_lines.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::lsp_wait_until;

class RuntimeRelay : public StandinManager {
protected:
    std::shared_ptr<LanguageServer> server(const std::string& name) {
        return manager_->find({"t1", root_, name});
    }
    // False both for a server the manager doesn't have yet and for one without a live connection,
    // so it can be polled right after open().
    bool ready(const std::string& name) {
        auto s = server(name);
        return s && server_live_connection(*s) != nullptr;
    }
    // Makes the Vue stand-in send the client these tsserver requests.
    void vue_asks(json params) {
        // The server is dereferenced unchecked: wait for ready("vue-language-server") before
        // calling this.
        auto connection = server_live_connection(*server("vue-language-server"));
        ASSERT_TRUE(connection);
        send_notification(
            *connection, "standin/send",
            {{"data", json::array({{{"method", "tsserver/request"}, {"params", std::move(params)}}})}});
    }
    // Collects the params of every logged response, including those an earlier instance of the
    // server received before a restart.
    std::vector<json> responses() {
        std::vector<json> out;
        for (auto& m : received("vue-language-server", "tsserver/response")) out.push_back(m["params"]);
        return out;
    }
};

TEST(RuntimeRelayRequests, ParamShapes) {
    using runtimes::read_tsserver_requests;
    using runtimes::TsserverRequest;
    // A list of requests is read entry by entry: the string "x" is skipped without losing its
    // neighbours, and a request without arguments gets null.
    EXPECT_EQ(read_tsserver_requests(json::parse(R"([[1,"quickinfo",{"f":1}],[2,"completions"],"x"])")),
              (std::vector<TsserverRequest>{{1, "quickinfo", {{"f", 1}}}, {2, "completions", nullptr}}));
    // A single request may also come bare, without the outer list; its first element is then the
    // id, not an array.
    EXPECT_EQ(read_tsserver_requests(json::parse(R"([7,"definition"])")),
              (std::vector<TsserverRequest>{{7, "definition", nullptr}}));
    // An id alone is no request, and neither is an id followed by something other than a command
    // string, as in [1, 2].
    EXPECT_TRUE(read_tsserver_requests(json::parse("[5]")).empty());
    EXPECT_TRUE(read_tsserver_requests(json::parse(R"([1, 2])")).empty());
}

TEST_F(RuntimeRelay, VueRequestsReachVtslsAndAreAnswered) {
    use_standins(
        {{"vue-language-server", json::object()},
         {"vtsls", {{"answers", {{"workspace/executeCommand", {{"body", {{"kind", "method"}}}}}}}}}});
    open(root_ / "App.sl", "x");
    ASSERT_TRUE(lsp_wait_until([&] { return ready("vue-language-server") && ready("vtsls"); }))
        << servers().dump();
    vue_asks(json::parse(R"([[11,"quickinfo",{"file":"/a.vue"}],[12,"completionInfo"]])"));
    // Two requests in one notification come back as two notifications, since each is answered on
    // its own.
    ASSERT_TRUE(lsp_wait_until([&] { return responses().size() == 2; }))
        << json(messages("vue-language-server")).dump() << json(messages("vtsls")).dump();
    // Asked inside a list, answered inside one.
    for (const auto& response : responses()) EXPECT_EQ(response[0][1], (json{{"kind", "method"}}));
    auto asked = received("vtsls", "workspace/executeCommand");
    ASSERT_EQ(asked.size(), 2u);
    // A set, because the order in which the two requests reach vtsls is not part of the check.
    std::set<json> commands;
    for (const auto& m : asked) {
        EXPECT_EQ(m["params"]["command"], "typescript.tsserverRequest");
        EXPECT_EQ(m["params"]["arguments"][2], (json{{"isAsync", true}, {"lowPriority", true}}));
        commands.insert(m["params"]["arguments"][0]);
    }
    EXPECT_EQ(commands, (std::set<json>{"quickinfo", "completionInfo"}));
    // The same notification from vtsls is not carried anywhere.
    const auto weighed = runtimes::tsserver_requests_weighed();
    send_notification(
        *server_live_connection(*server("vtsls")), "standin/send",
        {{"data", json::array({{{"method", "tsserver/request"}, {"params", {13, "quickinfo"}}}})}});
    ASSERT_TRUE(lsp_wait_until([&] { return runtimes::tsserver_requests_weighed() > weighed; }));
    EXPECT_EQ(received("vtsls", "workspace/executeCommand").size(), 2u);
}

TEST_F(RuntimeRelay, WithoutVtslsTheAnswerIsNullAfterAboutTwoSeconds) {
    use_standins({{"vue-language-server", json::object()}});
    open(root_ / "App.sl", "x");
    ASSERT_TRUE(lsp_wait_until([&] { return ready("vue-language-server"); }));
    // Taken before the request is sent, so the measured time can't come out shorter than the
    // relay's own wait.
    const auto asked = std::chrono::steady_clock::now();
    vue_asks(json::parse(R"([21,"quickinfo"])"));
    ASSERT_TRUE(lsp_wait_until([&] { return responses().size() == 1; }));
    // A little under two seconds leaves room for timer differences; the upper limit is just the
    // polling timeout above.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 1900ms);
    // The request was sent bare, so the answer is bare too: [21,null], not [[21,null]].
    EXPECT_EQ(responses()[0], json::parse("[21,null]"));
}

TEST_F(RuntimeRelay, AnAnswerForARestartedVueServerIsDropped) {
    // The delay keeps request 31 unanswered while the Vue server is being restarted.
    use_standins({{"vue-language-server", json::object()},
                  {"vtsls",
                   {{"answers", {{"workspace/executeCommand", {{"body", 1}}}}},
                    {"delays", {{"workspace/executeCommand", 3}}}}}});
    open(root_ / "App.sl", "x");
    ASSERT_TRUE(lsp_wait_until([&] { return ready("vue-language-server") && ready("vtsls"); }));
    vue_asks(json::parse(R"([31,"quickinfo"])"));
    // The request must have reached vtsls before the restart, or there would be no late answer to
    // drop.
    ASSERT_TRUE(lsp_wait_until([&] { return received("vtsls", "workspace/executeCommand").size() == 1; }));
    auto vue = server("vue-language-server");
    LanguageServerConfig definition;
    {
        // The definition is copied under the lock, which is released before restart_server() is
        // handed the same server.
        std::lock_guard lock(vue->mutex);
        definition = vue->definition;
    }
    manager_->restart_server(vue, definition);
    // Two starts are required as well, since ready() alone could still be true of the old
    // instance.
    ASSERT_TRUE(
        lsp_wait_until([&] { return ready("vue-language-server") && starts("vue-language-server") == 2; }));
    // The new instance asks too; vtsls answers the old request first, so once this answer is in,
    // the old one has been dropped or not.
    vue_asks(json::parse(R"([32,"quickinfo"])"));
    // The log spans both instances. This walks back from its end to the latest "initialize", so it
    // keeps only what the new instance received, newest first.
    auto new_instance_responses = [&] {
        auto log = messages("vue-language-server");
        auto start =
            std::find_if(log.rbegin(), log.rend(), [](const json& m) { return m["method"] == "initialize"; });
        std::vector<json> out;
        for (auto it = log.rbegin(); it != start; ++it)
            if ((*it)["method"] == "tsserver/response") out.push_back((*it)["params"]);
        return out;
    };
    ASSERT_TRUE(lsp_wait_until([&] { return !new_instance_responses().empty(); }));
    // Two commands prove that request 31 was really passed on, so its missing answer was dropped
    // and not just never asked for.
    EXPECT_EQ(received("vtsls", "workspace/executeCommand").size(), 2u);
    EXPECT_EQ(new_instance_responses(), std::vector<json>{json::parse("[32,1]")});
}

// The npm servers pinned in node-servers/ (scripts/deps installs them) on a Vue project: vtsls
// serves the script of a .vue file, so the Vue TypeScript plugin reached its tsserver, and the
// Vue server's template completion holds the script's names, which only tsserver can give it
// through the relay.
TEST_F(RuntimeRelay, RealVueServerAndVtsls) {
    const fs::path packages = fs::path(testing::source_dir()) / "tests/editor/lsp/node-servers";
    ASSERT_TRUE(fs::exists(packages / "node_modules/.bin/vtsls") &&
                fs::exists(packages / "node_modules/.bin/vue-language-server"))
        << "scripts/deps installs the servers into " << packages;
    tools_folder_ = packages;
    use_builtin();
    testing::write_file(root_ / "package.json", R"({"name":"app","private":true})");
    // Both components lie under src and match the .vue pattern, so they belong to this TypeScript
    // project.
    testing::write_file(
        root_ / "tsconfig.json",
        R"({"compilerOptions":{"strict":true,"module":"ESNext","moduleResolution":"bundler"},)"
        R"("include":["src/**/*.ts","src/**/*.vue"]})");
    testing::write_file(root_ / "src" / "Greeting.vue",
                        "<script setup lang=\"ts\">\ndefineProps<{ name: string }>();\n</script>\n\n"
                        "<template>\n  <p>Hello {{ name }}</p>\n</template>\n");
    // The tag <Gree is left unfinished on purpose: completion is asked for at its end.
    const std::string app =
        "<script setup lang=\"ts\">\nimport Greeting from './Greeting.vue';\n"
        "const count: number = 1;\n</script>\n\n<template>\n  <Gree\n</template>\n";
    const fs::path file = root_ / "src" / "App.vue";
    testing::write_file(file, app);
    open(file, app, "vue");
    ASSERT_TRUE(lsp_wait_until([&] { return ready("vue-language-server") && ready("vtsls"); }, 120s))
        << servers().dump();
    const json document = {{"uri", path_to_file_uri(file)}};
    // Asked again until an answer has it: the document may reach a server after our first question.
    auto answer_holds = [&](const std::string& name, const std::string& method, json position,
                            const std::vector<std::string>& texts) {
        std::string last;
        // All the texts must be in one and the same answer. The latest answer or error is kept in
        // last, so a timeout shows what the server said.
        const bool held = lsp_wait_until(
            [&] {
                auto answer = request(server_live_connection(*server(name)), method,
                                      {{"textDocument", document}, {"position", position}});
                last = answer ? answer->dump() : rpc_display(answer.error());
                return std::ranges::all_of(texts, [&](const std::string& t) { return last.contains(t); });
            },
            120s);
        EXPECT_TRUE(held) << name << " " << method << ": " << last;
    };
    answer_holds("vtsls", "textDocument/hover", {{"line", 2}, {"character", 7}}, {"const count: number"});
    answer_holds("vue-language-server", "textDocument/completion", {{"line", 6}, {"character", 7}},
                 {R"("label":"count")", R"("label":"Greeting")"});
}

// The typescript-language-server pinned in node-servers/, in vtsls's place: it offers call
// hierarchy only to a client that declares it, and the listing says what it offers.
TEST_F(RuntimeRelay, RealTypescriptLanguageServerOffersCallHierarchy) {
    const fs::path packages = fs::path(testing::source_dir()) / "tests/editor/lsp/node-servers";
    ASSERT_TRUE(fs::exists(packages / "node_modules/.bin/typescript-language-server"))
        << "scripts/deps installs the servers into " << packages;
    tools_folder_ = packages;
    use_builtin();
    // With vtsls switched off, the TypeScript file falls to typescript-language-server, which is
    // then expected first in the listing.
    set_settings({{"languageServers", {{"vtsls", {{"enabled", false}}}}}});
    testing::write_file(root_ / "tsconfig.json", R"({"compilerOptions":{"strict":true}})");
    const std::string text = "function leaf() { return 1; }\nexport function top() { return leaf(); }\n";
    const fs::path file = root_ / "calls.ts";
    testing::write_file(file, text);
    open(file, text, "typescript");
    const std::string name = "typescript-language-server";
    ASSERT_TRUE(lsp_wait_until([&] { return ready(name); }, 120s)) << servers().dump();
    const json listed = servers()[0];
    EXPECT_EQ(listed["name"], name);
    const auto& offers = listed["offers"];
    for (const char* provider : {"callHierarchyProvider", "hoverProvider", "referencesProvider"})
        EXPECT_NE(std::ranges::find(offers, json(provider)), offers.end())
            << provider << " " << offers.dump();
    // A provider that must be absent shows that the listing follows the server's answer and is not
    // a fixed list of everything.
    EXPECT_EQ(std::ranges::find(offers, json("typeHierarchyProvider")), offers.end()) << offers.dump();
    const json document = {{"uri", path_to_file_uri(file)}};
    std::string last;
    const bool prepared = lsp_wait_until(
        [&] {
            auto answer =
                request(server_live_connection(*server(name)), "textDocument/prepareCallHierarchy",
                        {{"textDocument", document}, {"position", {{"line", 1}, {"character", 17}}}});
            last = answer ? answer->dump() : rpc_display(answer.error());
            return last.contains(R"("name":"top")");
        },
        120s);
    EXPECT_TRUE(prepared) << last;
}

TEST_F(RuntimeRelay, ExternalProjectSentOnceToAMarkedServer) {
    auto entry = server_entry("tsserver-standin", "python3");
    entry.args = standin_args(entry.name, json::object());
    // This flag is the mark: it makes the manager send the project to a server whose name it has
    // no other reason to know.
    entry.tsserver_project = true;
    testing::write_file(root_ / "src" / "main.ts", "export const a = 1;\n");
    // A script inside node_modules, which must not turn up among the root files compared below.
    testing::write_file(root_ / "node_modules" / "dep" / "index.js", "");
    make_manager(one_language_registry("sl", "sl", {entry}));
    open(root_ / "a.sl", "x");
    ASSERT_TRUE(
        lsp_wait_until([&] { return !received("tsserver-standin", "workspace/executeCommand").empty(); }));
    auto sent = received("tsserver-standin", "workspace/executeCommand")[0]["params"];
    EXPECT_EQ(sent["arguments"][0], "openExternalProject");
    EXPECT_EQ(sent["arguments"][1]["rootFiles"],
              json::parse(R"([{"fileName":")" + (root_ / "src/main.ts").string() + R"("}])"));
}

// The tests' own jdtls in an install layout without plugins, so its wrapper launch stands, on a
// JDK 21 folder of files: the computed command line reaches it and the settings exchange follows.
TEST(RuntimeJdtls, WrapperLaunchAndProjectSettingsExchange) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "proj";
    // Only "set" and "unset" get a pom.xml; "gradle" stays without one and must be left alone by
    // the exchange.
    for (auto name : {"set", "unset", "gradle"}) fs::create_directories(root / name);
    testing::write_file(root / "set" / "pom.xml", "<project/>");
    testing::write_file(root / "unset" / "pom.xml", "<project/>");
    const fs::path jdk = jdk21_of_files(dir.path() / "jvm");
    const std::string forbidden = "org.eclipse.jdt.core.compiler.problem.forbiddenReference";
    const std::string discouraged = "org.eclipse.jdt.core.compiler.problem.discouragedReference";
    const std::string set_uri = "file:" + (root / "set").string(),
                      unset_uri = "file:" + (root / "unset").string();
    const fs::path log = dir.path() / "jdtls.log";
    // The fake server's answers. The project list holds a number, which has to be skipped, and the
    // settings cover two cases: "set" already has both keys at "warning", while "unset" has one at
    // "ignore" and lacks the other.
    testing::write_file(dir.path() / "script.json",
                        json{{"log", log.string()},
                             {"projects", {set_uri, 42, unset_uri, "file:" + (root / "gradle").string()}},
                             {"settings",
                              {{set_uri, {{forbidden, "warning"}, {discouraged, "warning"}}},
                               {unset_uri, {{forbidden, "ignore"}}}}}}
                            .dump());

    auto entry = server_entry(
        "jdtls", std::string(testing::source_dir()) + "/tests/editor/lsp/fixtures/jdtls/bin/jdtls");
    entry.env["STANDIN_JDTLS_SCRIPT"] = (dir.path() / "script.json").string();
    DocumentInfo doc{5151, root / "A.java", "class A {}\n", 1, "java", false, std::nullopt};
    auto options = one_root_options(one_language_registry("java", "java", {entry}), root, doc, true);
    // Workspace and preference files go below the temporary folder, and the JDK is looked for only
    // among the files made above.
    options.launch.data_folder = dir.path() / "data";
    options.launch.jdk_search_roots = {dir.path() / "jvm"};
    // The counter is shared by the process, so it is read before the manager exists and compared
    // as a difference.
    const auto syncs = runtimes::java_settings_syncs_ended();
    auto manager = std::make_unique<LspManager>(std::move(options));
    manager->document_opened("t1", doc);

    // Log lines are objects of different kinds, told apart by the member they hold: "message",
    // "argv" or "java_home".
    auto entries = [&](std::string_view member) {
        std::vector<json> out;
        for (auto& value : testing::whole_json_lines(log))
            if (value.contains(member)) out.push_back(value[member]);
        return out;
    };
    auto commands = [&] {
        std::vector<json> out;
        for (auto& m : entries("message"))
            if (m.value("method", "") == "workspace/executeCommand") out.push_back(m["params"]);
        return out;
    };
    // The exchange has ended: nothing follows it.
    ASSERT_TRUE(lsp_wait_until([&] {
        return commands().size() >= 4 && runtimes::java_settings_syncs_ended() > syncs;
    })) << json(entries("message")).dump();
    // Pairs that start with a string become a JSON object here, whereas {discouraged, forbidden}
    // below becomes an array of two keys.
    const json want = {{discouraged, "warning"}, {forbidden, "warning"}};
    // The exact list also shows what is not sent: nothing for 42 or "gradle", and no update for
    // "set", whose values are already right. "unset" is written once with both keys.
    EXPECT_EQ(
        commands(),
        (std::vector<json>{
            {{"arguments", json::array()}, {"command", "java.project.getAll"}},
            {{"arguments", {set_uri, {discouraged, forbidden}}}, {"command", "java.project.getSettings"}},
            {{"arguments", {unset_uri, {discouraged, forbidden}}}, {"command", "java.project.getSettings"}},
            {{"arguments", {unset_uri, want}}, {"command", "java.project.updateSettings"}}}));

    // The wrapper got the computed arguments and the JDK 21 as JAVA_HOME.
    auto started = entries("argv");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(entries("java_home")[0], jdk.string());
    const auto argv = started[0].get<std::vector<std::string>>();
    // The folder name is a hash of the root path, which ties the workspace to this project root.
    const std::string workspace =
        (dir.path() / "data" / "lsp" / "jdtls" / runtimes::path_hash_text(root.string())).string();
    // Order counts in the comparison: the default JVM options first, then -data with its folder,
    // then the two further JVM options.
    std::vector<std::string> expected;
    for (const auto& option : runtimes::jdtls_default_jvm_options())
        expected.push_back("--jvm-arg=" + option);
    for (std::string tail : {std::string("-data"), workspace,
                             std::string("--jvm-arg=-Djava.import.generatesMetadataFilesAtProjectRoot=false"),
                             std::string("--jvm-arg=-Djdk.util.zip.disableZip64ExtraFieldValidation=true")})
        expected.push_back(tail);
    EXPECT_EQ(argv, expected);
    // The preferences path is in the very first message already; the same path is checked again in
    // the later settings notification.
    auto initialize = entries("message")[0];
    const std::string prefs = (dir.path() / "data" / "lsp" / "jdtls" / "compiler-defaults.prefs").string();
    EXPECT_EQ(initialize["params"]["initializationOptions"]["settings"]["java"]["settings"]["url"], prefs);

    // "Started" and "ServiceReady" both came: the settings went once, before the exchange.
    std::vector<json> after_start;
    // Kept in log order, so one list checks both count and sequence: one settings notification and
    // four commands make five, and a second notification would make six.
    for (auto& m : entries("message"))
        if (m.value("method", "") == "workspace/didChangeConfiguration" ||
            m.value("method", "") == "workspace/executeCommand")
            after_start.push_back(m);
    ASSERT_EQ(after_start.size(), 5u) << json(after_start).dump();
    EXPECT_EQ(after_start[0]["method"], "workspace/didChangeConfiguration");
    EXPECT_EQ(after_start[0]["params"]["settings"]["java"]["settings"]["url"], prefs);
    manager.reset();
}

}  // namespace
}  // namespace tarnwick::editor::lsp
