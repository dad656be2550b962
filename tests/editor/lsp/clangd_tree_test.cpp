// Debian's clangd on a C tree shaped like redis: hundreds of files under src/ sharing headers, one
// compilation database. Searches for usages across the project open the files that name a symbol
// in clangd and close them after; clangd, once told twice of a document it holds and then of its
// close, answers nothing more. What reaches it is read from a relay's log of every message.
#include <gtest/gtest.h>

#include <thread>

#include "editor/lsp/requests/assist.h"
#include "editor/lsp/requests/navigate.h"
#include "editor/lsp/requests/references.h"
#include "editor/lsp/standin_manager.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using testing::lsp_wait_until;

const std::vector<std::string> kListFunctions = {
    "listCreate",      "listRelease",         "listEmpty",      "listAddNodeHead",
    "listAddNodeTail", "listInsertNode",      "listDelNode",    "listGetIterator",
    "listNext",        "listReleaseIterator", "listDup",        "listSearchKey",
    "listIndex",       "listRewind",          "listRewindTail", "listJoin"};
// src/adlist.h declares the list functions from this line (0-based) on, one a line.
constexpr std::uint32_t kFirstDeclaration = 55;
// src/multi.c calls listAddNodeTail on this line (0-based), at this column.
constexpr std::uint32_t kCallLine = 307;
constexpr std::uint32_t kCallColumn = 8;

class ClangdRedisTree : public StandinManager {
protected:
    void SetUp() override {
        const fs::path src = root_ / "src";
        std::string header =
            "#ifndef __ADLIST_H__\n#define __ADLIST_H__\n\n"
            "typedef struct listNode {\n    struct listNode *prev;\n    struct listNode *next;\n"
            "    void *value;\n} listNode;\n\n"
            "typedef struct list {\n    listNode *head;\n    listNode *tail;\n"
            "    unsigned long len;\n} list;\n";
        for (std::uint32_t line = 14; line < kFirstDeclaration; ++line) header += "\n";
        for (const auto& name : kListFunctions) header += "list *" + name + "(list *list, void *value);\n";
        header += "\n#endif\n";
        testing::write_file(src / "adlist.h", header);
        header_text_ = header;
        std::string adlist = "#include \"adlist.h\"\n";
        for (const auto& name : kListFunctions)
            adlist += "list *" + name + "(list *list, void *value) { (void)value; return list; }\n";
        testing::write_file(src / "adlist.c", adlist);
        testing::write_file(
            src / "sds.h",
            "#ifndef SDS_H\n#define SDS_H\ntypedef char *sds;\nsds sdsnew(const char *init);\n#endif\n");
        // A large header every file includes, as server.h is.
        std::string server =
            "#ifndef __SERVER_H\n#define __SERVER_H\n#include <stddef.h>\n#include \"adlist.h\"\n#include "
            "\"sds.h\"\n";
        for (int i = 0; i < 3000; ++i) {
            const std::string n = std::to_string(i);
            server +=
                "typedef struct rec" + n + " { int a; long b; struct rec" + n + " *next; } rec" + n + ";\n";
            server += "int recFunc" + n + "(rec" + n + " *r, const char *name, size_t size);\n";
        }
        server += "#endif\n";
        testing::write_file(src / "server.h", server);
        json database = json::array();
        auto add = [&](const std::string& name, const std::string& text) {
            testing::write_file(src / name, text);
            database.push_back({{"directory", src.string()},
                                {"file", (src / name).string()},
                                {"arguments", {"cc", "-std=c99", "-c", (src / name).string()}}});
        };
        add("adlist.c", adlist);
        for (int i = 0; i < 240; ++i) {
            std::string text = "#include \"server.h\"\n\n";
            for (int k = 0; k < 12; ++k) {
                const std::string rec = std::to_string((i * 12 + k) % 3000);
                text += "static int helper" + std::to_string(i) + "_" + std::to_string(k) + "(rec" + rec +
                        " *r) {\n    return recFunc" + rec + "(r, \"x\", " + std::to_string(k) + ");\n}\n\n";
            }
            // One file in eight uses the lists, as in redis about thirty files do.
            if (i % 8 == 0) {
                text += "void useLists" + std::to_string(i) + "(void) {\n";
                for (const auto& name : kListFunctions) text += "    " + name + "(0, 0);\n";
                text += "}\n";
            }
            if (i == 0) {
                std::size_t lines = static_cast<std::size_t>(std::ranges::count(text, '\n'));
                for (; lines < kCallLine - 1; ++lines) text += "\n";
                text +=
                    "void queueMultiCommand(list *commands, void *c) {\n"
                    "        listAddNodeTail(commands, c);\n}\n";
                multi_text_ = text;
                add("multi.c", text);
            } else {
                add("mod" + std::to_string(1000 + i).substr(1) + ".c", text);
            }
        }
        testing::write_file(root_ / "compile_commands.json", database.dump());
        settings_ = {
            {"languageServers",
             {{"clangd",
               {{"command", "python3"},
                {"args",
                 {std::string(testing::source_dir()) + "/tests/editor/lsp/logging_relay.py", trace_.string(),
                  "--", "clangd", "--background-index", "--header-insertion=never"}}}}}}};
        keep_diagnostics_events_ = false;
        use_builtin();
    }

