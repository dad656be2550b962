// Plugin components linked against the worlds of the shipped WIT packages: the components are
// built here from fixtures/echo.js (and one hand-written core module) with jco, the way a plugin
// author builds one, and run in the real host process.
#include "wasm/plugin_world.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "wasm/component_suite.h"
#include "wasm/fixture_components.h"

namespace tarnwick::wasm::world_tests {
namespace {

using fixtures::kHostProgram;
using fixtures::kSources;
using fixtures::kWit;
using nlohmann::json;

// The keys of INTERFACES are the names that the specs further down give as "iface", so a spec can
// reach just the interfaces in the table built into its component.
const std::string kPlainImports =
    "import * as host from \"valdrune:plugin/host@0.1.0\";\nconst INTERFACES = { host };\n";
// The world also offers the usage interface, but no spec calls into it, so it has no import here.
const std::string kObserverImports =
    "import * as host from \"valdrune:plugin/host@0.1.0\";\n"
    "import * as store from \"tarnwick:observe/store@0.1.0\";\n"
    "import * as grant from \"tarnwick:observe/grant@0.1.0\";\n"
    "import * as capture from \"tarnwick:observe/capture@0.1.0\";\n"
    "import * as ask from \"tarnwick:observe/ask@0.1.0\";\n"
    "import * as settings from \"tarnwick:observe/settings@0.1.0\";\n"
    "const INTERFACES = { host, store, grant, capture, ask, settings };\n";
// As with the observer, the interfaces that no spec calls, here the types of both packages, are
// not imported.
const std::string kDrovikImports =
    "import * as host from \"valdrune:plugin/host@0.1.0\";\n"
    "import * as runs from \"tarnwick:drovik/runs@0.1.0\";\n"
    "import * as view from \"tarnwick:drovik/view@0.1.0\";\n"
    "const INTERFACES = { host, runs, view };\n";

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
    // string, which changed_plugin_wit then reports as a missing line.
    return {std::istreambuf_iterator<char>(in), {}};
}

// A copy of the plain world's package with one line of its WIT changed, as a plugin built against
// another interface would have it.
fs::path changed_plugin_wit(const fs::path& out, const std::string& from, const std::string& to) {
    fs::create_directories(out);
    std::string text = read_text(kWit / "valdrune-plugin/plugin.wit");
    const auto at = text.find(from);
    // Without this check a reworded plugin.wit would make replace throw an error that does not say
    // which line was looked for. The text must match to the letter; just its first occurrence is
    // replaced.
    if (at == std::string::npos) throw std::runtime_error("no line " + from);
    text.replace(at, from.size(), to);
    fixtures::write_text(out / "plugin.wit", text);
    return out;
}

// What the host functions were called with, and what they answer.
struct Calls {
    // Interface, function and arguments of the host calls, in the order they arrived.
    std::vector<std::tuple<std::string, std::string, std::vector<Value>>> seen;
    // One answer shared by all the functions. It must be set before the call and have the shape
    // that the called function returns; a default Value{} stands for a function that returns
    // nothing.
    Value answer;
};

// Gives every function that the world's description lists a body that records its call and returns
// the shared answer. The bodies hold a reference to calls, so calls must outlive any store built
// with them; the tests declare it before the store for that reason.
HostFunctions recording(const World& world, Calls& calls) {
    HostFunctions host;
    // The description maps interface to instance to funcs, so an interface with no functions adds
    // nothing. The names are captured by copy because the loop variables are gone when a body
    // runs. A function named set, in whichever interface, gets 2u << 20 = 2097152 bytes as its
    // last argument in place of kDefaultValueBytes.
    for (const auto& [interface, import] : world.imports.items())
        for (const auto& [function, _] : import["instance"]["funcs"].items())
            host.add(
                interface, function,
                [&calls, interface, function](std::vector<Value>& args) {
                    // The arguments are copied, so a test can still compare them after the call
                    // has ended.
                    calls.seen.emplace_back(interface, function, args);
                    // The answer is copied too, and stays in place for the next call.
                    return Result<Value>(calls.answer);
                },
                function == "set" ? 2u << 20 : HostFunctions::kDefaultValueBytes);
    return host;
}

// The components are built once for the suite and then loaded by file name, while a test opens its
// own stores. A test therefore must not change the built files, but is free to trap or drop a
// store.
class PluginWorlds : public fixtures::ComponentSuite<PluginWorlds> {
protected:
    // GoogleTest runs this once, before the first test of the suite. The names given to the .wasm
    // files here are the ones that open and load use below.
    static void SetUpTestSuite() {
        const auto& d = components();
        const auto plugin = kWit / "valdrune-plugin";
        // The observer and viewer worlds also offer the plain package's host and types interfaces,
        // so that package is staged beside their own.
        const auto observer_wit =
            fixtures::staged_wit(kWit / "tarnwick-observe", {plugin}, d / "observer-wit");
        const auto drovik_wit = fixtures::staged_wit(kWit / "tarnwick-drovik", {plugin}, d / "drovik-wit");
        fixtures::make_echo(kSources, kHostProgram, kPlainImports, plugin, "plugin", d / "plain.wasm");
        fixtures::make_echo(kSources, kHostProgram, kObserverImports, observer_wit, "observer",
                            d / "observer.wasm");
        fixtures::make_echo(kSources, kHostProgram, kDrovikImports, drovik_wit, "drovik-viewer",
                            d / "drovik.wasm");
        // The level becomes a string where the host has an enum. The component still builds,
        // because it agrees with its own changed WIT; the mismatch shows when it is linked against
        // the shipped world.
        fixtures::make_echo(kSources, kHostProgram, kPlainImports,
                            changed_plugin_wit(d / "bad-log", "log: func(level: log-level, message: string);",
                                               "log: func(level: string, message: string);"),
                            "plugin", d / "bad-log.wasm");
        // An empty replacement removes the line, so the component is built without the activate
        // export.
        fixtures::make_echo(
            kSources, kHostProgram, kPlainImports,
            changed_plugin_wit(d / "no-activate",
                               "export activate: func(context: plugin-context) -> result<_, string>;", ""),
            "plugin", d / "no-activate.wasm");
        // The export keeps its name and gains a parameter, which tests that the host compares
        // types and not just names.
        fixtures::make_echo(kSources, kHostProgram, kPlainImports,
                            changed_plugin_wit(d / "bad-export", "export deactivate: func();",
                                               "export deactivate: func(reason: u32);"),
                            "plugin", d / "bad-export.wasm");
        // This component's WIT brings its own copies of the WASI cli and io packages, beside the
        // plain plugin package.
        const auto link_wit = fixtures::staged_wit(kSources / "tests/wasm/fixtures/wasi-link",
                                                   {kSources / "tests/wasm/fixtures/wasi/cli.wit",
                                                    kSources / "tests/wasm/fixtures/wasi/io.wit", plugin},
                                                   d / "link-wit");
        fixtures::make_wat_component(kHostProgram, kSources / "tests/wasm/fixtures/wasi-link/plugin.wat",
                                     link_wit, "wasi-link", d / "wasi-link.wasm");
    }
    // Returns null after a reported failure. GoogleTest's ASSERT macros need a function that
    // returns void, so a caller that wants to stop has to check the pointer itself.
    std::shared_ptr<const World> world(PluginWorld which) {
        auto world = engine_->describe_world(plugin_world_source(which, plugin_wit_folder(kHostProgram)));
        EXPECT_TRUE(world) << world.error().message();
        return world.value_or(nullptr);
    }

