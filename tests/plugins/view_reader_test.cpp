// A plugin's view blocks read strictly: each kind with exactly its fields, the limits on depth and
// count, both forms of a tone, and the fixed texts that name the offending field and block.
#include <gtest/gtest.h>

#include "plugins/object_view.h"
#include "plugins/view_nodes.h"

namespace tarnwick::plugins {
namespace {

using nlohmann::json;

// The state outlives a single read: nodes adds up over the calls that share it, so a test that
// wants a fresh count has to take a new one. Only the command "refresh" counts as registered here.
ViewReading reading() {
    return {.nodes = 0, .has_command = [](std::string_view command) { return command == "refresh"; }};
}

// Reads a block and writes it out again, or gives the fault's message, so success and failure can
// both be compared as one string. The text must be valid JSON, since json::parse throws before the
// reader is reached.
std::string read(const std::string& text) {
    auto state = reading();
    // The last argument is the level of this block; a top-level block is at level 1.
    auto node = read_view_node(state, json::parse(text), 1);
    if (!node) return node.error().message();
    std::string out;
    write_view_node(*node, out);
    return out;
}

// Rows of a table needn't match its columns: the table here has two columns, and rows of one and
// three cells pass unchanged.
TEST(ViewReader, EachKindReadsBackAsWritten) {
    for (const char* text : {
             R"({"kind":"section","title":"S","collapsed":true,"children":[{"kind":"heading","text":"h"}]})",
             R"({"kind":"heading","text":"Title"})",
             R"({"kind":"text","text":"t","tone":null})",
             R"({"kind":"text","text":"t","tone":"warning"})",
             R"({"kind":"fields","rows":[{"label":"a","value":"b"}]})",
             R"({"kind":"table","columns":["a","b"],"rows":[["1"],["1","2","3"]]})",
             R"({"kind":"badge","text":"3","tone":"info"})",
             R"({"kind":"notice","text":"n","tone":"error"})",
             R"({"kind":"code","text":"x"})",
             R"({"kind":"action","label":"Go","command":"refresh","arg":null})",
             R"({"kind":"action","label":"Go","command":"refresh","arg":"a"})",
         })
        EXPECT_EQ(read(text), text);
    // Written with kind first whatever the order read.
    EXPECT_EQ(read(R"({"text":"h","kind":"heading"})"), R"({"kind":"heading","text":"h"})");
    // The tagged form of a tone.
    EXPECT_EQ(read(R"({"kind":"badge","text":"3","tone":{"success":null}})"),
              R"({"kind":"badge","text":"3","tone":"success"})");
}

// Fields are strict in both directions: an extra one is refused and a missing one isn't taken as
// null. A text node without tone fails although "tone":null is accepted there, while a badge
// refuses null too. The tagged form of a tone needs exactly one key, with null as its value.
TEST(ViewReader, FaultsNameTheFieldAndTheBlock) {
    // Where two fields are unknown, "alpha" is named although "zeta" is written first, because a
    // default nlohmann::json object keeps its keys sorted.
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"kind":"code","text":"x"}])", "a node is not an object"},
        {R"({"text":"x"})", "a node lacks the field \"kind\""},
        {R"({"kind":3})", "the field \"kind\" of a node is not a string"},
        {R"({"kind":"Text","text":"x","tone":null})", "unknown node kind \"Text\""},
        {R"({"kind":"heading","text":"h","tone":null})", "a \"heading\" node has the unknown field \"tone\""},
        {R"({"kind":"code","text":"c","zeta":1,"alpha":2})",
         "a \"code\" node has the unknown field \"alpha\""},
        {R"({"kind":"text","text":"t"})", "a \"text\" node lacks the field \"tone\""},
        {R"({"kind":"text","text":"t","tone":"Warning"})",
         "the field \"tone\" of a \"text\" node is not neutral, info, success, warning or error"},
        {R"({"kind":"text","text":"t","tone":3})",
         "the field \"tone\" of a \"text\" node is not neutral, info, success, warning or error"},
        {R"({"kind":"badge","text":"t","tone":null})",
         "the field \"tone\" of a \"badge\" node is not neutral, info, success, warning or error"},
        {R"({"kind":"notice","text":"t","tone":{"info":1}})",
         "the field \"tone\" of a \"notice\" node is not neutral, info, success, warning or error"},
        {R"({"kind":"notice","text":"t","tone":{"info":null,"error":null}})",
         "the field \"tone\" of a \"notice\" node is not neutral, info, success, warning or error"},
        {R"({"kind":"section","title":"S","children":[]})",
         "a \"section\" node lacks the field \"collapsed\""},
        {R"({"kind":"section","title":"S","collapsed":"no","children":[]})",
         "the field \"collapsed\" of a \"section\" node is not a boolean"},
        {R"({"kind":"section","title":"S","collapsed":false,"children":{}})",
         "the field \"children\" of a \"section\" node is not an array"},
        {R"({"kind":"fields","rows":{}})", "the field \"rows\" of a \"fields\" node is not an array"},
        {R"({"kind":"fields","rows":["x"]})", "a row of \"fields\" is not an object"},
        {R"({"kind":"fields","rows":[{"label":"l","value":"v","hint":1}]})",
         "a row of \"fields\" has the unknown field \"hint\""},
        {R"({"kind":"fields","rows":[{"value":"v"}]})", "a row of \"fields\" lacks the field \"label\""},
        {R"({"kind":"fields","rows":[{"label":"l","value":2}]})",
         "the field \"value\" of a row of \"fields\" is not a string"},
        {R"({"kind":"table","columns":["a",1],"rows":[]})",
         "the field \"columns\" of a \"table\" node is not made of strings"},
        {R"({"kind":"table","columns":[],"rows":["a"]})",
         "the field \"rows\" of a \"table\" node is not an array of arrays of strings"},
        {R"({"kind":"table","columns":[],"rows":[[1]]})",
         "the field \"rows\" of a \"table\" node is not made of strings"},
        {R"({"kind":"action","label":"Go","command":"other","arg":null})",
         "an \"action\" names the command \"other\", which the plugin did not register"},
        {R"({"kind":"action","label":"Go","command":"refresh"})",
         "a \"action\" node lacks the field \"arg\""},
        {R"({"kind":"action","label":"Go","command":"refresh","arg":1})",
         "the field \"arg\" of a \"action\" node is not a string or null"},
        {R"({"kind":"code","text":"c","say \"hi\"":1})",
         "a \"code\" node has the unknown field \"say \\\"hi\\\"\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