    // Each document's state as the messages sent to clangd left it; every break of the protocol
    // (an open of what is open, a close of what is not) is listed.
    std::vector<std::string> broken_opens() {
        std::map<std::string, bool> open;
        std::vector<std::string> faults;
        for (auto& entry : testing::whole_json_lines(trace_)) {
            if (!entry.contains("message")) continue;
            const json& message = entry["message"];
            const std::string method = message.value("method", "");
            if (method != "textDocument/didOpen" && method != "textDocument/didClose") continue;
            const std::string uri = message["params"]["textDocument"]["uri"];
            const bool opens = method == "textDocument/didOpen";
            if (open[uri] == opens) faults.push_back(method + " " + uri);
            open[uri] = opens;
        }
        return faults;
    }

    testing::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    testing::ScopedEnv cache_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
    fs::path trace_ = dir_.path() / "clangd-trace.jsonl";
    std::string header_text_, multi_text_;
};

TEST_F(ClangdRedisTree, SearchesForUsagesAtOnceLeaveClangdAnswering) {
    const fs::path src = root_ / "src";
    const DocId multi = open(src / "multi.c", multi_text_, "c");
    manager_->wait_for_documents();
    ASSERT_TRUE(lsp_wait_until(
        [&] {
            auto found = document_servers(*manager_, multi);
            return found && found->handles.size() == 1;
        },
        120s));
    // Ctrl+B on listAddNodeTail lands on its declaration in the header.
    std::vector<json> target;
    ASSERT_TRUE(lsp_wait_until(
        [&] {
            auto found = goto_locations(*manager_, multi, {kCallLine, kCallColumn}, GotoKind::definition);
            if (found && !found->empty()) target = *found;
            return !target.empty() && target[0]["uri"] == path_to_file_uri(src / "adlist.h");
        },
        120s))
        << json(target).dump();
    EXPECT_EQ(target[0]["range"]["start"]["line"], kFirstDeclaration + 4);
    const auto language = manager_->language_registry()->language_for_file(src / "adlist.h", std::nullopt);
    const DocId header = open(src / "adlist.h", header_text_, language);
    manager_->wait_for_documents();
    ASSERT_TRUE(lsp_wait_until([&] {
        auto answer = hover(*manager_, header, {kFirstDeclaration + 4, 8});
        return answer && answer->is_object();
    }));

    // Four searches at once over the project, for the first four functions of the header.
    std::vector<std::thread> searches;
    std::vector<Result<ReferencesResult>> found(4, std::unexpected(cancelled_failure()));
    for (const auto& placeholder : found) ignore_failure(placeholder, "written over by its search");
    for (std::uint32_t k = 0; k < 4; ++k)
        searches.emplace_back([&, k] {
            found[k] = find_references(*manager_, header, {kFirstDeclaration + k, 8}, false, true);
        });
    for (auto& search : searches) search.join();
    for (std::uint32_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(found[k]) << found[k].error().message();
        EXPECT_FALSE(found[k]->locations.empty()) << kListFunctions[k];
    }

    // clangd still answers, in the header and in the file the user came from.
    EXPECT_TRUE(lsp_wait_until(
        [&] {
            auto answer = hover(*manager_, header, {kFirstDeclaration + 4, 8});
            return answer && answer->is_object();
        },
        120s));
    auto tokens = semantic_tokens(*manager_, multi);
    ASSERT_TRUE(tokens) << tokens.error().message();
    EXPECT_TRUE(*tokens && !(*tokens)->data.empty());
    auto again = goto_locations(*manager_, multi, {kCallLine, kCallColumn}, GotoKind::definition);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_FALSE(again->empty());

    EXPECT_EQ(broken_opens(), std::vector<std::string>{});
    // Only what the searches lent is closed again: the user's two documents stay open in clangd.
    std::set<std::string> open;
    for (auto& entry : testing::whole_json_lines(trace_)) {
        if (!entry.contains("message")) continue;
        const std::string method = entry["message"].value("method", "");
        if (method == "textDocument/didOpen") open.insert(entry["message"]["params"]["textDocument"]["uri"]);
        if (method == "textDocument/didClose") open.erase(entry["message"]["params"]["textDocument"]["uri"]);
    }
    EXPECT_EQ(open,
              (std::set<std::string>{path_to_file_uri(src / "adlist.h"), path_to_file_uri(src / "multi.c")}));
}

}  // namespace
}  // namespace tarnwick::editor::lsp