    // Instantiates a built component against a world that need not be the one it was built for,
    // which is how the refusal tests use it. The host functions come from the world, not from the
    // component, so a function is offered even if the component never imports it.
    Expected<std::unique_ptr<Store>, Failure> open(const char* name, PluginWorld which, Calls& calls) {
        auto w = world(which);
        return engine_->instantiate(load(name), w, recording(*w, calls));
    }

    // run-command("call", spec) and its answer as JSON.
    static json call(Store& store, const json& spec) {
        // The spec travels as JSON text in run-command's optional argument. The three ways it can
        // end stay apart in the answer: "failed" when the call itself broke, "refused" when the
        // plugin returned an error, and otherwise the JSON the plugin answered. An absent text is
        // read as JSON null.
        auto ran = call_run_command(store, "call", spec.dump());
        if (!ran) return {{"failed", failure_text(ran.error(), PluginLimits{})}};
        if (!*ran) return {{"refused", ran->error().message()}};
        return json::parse(ran->value().value_or("null"));
    }

    // Asks the fixture for the export calls it has noted so far, oldest first. run-command calls
    // are not among them, so asking does not change the list. On failure the result is a plain
    // string, which cannot equal the arrays the tests expect.
    static json seen(Store& store) {
        auto ran = call_run_command(store, "seen", std::nullopt);
        if (!ran || !*ran) return "run-command failed";
        return json::parse(ran->value().value_or("null"));
    }
};

// Builds the Value of a list of strings, as the host sees it.
Value texts(std::initializer_list<const char*> items) {
    Value::List list;
    for (const char* item : items) list.push_back(Value::text(item));
    return Value::list(std::move(list));
}

// A JavaScript number is exact up to 2^53, so 18446744073709551615 would be rounded. A u64
// therefore crosses the JSON as its decimal digits in a "$u64" object, while a u32 goes as a plain
// number.
json u64(std::uint64_t n) { return {{"$u64", std::to_string(n)}}; }

TEST_F(PluginWorlds, EachWorldOffersItsOwnInterfaces) {
    const std::vector<std::pair<PluginWorld, std::vector<std::string>>> cases{
        {PluginWorld::plain, {kPluginHost, kPluginTypes}},
        {PluginWorld::observer,
         {kObserveAsk, kObserveCapture, kObserveGrant, kObserveSettings, kObserveStore, kObserveUsage,
          kPluginHost, kPluginTypes}},
        {PluginWorld::drovik_viewer, {kDrovikRuns, kDrovikTypes, kDrovikView, kPluginHost, kPluginTypes}},
    };
    // The offered names are sorted before the comparison, so the expected lists above must be in
    // string order. The order in which a world declares its interfaces is tested with the WASI
    // components.
    for (const auto& [which, interfaces] : cases) {
        auto w = world(which);
        // world() can return null, and the next line dereferences it.
        ASSERT_TRUE(w);
        std::vector<std::string> offered;
        for (const auto& [name, _] : w->imports.items()) offered.push_back(name);
        std::sort(offered.begin(), offered.end());
        // The names cover the plugin interfaces alone; WASI's do not appear among the imports.
        EXPECT_EQ(offered, interfaces) << w->name;
        // Described once per engine.
        EXPECT_EQ(world(which), w);
    }
    // Fixes the JSON form of a signature: parameters are pairs of name and type, an enum lists its
    // cases, and null means no result. The order of the enum's cases matters, because
    // Value::of_case takes an index: "warn" is 3.
    EXPECT_EQ(
        world(PluginWorld::observer)->imports[kPluginHost]["instance"]["funcs"]["log"],
        json::parse(
            R"({"params":[["level",{"enum":["trace","debug","info","warn","error"]}],["message","string"]],"result":null})"));
}

// The host ends the process that describes a world as soon as it answers: the answer comes only once
// its scratch copy of the WIT is gone, or each world described would leave one behind.
TEST_F(PluginWorlds, DescribingAWorldLeavesNoScratchFolder) {
    testing::TempDir tmp;
    // Set before Engine::start, since a process receives its environment when it is launched.
    testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    // A separate engine, because the suite's own one was started under the earlier TMPDIR.
    auto started = Engine::start({.host_program = kHostProgram});
    ASSERT_TRUE(started) << started.error().message();
    for (const auto which : {PluginWorld::plain, PluginWorld::observer}) {
        auto w = (*started)->describe_world(plugin_world_source(which, plugin_wit_folder(kHostProgram)));
        ASSERT_TRUE(w) << w.error().message();
    }
    // The names are collected rather than counted, so that a failure shows which entries stayed
    // behind.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Each case is one call from the script to the host. The spec and "answered" are what the script
// sees, "received" and "answer" what the host sees, so a row checks the conversion in both
// directions.
TEST_F(PluginWorlds, HostCallsCarryEveryShapeBothWays) {
    Calls calls;
    auto store = open("observer.wasm", PluginWorld::observer, calls);
    ASSERT_TRUE(store) << store.error().message;
    // Multi-byte characters up to the exact size of 1 MiB. é takes 2 bytes and € takes 3, so
    // 209715 steps give 1048575 bytes; there the loop stops, as 3 more would pass 1048576, and a
    // single x fills the last byte. The size equals the text limit named in the trap test below,
    // so this text must still pass.
    const std::string mib_text = [] {
        std::string s;
        while (s.size() + 3 <= (1u << 20)) s += "é€";  // 5 bytes a step
        return s + std::string((1u << 20) - s.size(), 'x');
    }();
    // Guards the arithmetic above: a different step could overshoot, and the unsigned subtraction
    // would then wrap round.
    ASSERT_EQ(mib_text.size(), 1u << 20);
    struct Case {
        std::string name;
        json spec;
        // Arguments in the order of the function's parameters.
        std::vector<Value> received;
        Value answer;
        // {"ok": ...} or {"err": ...}, as the fixture reports the outcome of its call.
        json answered;
    };
    std::vector<Case> cases;
    // The order must be that of the WIT enum, because the script passes the name while the host
    // receives the index i.
    const char* levels[] = {"trace", "debug", "info", "warn", "error"};
    for (std::uint32_t i = 0; i < 5; ++i)
        cases.push_back({std::string("log ") + levels[i],
                         {{"iface", "host"}, {"fn", "log"}, {"args", {levels[i], "grüße ✓ 日本"}}},
                         {Value::of_case(i), Value::text("grüße ✓ 日本")},
                         Value{},
                         {{"ok", nullptr}}});
    // Again in enum order. The empty title checks that an empty string stays a string and does not
    // turn into an absent value.
    const char* kinds[] = {"info", "warning", "error"};
    for (std::uint32_t i = 0; i < 3; ++i)
        cases.push_back({std::string("notification ") + kinds[i],
                         {{"iface", "host"}, {"fn", "showNotification"}, {"args", {kinds[i], "", "body"}}},
                         {Value::of_case(i), Value::text(""), Value::text("body")},
                         Value{},
                         {{"ok", nullptr}}});
    // The last parameter is optional: a string in the script reaches the host as some, and null,
    // in the next case, as none.
    cases.push_back({"command with a category",
                     {{"iface", "host"}, {"fn", "registerCommand"}, {"args", {"a.b", "Title", "cat"}}},
                     {Value::text("a.b"), Value::text("Title"), Value::some(Value::text("cat"))},
                     Value{},
                     {{"ok", nullptr}}});
    cases.push_back({"command without one",
                     {{"iface", "host"}, {"fn", "registerCommand"}, {"args", {"a.b", "Title", nullptr}}},
                     {Value::text("a.b"), Value::text("Title"), Value::none()},
                     Value{},
                     {{"ok", nullptr}}});
    // json::array() is spelled out because empty braces would not make an empty JSON array. The
    // optional answer reaches the script unwrapped, as the bare string.
    cases.push_back({"some root",
                     {{"iface", "host"}, {"fn", "workspaceRoot"}, {"args", json::array()}},
                     {},
                     Value::some(Value::text("/srv/ü")),
                     {{"ok", "/srv/ü"}}});
    // An absent optional reads as null, just like a function that returns nothing; the answer
    // given to the host body is what sets the two cases apart.
    cases.push_back({"no root",
                     {{"iface", "host"}, {"fn", "activeFile"}, {"args", json::array()}},
                     {},
                     Value::none(),
                     {{"ok", nullptr}}});
    cases.push_back({"read ok",
                     {{"iface", "host"}, {"fn", "readFile"}, {"args", {"a/ä.txt"}}},
                     {Value::text("a/ä.txt")},
                     Value::ok(Value::text("line\n")),
                     {{"ok", "line\n"}}});
    // The error side of the same function: its text comes back under "err" instead of "ok".
    cases.push_back({"read err",
                     {{"iface", "host"}, {"fn", "readFile"}, {"args", {"x"}}},
                     {Value::text("x")},
                     Value::err(Value::text("x: no such file")),
                     {{"err", "x: no such file"}}});
    cases.push_back({"empty text",
                     {{"iface", "host"}, {"fn", "insertText"}, {"args", {""}}},
                     {Value::text("")},
                     Value{},
                     {{"ok", nullptr}}});
    cases.push_back({"1 MiB text",
                     {{"iface", "host"}, {"fn", "replaceSelection"}, {"args", {mib_text}}},
                     {Value::text(mib_text)},
                     Value{},
                     {{"ok", nullptr}}});
    // The refusal is simply the answer set for this case. The recording body does not look at the
    // theme, so the test is about carrying the error text.
    cases.push_back({"theme refused",
                     {{"iface", "host"}, {"fn", "registerTheme"}, {"args", {"{}"}}},
                     {Value::text("{}")},
                     Value::err(Value::text("missing field `id`")),
                     {{"err", "missing field `id`"}}});
    // A result whose ok side has no value reads as null in the script.
    cases.push_back({"language ok",
                     {{"iface", "host"}, {"fn", "registerLanguage"}, {"args", {"id = 'x'"}}},
                     {Value::text("id = 'x'")},
                     Value::ok(),
                     {{"ok", nullptr}}});
    // Two strings in braces become a JSON array here, not an object, because nlohmann makes an
    // object just from pairs.
    cases.push_back({"store list",
                     {{"iface", "store"}, {"fn", "list"}, {"args", {""}}},
                     {Value::text("")},
                     Value::ok(texts({"a", "b/"})),
                     {{"ok", {"a", "b/"}}}});
    // An empty list must come back as [] and not as null.
    cases.push_back({"empty list",
                     {{"iface", "store"}, {"fn", "list"}, {"args", {"."}}},
                     {Value::text(".")},
                     Value::ok(Value::list({})),
                     {{"ok", json::array()}}});
    // The largest u64 would lose digits as a JavaScript number, so it is compared through the
    // "$u64" form.
    cases.push_back({"store size",
                     {{"iface", "store"}, {"fn", "size"}, {"args", json::array()}},
                     {},
                     Value::number(UINT64_MAX),
                     {{"ok", u64(UINT64_MAX)}}});
    cases.push_back({"append",
                     {{"iface", "store"}, {"fn", "append"}, {"args", {"logs/t.txt", "ü\n"}}},
                     {Value::text("logs/t.txt"), Value::text("ü\n")},
                     Value::ok(),
                     {{"ok", nullptr}}});
    cases.push_back({"granted",
                     {{"iface", "grant"}, {"fn", "listGranted"}, {"args", {"."}}},
                     {Value::text(".")},
                     Value::err(Value::text("no folder granted")),
                     {{"err", "no folder granted"}}});
    cases.push_back({"capture",
                     {{"iface", "capture"}, {"fn", "captureWindow"}, {"args", {65536}}},
                     {Value::number(65536)},
                     Value::ok(Value::text("capturas/1.png")),
                     {{"ok", "capturas/1.png"}}});
    // A u32 the script writes above 2^31 - 1 reaches the workbench as it wrote it.
    cases.push_back({"capture the last window",
                     {{"iface", "capture"}, {"fn", "captureWindow"}, {"args", {4294967295u}}},
                     {Value::number(4294967295u)},
                     Value::ok(Value::text("capturas/2.png")),
                     {{"ok", "capturas/2.png"}}});
    // A list and an optional in the same call, between plain strings, so a slip in the argument
    // layout would show.
    cases.push_back(
        {"ask",
         {{"iface", "ask"}, {"fn", "ask"}, {"args", {"q.1", "Which?", {"a", "b", "c"}, "capturas/1.png"}}},
         {Value::text("q.1"), Value::text("Which?"), texts({"a", "b", "c"}),
          Value::some(Value::text("capturas/1.png"))},
         Value::ok(),
         {{"ok", nullptr}}});
    cases.push_back({"setting",
                     {{"iface", "settings"}, {"fn", "get"}, {"args", {"folder"}}},
                     {Value::text("folder")},
                     Value::some(Value::text("true")),
                     {{"ok", "true"}}});
    cases.push_back({"status",
                     {{"iface", "settings"}, {"fn", "setStatus"}, {"args", {""}}},
                     {Value::text("")},
                     Value::ok(),
                     {{"ok", nullptr}}});
    // The cases share one store, so the record is cleared and the answer set before every call.
    // This also shows that a call which ended in an error leaves the store usable for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.seen.clear();
        calls.answer = c.answer;
        EXPECT_EQ(call(**store, c.spec), c.answered);
        // Fails if the host was called twice or not at all, and guards the index on the next line.
        ASSERT_EQ(calls.seen.size(), 1u);
        EXPECT_EQ(std::get<2>(calls.seen[0]), c.received);
    }
}

TEST_F(PluginWorlds, RunViewerCallsCarryRecordsBytesAndVariants) {
    Calls calls;
    auto store = open("drovik.wasm", PluginWorld::drovik_viewer, calls);
    ASSERT_TRUE(store) << store.error().message;
    std::string all_bytes;
    // Holds all 256 byte values, zero included. The sequence is not valid UTF-8, so it would not
    // survive being treated as text on the way.
    for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
    std::string hex;
    // Read as unsigned char, since a negative char would give a negative index after the shift.
    // Byte 0xaf becomes "af": 0xaf >> 4 is 10 and 0xaf & 15 is 15.
    for (unsigned char b : all_bytes) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    // To the host a record is a list of its field values in declared order, without names. The
    // script gets an object with camelCase names, so "startedAt" is the sixth value here.
    calls.answer = Value::ok(Value::list(
        {Value::list({Value::number(UINT64_MAX), Value::text("main"), Value::some(Value::text("12")),
                      Value::boolean(true), Value::none(), Value::text("2026-12-19T10:00:00Z")})}));
    // The extra pair of braces around the record makes a JSON array with one object in it.
    EXPECT_EQ(call(**store, {{"iface", "runs"}, {"fn", "list"}, {"args", {"w:p:t"}}}),
              json({{"ok",
                     {{{"ordinal", u64(UINT64_MAX)},
                       {"thread", "main"},
                       {"task", "12"},
                       {"live", true},
                       {"outcome", nullptr},
                       {"startedAt", "2026-12-19T10:00:00Z"}}}}}));
    // The host side holds a byte list as a text Value, whatever the bytes are; the script reports
    // it as hex under "$bytes" to keep it apart from a string.
    calls.answer = Value::ok(Value::list({Value::text(all_bytes), Value::number(256)}));
    EXPECT_EQ(
        call(**store, {{"iface", "runs"}, {"fn", "read"}, {"args", {u64(7), "a/b.log", u64(0), 1048576}}}),
        json({{"ok", {{"bytes", {{"$bytes", hex}}}, {"total", u64(256)}}}}));
    // The arguments given as "$u64" and the last one, a plain number, all arrive as number Values.
    EXPECT_EQ(std::get<2>(calls.seen.back()), (std::vector<Value>{Value::number(7), Value::text("a/b.log"),
                                                                  Value::number(0), Value::number(1048576)}));
    // Bytes the plugin sends arrive as bytes.
    calls.answer = Value::ok();
    EXPECT_EQ(call(**store, {{"iface", "view"}, {"fn", "set"}, {"args", {"w:p:t", "{\"nodes\":[]}"}}}),
              json({{"ok", nullptr}}));
    EXPECT_EQ(std::get<2>(calls.seen.back()),
              (std::vector<Value>{Value::text("w:p:t"), Value::text("{\"nodes\":[]}")}));

    ASSERT_TRUE(call_on_view_shown(**store, "main:echo:runs"));
    // One change of each kind, and finished twice, with and without its text. An empty file list
    // and a file of size 0 do not arise by accident: "b/c.json" has size 0, which must arrive as a
    // number and not as an absent value.
    ASSERT_TRUE(call_on_run_changed(**store, {{RunChange::Kind::born, 1, {}, {}},
                                              {RunChange::Kind::grew, 2, {{"a", 10}, {"b/c.json", 0}}, {}},
                                              {RunChange::Kind::finished, 3, {}, "0"},
                                              {RunChange::Kind::finished, 4, {}, std::nullopt}}));
    // An empty batch is still delivered: the fixture notes a second on-run-changed with an empty
    // list.
    ASSERT_TRUE(call_on_run_changed(**store, {}));
    // A variant reaches the script as a tag and a val. For born the val is the bare number; grew
    // and finished carry two values, so theirs is an array, with null for the text that is absent.
    EXPECT_EQ(seen(**store), json::parse(R"([["on-view-shown","main:echo:runs"],["on-run-changed",[
                {"tag":"born","val":{"$u64":"1"}},
                {"tag":"grew","val":[{"$u64":"2"},[{"name":"a","size":{"$u64":"10"}},{"name":"b/c.json","size":{"$u64":"0"}}]]},
                {"tag":"finished","val":[{"$u64":"3"},"0"]},
                {"tag":"finished","val":[{"$u64":"4"},null]}]],["on-run-changed",[]]])"));
}

