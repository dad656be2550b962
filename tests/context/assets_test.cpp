/*
 * Checks the web assets built into the program, from the lookup table to the policy they are
 * served under. A request is turned into a table path, resolved to an asset with fallbacks to HTML
 * pages, and its brotli stream is decoded. The table is a perfect hash, tested both over small
 * tables made here and over the embedded one, which is compared with the web build on disk. The
 * last tests tie the decoded scripts to the hashes and to the Content-Security-Policy header.
 */
#include "shell/context/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace tarnwick::app::context;

namespace {

// Binary mode keeps line ends as they are, which the byte comparison with the decoded assets
// needs. A file that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files of our own web build, by table path.
std::map<std::string, std::string> built_files() {
    fs::path root = fs::path(TARNWICK_BINARY_DIR) / "web-dist";
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // generic_string gives forward slashes on every platform, and the leading slash makes
            // the key a table path: web-dist/assets/a.js becomes "/assets/a.js".
            files["/" + fs::relative(entry.path(), root).generic_string()] = read_bytes(entry.path());
        }
    }
    return files;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, so each character is taken as unsigned char.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A table of our own over the given entries, laid out the way the generator lays it out.
struct TestTable {
    // The strings, slots and displacements the table is made from are kept beside it, so they live
    // as long as it does.
    std::vector<std::string> paths;
    std::vector<Asset> slots;
    std::vector<Displacement> displacements;
    AssetTable table;

    explicit TestTable(std::vector<std::pair<std::string, std::span<const std::uint8_t>>> entries) {
        // All paths are in place before the slots refer to them, so the vector no longer grows and
        // moves its strings.
        for (auto& [path, _] : entries) paths.push_back(path);
        // value() throws when no layout is found, as with a path given twice.
        auto layout = build_perfect_hash(paths).value();
        slots.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // slot_of goes from the position in the input to the slot, so the slots stand in hash
            // order and not in the order of the entries.
            slots[layout.slot_of[i]] = Asset{paths[i], "text/plain", entries[i].second};
        }
        displacements = layout.displacements;
        table = AssetTable{layout.key, displacements, slots, {}, {}};
    }
};

// Gives the compressed stream, not the text. The path must be in the build, because the result of
// find is dereferenced directly.
std::span<const std::uint8_t> stored(std::string_view path) { return embedded_assets().find(path)->brotli; }

}  // namespace

TEST(AssetTable, EveryPathFindsItsOwnSlotAndNoOtherPathFindsAny) {
    std::vector<std::string> paths;
    // The numbers are multiples of 7919 (0, 7919, 15838 and so on), so "/assets/chunk-1.js" below
    // is a near miss and not an entry.
    for (int i = 0; i < 600; ++i) paths.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
    paths.push_back("/");
    paths.push_back("");
    auto layout = build_perfect_hash(paths);
    ASSERT_TRUE(layout);
    // One displacement for every five paths, rounded up: 602 paths give 606 / 5 = 121.
    EXPECT_EQ(layout->displacements.size(), (paths.size() + 4) / 5);
    std::vector<Asset> slots(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) slots[layout->slot_of[i]] = Asset{paths[i], "", {}};
    // As many different slots as paths: no two share one, and the table has no gaps.
    EXPECT_EQ(std::set<std::size_t>(layout->slot_of.begin(), layout->slot_of.end()).size(), paths.size());
    AssetTable table{layout->key, layout->displacements, slots, {}, {}};
    for (const auto& path : paths) {
        const Asset* found = table.find(path);
        ASSERT_NE(found, nullptr) << path;
        EXPECT_EQ(found->path, path);
    }
    // With no empty slot, an unknown path also lands on an occupied one. Only comparing the stored
    // path tells that it is not there, down to a missing last letter or a different case.
    for (std::string_view other : {"/assets/chunk-1.js", "/assets/chunk-0.j", "//", "/assets/CHUNK-0.js"}) {
        EXPECT_EQ(table.find(other), nullptr) << other;
    }
    // A path given twice cannot have two slots of its own, so there is no layout.
    EXPECT_FALSE(build_perfect_hash(std::vector<std::string>{"/a", "/b", "/a"}));
    EXPECT_EQ(AssetTable{}.find("/index.html"), nullptr);
}

