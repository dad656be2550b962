/*
 * Pins down how interface state is read from JSON and written back, mainly through a table of
 * texts run through round_trip. Reading is forgiving in places: a malformed `editors` or
 * `projectTree` falls back to its default and the rest is kept, while a wrong type in members such
 * as `tabs` or `runRoots` refuses the whole text. Writing uses a fixed member order. The later
 * tests compare text with parsed values and cover the cap on expanded lists, the pretty layout and
 * text that is not UTF-8.
 */
#include "uistate/record.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::uistate {
namespace {

using nlohmann::json;

// Reads text and writes it back compactly; "refused: <message>" when it does not read.
std::string round_trip(std::string_view text) {
    auto state = ui_state_from_json_text(text);
    // Turning the error into text lets accepted and refused inputs share one table with one
    // comparison.
    if (!state) return "refused: " + state.error().message();
    return ui_state_to_json(*state, JsonLayout::compact).value();
}

struct Case {
    std::string_view name;
    // A record may be an object or an array of its members by position: `["/r","a.txt"]` is a file
    // with root `/r` and path `a.txt`. A shorter array is accepted where the remaining members
    // have defaults, so `[]` is a thread without files or active tab. A file has no such defaults,
    // so `["a"]` is refused for its length, as is an array that is longer than its record. The
    // state itself must be an object.
    std::string_view in;
    // Compared byte for byte, so member order and number format count. A `rail` of 240 comes back
    // as `240.0` because known sizes are floating point, while an unknown `z` of 1 stays `1`.
    std::string_view out;
};

// `panelSizes` and `tabs` are written even when empty, so `{}` does not come back as `{}`. An
// empty `collapsedNodes`, `view` or `mcp` is also kept once present, whereas empty `runRoots` or a
// default tree is left out. Unknown members survive at the top and inside `panelSizes`,
// `projectTree` and `mcp`, sorted by key after the known ones. Inside a thread's tabs, the view
// and its typography they are lost, so a new member there needs its own field to survive a load
// and save.
TEST(UiStateRecord, ReadsAndWritesBackByTheRecordsRules) {
    // Null counts as absent for optional members such as `view` or `rail`, but is refused for
    // `panelSizes`, `tabs`, `runRoots` and `files`. Repeated names follow two rules. A known
    // member named twice is refused, except inside `projectTree`, where the tree becomes the
    // default instead. A map key or an unknown member keeps its last value, so `{"x":1,"x":2}`
    // writes `"x":2`.
    const Case cases[] = {
        {"empty object is the default state", "{}", R"({"panelSizes":{},"tabs":{}})"},
        {"white space around the object", " \n\t{}\r\n ", R"({"panelSizes":{},"tabs":{}})"},
        {"null view is no view", R"({"view":null})", R"({"panelSizes":{},"tabs":{}})"},
        {"members come in their fixed order",
         R"({"mcp":{},"projectTree":{"mode":"m"},"runRoots":{"a":{"b":"c"}},"view":{"theme":"dark"},
             "editors":{"t":{}},"tabs":{},"panelSizes":{},"collapsedNodes":["n"],"activeThread":"t"})",
         R"({"activeThread":"t","collapsedNodes":["n"],"panelSizes":{},"tabs":{},"editors":{"t":{}},)"
         R"("view":{"theme":"dark"},"runRoots":{"a":{"b":"c"}},"projectTree":{"mode":"m"},"mcp":{}})"},
        {"editors that are a list read as none", R"({"editors":[1,2]})", R"({"panelSizes":{},"tabs":{}})"},
        {"editors that are a text read as none", R"({"editors":"x"})", R"({"panelSizes":{},"tabs":{}})"},
        {"editors that are null read as none", R"({"editors":null})", R"({"panelSizes":{},"tabs":{}})"},
        {"a project tree that is a number is the default, the rest is kept",
         R"({"projectTree":5,"activeThread":"t"})", R"({"activeThread":"t","panelSizes":{},"tabs":{}})"},
        {"a project tree whose expanded holds a number is the default",
         R"({"projectTree":{"mode":"m","expanded":{"a":[1]}},"view":{}})",
         R"({"panelSizes":{},"tabs":{},"view":{}})"},
        {"an unknown member is kept and written after mcp",
         R"({"toolWindows":{"b":1,"a":{"z":true,"c":null}},"mcp":{"enabled":false}})",
         R"({"panelSizes":{},"tabs":{},"mcp":{"enabled":false},"toolWindows":{"a":{"c":null,"z":true},"b":1}})"},
        {"an unknown member inside a thread's tabs is lost", R"({"tabs":{"t":{"files":[],"extra":1}}})",
         R"({"panelSizes":{},"tabs":{"t":{"files":[],"active":null}}})"},
        {"activeProject is read but never written", R"({"activeProject":{"id":"p"}})",
         R"({"panelSizes":{},"tabs":{}})"},
        {"an empty mcp is present", R"({"mcp":{}})", R"({"panelSizes":{},"tabs":{},"mcp":{}})"},
        {"mcp keeps its unknown members", R"({"mcp":{"z":1,"enabled":null,"a":2}})",
         R"({"panelSizes":{},"tabs":{},"mcp":{"a":2,"z":1}})"},
        {"an empty collapsedNodes stays", R"({"collapsedNodes":[]})",
         R"({"collapsedNodes":[],"panelSizes":{},"tabs":{}})"},
        {"a null collapsedNodes is missing", R"({"collapsedNodes":null})", R"({"panelSizes":{},"tabs":{}})"},
        {"a tree of only safeDelete false is written", R"({"projectTree":{"safeDelete":false}})",
         R"({"panelSizes":{},"tabs":{},"projectTree":{"safeDelete":false}})"},
        {"a tree of only an empty options map is left out", R"({"projectTree":{"options":{}}})",
         R"({"panelSizes":{},"tabs":{}})"},
        {"a whole tree in its order, its maps by key",
         R"({"projectTree":{"zz":1,"copyOpenInEditor":true,"safeDelete":true,"refactorOptions":{"move":{"b":1,"a":2}},
             "expanded":{"y":["1"],"x":[]},"options":{"q":1,"p":2},"mode":"flat","aa":2}})",
         R"({"panelSizes":{},"tabs":{},"projectTree":{"mode":"flat","options":{"p":2,"q":1},"expanded":{"x":[],"y":["1"]},)"
         R"("refactorOptions":{"move":{"a":2,"b":1}},"safeDelete":true,"copyOpenInEditor":true,"aa":2,"zz":1}})"},
        {"refactor options with both maps empty are the default", R"({"projectTree":{"refactorOptions":{}}})",
         R"({"panelSizes":{},"tabs":{}})"},
        {"an editor layout is written with each object's keys sorted",
         R"({"editors":{"t":{"layout":{"tabs":[{"root":"r","path":"p"}],"kind":"group"},"focus":"g1"}}})",
         R"({"panelSizes":{},"tabs":{},"editors":{"t":{"focus":"g1","layout":{"kind":"group","tabs":[{"path":"p","root":"r"}]}}}})"},
        {"whole numbers are written with a fraction", R"({"panelSizes":{"rail":240,"output":12.5}})",
         R"({"panelSizes":{"rail":240.0,"output":12.5},"tabs":{}})"},
        {"panel sizes in order, then their unknown members by key",
         R"({"panelSizes":{"z":1,"outputCollapsed":true,"output":1.5,"stageCollapsed":false,"treeCollapsed":true,
             "railCollapsed":false,"rail":3,"a":"x","railX":null}})",
         R"({"panelSizes":{"rail":3.0,"railCollapsed":false,"treeCollapsed":true,"stageCollapsed":false,"output":1.5,)"
         R"("outputCollapsed":true,"a":"x","railX":null,"z":1},"tabs":{}})"},
        {"null panel members are absent", R"({"panelSizes":{"rail":null,"railCollapsed":null}})",
         R"({"panelSizes":{},"tabs":{}})"},
        {"view and typography in order, unknown members lost",
         R"({"view":{"x":1,"theme":"light","tasks":null,"terminal":{"size":13,"family":"mono","q":1},"app":{}}})",
         R"({"panelSizes":{},"tabs":{},"view":{"app":{},"terminal":{"family":"mono","size":13.0},"theme":"light"}})"},
        {"records given as arrays of their members",
         R"({"tabs":{"t":[[["/r","a.txt"],{"path":"b","root":"/s"}],"/r a.txt"],"u":[]},
             "view":[["sans",10],null,null,"dark"],"projectTree":{"refactorOptions":[{"a":1}]}})",
         R"({"panelSizes":{},"tabs":{"t":{"files":[{"root":"/r","path":"a.txt"},{"root":"/s","path":"b"}],)"
         R"("active":"/r a.txt"},"u":{"files":[],"active":null}},"view":{"app":{"family":"sans","size":10.0},"theme":"dark"},)"
         R"("projectTree":{"refactorOptions":{"rename":{"a":1}}}})"},
        {"a null active tab is written as null", R"({"tabs":{"t":{"files":[],"active":null}}})",
         R"({"panelSizes":{},"tabs":{"t":{"files":[],"active":null}}})"},
        {"a stored tab record without active still reads", R"({"tabs":{"t":{"files":[]}}})",
         R"({"panelSizes":{},"tabs":{"t":{"files":[],"active":null}}})"},
        {"a missing files list is empty", R"({"tabs":{"t":{"active":"x"}}})",
         R"({"panelSizes":{},"tabs":{"t":{"files":[],"active":"x"}}})"},
        {"an unknown member named twice keeps its last value", R"({"x":1,"x":2})",
         R"({"panelSizes":{},"tabs":{},"x":2})"},
        {"a thread named twice in tabs keeps the last", R"({"tabs":{"t":{"active":"a"},"t":{"active":"b"}}})",
         R"({"panelSizes":{},"tabs":{"t":{"files":[],"active":"b"}}})"},
        {"a key named twice inside an editor layout keeps the last", R"({"editors":{"t":{"a":1,"a":2}}})",
         R"({"panelSizes":{},"tabs":{},"editors":{"t":{"a":2}}})"},
        {"a known member named twice inside the tree makes it the default",
         R"({"projectTree":{"mode":"a","mode":"b"}})", R"({"panelSizes":{},"tabs":{}})"},
        {"an unknown member named twice inside a panel keeps the last", R"({"panelSizes":{"q":1,"q":2}})",
         R"({"panelSizes":{"q":2},"tabs":{}})"},
        {"a theme-only view", R"({"view":{"theme":"dark"}})",
         R"({"panelSizes":{},"tabs":{},"view":{"theme":"dark"}})"},
        {"run roots", R"({"runRoots":{"t":{"b":"2","a":"1"}}})",
         R"({"panelSizes":{},"tabs":{},"runRoots":{"t":{"a":"1","b":"2"}}})"},
        {"empty run roots are left out", R"({"runRoots":{}})", R"({"panelSizes":{},"tabs":{}})"},
        // Refused.
        {"null panel sizes", R"({"panelSizes":null})",
         "refused: invalid type: null, expected struct PanelSizes"},
        {"null tabs", R"({"tabs":null})", "refused: invalid type: null, expected a map"},
        {"null run roots", R"({"runRoots":null})", "refused: invalid type: null, expected a map"},
        {"run roots holding a number", R"({"runRoots":{"t":{"a":1}}})",
         "refused: invalid type: integer `1`, expected a string"},
        {"a number as active thread", R"({"activeThread":5})",
         "refused: invalid type: integer `5`, expected a string"},
        {"a text as mcp", R"({"mcp":"on"})",
         R"(refused: invalid type: string "on", expected struct McpIntent)"},
        {"a number among the collapsed nodes", R"({"collapsedNodes":["a",1]})",
         "refused: invalid type: integer `1`, expected a string"},
        {"a text as panel size", R"({"panelSizes":{"rail":"wide"}})",
         R"(refused: invalid type: string "wide", expected f64)"},
        {"a file without root", R"({"tabs":{"t":{"files":[{"path":"a"}]}}})",
         "refused: missing field `root`"},
        {"a file given as one text", R"({"tabs":{"t":{"files":[["a"]]}}})",
         "refused: invalid length 1, expected struct OpenFile with 2 elements"},
        {"a tab list longer than its record", R"({"tabs":{"t":[[],null,1]}})",
         "refused: invalid length 3, expected struct ThreadTabs with 2 elements"},
        {"null files", R"({"tabs":{"t":{"files":null}}})",
         "refused: invalid type: null, expected a sequence"},
        {"a known member named twice", R"({"tabs":{},"tabs":{}})", "refused: duplicate field `tabs`"},
        {"a panel member named twice", R"({"panelSizes":{"rail":1,"rail":2}})",
         "refused: duplicate field `rail`"},
        {"a file member named twice", R"({"tabs":{"t":{"files":[{"root":"a","root":"b","path":"c"}]}}})",
         "refused: duplicate field `root`"},
        {"a typography member named twice", R"({"view":{"app":{"size":1,"size":2}}})",
         "refused: duplicate field `size`"},
        {"an array at the top", "[]", "refused: invalid type: sequence, expected struct UiState"},
    };
    // A failing row does not stop the loop, and its name tells which rule broke.
    for (const auto& c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.name;
}

