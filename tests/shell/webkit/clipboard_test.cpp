// The desktop window's clipboard against another X client (xclip) on the same private display: the
// file list goes out as percent-encoded file:// URIs and comes in from them.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "shell/webkit/desktop.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// xclip stays behind to serve what it put; its output goes nowhere, so the tool's pipe closes.
void put(const VirtualDisplay& display, const std::vector<std::string>& args) {
    // The exec puts xclip in the shell's place. Single quotes keep a path with spaces in one word,
    // so an argument must hold no single quote itself.
    std::string command = "exec xclip -i -selection clipboard";
    for (const std::string& arg : args) command += " '" + arg + "'";
    display.tool({"sh", "-c", command + " >/dev/null 2>&1"});
}

// Page and test take turns. The page logs "placed", the test reads the clipboard and then replaces
// the list, which ends the page's first loop; "read" lets the test put plain text, which ends the
// second.
TEST(DesktopClipboard, FileListsGoBothWaysThroughTheSystemClipboard) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    TempDir dir;
    fs::create_directories(dir.path() / "home");
    // A space and a percent sign both need encoding in a URI. The files are never created: only
    // their paths travel.
    const std::vector<std::string> ours = {(dir.path() / "a b.txt").string(),
                                           (dir.path() / "100%.md").string()};
    const std::vector<std::string> theirs = {(dir.path() / "x y").string(), (dir.path() / "50%").string(),
                                             (dir.path() / "ñandú.txt").string()};

    // The page sets its list, waits until the clipboard holds another one, reads it, then waits until
    // the clipboard holds no file list.
    const fs::path script = dir.path() / "clipboard.js";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before the program starts. The JSON dump of the paths serves as a JavaScript array literal.
    std::ofstream(script) << R"js(
const call = async (cmd, args = {}) => {
  const response = await fetch('/__ipc/invoke', {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({cmd, args}),
  });
  return await response.json();
};
const ours = )js" << json(ours).dump()
                          << R"js(;
const pause = () => new Promise((resolve) => setTimeout(resolve, 50));
const placed = await call('clipboard_set_file_list', {paths: ours});
const ownHas = await call('clipboard_has_files');
const ownList = await call('clipboard_file_list');
const empty = await call('clipboard_set_file_list', {paths: []});
console.log('placed');
let list = ownList;
while (JSON.stringify(list) === JSON.stringify(ours)) { await pause(); list = await call('clipboard_file_list'); }
const has = await call('clipboard_has_files');
console.log('read');
let hasAfterText = true;
while (hasAfterText) { await pause(); hasAfterText = await call('clipboard_has_files'); }
const listAfterText = await call('clipboard_file_list');
return {placed, ownHas, ownList, empty, list, has, hasAfterText, listAfterText};
)js";
    Running program({.argv = {kProgram, "--e2e-hooks", "--e2e-script", script.string()},
                     .env = display.env(dir.path() / "home", dir.path() / "quorrel")});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.err().line_starting("CONSOLE LOG placed", 90s)) << program.err().text();

    // The empty list left our list in place.
    const std::string uri_list =
        display.tool({"xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"});
    // Each URI ends in CRLF, the last one too. The folder's own path is compared as it is, so it
    // must hold nothing that needs encoding.
    EXPECT_EQ(uri_list, "file://" + dir.path().string() + "/a%20b.txt\r\nfile://" + dir.path().string() +
                            "/100%25.md\r\n");
    // As text, the same paths go out unencoded, with CRLF only between them.
    EXPECT_EQ(display.tool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}),
              ours[0] + "\r\n" + ours[1]);

    const fs::path list_file = dir.path() / "list";
    {
        // The block closes the stream, so the list is complete on disk before xclip reads it.
        std::ofstream out(list_file);
        for (const std::string& path : theirs) {
            std::string uri = "file://";
            // Bytes are taken unsigned: a negative char is not valid for isalnum and would print
            // as more than two hex digits. The two UTF-8 bytes of "ñ" become %C3%B1.
            for (const unsigned char c : path) {
                if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
                    uri += static_cast<char>(c);
                } else {
                    // Room for the percent sign, two digits and the terminating null.
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%%%02X", c);
                    uri += hex;
                }
            }
            out << uri << "\r\n";
        }
    }
    put(display, {"-t", "text/uri-list", list_file.string()});
    // Text put before this line could replace the list before the page had polled it.
    ASSERT_TRUE(program.err().line_starting("CONSOLE LOG read", 60s)) << program.err().text();
    const fs::path text_file = dir.path() / "text";
    std::ofstream(text_file) << "only text";
    put(display, {text_file.string()});

    auto line = program.out().line_starting("tarnwick-e2e-result: ", 60s);
    ASSERT_TRUE(line) << program.err().text();
    const json result = json::parse(*line);
    EXPECT_EQ(result["placed"], true);
    EXPECT_EQ(result["ownHas"], true);
    EXPECT_EQ(result["ownList"], json(ours));
    EXPECT_EQ(result["empty"], false);
    EXPECT_EQ(result["list"], json(theirs));
    EXPECT_EQ(result["has"], true);
    // The loop ends on any falsy answer; this accepts only a real false, not null.
    EXPECT_EQ(result["hasAfterText"], false);
    EXPECT_EQ(result["listAfterText"], json::array());
    ASSERT_TRUE(program.terminate());
}

}  // namespace
}  // namespace tarnwick::testing