TEST(AssetResolver, TablePathOfRequestPath) {
    struct Case {
        std::string_view request, table;
    };
    // Query and fragment are cut before the percent signs are decoded, so "/a%3Fb" keeps its
    // question mark. Empty and "." segments and a trailing slash go away, and a missing leading
    // slash is added. A percent sign without two hex digits stays as written. Bytes that are not
    // valid UTF-8 become U+FFFD: two for FF FE, but one for the cut-off sequence E2 82.
    for (auto [request, table] : std::initializer_list<Case>{
             {"", "/index.html"},
             {"/", "/index.html"},
             {"/index.html", "/index.html"},
             {"/index%2Ehtml", "/index.html"},
             {"/index%2ehtml", "/index.html"},
             {"/assets/", "/assets"},
             {"/mobile", "/mobile"},
             {"index.html?window=opened", "/index.html"},
             {"/a#frag", "/a"},
             {"//assets///main.js", "/assets/main.js"},
             {"/./assets/./main.js", "/assets/main.js"},
             {"/a%2Fb", "/a/b"},
             {"/%E2%82%AC.txt", "/\xE2\x82\xAC.txt"},
             {"/%FF%FEx", "/\xEF\xBF\xBD\xEF\xBF\xBDx"},
             {"/%E2%82", "/\xEF\xBF\xBD"},
             {"/%zz%4", "/%zz%4"},
             {"/a%3Fb", "/a?b"},
         }) {
        EXPECT_EQ(table_path_of(request), table) << request;
    }
}

TEST(AssetResolver, FallbacksOverATableOfOurOwn) {
    auto index = stored("/index.html");
    // Half a stream ends too early to decode, while its path is still found in the table.
    auto broken = index.first(index.size() / 2);
    TestTable t({{"/index.html", index},
                 {"/mobile.html", index},
                 {"/docs/index.html", index},
                 {"/assets/app.js", index},
                 {"/broken.js", broken}});
    struct Case {
        std::string_view request, found;
    };
    // A path that is not in the table is tried with ".html" and with "/index.html" behind it, and
    // at last the boot page answers. "/assets" is just the beginning of an entry's path, so it
    // gets the boot page too. "/broken.js" resolves to itself, since resolving does not decode.
    for (auto [request, found] : std::initializer_list<Case>{
             {"/mobile", "/mobile.html"},
             {"/mobile/", "/mobile.html"},
             {"/docs", "/docs/index.html"},
             {"/docs/", "/docs/index.html"},
             {"/assets/app.js", "/assets/app.js"},
             {"/assets/", "/index.html"},
             {"/assets", "/index.html"},
             {"/no/such/file.js", "/index.html"},
             {"/broken.js", "/broken.js"},
         }) {
        const Asset* asset = resolve_asset(t.table, request);
        ASSERT_NE(asset, nullptr) << request;
        EXPECT_EQ(asset->path, found) << request;
    }
    // A stream that does not decode counts as absent, so loading falls back to the boot page.
    EXPECT_FALSE(decode_asset(*t.table.find("/broken.js")));
    // The failure shows here as an empty string, which looks like an empty file; decode_asset
    // gives no value and keeps the two apart.
    EXPECT_EQ(decompress(*t.table.find("/broken.js")), "");
    EXPECT_FALSE(get_asset(t.table, "/broken.js"));
    auto loaded = load_asset(t.table, "/broken.js");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->asset->path, "/index.html");
    // The table made here holds the same stream for its boot page as the embedded one, so the
    // bytes must agree.
    EXPECT_EQ(loaded->bytes, *decode_asset(*embedded_assets().find("/index.html")));

    TestTable without_index({{"/assets/app.js", index}, {"/broken.js", broken}});
    EXPECT_EQ(resolve_asset(without_index.table, "/other"), nullptr);
    // Without a boot page there is no last resort and loading fails. The message names the path as
    // it was looked up, decoded and without the trailing slash, not as it was requested.
    auto failed = load_asset(without_index.table, "/other%2Epath/");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("/other.path"), std::string::npos) << failed.error().message();
    ASSERT_TRUE(load_asset(without_index.table, "/assets/app.js"));
}