TEST(UiStateRecord, TextThatIsNotOneObjectIsRefused) {
    // White space around an object is accepted, but not a second value, trailing text or a byte
    // order mark (EF BB BF). Empty or blank text is an error here and not the default state.
    for (std::string_view text : {"", "   ", "{} {}", "{}x", "\xEF\xBB\xBF{}", "{\"a\":", "null"}) {
        EXPECT_FALSE(ui_state_from_json_text(text).has_value()) << text;
    }
}

TEST(UiStateRecord, AParsedValueReadsLikeItsText) {
    // The texts cover records given as arrays, an unknown member, a tree and editors that fall
    // back to their defaults, and one refusal.
    for (std::string_view text :
         {R"({"tabs":{"t":[[["/r","a"]],"/r a"]},"toolWindows":{"x":1},"panelSizes":{"rail":2}})",
          R"({"projectTree":{"expanded":{"a":[1]}},"editors":5,"view":null})", R"({"tabs":null})"}) {
        auto from_text = ui_state_from_json_text(text);
        // A parsed object holds each name once, so repeated names can be noticed only when reading
        // from text. That is why none of these texts has one.
        auto from_value = ui_state_from_json(json::parse(text));
        // Both ways must agree on refusing too. For the refused text this is the whole check, as
        // there is no state to compare.
        ASSERT_EQ(from_text.has_value(), from_value.has_value()) << text;
        if (from_text) {
            EXPECT_EQ(*from_text, *from_value) << text;
        }
    }
}