TEST_F(PluginWorlds, ExportsAreCalledWithTheirTypes) {
    Calls calls;
    auto store = open("observer.wasm", PluginWorld::observer, calls);
    ASSERT_TRUE(store) << store.error().message;
    auto activated = call_activate(**store, {"echo", "1.0.0", "0.1", {"project-read", "observe-usage"}});
    // Two layers are checked: the outer one says that the call ran, the inner one what the plugin
    // answered.
    ASSERT_TRUE(activated && *activated);
    // The fixture refuses this id. The call itself succeeds and the refusal sits in the inner
    // result, so the store can go on being used below.
    auto refused = call_activate(**store, {"refuse", "1.0.0", "0.1", {}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error().message(), "activation refused");

    auto echoed = call_run_command(**store, "echo", "ü ✓");
    ASSERT_TRUE(echoed && *echoed);
    EXPECT_EQ(echoed->value(), "ü ✓");
    // An absent answer must stay different from an empty string.
    auto none = call_run_command(**store, "none", std::nullopt);
    ASSERT_TRUE(none && *none);
    EXPECT_EQ(none->value(), std::nullopt);
    auto failed = call_run_command(**store, "fail", "the command failed");
    // An error returned by the plugin is no trap: the outer result holds and the inner one carries
    // the message.
    ASSERT_TRUE(failed && !*failed);
    EXPECT_EQ(failed->error().message(), "the command failed");

    // Every u32 reaches the script as it is, 2^32 - 1 too (its JavaScript engine alone would read it
    // as -1).
    const std::vector<UsageEvent> events{
        {1,
         UINT64_MAX,
         1766140000000,
         12,
         UINT32_MAX,
         "0123456789abcdef",
         "action.invoked",
         {{"id", "x.y"}, {"via", "menu"}}},
        {1, 2, 0, 0, 0, std::nullopt, "usage.dropped", {}},
    };
    auto woke = call_on_events(**store, events);
    ASSERT_TRUE(woke);
    // The export's answer is an optional number: 2 for these two events, and nothing for the empty
    // batch below.
    EXPECT_EQ(*woke, 2u);
    auto quiet = call_on_events(**store, {});
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, std::nullopt);
    ASSERT_TRUE(call_on_setting_changed(**store, "folder"));
    ASSERT_TRUE(call_deactivate(**store));
    // Both activations are listed, the refused one too. The u64 fields appear as "$u64" and the
    // u32 window as a plain number; a missing project is null, and the fields stay an ordered list
    // of pairs rather than an object. The query itself comes after deactivate, which therefore
    // does not end the store.
    EXPECT_EQ(seen(**store), json::parse(R"([
        ["activate",{"pluginId":"echo","pluginVersion":"1.0.0","apiVersion":"0.1","permissions":["project-read","observe-usage"]}],
        ["activate",{"pluginId":"refuse","pluginVersion":"1.0.0","apiVersion":"0.1","permissions":[]}],
        ["on-events",[
          {"v":1,"seq":{"$u64":"18446744073709551615"},"t":{"$u64":"1766140000000"},"mono":{"$u64":"12"},"window":4294967295,
           "project":"0123456789abcdef","kind":"action.invoked","fields":[["id","x.y"],["via","menu"]]},
          {"v":1,"seq":{"$u64":"2"},"t":{"$u64":"0"},"mono":{"$u64":"0"},"window":0,"project":null,
           "kind":"usage.dropped","fields":[]}]],
        ["on-events",[]],
        ["on-setting-changed","folder"],
        ["deactivate"]])"));
}