TEST(EmbeddedAssets, HoldExactlyTheFilesOfTheWebBuild) {
    auto files = built_files();
    const AssetTable& table = embedded_assets();
    ASSERT_TRUE(files.contains("/index.html"));
    // The comparison goes both ways: equal counts and a lookup of every built file here, and at
    // the end a check that every slot names a built file. An asset missing from the table fails,
    // and so does one the build no longer has.
    ASSERT_EQ(table.slots.size(), files.size());
    for (const auto& [path, bytes] : files) {
        const Asset* asset = table.find(path);
        ASSERT_NE(asset, nullptr) << path;
        // An optional equals a string only when it holds a value, so a failed decode is noticed
        // even for an empty file.
        EXPECT_EQ(decode_asset(*asset), bytes) << path;
        EXPECT_EQ(get_asset(table, path), bytes) << path;
        if (path.ends_with(".js")) {
            EXPECT_EQ(asset->content_type, "text/javascript; charset=utf-8");
        }
        if (path.ends_with(".html")) {
            EXPECT_EQ(asset->content_type, "text/html; charset=utf-8");
        }
    }
    for (const Asset& slot : table.slots) EXPECT_TRUE(files.contains(std::string(slot.path))) << slot.path;
}

TEST(EmbeddedAssets, ResolverAnswersOverOurOwnBuild) {
    auto files = built_files();
    const std::string& index = files.at("/index.html");
    // The boot page's loader names the entry script once the first frame is out.
    auto at = index.find("\"/assets/main-");
    ASSERT_NE(at, std::string::npos) << "the boot page loads the entry script";
    // The search matched the opening quote too, so the path starts one further and runs up to the
    // closing quote. With the quotes at 10 and 29 that is 29 - 10 - 1 = 18 characters from 11 on.
    std::string entry = index.substr(at + 1, index.find('"', at + 1) - at - 1);

    struct Case {
        std::string request, found;
    };
    // The entry script must come back as itself, while an unknown route gets the boot page instead
    // of an error.
    for (const auto& [request, found] : std::vector<Case>{
             {"/", "/index.html"},
             {"", "/index.html"},
             {"/index.html", "/index.html"},
             {"/index%2Ehtml", "/index.html"},
             {"/index", "/index.html"},
             {"/index.html?window=opened", "/index.html"},
             {entry, entry},
             {"/assets/", "/index.html"},
             {"/settings/route/of/a/window", "/index.html"},
         }) {
        auto loaded = load_asset(request);
        ASSERT_TRUE(loaded) << request;
        EXPECT_EQ(loaded->asset->path, found) << request;
        EXPECT_EQ(loaded->bytes, files.at(found)) << request;
        ASSERT_NE(resolve_asset(request), nullptr);
        EXPECT_EQ(resolve_asset(request)->path, found) << request;
    }
}