TEST(UiStateRecord, ExpandedListsAreCappedOnReading) {
    auto state_with = [](std::size_t entries) {
        json list = json::array();
        // Numbered entries show which end of the list is cut.
        for (std::size_t i = 0; i < entries; ++i) list.push_back("n" + std::to_string(i));
        // The list passes through the reader, because the cap under test is applied there and not
        // by the type itself.
        return ui_state_from_json(json{{"projectTree", {{"expanded", {{"long", list}}}}}}).value();
    };
    auto long_one = state_with(3500);
    ASSERT_EQ(long_one.project_tree.expanded.at("long").size(), kExpandedCap);
    // Of `n0` to `n3499` the first 3000 stay, so the last one kept is `n2999`.
    EXPECT_EQ(long_one.project_tree.expanded.at("long").back(), "n2999");
    // A list exactly at the cap is left whole; one entry fewer would mean the limit is off by one.
    EXPECT_EQ(state_with(3000).project_tree.expanded.at("long").size(), 3000u);
}

TEST(UiStateRecord, PrettyLayoutIndentsTwoSpacesWithoutAClosingLineBreak) {
    UiState state;
    state.active_thread = "t";
    state.panel_sizes.rail = 240;
    // An empty object stays `{}` on one line even in the pretty layout, and the text ends at the
    // closing brace.
    EXPECT_EQ(
        ui_state_to_json(state, JsonLayout::pretty).value(),
        "{\n  \"activeThread\": \"t\",\n  \"panelSizes\": {\n    \"rail\": 240.0\n  },\n  \"tabs\": {}\n}");
}