// Builds a chain of sections exactly `levels` deep, from the inside out. The innermost is made
// before the loop, which is why it starts at 1: nested(3) wraps twice.
json nested(int levels) {
    json node = {{"kind", "section"}, {"title", "s"}, {"collapsed", false}, {"children", json::array()}};
    // json::array states that children is an array; a bare brace list around a single json value
    // could be taken as a copy of that value.
    for (int i = 1; i < levels; ++i)
        node = {{"kind", "section"}, {"title", "s"}, {"collapsed", false}, {"children", json::array({node})}};
    return node;
}

// The limits are tested on both sides: 8 levels pass and 9 fail, 10,000 nodes pass and the next
// one fails. The state is renewed between the parts so that nodes counted earlier don't weigh on
// the later ones.
TEST(ViewReader, DepthAndCountAreBounded) {
    auto state = reading();
    EXPECT_TRUE(read_view_node(state, nested(8), 1));
    state = reading();
    EXPECT_EQ(read_view_node(state, nested(9), 1).error().message(), "the view is deeper than 8 levels");

    // 10,000 blocks in all across the view's top level pass; one more anywhere fails.
    json children = json::array();
    // 9,998 code blocks and the section around them make 9,999 nodes. The heading read next brings
    // the count to 10,000, and the one after it is refused.
    for (int i = 0; i < 9'998; ++i) children.push_back({{"kind", "code"}, {"text", "x"}});
    json section = {{"kind", "section"}, {"title", "s"}, {"collapsed", false}, {"children", children}};
    state = reading();
    ASSERT_TRUE(read_view_node(state, section, 1));
    // Uses the same state on purpose: the count has to run on from one top-level block to the
    // next.
    EXPECT_TRUE(read_view_node(state, {{"kind", "heading"}, {"text", "last"}}, 1));
    EXPECT_EQ(state.nodes, 10'000u);
    EXPECT_EQ(read_view_node(state, {{"kind", "heading"}, {"text", "one more"}}, 1).error().message(),
              "the view has more than 10000 nodes");
}

// Tests the field reader without a node around it. The caller's "a node" becomes the subject of
// each message, which is how the node and row readers can share the same wording.
TEST(ObjectView, TakesFieldsAndRefusesTheRest) {
    auto view = ObjectView::open(json::parse(R"({"rows":{},"zeta":1,"alpha":2})"), "a node");
    ASSERT_TRUE(view);
    // A field of the wrong type and an absent field give different messages, and neither ends the
    // use of the view: the next calls still work on it.
    EXPECT_EQ(view->take_array("rows").error().message(), "the field \"rows\" of a node is not an array");
    EXPECT_EQ(view->take_string("kind").error().message(), "a node lacks the field \"kind\"");
    // close() is called on an rvalue, so it comes last for this view. It gives a text only when
    // fields are left over; value_or turns the other outcome into an empty string, which would
    // show as a plain mismatch.
    EXPECT_EQ(std::move(*view).close().value_or(""), "a node has the unknown field \"alpha\"");
    EXPECT_EQ(ObjectView::open(json::array(), "a node").error().message(), "a node is not an object");
    // The plain text and the tagged object lead to the same kind of value.
    EXPECT_EQ(read_view_tone("a node", "warning"), PluginViewTone::warning);
    EXPECT_EQ(read_view_tone("a node", json::parse(R"({"neutral":null})")), PluginViewTone::neutral);
}

}  // namespace
}  // namespace tarnwick::plugins