// The full messages are compared, because they are what tells a plugin author which import or
// export is wrong.
TEST_F(PluginWorlds, ComponentsThatDoNotFitTheirWorldAreRefusedByName) {
    Calls calls;
    struct Case {
        const char* file;
        PluginWorld world;
        std::string text;
    };
    // The rows cover an import of another type, an import the world lacks, a missing export and an
    // export of another type. The last row turns the second round: a plain plugin has no
    // on-events, which the observer world requires.
    const std::vector<Case> cases{
        {"bad-log.wasm", PluginWorld::plain,
         "component imports instance `valdrune:plugin/host@0.1.0`, but a matching implementation was not "
         "found in "
         "the linker: function `log`: type mismatch with parameters"},
        {"observer.wasm", PluginWorld::plain,
         "component imports instance `tarnwick:observe/ask@0.1.0`, but a matching implementation was not "
         "found in the linker"},
        {"no-activate.wasm", PluginWorld::plain, "no export `activate` found"},
        {"bad-export.wasm", PluginWorld::plain,
         "type-checking export func `deactivate`: type mismatch with parameters"},
        {"plain.wasm", PluginWorld::observer, "no export `on-events` found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto store = open(c.file, c.world, calls);
        ASSERT_FALSE(store);
        // A component that does not fit is invalid at instantiation, before any of its exports is
        // called, and so is not reported as a trap.
        EXPECT_EQ(store.error().kind, FailureKind::invalid);
        EXPECT_EQ(store.error().message, c.text);
    }
    // A body for a function the world lacks is refused too.
    auto plain = world(PluginWorld::plain);
    auto stray = engine_->instantiate(load("plain.wasm"), plain,
                                      HostFunctions().add(kObserveStore, "size", [](std::vector<Value>&) {
                                          // This body never runs; naming the function is enough
                                          // for the refusal.
                                          return Result<Value>(Value::number(0));
                                      }));
    ASSERT_FALSE(stray);
    EXPECT_EQ(stray.error().message, "the world plugin has no function size in tarnwick:observe/store@0.1.0");
    // The plugins that fit go on as before.
    auto good = open("plain.wasm", PluginWorld::plain, calls);
    // The same engine is used after all the refusals.
    ASSERT_TRUE(good) << good.error().message;
    auto ran = call_run_command(**good, "echo", "still here");
    ASSERT_TRUE(ran && *ran);
    EXPECT_EQ(ran->value(), "still here");
}

TEST_F(PluginWorlds, OlderWasiLinksAndGuestFaultsEndAsTraps) {
    Calls calls;
    auto store = open("wasi-link.wasm", PluginWorld::plain, calls);
    ASSERT_TRUE(store) << store.error().message;
    // A plain call works first, so a later trap comes from the command and not from linking.
    auto quiet = call_run_command(**store, "quiet", std::nullopt);
    // The message is built conditionally, since there is no outer error to read when the plugin
    // itself refused.
    ASSERT_TRUE(quiet && *quiet) << (quiet ? "" : failure_text(quiet.error(), PluginLimits{}));
    EXPECT_TRUE(calls.seen.empty());
    struct Case {
        const char* id;
        std::string text;
    };
    for (const auto& c :
         std::vector<Case>{{"big", "trapped: a text of 3145728 bytes is over the limit of 1048576 bytes"},
                           // jco's bindings check the plugin's text as they take it from its memory.
                           {"utf", "trapped: invalid utf-8"}}) {
        SCOPED_TRACE(c.id);
        // A store of its own for each fault, so that the trap stays away from the store that is
        // called again below.
        auto faulty = open("wasi-link.wasm", PluginWorld::plain, calls);
        ASSERT_TRUE(faulty);
        auto ran = call_run_command(**faulty, c.id, std::nullopt);
        ASSERT_FALSE(ran);
        // The first text is 3 * 1048576 = 3145728 bytes long, three times the limit.
        EXPECT_EQ(failure_text(ran.error(), PluginLimits{}), c.text);
        EXPECT_TRUE(calls.seen.empty()) << "nothing reached the workbench";
        // The host and the other store are intact.
        auto again = call_run_command(**store, "quiet", std::nullopt);
        EXPECT_TRUE(again && *again);
    }
}

TEST_F(PluginWorlds, FunctionsWithoutABodyAnswerNotAvailable) {
    auto plain = world(PluginWorld::plain);
    // The empty set of host functions does not prevent instantiation; a function without a body
    // gives its answer when it is called.
    auto store = engine_->instantiate(load("plain.wasm"), plain, {});
    ASSERT_TRUE(store) << store.error().message;
    // read-file returns a result, so the message can be handed to the script as an ordinary error.
    // The script calls it by its JavaScript name, while the message uses the WIT name.
    EXPECT_EQ(call(**store, {{"iface", "host"}, {"fn", "readFile"}, {"args", {"a"}}}),
              json({{"err", "read-file is not available"}}));
    // Without an error case to answer in, the call fails.
    EXPECT_EQ(call(**store, {{"iface", "host"}, {"fn", "log"}, {"args", {"warn", "x"}}}),
              json({{"failed", "log is not available"}}));
}

// A false flag gives the plain world whatever name stands beside it. With a true flag the name
// decides, and a missing name means observer.
TEST(WasmWorldTexts, TheManifestChoosesTheWorld) {
    EXPECT_EQ(plugin_world_of(false, std::nullopt), PluginWorld::plain);
    EXPECT_EQ(plugin_world_of(false, "drovik-viewer"), PluginWorld::plain);
    EXPECT_EQ(plugin_world_of(true, std::nullopt), PluginWorld::observer);
    EXPECT_EQ(plugin_world_of(true, "observer"), PluginWorld::observer);
    EXPECT_EQ(plugin_world_of(true, "drovik-viewer"), PluginWorld::drovik_viewer);
}

// The leftmost nonzero part of the version must agree, and the interface name too. So 1.2.0 links
// with 1.9.1, 0.2.x with another 0.2.x but not with 0.3.0, and 0.0.1 with no other patch. The
// wanted version may be the newer one, as 0.2.15 against 0.2.12 shows. Names without a version
// link when they are equal.
TEST(WasmWorldTexts, SemverCompatibleImports) {
    struct Case {
        const char* wanted;
        const char* offered;
        bool links;
    };
    for (const auto& c :
         std::vector<Case>{{"wasi:cli/environment@0.2.0", "wasi:cli/environment@0.2.12", true},
                           {"wasi:cli/environment@0.2.15", "wasi:cli/environment@0.2.12", true},
                           {"wasi:cli/environment@0.3.0", "wasi:cli/environment@0.2.12", false},
                           {"a:b/c@1.2.0", "a:b/c@1.9.1", true},
                           {"a:b/c@2.0.0", "a:b/c@1.9.1", false},
                           {"a:b/c@0.0.1", "a:b/c@0.0.2", false},
                           {"a:b/d@0.1.0", "a:b/c@0.1.0", false},
                           {"a:b/c", "a:b/c", true}})
        EXPECT_EQ(semver_compatible(c.wanted, c.offered), c.links) << c.wanted << " " << c.offered;
}

}  // namespace
}  // namespace tarnwick::wasm::world_tests