TEST(UiStateRecord, ThreadTabsWithoutFilesWriteAnEmptyListAndANullActiveInBothLayouts) {
    UiState state;
    // A default record has no active tab. It is written as an explicit null, whereas an absent
    // `activeThread` at the top is left out.
    state.tabs["t"] = ThreadTabs{};
    EXPECT_EQ(ui_state_to_json(state, JsonLayout::compact).value(),
              R"({"panelSizes":{},"tabs":{"t":{"files":[],"active":null}}})");
    // The empty list likewise stays `[]` on its line, so only the white space differs from the
    // compact text.
    EXPECT_EQ(ui_state_to_json(state, JsonLayout::pretty).value(),
              "{\n  \"panelSizes\": {},\n  \"tabs\": {\n    \"t\": {\n      \"files\": [],\n"
              "      \"active\": null\n    }\n  }\n}");
}

TEST(UiStateRecord, TextThatIsNotUtf8CannotBeWritten) {
    UiState state;
    // A lone 0xFF is not valid UTF-8. The writer reports an error instead of substituting a
    // character, so a caller must be ready for writing to fail.
    state.active_thread = "\xFF";
    EXPECT_FALSE(ui_state_to_json(state, JsonLayout::compact).has_value());
}

}  // namespace
}  // namespace tarnwick::uistate