TEST(ContentSecurity, EveryScriptServedIsCoveredByThePolicy) {
    const AssetTable& table = embedded_assets();
    std::vector<std::string> script_paths;
    for (const Asset& slot : table.slots) {
        if (is_script_path(slot.path)) script_paths.emplace_back(slot.path);
    }
    ASSERT_FALSE(script_paths.empty());
    // Paths that differ only in case are ordered by their bytes, so the order is the same on every
    // run. Without lower, "B.js" would come before "a.js", and the hashes would be compared with
    // the wrong files.
    std::ranges::sort(script_paths, [](const auto& a, const auto& b) {
        return lower(a) != lower(b) ? lower(a) < lower(b) : a < b;
    });
    // One hash per script file, in the order of their paths without regard to case, and no other.
    ASSERT_EQ(table.script_hashes.size(), script_paths.size());
    for (std::size_t i = 0; i < script_paths.size(); ++i) {
        // The hash is taken over the decoded text, which is what a browser runs, and not over the
        // brotli stream.
        auto decoded = get_asset(table, script_paths[i]);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(table.script_hashes[i], content_security_hash(*decoded)) << script_paths[i];
    }

    std::string policy = content_security_policy();
    auto script_src_at = policy.find("script-src ");
    ASSERT_NE(script_src_at, std::string::npos);
    // When script-src is the last directive there is no semicolon; the length is then huge and
    // substr stops at the end of the policy.
    std::string script_src = policy.substr(script_src_at, policy.find(';', script_src_at) - script_src_at);
    // Script files run under 'self': their hashes stay out of the header, which must fit an HTTP
    // peer's header limit however many chunks the page has.
    for (auto hash : table.script_hashes) {
        EXPECT_EQ(script_src.find(hash), std::string::npos) << hash;
    }
    EXPECT_LT(policy.size(), 4096u);
    // The boot page's inline scripts run only through hashes of their own.
    auto index = get_asset(table, "/index.html").value();
    auto inline_scripts = inline_scripts_of(index);
    // With no inline script the loop below would check nothing and still pass.
    EXPECT_FALSE(inline_scripts.empty());
    for (auto script : inline_scripts) {
        EXPECT_NE(script_src.find(content_security_hash(script)), std::string::npos) << script;
    }
    // Unlike the header, the list for a page holds the hashes of the script files too, followed up
    // by one for each inline script. A page that is not in the table adds none.
    EXPECT_EQ(hashes_for_page(table, "/index.html").size(),
              table.script_hashes.size() + inline_scripts.size());
    EXPECT_EQ(hashes_for_page(table, "/other.html").size(), table.script_hashes.size());

    EXPECT_TRUE(script_src.starts_with("script-src 'self' "));
    // The hashes are base64, which has no "*", ":" or "-", so a match here comes from a real
    // source and not from a piece of a hash.
    for (std::string_view open :
         {"'unsafe-inline'", "'unsafe-eval'", "*", "http:", "https:", "data:", "blob:"}) {
        EXPECT_EQ(script_src.find(open), std::string::npos) << open;
    }
    for (std::string_view part : {"object-src 'none'", "default-src 'self'", "base-uri 'none'"}) {
        EXPECT_NE(policy.find(part), std::string::npos) << part;
    }
    // Here the whole policy is searched, so no other directive may open a remote origin either.
    for (std::string_view remote : {"http:", "https:", "ws:", "wss:", " *"}) {
        EXPECT_EQ(policy.find(remote), std::string::npos) << remote;
    }
}

TEST(ContentSecurity, HashesAndInlineScripts) {
    EXPECT_EQ(content_security_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // The length does not depend on the input: two quotes, the 7 characters of "sha256-" and 44 of
    // base64 for 32 bytes make 53.
    EXPECT_EQ(content_security_hash("").size(), 53u);
    // Tag names match in any case but only as a whole, so scripts and noscript do not count. A src
    // attribute makes a script external, even unquoted and after a line break, while data-src does
    // not. The text is kept exactly, line breaks included, because the hash covers every byte; an
    // empty script counts as well.
    std::string_view html =
        "<head><script>one()</script><SCRIPT type=\"module\">\ntwo()\n</Script>"
        "<script type=\"module\" crossorigin src=\"/assets/main.js\"></script>"
        "<script data-src=\"x\">three()</script><scripts>no</scripts><noscript>no</noscript>"
        "<script\nsrc=/a.js></script><script></script></head>";
    auto scripts = inline_scripts_of(html);
    std::vector<std::string_view> expected{"one()", "\ntwo()\n", "three()", ""};
    EXPECT_EQ(scripts, expected);
}
