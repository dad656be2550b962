// The editor's language features over stand-in servers, and the pure pieces they share: request
// records, the answer conversions, the Angular regions and the request numbers.
#include <future>

#include <gtest/gtest.h>

#include "core/editor_error.h"
#include "editor/lsp/requests/angular.h"
#include "editor/lsp/requests/assist.h"
#include "editor/lsp/requests/json_text.h"
#include "editor/lsp/requests/navigate.h"
#include "editor/lsp/requests/project_pass.h"
#include "editor/lsp/requests/references.h"
#include "editor/lsp/requests/rename.h"
#include "editor/lsp/requests/virtual_documents.h"
#include "editor/lsp/runtimes/jdtls.h"
#include "editor/lsp/standin_manager.h"

namespace tarnwick::editor::lsp {
namespace {

using namespace std::chrono_literals;
using testing::lsp_wait_until;

// ---- records and conversions ----

TEST(LspRecords, PositionsReadAsObjectsOrPairs) {
    // A row is either a value or a failure. When read holds a position, fault is not looked at;
    // when it is std::nullopt, the error text must match fault word for word.
    struct Case {
        json value;
        std::optional<Position> read;
        std::string fault;
    };
    for (const auto& c : std::vector<Case>{
             {{{"line", 3}, {"character", 0}}, Position{3, 0}, ""},
             {json::array({3, 0}), Position{3, 0}, ""},
             {{{"line", -1}, {"character", 0}}, std::nullopt, "invalid value: integer `-1`, expected u32"},
             {{{"line", 4294967296LL}, {"character", 0}},
              std::nullopt,
              "invalid value: integer `4294967296`, expected u32"},
             {{{"line", 3}}, std::nullopt, "missing field `character`"},
             {json::array({3}), std::nullopt, "invalid length 1, expected struct Position with 2 elements"},
             {"3", std::nullopt, "invalid type: string \"3\", expected struct Position"},
         }) {
        auto read = read_position(c.value);
        if (c.read) {
            ASSERT_TRUE(read) << c.value.dump() << " " << read.error().message();
            EXPECT_EQ(*read, *c.read);
        } else {
            ASSERT_FALSE(read) << c.value.dump();
            EXPECT_EQ(read.error().message(), c.fault) << c.value.dump();
        }
    }
    // The outer pair gives start and end, and each of them picks its own form: start is the pair
    // [1, 2] and end is an object. The reader therefore has to decide the form at each level and
    // not once for the whole range.
    auto range = read_range(json::array({json::array({1, 2}), {{"line", 3}, {"character", 4}}}));
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, (Range{{1, 2}, {3, 4}}));
    // The same range is written twice because key order differs by type. Converting to json sorts
    // the keys, so "end" comes before "start" and "character" before "line"; the record's own
    // to_json keeps the order in which the fields were put in, as the next check shows.
    EXPECT_EQ(json(to_json(*range)).dump(),
              R"({"end":{"character":4,"line":3},"start":{"character":2,"line":1}})");
    EXPECT_EQ(to_json(*range).dump(), R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})");
    EXPECT_EQ(read_range(json(nullptr)).error().message(), "invalid type: null, expected struct Range");
}

// Servers may answer with one location, a list of locations or a list of links, and
// locations_of_answer turns each of these into a list of location values. Null or a bare string
// gives an empty list and no error, so a caller can treat such an answer as nothing found.
TEST(LspRecords, AnswersBecomeLocationValues) {
    const json range = {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 1}, {"character", 5}}}};
    const json other = {{"start", {{"line", 9}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 1}}}};
    const json location = {{"uri", "file:///a"}, {"range", range}, {"extra", 1}};
    EXPECT_EQ(locations_of_answer(location), std::vector<json>{location});
    EXPECT_TRUE(locations_of_answer(nullptr).empty());
    EXPECT_TRUE(locations_of_answer("file:///a").empty());
    // Each entry tries one shape. The plain location is kept whole, with its extra key. The link
    // to b has no targetSelectionRange, so its targetRange is used, and its originSelectionRange
    // is ignored. The link to c has both, and the selection range wins. The link to d has no range
    // and 7 is no object, so both are dropped without failing the rest.
    const json mixed =
        json::array({location,
                     {{"targetUri", "file:///b"}, {"targetRange", other}, {"originSelectionRange", range}},
                     {{"targetUri", "file:///c"}, {"targetRange", other}, {"targetSelectionRange", range}},
                     {{"targetUri", "file:///d"}},
                     7});
    EXPECT_EQ(locations_of_answer(mixed), (std::vector<json>{location,
                                                             {{"uri", "file:///b"}, {"range", other}},
                                                             {{"uri", "file:///c"}, {"range", range}}}));
}

// Keeps the first of equal values and leaves the order of the others alone. Callers that join the
// answers of several servers depend on this: the server asked first decides where a shared value
// stands.
TEST(LspRecords, RepeatedValuesAreDroppedKeepingTheFirst) {
    struct Case {
        std::vector<json> in, out;
    };
    // The first two texts differ only in the order of their keys, so they must count as one value.
    // The third differs in a nested number, end 3 against 2, so the comparison has to go all the
    // way down.
    const json a = json::parse(R"({"uri":"file:///a","range":{"start":1,"end":2}})");
    const json a_reordered = json::parse(R"({"range":{"end":2,"start":1},"uri":"file:///a"})");
    const json a_nested_other = json::parse(R"({"uri":"file:///a","range":{"start":1,"end":3}})");
    // Numbers are equal here by kind as well as by value. The integer 1 and the float 1.0 both
    // stay, also inside arrays, although the json library's own == calls them equal. A signed and
    // an unsigned 2 are one value, and so are 0.0 and -0.0, of which the first is kept.
    for (const auto& c : std::vector<Case>{
             {{"a", "b", "a", "c", "b"}, {"a", "b", "c"}},
             {{}, {}},
             {{1, 2, 3}, {1, 2, 3}},
             {{a, a_reordered, a_nested_other}, {a, a_nested_other}},
             {{json(1), json(1.0)}, {json(1), json(1.0)}},
             {{json(2), json::parse("2"), json(std::int64_t{2})}, {json(2)}},
             {{json(0.0), json(-0.0)}, {json(0.0)}},
             {{json(-3), json(3u)}, {json(-3), json(3u)}},
             {{json::array({1, 1.0}), json::array({1, 1})}, {json::array({1, 1.0}), json::array({1, 1})}},
         }) {
        auto values = c.in;
        drop_repeated_json_values(values);
        // The lists are compared as text because json's == would accept 1 in place of 1.0 and hide
        // a wrong drop. In text the two differ, as do 0.0 and -0.0, so the check also shows which
        // of two equal values survived.
        EXPECT_EQ(json(values).dump(), json(c.out).dump()) << json(c.in).dump();
    }
}

// json_text must give byte for byte what app::to_wire gives. The values are those where two
// writers easily part: control characters and quotes, large and negative numbers, negative zero,
// the largest unsigned 64-bit integer, empty containers, and a byte that is not valid UTF-8, on
// which the json library's plain dump() throws.
TEST(LspRecords, AnswerTextIsTheCoresText) {
    for (const json& value :
         {json::parse(R"({"b":[1,-2,3.5,1e300,true,false,null],"a":{"x":"q\"\\\n\t\u0001\u007f"}})"),
          json("caf\u00e9 \U0001F600"), json(std::string("bad \xff byte")), json::array(), json::object(),
          json(-0.0), json(18446744073709551615ULL)})
        EXPECT_EQ(json_text(value), app::to_wire(value)) << app::to_wire(value);
}

TEST(LspRecords, CompletionListsTakeTheirDefaults) {
    const json range = {{"start", {{"line", 0}, {"character", 1}}}, {"end", {{"line", 0}, {"character", 3}}}};
    // One server answer and what read_completion_list should make of it. The name only labels a
    // failing row; items holds the entries after the list's defaults have been written into them.
    struct Case {
        std::string name;
        json answer;
        bool incomplete;
        std::vector<json> items;
    };
    // A default fills a key only where the item has none: item a keeps its own insertTextFormat 1
    // and gains data and commitCharacters. A default editRange becomes a textEdit whose new text
    // is textEditText, else insertText, else label, else null, so item c gets "ccc". An item with
    // its own textEdit keeps it, and entries that are no objects, such as 4, pass through
    // unchanged.
    for (const auto& c : std::vector<Case>{
             {"array", json::array({{{"label", "a"}}, 5}), false, {{{"label", "a"}}, 5}},
             {"not a list", "x", false, {}},
             {"defaults fill what is missing",
              {{"isIncomplete", true},
               {"itemDefaults", {{"insertTextFormat", 2}, {"data", {{"k", 1}}}, {"commitCharacters", {"."}}}},
               {"items", json::array({{{"label", "a"}, {"insertTextFormat", 1}}, 4})}},
              true,
              {{{"label", "a"}, {"insertTextFormat", 1}, {"data", {{"k", 1}}}, {"commitCharacters", {"."}}},
               4}},
             {"plain edit range",
              {{"itemDefaults", {{"editRange", range}}},
               {"items", json::array({{{"label", "a"}},
                                      {{"label", "b"}, {"insertText", "bb"}},
                                      {{"label", "c"}, {"insertText", "cc"}, {"textEditText", "ccc"}},
                                      {{"label", "d"}, {"textEdit", {{"newText", "own"}}}}})}},
              false,
              {{{"label", "a"}, {"textEdit", {{"newText", "a"}, {"range", range}}}},
               {{"label", "b"}, {"insertText", "bb"}, {"textEdit", {{"newText", "bb"}, {"range", range}}}},
               {{"label", "c"},
                {"insertText", "cc"},
                {"textEditText", "ccc"},
                {"textEdit", {{"newText", "ccc"}, {"range", range}}}},
               {{"label", "d"}, {"textEdit", {{"newText", "own"}}}}}},
             {"insert and replace",
              {{"itemDefaults", {{"editRange", {{"insert", range}}}}},
               {"items", json::array({{{"label", "a"}}})}},
              false,
              {{{"label", "a"}, {"textEdit", {{"newText", "a"}, {"insert", range}, {"replace", nullptr}}}}}},
             {"no new text",
              {{"itemDefaults", {{"editRange", range}}}, {"items", json::array({{{"kind", 1}}})}},
              false,
              {{{"kind", 1}, {"textEdit", {{"newText", nullptr}, {"range", range}}}}}},
         }) {
        // An answer that is neither a list nor an object is no failure at this level: it reads as
        // a complete list without items, so one odd server does not spoil a joined completion.
        auto list = read_completion_list(c.answer);
        EXPECT_EQ(list.incomplete, c.incomplete) << c.name;
        EXPECT_EQ(json(list.items), json(c.items)) << c.name;
    }
}

// There are two ways to the same result: completion_json builds the joined value, and
// append_completion_json writes its text straight into a string. This test ties them together, so
// a change to how defaults or server marks are applied has to be made in both.
TEST(LspRecords, CompletionTextIsTheTextOfTheJoinedList) {
    const json range = {{"start", {{"line", 0}, {"character", 1}}}, {"end", {{"line", 0}, {"character", 3}}}};
    // With five defaults at once, an item can have some keys of its own and lack others. The
    // writer then has to merge the missing ones in among the item's own keys in sorted order,
    // because that is the order the joined json value is written in.
    const json defaults = {{"commitCharacters", {"."}},
                           {"data", {{"k", 1}}},
                           {"editRange", range},
                           {"insertTextFormat", 2},
                           {"insertTextMode", 1}};
    // The answers mix the hard cases: an item that already carries a server key, items with no
    // label or no keys at all, a null data that must not be filled from the defaults, entries that
    // are no objects, an editRange with insert but no replace, text that needs escaping or is not
    // valid UTF-8, and two answers without a usable list.
    const std::vector<json> answers{
        json::array({{{"label", "a"}, {"server", 99}}, 5, "x", nullptr, {{"zz", 1}, {"aa", 2.5}}}),
        {{"isIncomplete", true},
         {"itemDefaults", defaults},
         {"items",
          json::array(
              {{{"label", "b"}},
               {{"label", "c"}, {"insertText", "cc"}, {"data", nullptr}, {"textEdit", {{"newText", "own"}}}},
               {{"label", "d\"\n\u00e9"}, {"textEditText", "ddd"}, {"insertTextMode", 2}, {"sortText", "0"}},
               {{"kind", 1}, {"tags", json::array()}},
               json::object(),
               4})}},
        {{"itemDefaults", {{"editRange", {{"insert", range}}}}}, {"items", json::array({{{"label", "e"}}})}},
        {{"itemDefaults", {{"editRange", {{"insert", range}, {"replace", range}}}}},
         {"items", json::array({{{"label", std::string("bad \xff byte")}, {"server", "s"}}})}},
        {{"isIncomplete", false},
         {"itemDefaults", json::object()},
         {"items", json::array({{{"label", "f"}}})}},
        {{"items", "not a list"}},
        "not a list",
    };
    // One server each, and all of them answering one completion.
    std::vector<std::vector<ServerAnswer>> cases;
    std::vector<ServerAnswer> all;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The ids run from 3 to 9, one for each answer. In the joined case each item must carry
        // the number of the server it came from, so a writer that marked items with one shared id
        // would be caught.
        ServerAnswer answer{ServerHandle{"s", {}, json::object(), nullptr, static_cast<std::uint32_t>(i + 3)},
                            answers[i]};
        cases.push_back({answer});
        all.push_back(answer);
    }
    cases.push_back(all);
    // No answers at all is a case too: both ways must still agree on the text of a completion
    // without items.
    cases.push_back({});
    for (const auto& c : cases) {
        std::string text;
        append_completion_json(text, c);
        const json joined = completion_json(c);
        // The joined value is written by both general writers, so all three texts must be the
        // same. If only the second check fails, json_text has drifted from app::to_wire, not the
        // completion writer from the joined value.
        EXPECT_EQ(text, app::to_wire(joined));
        EXPECT_EQ(text, json_text(joined));
    }
}

// A server is told of a trigger character only if it listed that very string. "-" is merely the
// start of "->" and "A" differs from "a" in case, so both become triggerKind 1, an ordinary
// request, without the character. The request is still made; only its context changes.
TEST(LspRecords, ATriggerGoesOnlyToServersListingItExactly) {
    const std::vector<std::string> listed{".", "->"};
    EXPECT_EQ(completion_context(".", listed), json({{"triggerKind", 2}, {"triggerCharacter", "."}}));
    EXPECT_EQ(completion_context("->", listed), json({{"triggerKind", 2}, {"triggerCharacter", "->"}}));
    EXPECT_EQ(completion_context("-", listed), json({{"triggerKind", 1}}));
    EXPECT_EQ(completion_context(".", {}), json({{"triggerKind", 1}}));
    EXPECT_EQ(completion_context(std::nullopt, listed), json({{"triggerKind", 1}}));
    EXPECT_EQ(completion_context("A", {"a"}), json({{"triggerKind", 1}}));
    // The list comes from the server and may hold anything. Entries that are no strings, such as
    // 3, are skipped and the rest keep their order, while a completionProvider that is just true
    // offers completion without any trigger characters.
    EXPECT_EQ(completion_trigger_characters(
                  json::parse(R"({"completionProvider":{"triggerCharacters":[".",3,":"]}})")),
              (std::vector<std::string>{".", ":"}));
    EXPECT_TRUE(completion_trigger_characters(json::parse(R"({"completionProvider":true})")).empty());
}

TEST(LspRecords, SemanticTokensDecodeToAbsolutePositions) {
    // Each token is five numbers: line step, start step, length, type, modifiers. The first token
    // stands at 2:5. The second steps 0 lines, so its start adds up: 5 + 4 gives 2:9. The third
    // steps one line, which makes its start count from the line's beginning: 3:1, not 3:10.
    EXPECT_EQ(decode_semantic_tokens(json::array({2, 5, 3, 0, 0, 0, 4, 2, 1, 0, 1, 1, 6, 0, 3})),
              (std::vector<std::uint32_t>{2, 5, 3, 0, 0, 2, 9, 2, 1, 0, 3, 1, 6, 0, 3}));
    // Seven numbers are one whole token and two left over. The incomplete tail is dropped, so the
    // length of the result is always a multiple of five.
    EXPECT_EQ(decode_semantic_tokens(json::array({1, 2, 3, 4, 5, 6, 7})),
              (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    // Numbers that do not fit are brought into 32 bits and do not fail the answer: 4294967297,
    // which is 2^32 + 1, comes out as 1, and both -1 and 2.5 come out as 0.
    EXPECT_EQ(decode_semantic_tokens(json::parse("[4294967297, -1, 2.5, 1, 1]")),
              (std::vector<std::uint32_t>{1, 0, 0, 1, 1}));
    // The quote in the second type name must be escaped in the text. The exact comparison fixes
    // the key order and spacing, and parsing the text again shows that the name comes back
    // unchanged.
    const SemanticTokens tokens{{1, 2, 3, 4, 5}, {"type", "cl\"ass"}, {}};
    const std::string text = semantic_tokens_json(tokens);
    EXPECT_EQ(text, R"({"data":[1,2,3,4,5],"tokenTypes":["type","cl\"ass"],"tokenModifiers":[]})");
    EXPECT_EQ(json::parse(text)["tokenTypes"][1], "cl\"ass");
}

TEST(LspRecords, LinkTargetsAreLocalPathsOrUrls) {
    struct Case {
        json target;
        std::optional<std::string> path, fragment, url;
    };
    // A file link splits into a path, with %20 decoded to a space, and a fragment without its "#";
    // a "#" with nothing behind it gives no fragment. A file link that cannot be decoded, here
    // because of "%zz", is not lost: it is handed on whole as a url. Targets that are no strings
    // leave all three parts unset.
    for (const auto& c : std::vector<Case>{
             {"file:///home/a/read%20me.md", "/home/a/read me.md", std::nullopt, std::nullopt},
             {"file:///x.txt#L10", "/x.txt", "L10", std::nullopt},
             {"file:///x.txt#", "/x.txt", std::nullopt, std::nullopt},
             {"https://example.org/a#part", std::nullopt, std::nullopt, "https://example.org/a#part"},
             {"file:///bad%zzname", std::nullopt, std::nullopt, "file:///bad%zzname"},
             {nullptr, std::nullopt, std::nullopt, std::nullopt},
             {7, std::nullopt, std::nullopt, std::nullopt},
         }) {
        DocumentLink link;
        split_link_target(c.target, link);
        EXPECT_EQ(link.path, c.path) << c.target.dump();
        EXPECT_EQ(link.fragment, c.fragment) << c.target.dump();
        EXPECT_EQ(link.url, c.url) << c.target.dump();
    }
    // Parts that are not set are written as null and not left out, so a reader of the text finds
    // the same five keys, in the same order, whatever the link holds.
    DocumentLink link{{{0, 1}, {0, 4}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(to_json(link).dump(),
              R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":4}},)"
              R"("path":null,"fragment":null,"url":null,"tooltip":null})");
}

TEST(LspRecords, FailuresBecomeTheEditorsErrors) {
    struct Case {
        AppError failure;
        std::string kind, message;
    };
    // One error code stands for several outcomes. kRequestCancelled means a time-out when the
    // message says "timed out", a lost server when it is kConnectionClosed, and a cancelled
    // request otherwise. The messages are therefore part of the contract: rewording one changes
    // the kind that the editor sees.
    for (const auto& c : std::vector<Case>{
             {document_failure("DocId#4 is not open", DocumentFailure::not_found), "editorNotFound",
              "DocId#4 is not open"},
             {server_unavailable("no language server runs for /a", 0), "editorUnavailable",
              "no language server runs for /a"},
             {server_answer_failure(rpc_error(kRequestCancelled, "textDocument/hover timed out"), 3),
              "editorTimedOut", "textDocument/hover timed out"},
             {server_answer_failure(rpc_error(kRequestCancelled, std::string(kConnectionClosed)), 3),
              "editorUnavailable", std::string(kConnectionClosed)},
             {server_answer_failure(rpc_error(-32801, "content modified"), 3), "editorCancelled",
              "content modified"},
             {server_answer_failure(rpc_error(kRequestCancelled, "textDocument/hover was cancelled"), 3),
              "editorCancelled", "textDocument/hover was cancelled"},
             {server_answer_failure(rpc_error(-32601, "no such method"), 3), "editorProtocol",
              "no such method"},
             {protocol_failure("a document link has no usable range: x", 0), "editorProtocol",
              "a document link has no usable range: x"},
             {out_of_sync_failure(12), "editorOutOfSync",
              "DocId#12 changed while the answer was computed; ask again"},
             {cancelled_failure(), "editorCancelled", "the request was cancelled"},
         }) {
        // The 4 is the document the command was about. The rows that name a document in their
        // message, DocId#4 and DocId#12, must keep that text, because the error's own message is
        // passed on unchanged.
        const json error = language_server_error(c.failure, 4).to_json();
        EXPECT_EQ(error["kind"], c.kind) << c.message;
        EXPECT_EQ(error["message"], c.message);
    }
    // A thread's command names its thread; a refused write without a document is an input failure.
    const json thread =
        language_server_error_text(document_failure("thread 't9' is not open", DocumentFailure::not_found),
                                   "t9", std::nullopt)
            .to_json();
    EXPECT_EQ(thread["kind"], "editorNotFound");
    const json denied =
        language_server_error_text(document_failure("denied", DocumentFailure::read_only), "t9", std::nullopt)
            .to_json();
    EXPECT_EQ(denied["kind"], "editorIo");
}

// ---- Angular regions ----

TEST(AngularRegions, PositionsBecomeByteOffsets) {
    EXPECT_EQ(position_to_byte_offset("a\nb", 1, 0), 2u);
    EXPECT_EQ(position_to_byte_offset("a\nb\nc", 5, 0), 5u);
    EXPECT_EQ(position_to_byte_offset("ab\ncd", 0, 99), 2u);
    // Characters count in UTF-16 units, offsets in bytes. The first character takes two units and
    // four bytes, so position 1 falls in its middle and is moved to its end, byte 4, the same as
    // position 2. Position 3 lies behind the "x", at byte 5.
    const std::string wide = "\xf0\x9f\x98\x80x";  // one character above U+FFFF, then "x"
    EXPECT_EQ(position_to_byte_offset(wide, 0, 1), 4u);
    EXPECT_EQ(position_to_byte_offset(wide, 0, 2), 4u);
    EXPECT_EQ(position_to_byte_offset(wide, 0, 3), 5u);
}

TEST(AngularRegions, OnlyComponentStringsBelongToTheAngularServer) {
    // "|" marks the offset; it is taken out of the text.
    struct Case {
        std::string text;
        bool inside;
    };
    // The position must lie inside a string that Angular reads: template, templateUrl, each entry
    // of styles, a key of host, or an argument of HostListener or HostBinding. The enclosing
    // @Component is not required, as the plain object shows. A template string with a ${} part is
    // left out as a whole, even behind that part. An offset on the opening quote is outside, one
    // right behind the closing quote is inside.
    for (const auto& c : std::vector<Case>{
             {"@Component({selector: 'app-x', template: '<d|iv></div>'})", true},
             {"@Component({selector: 'app|-x', template: '<div></div>'})", false},
             {"@Component({template: `<p>${|x}</p>`})", false},
             {"@Component({template: `<p>${x}</|p>`})", false},
             {"@Component({styles: ['a {}', 'b| {}'], x: 1})", true},
             {"@Component({styles: ['a {}'], other: 'b| {}'})", false},
             {"class A { @HostListener('cl|ick', ['$event']) on() {} }", true},
             {"class A { @HostListener('click', ['$ev|ent']) on() {} }", true},
             {"class A { @HostListener('click') on() { f('x|y'); } }", false},
             {"class A { @HostBinding('class.a|ctive') a = true; }", true},
             {"@Component({template: |'<p></p>'})", false},
             {"@Component({template: '<p></p>'|})", true},
             {"const o = {template: 'an|y object'};", true},
             {"@Component({template: '<p></p>'})\n// a com|ment", false},
             {"@Component({host: {'(cl|ick)': 'go()'}})", true},
             {"@Component({templateUrl: './a.|html', selector: 'x'})", true},
         }) {
        // The offset of the bar is also the offset in the text without it, since only characters
        // behind the bar move when it is taken out.
        const auto bar = c.text.find('|');
        const std::string text = c.text.substr(0, bar) + c.text.substr(bar + 1);
        EXPECT_EQ(in_angular_template_region("typescript", text, bar), c.inside) << c.text;
    }
    // In an html file the whole text belongs to the template, so offset 0, in front of the first
    // tag, already counts as inside.
    EXPECT_TRUE(in_angular_template_region("html", "<p>x</p>", 0));
}

// ---- request numbers ----

TEST(RequestNumbers, ACancelNobodyTakesIsDroppedAfterAMinute) {
    const std::uint32_t early = 4'100'001, late = 4'100'002, running = 4'100'003;
    // The register of requests is shared by the whole process and may hold entries of other tests,
    // so the checks below compare against this count and not against fixed numbers.
    const auto before = app::registered_requests();
    app::cancel_request(early);
    // A request that starts within the minute starts cancelled.
    {
        // Starting the request takes the cancel that was waiting for its number. When the scope
        // ends, the number leaves the register; the count further down would be one higher if
        // either the request or its cancel had stayed behind.
        const app::RunningRequest taken(early);
        EXPECT_TRUE(taken.token().cancelled());
    }
    app::cancel_request(late);
    const app::RunningRequest busy(running);
    app::cancel_request(running);
    // The two entries are the cancel of late, which no request has taken, and the request running,
    // which is both registered and cancelled.
    EXPECT_EQ(app::registered_requests(), before + 2);
    // The time is passed in, so the test can name a moment one second past the limit without
    // waiting for it. Only cancels without a request are dropped by age; a running request keeps
    // its entry however old it is, because its token is still in use.
    app::drop_unclaimed_cancels(std::chrono::steady_clock::now() + app::kUnclaimedCancelKept + 1s);
    EXPECT_EQ(app::registered_requests(), before + 1);  // the running one stays
    EXPECT_TRUE(busy.token().cancelled());
    {
        // The old cancel is gone, so a new request with the same number starts normally. Without
        // the drop, a number used again much later would start out cancelled.
        const app::RunningRequest fresh(late);
        EXPECT_FALSE(fresh.token().cancelled());
    }
}

// ---- over stand-in servers ----

class LspFeatures : public StandinManager {
protected:
    LspFeatures() {
        // Time limits of requests are measured on this clock: real time plus clock_ahead_. A test
        // lets a limit pass by raising clock_ahead_, not by sleeping.
        request_clock_ = [this] { return std::chrono::steady_clock::now() + clock_ahead_.load(); };
    }

    // Servers of language "sl" by name. The `first` of them also serves "sm" and is started by an
    // .sm document beforehand, so it has the smallest id though the definitions list it last.
    void use_servers(std::vector<std::pair<std::string, json>> servers,
                     std::optional<std::string> first = {}) {
        languages::LanguageConfig sl{.id = "sl", .name = "Standin", .extensions = {"sl"}};
        languages::LanguageConfig sm{.id = "sm", .name = "Standin m", .extensions = {"sm"}};
        for (auto& [name, script] : servers) {
            languages::LanguageServerConfig entry;
            entry.name = name;
            entry.command = "python3";
            entry.args = standin_args(name, script);
            // The Java server's launch puts the JVM options it lacks before every argument, which
            // the interpreter would take as its own: the stand-in is given them all, and a
            // JAVA_HOME of its own, as it needs no JDK (the machine's may be too old for jdtls).
            if (name == "jdtls") {
                for (const auto& option : runtimes::jdtls_default_jvm_options())
                    entry.args.push_back("--jvm-arg=" + option);
                entry.env["JAVA_HOME"] = dir_.path().string();
            }
            sl.language_servers.push_back(entry);
            if (first == name) sm.language_servers.push_back(entry);
        }
        make_manager(std::make_shared<languages::LanguageRegistry>(std::vector{sl, sm}));
        if (first) {
            open(root_ / "first.sm", "x", "sm");
            // Waiting here means that this server is already up before a test opens an .sl
            // document and thereby brings up the others. The tests that expect it to have the
            // smallest id depend on that order.
            ASSERT_TRUE(lsp_wait_until([&] { return all_ready(1); }));
        }
    }
    // An open .sl document that every server has been told of.
    DocId ready_document(std::size_t servers, std::string text = "line0\nline1\nline2\n") {
        // The default text has three lines, line0 to line2, of five characters each. Ranges such
        // as 1:0 to 1:5 in the rename tests rely on it.
        const DocId doc = open(root_ / "a.sl", std::move(text));
        manager_->wait_for_documents();
        // The wait ends when the number of servers for the document equals the number given, so a
        // wrong number runs into the time limit. The check is an EXPECT because the ASSERT macros
        // return without a value and cannot be used in a function that returns one; after a failed
        // wait the test goes on and reports further failures.
        EXPECT_TRUE(lsp_wait_until([&] {
            auto found = document_servers(*manager_, doc);
            return found && found->handles.size() == servers;
        }));
        return doc;
    }
    std::uint32_t id_of(const std::string& name) {
        // An unknown name gives 0 and not a failure, so a misspelt name shows up as a wrong id in
        // the comparison that uses it.
        for (auto& s : servers())
            if (s["name"] == name) return s["id"];
        return 0;
    }
    static json hover_caps() { return {{"hoverProvider", true}}; }

    // Atomic because the tests raise it on their own thread while a request on another thread
    // reads the clock. It starts at zero, so tests that leave it alone run on real time.
    std::atomic<std::chrono::steady_clock::duration> clock_ahead_{
        std::chrono::steady_clock::duration::zero()};
};

TEST_F(LspFeatures, ServersAreAskedInAscendingIdAndTheNoOfferFailureNamesTheSmallest) {
    use_servers({{"a", {{"capabilities", json::object()}}},
                 {"b", {{"capabilities", json::object()}}},
                 {"c", {{"capabilities", json::object()}}}},
                "c");
    const DocId doc = ready_document(3);
    auto found = document_servers(*manager_, doc);
    ASSERT_TRUE(found);
    std::vector<std::uint32_t> ids;
    for (const auto& h : found->handles) ids.push_back(h.id);
    // The definitions list a, b, c, but c was started first through the .sm document. The order
    // asked follows the ids and not the definitions, which is why the refusal below carries the id
    // of c.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{id_of("c"), id_of("a"), id_of("b")}));
    EXPECT_LT(id_of("c"), id_of("a"));
    // None of the servers declares hover, so the request is refused without asking anyone. The
    // message names the file and the feature; the server id in the error's data is the smallest
    // one.
    auto refused = hover(*manager_, doc, {0, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "editorUnavailable");
    EXPECT_EQ(refused.error().message(),
              "none of the language servers of " + (root_ / "a.sl").string() + " offers hover");
    EXPECT_EQ(refused.error().data()["server"], id_of("c"));
    // A document that is not open is a different failure from one whose servers lack the feature,
    // and it is found before servers come into it.
    auto not_open = hover(*manager_, 999'999, {0, 0});
    ASSERT_FALSE(not_open);
    EXPECT_EQ(not_open.error().message(), "DocId#999999 is not open");
}

TEST_F(LspFeatures, HoverStopsAtTheFirstAnswerWithContents) {
    const json markup = {{"contents", {{"kind", "markdown"}, {"value", "x"}}}, {"range", nullptr}};
    use_servers(
        {{"a", {{"capabilities", hover_caps()}, {"answers", {{"textDocument/hover", markup}}}}},
         {"b", {{"capabilities", hover_caps()}, {"answers", {{"textDocument/hover", markup}}}}},
         {"c", {{"capabilities", hover_caps()}, {"answers", {{"textDocument/hover", {{"contents", ""}}}}}}}},
        "c");
    const DocId doc = ready_document(3);
    // The servers are asked one after another: c first, having the smallest id, but its answer
    // does not count as having contents; then a, whose answer is returned as it came, with its
    // null range. b is never asked, although it would have given the same answer.
    auto answer = hover(*manager_, doc, {1, 2});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, markup);
    EXPECT_EQ(received("c", "textDocument/hover").size(), 1u);
    EXPECT_EQ(received("a", "textDocument/hover").size(), 1u);
    EXPECT_TRUE(received("b", "textDocument/hover").empty());
    // The position and the uri sent are those of the call, and nothing else is added to the
    // parameters. The comparison is of the whole object, so a new key would fail here.
    const auto sent = received("a", "textDocument/hover").at(0)["params"];
    EXPECT_EQ(sent, json({{"position", {{"line", 1}, {"character", 2}}},
                          {"textDocument", {{"uri", path_to_file_uri(root_ / "a.sl")}}}}));
}

TEST_F(LspFeatures, HoverAnswersNullWhenSomeoneAnsweredAndFailsOnlyWhenAllFailed) {
    const json failing = {
        {"capabilities", hover_caps()},
        {"errors", {{"textDocument/hover", {{"code", -32601}, {"message", "no hover here"}}}}}};
    use_servers({{"a", {{"capabilities", hover_caps()}, {"answers", {{"textDocument/hover", nullptr}}}}},
                 {"b", failing}});
    const DocId doc = ready_document(2);
    // One server answered null and the other failed. An answer without contents is still an
    // answer, so the result is null and b's failure is not shown. Only if no server had answered
    // would the failure come back, as the next test shows.
    auto answer = hover(*manager_, doc, {0, 0});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    // Neither server declares highlights, and that is an error and not null: the caller can tell
    // "nothing here" from "nobody can say".
    auto highlights = document_highlights(*manager_, doc, {0, 0});
    ASSERT_FALSE(highlights);
    EXPECT_EQ(highlights.error().message(),
              "none of the language servers of " + (root_ / "a.sl").string() + " offers document highlights");
}

TEST_F(LspFeatures, EveryServerFailingGivesTheFirstFailure) {
    auto failing = [](std::string message) {
        // The capability is an empty object and not true. Both forms count as offering hover,
        // otherwise the test would end in the refusal that no server offers it.
        return json{{"capabilities", {{"hoverProvider", json::object()}}},
                    {"errors", {{"textDocument/hover", {{"code", -32601}, {"message", message}}}}}};
    };
    use_servers({{"a", failing("first")}, {"b", failing("second")}});
    const DocId doc = ready_document(2);
    auto answer = hover(*manager_, doc, {0, 0});
    ASSERT_FALSE(answer);
    const auto& failure = answer.error();
    EXPECT_EQ(failure.message(), "first");
    // The failure that is kept is that of the server asked first, and it carries that server's id,
    // so the user is told of one cause and where it came from.
    EXPECT_EQ(failure.data()["server"], id_of("a"));
}

TEST_F(LspFeatures, CompletionJoinsMarkedItemsAndResolveAsksOnlyTheirServer) {
    // The two servers differ in both respects that matter here: a lists "." as a trigger and can
    // resolve items, b does neither. The same call must therefore send them different contexts,
    // and later only a may be asked to resolve.
    const json dot_caps = {{"completionProvider", {{"triggerCharacters", {"."}}, {"resolveProvider", true}}}};
    const json plain_caps = {{"completionProvider", json::object()}};
    use_servers({{"a",
                  {{"capabilities", dot_caps},
                   {"answers",
                    {{"textDocument/completion",
                      {{"isIncomplete", true},
                       {"items", json::array({{{"label", "x"}, {"server", 99}}, {{"label", "y"}}})}}},
                     {"completionItem/resolve",
                      {{"label", "x"}, {"detail", "int x"}, {"documentation", "the x"}}}}}}},
                 {"b",
                  {{"capabilities", plain_caps},
                   {"answers", {{"textDocument/completion", json::array({{{"label", "z"}}})}}}}}});
    const DocId doc = ready_document(2);
    auto list = completion(*manager_, doc, {0, 5}, ".");
    ASSERT_TRUE(list);
    const auto a = id_of("a"), b = id_of("b");
    // Each item is marked with the id of the server that gave it, and the list as a whole is
    // incomplete as soon as one part is. The first item came with a server key of its own, 99,
    // which must be overwritten: resolving trusts the mark to find the right server.
    EXPECT_EQ(*list, json({{"isIncomplete", true},
                           {"items",
                            {{{"label", "x"}, {"server", a}},
                             {{"label", "y"}, {"server", a}},
                             {{"label", "z"}, {"server", b}}}}}));
    EXPECT_EQ(received("a", "textDocument/completion").at(0)["params"]["context"],
              json({{"triggerKind", 2}, {"triggerCharacter", "."}}));
    EXPECT_EQ(received("b", "textDocument/completion").at(0)["params"]["context"],
              json({{"triggerKind", 1}}));

    // The mark picks the server and is taken off before the item is sent, so a receives the item
    // without a key it never wrote. The answer is marked again, so the resolved item can be
    // handled like any other of the list.
    auto resolved = resolve_completion_item(*manager_, doc, list->at("items").at(0));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved,
              json({{"label", "x"}, {"server", a}, {"detail", "int x"}, {"documentation", "the x"}}));
    const auto sent = received("a", "completionItem/resolve");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["params"], json({{"label", "x"}}));
    // An item of a server without resolving, or marked with no usable server, comes back as it is.
    for (const json& item : {list->at("items").at(2), json{{"label", "q"}, {"server", -1}},
                             json{{"label", "q"}, {"server", 1.5}}, json{{"label", "q"}, {"server", "3"}},
                             json{{"label", "q"}}, json{{"label", "q"}, {"server", 4'000'000'000u}}}) {
        // The last item has the id 4000000000, a valid unsigned 32-bit number that no server here
        // has. It is treated like -1, 1.5 or "3": the item is returned unchanged and no error is
        // raised, since an item without details is still usable.
        auto same = resolve_completion_item(*manager_, doc, item);
        ASSERT_TRUE(same);
        EXPECT_EQ(*same, item);
    }
    // Together these counts show that none of the six items caused a message: b was never asked
    // and a still has only the one request from above.
    EXPECT_TRUE(received("b", "completionItem/resolve").empty());
    EXPECT_EQ(received("a", "completionItem/resolve").size(), 1u);
}

TEST_F(LspFeatures, InlineCompletionJoinsEveryServersItems) {
    const json caps = {{"inlineCompletionProvider", true}};
    use_servers({{"a",
                  {{"capabilities", caps},
                   {"answers",
                    {{"textDocument/inlineCompletion",
                      {{"items",
                        json::array({{{"insertText", "one"}}, {{"insertText", "two"}, {"server", 0}}})}}}}}}},
                 {"b",
                  {{"capabilities", caps},
                   {"answers",
                    {{"textDocument/inlineCompletion", json::array({{{"insertText", "three"}}, "odd"})}}}}}});
    const DocId doc = ready_document(2);
    // The last argument, true, reaches the servers as triggerKind 2 in the context. Unlike hover,
    // the call does not stop at the first good answer but asks both servers and joins what they
    // give.
    auto items = inline_completion(*manager_, doc, {2, 0}, true);
    ASSERT_TRUE(items);
    const auto a = id_of("a"), b = id_of("b");
    // Both answer forms are read, an object with items and a bare list. The server key 0 in the
    // second item is replaced by the real id, and "odd", which is no object and cannot hold a
    // mark, stays in its place as it is.
    EXPECT_EQ(json(*items), json({{{"insertText", "one"}, {"server", a}},
                                  {{"insertText", "two"}, {"server", a}},
                                  {{"insertText", "three"}, {"server", b}},
                                  "odd"}));
    EXPECT_EQ(received("a", "textDocument/inlineCompletion").at(0)["params"]["context"],
              json({{"triggerKind", 2}}));
}

TEST_F(LspFeatures, SignatureHelpTakesTheFirstAnswerWithSignatures) {
    const json caps = {{"signatureHelpProvider", {{"triggerCharacters", {"("}}}}};
    const json help = {{"signatures", {{{"label", "f(int)"}}}}, {"activeSignature", 0}};
    use_servers({{"a",
                  {{"capabilities", caps},
                   {"answers", {{"textDocument/signatureHelp", {{"signatures", json::array()}}}}}}},
                 {"b", {{"capabilities", caps}, {"answers", {{"textDocument/signatureHelp", help}}}}}});
    const DocId doc = ready_document(2);
    // The first server answers with an empty list of signatures, which counts as no answer, so the
    // second is asked. The "," is sent as the trigger although the servers list only "(": unlike
    // completion, signature help does not filter the character by what each server declared.
    auto answer = signature_help(*manager_, doc, {0, 1}, ",");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, help);
    EXPECT_EQ(received("a", "textDocument/signatureHelp").at(0)["params"]["context"],
              json({{"isRetrigger", false}, {"triggerCharacter", ","}, {"triggerKind", 2}}));
}

TEST_F(LspFeatures, ImplementationsFailWholeWhenOnePositionFailsEverywhere) {
    const json caps = {{"implementationProvider", true}};
    const json location = {
        {"uri", "file:///x.sl"},
        {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}}};
    // A server that gives the same location twice at every position but fails on one line. Giving
    // both servers the same failing line leaves nobody to answer there, while the other lines
    // work.
    auto server = [&](int failing_line) {
        return json{
            {"capabilities", caps},
            {"answers", {{"textDocument/implementation", json::array({location, location})}}},
            {"errors_at",
             {{{"method", "textDocument/implementation"},
               {"line", failing_line},
               {"error", {{"code", -32603}, {"message", "broken at " + std::to_string(failing_line)}}}}}}};
    };
    use_servers({{"a", server(1)}, {"b", server(1)}});
    const DocId doc = ready_document(2);
    // The result has one list for each position, in the order asked. The first server answers
    // both, so the second is not asked at all.
    auto fine = implementations(*manager_, doc, {{0, 0}, {2, 0}});
    ASSERT_TRUE(fine);
    EXPECT_EQ(json(*fine), json({{location}, {location}}));  // repeats dropped, first server only
    EXPECT_EQ(received("b", "textDocument/implementation").size(), 0u);
    // Position 1:0 fails on both servers, and with it the whole call, though 0:0 had been
    // answered. The result of a partly failed call would be shorter than the positions asked, and
    // the caller could no longer match the lists to them.
    auto failed = implementations(*manager_, doc, {{0, 0}, {1, 0}, {2, 0}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "broken at 1");
    // The third position is never asked.
    std::size_t at_two = 0;
    for (const auto& m : received("a", "textDocument/implementation"))
        if (m["params"]["position"]["line"] == 2) ++at_two;
    EXPECT_EQ(at_two, 1u);
    // No positions is a valid question with an empty answer, not a failure.
    auto none = implementations(*manager_, doc, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(LspFeatures, GotoTakesTheFirstServerWithLocations) {
    // A capability set to false is the same as one left out: go to type definition is refused as
    // not offered, and the servers are not asked.
    const json caps = {{"definitionProvider", true}, {"typeDefinitionProvider", false}};
    const json range = {{"start", {{"line", 3}, {"character", 1}}}, {"end", {{"line", 3}, {"character", 4}}}};
    use_servers(
        {{"a", {{"capabilities", caps}, {"answers", {{"textDocument/definition", json::array()}}}}},
         {"b",
          {{"capabilities", caps},
           {"answers",
            {{"textDocument/definition",
              {{"targetUri", "file:///b.sl"}, {"targetRange", range}, {"targetSelectionRange", range}}}}}}}});
    const DocId doc = ready_document(2);
    // An empty list from a sends the question on to b. b answers with a single link and not a
    // list, and it comes back as a list of one plain location, so callers see one form only.
    auto found = goto_locations(*manager_, doc, {0, 0}, GotoKind::definition);
    ASSERT_TRUE(found);
    EXPECT_EQ(json(*found), json({{{"range", range}, {"uri", "file:///b.sl"}}}));
    auto refused = goto_locations(*manager_, doc, {0, 0}, GotoKind::type_definition);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "none of the language servers of " + (root_ / "a.sl").string() +
                                             " offers go to type definition");
}

TEST_F(LspFeatures, WorkspaceSymbolsJoinTheThreadsServers) {
    const json symbol = {{"name", "S"}, {"kind", 5}, {"location", {{"uri", "file:///a"}}}};
    const json other = {{"name", "S"}, {"kind", 5}, {"location", {{"uri", "file:///b"}}}};
    use_servers({{"a",
                  {{"capabilities", {{"workspaceSymbolProvider", true}}},
                   {"answers", {{"workspace/symbol", {symbol}}}}}},
                 {"b",
                  {{"capabilities", {{"workspaceSymbolProvider", true}}},
                   {"answers", {{"workspace/symbol", {other, symbol}}}}}},
                 {"c",
                  {{"capabilities", {{"workspaceSymbolProvider", true}}},
                   {"answers", {{"workspace/symbol", nullptr}}}}}});
    // No document is named in the search for symbols, yet one must be open: opening it is what
    // brings up the servers that the thread's search then asks.
    ready_document(3);
    auto symbols = workspace_symbols(*manager_, "t1", "");
    ASSERT_TRUE(symbols);
    // The two symbols share name and kind and differ only in their location, so both are kept,
    // while the second copy of the first one is dropped. The null answer of c adds nothing and
    // does no harm.
    EXPECT_EQ(json(*symbols), json({symbol, other}));
    EXPECT_EQ(received("a", "workspace/symbol").at(0)["params"], json({{"query", ""}}));
    auto closed = workspace_symbols(*manager_, "t9", "S");
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message(), "thread 't9' is not open");
}

TEST_F(LspFeatures, SemanticTokensAndLinksComeInTheirOwnRecords) {
    // The 3 is no name, so it does not appear among the token types read from this legend.
    const json legend = {{"tokenTypes", {"variable", 3, "function"}}, {"tokenModifiers", {"static"}}};
    use_servers({{"a",
                  {{"capabilities", {{"semanticTokensProvider", true}, {"documentLinkProvider", true}}},
                   {"answers",
                    {{"textDocument/documentLink", json::array({{{"range",
                                                                  {{"start", {{"line", 0}, {"character", 1}}},
                                                                   {"end", {{"line", 0}, {"character", 3}}}}},
                                                                 {"target", "file:///inc/a.h"},
                                                                 {"tooltip", {{"kind", "markdown"}}}}})}}}}},
                 {"b",
                  {{"capabilities",
                    {{"semanticTokensProvider", {{"legend", legend}, {"full", {{"delta", true}}}}},
                     {"documentLinkProvider", json::object()}}},
                   {"answers",
                    {{"textDocument/semanticTokens/full",
                      {{"data", {0, 1, 2, 0, 1, 1, 2, 3, 2, 0}}, {"resultId", "r"}}},
                     {"textDocument/documentLink", json::array({{{"range",
                                                                  {{"start", {{"line", 1}, {"character", 0}}},
                                                                   {"end", {{"line", 1}, {"character", 2}}}}},
                                                                 {"target", "https://example.org"},
                                                                 {"tooltip", "go"}}})}}}}}});
    const DocId doc = ready_document(2);
    // a declares semantic tokens with true and gives no legend. Without one the type numbers mean
    // nothing, so a is passed over without a request and b is asked.
    auto tokens = semantic_tokens(*manager_, doc);
    ASSERT_TRUE(tokens);
    ASSERT_TRUE(tokens->has_value());
    // The decoded data equals the numbers sent, because the second token is on a new line: its
    // start is already counted from the line's beginning, and 0 + 1 is 1 for the line.
    EXPECT_EQ((*tokens)->data, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 1, 2, 3, 2, 0}));
    EXPECT_EQ((*tokens)->token_types, (std::vector<std::string>{"variable", "function"}));
    EXPECT_EQ((*tokens)->token_modifiers, (std::vector<std::string>{"static"}));
    EXPECT_TRUE(received("a", "textDocument/semanticTokens/full").empty());

    // Links are joined from both servers in the order of their ids. A tooltip that is no string,
    // as in a's link, is dropped while the link itself is kept.
    auto links = document_links(*manager_, doc);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 2u);
    EXPECT_EQ((*links)[0].path, "/inc/a.h");
    EXPECT_EQ((*links)[0].tooltip, std::nullopt);
    EXPECT_EQ((*links)[1].url, "https://example.org");
    EXPECT_EQ((*links)[1].tooltip, "go");
}

TEST_F(LspFeatures, ALinkWithoutARangeFailsTheWholeAnswer) {
    use_servers({{"a",
                  {{"capabilities", {{"documentLinkProvider", true}}},
                   {"answers", {{"textDocument/documentLink", json::array({{{"target", "file:///a"}}})}}}}}});
    const DocId doc = ready_document(1);
    // A link without a range has no place in the text, and the answer is refused as a whole
    // instead of being shortened. The message keeps the reader's own reason, so the bad field can
    // be found.
    auto links = document_links(*manager_, doc);
    ASSERT_FALSE(links);
    EXPECT_EQ(links.error().message(),
              "a document link has no usable range: invalid type: null, expected struct Range");
    // A document whose servers offer no semantic tokens is a success without a value. This differs
    // from hover, where the same situation is an error, so callers have to check both the result
    // and the optional inside it.
    auto tokens = semantic_tokens(*manager_, doc);
    ASSERT_TRUE(tokens);
    EXPECT_FALSE(tokens->has_value());
}

TEST_F(LspFeatures, AHoverNobodyAnswersTimesOutOnTheRequestClock) {
    use_servers({{"a", {{"capabilities", hover_caps()}, {"never", {"textDocument/hover"}}}}});
    const DocId doc = ready_document(1);
    // hover blocks until it has an answer or its time is up, so it runs on another thread while
    // this one moves the clock.
    auto asked = std::async(std::launch::async, [&] { return hover(*manager_, doc, {0, 0}); });
    // The request must have reached the server before the clock is moved. A request that started
    // after the jump would count its time from the later moment and would not run out.
    ASSERT_TRUE(lsp_wait_until([&] { return !received("a", "textDocument/hover").empty(); }));
    EXPECT_EQ(asked.wait_for(0s), std::future_status::timeout);
    clock_ahead_ = kInteractiveTimeOut;
    auto answer = asked.get();
    ASSERT_FALSE(answer);
    const json error = language_server_error(answer.error(), doc).to_json();
    EXPECT_EQ(error["kind"], "editorTimedOut");
    EXPECT_EQ(error["message"], "textDocument/hover timed out");
    const auto id = received("a", "textDocument/hover").at(0)["id"];
    // Giving up is not enough: the server is told to stop, by the id of the very request that
    // timed out. The notice is written after the caller already has its answer, so the test has to
    // wait for it.
    ASSERT_TRUE(lsp_wait_until([&] {
        auto cancels = received("a", "$/cancelRequest");
        return !cancels.empty() && cancels[0]["params"] == json({{"id", id}});
    }));
}

TEST_F(LspFeatures, ACancelledNumberEndsTheWaitingRequestAndCancelsOneNotStartedYet) {
    use_servers({{"a", {{"capabilities", hover_caps()}, {"never", {"textDocument/hover"}}}}});
    const DocId doc = ready_document(1);
    const std::uint32_t number = 4'200'001;
    auto asked = std::async(std::launch::async, [&] {
        // The ticket ties the number to whatever is asked inside the function, so hover needs no
        // parameter for it. Cancelling the number from another thread then wakes the waiting call.
        return with_request_ticket<json>(number, [&] { return hover(*manager_, doc, {0, 0}); });
    });
    ASSERT_TRUE(lsp_wait_until([&] { return !received("a", "textDocument/hover").empty(); }));
    app::cancel_request(number);
    auto answer = asked.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().to_json(), cancelled_failure().to_json());
    ASSERT_TRUE(lsp_wait_until([&] { return !received("a", "$/cancelRequest").empty(); }));

    // A cancel that comes before its request: nothing reaches the server.
    const std::uint32_t early = 4'200'002;
    app::cancel_request(early);
    auto cancelled = with_request_ticket<json>(early, [&] { return hover(*manager_, doc, {0, 0}); });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().to_json(), cancelled_failure().to_json());
    // The one hover is from the first half of the test. The cancelled number ended the second call
    // before anything was sent, and the caller gets the same error as for a request cancelled half
    // way.
    EXPECT_EQ(received("a", "textDocument/hover").size(), 1u);
}

}  // namespace
}  // namespace tarnwick::editor::lsp

namespace tarnwick::editor::lsp {
namespace {

TEST(LspRename, TheWordUnderTheCaret) {
    struct Case {
        std::string text;
        std::uint32_t line, character;
        std::optional<Range> range;
    };
    auto on = [](std::uint32_t line, std::uint32_t from, std::uint32_t to) {
        return std::optional(Range{{line, from}, {line, to}});
    };
    // A caret right behind a word still belongs to it: 0:2 in "ab cd" gives "ab" and 0:12 gives
    // foo_bar1. A caret past the end of its line is moved back to the end first, so 0:9 finds
    // "cd". A line that does not exist has no word. Ends count characters and not bytes, so the
    // word with the two-byte letter ends at 4, and the four-byte character ends a word.
    for (const auto& c : std::vector<Case>{
             {"ab cd", 0, 2, on(0, 0, 2)},
             {"ab cd", 0, 3, on(0, 3, 5)},
             {"ab cd", 0, 9, on(0, 3, 5)},
             {"x = foo_bar1;", 0, 4, on(0, 4, 12)},
             {"x = foo_bar1;", 0, 12, on(0, 4, 12)},
             {"x = foo_bar1;", 0, 3, std::nullopt},
             {"x = foo_bar1;", 0, 2, std::nullopt},
             {"a\n  foo_bar1", 1, 5, on(1, 2, 10)},
             {"+-*", 0, 1, std::nullopt},
             {"one", 3, 0, std::nullopt},
             {"a\n", 1, 0, std::nullopt},
             {"caf\xc3\xa9 x", 0, 2, on(0, 0, 4)},
             {"ab\xf0\x9d\x90\x80"
              "cd",
              0, 1, on(0, 0, 2)},
         }) {
        EXPECT_EQ(word_range_at(c.text, c.line, c.character), c.range) << c.text << " " << c.character;
    }
}

TEST(LspRename, WorkspaceEditsBecomeTheEditsOfEachFile) {
    const json range = {{"start", {{"line", 0}, {"character", 1}}}, {"end", {{"line", 0}, {"character", 2}}}};
    auto read = [](const json& edit) { return workspace_edit_from_lsp(edit); };
    // The files come out as a.c, then b.c, although the edit names b.c first: json objects hold
    // their keys sorted. The two edits of a.c stay in the order of their list.
    auto by_changes = read(
        {{"changes",
          {{"file:///b.c", {{{"range", range}, {"newText", "y"}}}},
           {"file:///a.c", {{{"range", range}, {"newText", "x"}}, {{"range", range}, {"newText", "z"}}}}}}});
    ASSERT_TRUE(by_changes);
    ASSERT_EQ(by_changes->size(), 2u);
    EXPECT_EQ((*by_changes)[0].path, "/a.c");
    EXPECT_EQ((*by_changes)[0].edits.size(), 2u);
    EXPECT_EQ((*by_changes)[1].edits[0].new_text, "y");
    // When an edit has both forms, documentChanges is used and changes is ignored, so ignored.c
    // does not appear. Reading both would apply the same change twice when a server sends it in
    // both forms.
    auto documents = read({{"documentChanges",
                            {{{"textDocument", {{"uri", "file:///a.c"}, {"version", 3}}},
                              {"edits", {{{"range", range}, {"newText", "x"}}}}}}},
                           {"changes", {{"file:///ignored.c", json::array()}}}});
    ASSERT_TRUE(documents);
    ASSERT_EQ(documents->size(), 1u);
    EXPECT_EQ((*documents)[0].path, "/a.c");
    EXPECT_TRUE(read(json::object())->empty());
    struct Refused {
        json edit;
        std::string text;
    };
    // An edit is taken whole or refused: moving a file, an entry without a document, a uri that is
    // no file and an edit without a range each stop the reading. Leaving out just the part that is
    // not understood would carry out half a rename.
    for (const auto& c : std::vector<Refused>{
             {{{"documentChanges", {{{"kind", "rename"}, {"oldUri", "file:///a"}, {"newUri", "file:///b"}}}}},
              "the edit asks to rename a file, which is not an edit of text"},
             {{{"documentChanges", {{{"edits", json::array()}}}}}, "an entry of the edit names no document"},
             {{{"changes", {{"https://x/a.c", json::array()}}}},
              "the edit names https://x/a.c, which is not a file"},
             {{{"changes", {{"file:///a.c", {{{"newText", "x"}}}}}}},
              "an edit of file:///a.c is not a text edit: invalid type: null, expected struct Range"},
         }) {
        auto refused = read(c.edit);
        ASSERT_FALSE(refused) << c.edit.dump();
        EXPECT_EQ(refused.error().message(), c.text);
    }
    // The same edit from two servers is kept once; edits of one file stay in the order given.
    std::vector<FileEdits> into =
        *read({{"changes", {{"file:///a.c", {{{"range", range}, {"newText", "x"}}}}}}});
    // The second set repeats the edit to "x" and adds "w" at the same range. Equality covers range
    // and text, so "x" is dropped and "w" is appended to a.c's edits, and c.c joins as a new file
    // behind it.
    merge_file_edits(
        into,
        *read(
            {{"changes",
              {{"file:///a.c", {{{"range", range}, {"newText", "x"}}, {{"range", range}, {"newText", "w"}}}},
               {"file:///c.c", {{{"range", range}, {"newText", "x"}}}}}}}));
    EXPECT_EQ(
        rename_result_json(into),
        R"({"edit":{"files":[{"path":"/a.c","edits":[)"
        R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"newText":"x"},)"
        R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"newText":"w"}]},)"
        R"({"path":"/c.c","edits":[{"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},)"
        R"("newText":"x"}]}]},"incomplete":null})");
}

TEST(LspHints, HintsSortByPositionAndKeepTheirOrderOnTies) {
    auto hint = [](json position, std::string label) {
        return json{{"position", position}, {"label", label}};
    };
    std::vector<json> hints{hint({{"line", 7}, {"character", 0}}, "first server, line 7"),
                            hint({{"line", 3}, {"character", 2}}, "first server, 3:2"),
                            hint({{"line", 3}, {"character", 2}}, "second server, 3:2"),
                            hint({{"line", 3}}, "line 3 without a character"),
                            hint({{"line", -1}, {"character", 0}}, "a negative line"),
                            json{{"label", "no position"}}};
    sort_inlay_hints(hints);
    std::vector<std::string> labels;
    for (const auto& h : hints) labels.push_back(h["label"]);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"no position", "a negative line", "line 3 without a character",
                                        "first server, 3:2", "second server, 3:2", "first server, line 7"}));
    // For html the language alone is enough. A typescript file has to point to Angular in its
    // text: an import from 'y' does not, one from '@angular/core' does.
    EXPECT_TRUE(file_may_use_angular("html", ""));
    EXPECT_FALSE(file_may_use_angular("typescript", "import x from 'y';"));
    EXPECT_TRUE(file_may_use_angular("typescript", "import {Component} from '@angular/core';"));
}

TEST_F(LspFeatures, TwoServersGivingTheSameRenameEditGiveItOnce) {
    const json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 5}}}};
    const json edit = {
        {"changes", {{path_to_file_uri(root_ / "a.sl"), {{{"range", range}, {"newText", "renamed"}}}}}}};
    const json caps = {{"renameProvider", true}};
    use_servers({{"a", {{"capabilities", caps}, {"answers", {{"textDocument/rename", edit}}}}},
                 {"b", {{"capabilities", caps}, {"answers", {{"textDocument/rename", edit}}}}}});
    const DocId doc = ready_document(2);
    // Both servers are asked to rename and both give the same edit. Kept twice, the second would
    // replace text that the first had already changed, so the merge must leave one file with one
    // edit.
    auto files = rename_symbol(*manager_, doc, {0, 2}, "renamed");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0].path, (root_ / "a.sl").string());
    EXPECT_EQ((*files)[0].edits.size(), 1u);
    // Neither offers prepareRename: both confirm by the word under the caret and are asked.
    EXPECT_EQ(received("a", "textDocument/rename").at(0)["params"]["newName"], "renamed");
    EXPECT_EQ(received("b", "textDocument/rename").size(), 1u);
    EXPECT_TRUE(received("a", "textDocument/prepareRename").empty());
    auto prepared = prepare_rename(*manager_, doc, {0, 2});
    ASSERT_TRUE(prepared);
    // The caret at 0:2 stands in "line0"; digits belong to a word, so the range covers all five
    // characters.
    EXPECT_EQ(*prepared, (Range{{0, 0}, {0, 5}}));
}

TEST_F(LspFeatures, RenameAsksOnlyTheServersThatConfirmAndNoticesAnEdit) {
    const json range = {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 5}}}};
    const json edit = {
        {"changes", {{path_to_file_uri(root_ / "a.sl"), {{{"range", range}, {"newText", "n"}}}}}}};
    const json prepares = {{"renameProvider", {{"prepareProvider", true}}}};
    // Both servers declare that a rename can be prepared, so each is asked first and may decline.
    // a answers null, which means no rename here; b gives a range. The delay on b's rename leaves
    // time for the edit that the second half of the test makes meanwhile.
    use_servers({{"a", {{"capabilities", prepares}, {"answers", {{"textDocument/prepareRename", nullptr}}}}},
                 {"b",
                  {{"capabilities", prepares},
                   {"answers",
                    {{"textDocument/prepareRename", {{"range", range}, {"placeholder", "line1"}}},
                     {"textDocument/rename", edit}}},
                   {"delays", {{"textDocument/rename", 3}}}}}});
    const DocId doc = ready_document(2);
    auto prepared = prepare_rename(*manager_, doc, {1, 1});
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, (Range{{1, 0}, {1, 5}}));
    auto files = rename_symbol(*manager_, doc, {1, 1}, "n");
    ASSERT_TRUE(files);
    EXPECT_TRUE(received("a", "textDocument/rename").empty());
    EXPECT_EQ(received("b", "textDocument/rename").size(), 1u);

    // Edited while the server works: the answer no longer fits the document.
    auto renaming = std::async(std::launch::async, [&] {
        return rename_symbol(*manager_, doc, {1, 1}, "m");
    });
    // The first rename already left one request with b, so the second one is under way when the
    // count reaches 2. Editing before that would change the document ahead of the question and not
    // during it.
    ASSERT_TRUE(lsp_wait_until([&] { return received("b", "textDocument/rename").size() == 2; }));
    StandinManager::edit(doc, 0, 0, "x");
    auto stale = renaming.get();
    ASSERT_FALSE(stale);
    EXPECT_EQ(language_server_error(stale.error(), doc).to_json()["kind"], "editorOutOfSync");
}

TEST_F(LspFeatures, HierarchiesWalkThePreparedItemsOfTheFirstServerWithAny) {
    const json item = {{"name", "f"}, {"kind", 12}, {"uri", "file:///x.sl"}, {"data", {{"id", 7}}}};
    const json range = {{"start", {{"line", 2}, {"character", 1}}}, {"end", {{"line", 2}, {"character", 3}}}};
    const json caps = {{"callHierarchyProvider", true}, {"typeHierarchyProvider", true}};
    use_servers(
        {{"a", {{"capabilities", caps}, {"answers", {{"textDocument/prepareCallHierarchy", json::array()}}}}},
         {"b",
          {{"capabilities", caps},
           {"answers",
            {{"textDocument/prepareCallHierarchy", {item, item}},
             {"callHierarchy/incomingCalls",
              {{{"from", {{"name", "g"}, {"fromRanges", "own"}}}, {"fromRanges", {range}}},
               {{"from", {{"name", "h"}}}},
               {{"to", {{"name", "not incoming"}}}}}},
             {"textDocument/prepareTypeHierarchy", {item}},
             {"typeHierarchy/supertypes", {{{"name", "Base"}}}}}}}}});
    const DocId doc = ready_document(2);
    // a prepares nothing, so b's items are used. b prepares the same item twice, and the calls of
    // each are asked for without joining them, which is why g and h appear twice. The entry with
    // "to" has no caller and is skipped.
    auto calls = call_hierarchy(*manager_, doc, {0, 0}, HierarchyDirection::incoming);
    ASSERT_TRUE(calls);
    // The result is the caller's item with fromRanges put into it. The value from the call
    // replaces the item's own "own", and a call without ranges gets an empty list, so readers
    // always find a list there.
    EXPECT_EQ(json::parse(call_hierarchy_result_json(*calls)),
              json({{"items",
                     {{{"name", "g"}, {"fromRanges", {range}}},
                      {{"name", "h"}, {"fromRanges", json::array()}},
                      {{"name", "g"}, {"fromRanges", {range}}},
                      {{"name", "h"}, {"fromRanges", json::array()}}}},
                    {"incomplete", nullptr}}));
    const auto asked = received("b", "callHierarchy/incomingCalls");
    ASSERT_EQ(asked.size(), 2u);
    // The prepared item is sent back complete, with its data. That key belongs to the server,
    // which may need it to find the symbol again, so it must not be trimmed.
    EXPECT_EQ(asked[0]["params"], json({{"item", item}}));
    // For types, incoming means supertypes. The direction chooses one request, and the one for
    // subtypes is not sent.
    auto supertypes = type_hierarchy(*manager_, doc, {0, 0}, HierarchyDirection::incoming);
    ASSERT_TRUE(supertypes);
    EXPECT_EQ(json(*supertypes), json({{{"name", "Base"}}}));
    EXPECT_TRUE(received("b", "typeHierarchy/subtypes").empty());
}

TEST_F(LspFeatures, CodeLensesWithoutACommandAreResolvedAndKeptWhenTheResolveTimesOut) {
    const json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}};
    const json bare = {{"range", range}, {"data", 1}};
    const json ready = {{"range", range}, {"command", {{"title", "run"}, {"command", "x.run"}}}};
    const json resolved = {{"range", range}, {"command", {{"title", "resolved"}, {"command", "x.go"}}}};
    use_servers({{"a",
                  {{"capabilities", {{"codeLensProvider", {{"resolveProvider", true}}}}},
                   {"answers",
                    {{"textDocument/codeLens", {bare, ready, {{"range", range}, {"command", nullptr}}}},
                     {"codeLens/resolve", resolved}}}}},
                 {"b",
                  {{"capabilities", {{"codeLensProvider", json::object()}}},
                   {"answers", {{"textDocument/codeLens", {bare}}}}}}});
    const DocId doc = ready_document(2);
    auto lenses = code_lens(*manager_, doc);
    ASSERT_TRUE(lenses);
    // a's first and third lens need resolving, the third because its command is null, and the
    // resolved ones take the places of the originals. b cannot resolve, so its bare lens is
    // returned as it came. The order stays that of the servers and their lists.
    EXPECT_EQ(json(*lenses), json({resolved, ready, resolved, bare}));
    EXPECT_EQ(received("a", "codeLens/resolve").size(), 2u);
    EXPECT_EQ(received("a", "codeLens/resolve").at(0)["params"], bare);
}

TEST_F(LspFeatures, ACodeLensResolveThatTimesOutKeepsTheLens) {
    const json bare = {
        {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}}};
    use_servers({{"a",
                  {{"capabilities", {{"codeLensProvider", {{"resolveProvider", true}}}}},
                   {"answers", {{"textDocument/codeLens", {bare}}}},
                   {"never", {"codeLens/resolve"}}}}});
    const DocId doc = ready_document(1);
    auto asked = std::async(std::launch::async, [&] { return code_lens(*manager_, doc); });
    // The clock may move only once the resolve is waiting. Moved earlier, it could end the request
    // for the lenses themselves, which would be a failure of the whole call and not of one lens.
    ASSERT_TRUE(lsp_wait_until([&] { return !received("a", "codeLens/resolve").empty(); }));
    clock_ahead_ = kInteractiveTimeOut;
    auto lenses = asked.get();
    ASSERT_TRUE(lenses);
    // A lens that could not be resolved in time still marks its place, so it is kept without a
    // command and the call succeeds.
    EXPECT_EQ(json(*lenses), json({bare}));
}

TEST_F(LspFeatures, InlayHintsOfTwoServersAreOrderedByPosition) {
    auto hints = [](int line, std::string label) {
        return json::array(
            {{{"position", {{"line", line}, {"character", 0}}}, {"label", label}, {"paddingLeft", true}}});
    };
    use_servers({{"a",
                  {{"capabilities", {{"inlayHintProvider", true}}},
                   {"answers", {{"textDocument/inlayHint", hints(7, "a7")}}}}},
                 {"b",
                  {{"capabilities", {{"inlayHintProvider", json::object()}}},
                   {"answers", {{"textDocument/inlayHint", hints(3, "b3")}}}}}});
    const DocId doc = ready_document(2);
    auto got = inlay_hints(*manager_, doc, {{0, 0}, {9, 0}});
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0]["label"], "b3");
    EXPECT_EQ((*got)[1]["paddingLeft"], true);
    EXPECT_EQ(received("a", "textDocument/inlayHint").at(0)["params"]["range"],
              json({{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 0}}}}));
}

TEST_F(LspFeatures, ReferencesJoinEveryServersLocationsOnce) {
    const json caps = {{"referencesProvider", true}};
    auto location = [](std::string uri) {
        return json{{"uri", uri},
                    {"range",
                     {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}}};
    };
    use_servers(
        {{"a",
          {{"capabilities", caps},
           {"answers", {{"textDocument/references", {location("file:///1"), location("file:///2")}}}}}},
         {"b", {{"capabilities", caps}, {"answers", {{"textDocument/references", location("file:///2")}}}}},
         {"c",
          {{"capabilities", caps},
           {"errors", {{"textDocument/references", {{"code", -32603}, {"message", "x"}}}}}}}});
    const DocId doc = ready_document(3);
    auto found = find_references(*manager_, doc, {0, 0}, true, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(json::parse(references_result_json(*found)),
              json({{"classified", json::array()},
                    {"locations", {location("file:///1"), location("file:///2")}},
                    {"incomplete", nullptr}}));
    // Parsing loses the order of the keys, so the comparison above cannot see it. This check looks
    // at the text itself, where classified comes before locations.
    EXPECT_TRUE(references_result_json(*found).starts_with(R"({"classified":[],"locations":[)"));
    EXPECT_EQ(received("a", "textDocument/references").at(0)["params"]["context"],
              json({{"includeDeclaration", true}}));
}

}  // namespace
}  // namespace tarnwick::editor::lsp

namespace tarnwick::editor::lsp {
namespace {

TEST(ProjectPass, IdentifiersCountOnlyAsWholeWords) {
    struct Case {
        std::string text;
        bool found;
    };
    // Letters outside ASCII count as part of a word, so foo directly behind the two-byte letter is
    // no match. In "foo2 foo_ foo" the search must go on after two false hits. The literal with
    // that letter is split in two because the f of foo would otherwise be read as another hex
    // digit.
    for (const auto& c : std::vector<Case>{{"foobar _foo", false},
                                           {"x = foo(1)", true},
                                           {"a.foo", true},
                                           {"foo", true},
                                           {"\xc3\xa9"
                                            "foo",
                                            false},
                                           {"foo2 foo_ foo", true},
                                           {"", false}})
        EXPECT_EQ(contains_whole_word(c.text, "foo"), c.found) << c.text;
    // "$" is not part of the identifier, so character 6 of "$foo" gives "foo", and a lone "$"
    // gives nothing. A run that is only a number is no identifier either. The last case takes in
    // letters outside ASCII, on both sides of the caret.
    EXPECT_EQ(identifier_at("x = $foo;", {0, 6}), "foo");
    EXPECT_EQ(identifier_at("x = 123;", {0, 5}), std::nullopt);
    EXPECT_EQ(identifier_at("x = $ ;", {0, 4}), std::nullopt);
    EXPECT_EQ(identifier_at("\xc3\xa9t\xc3\xa9 = 1", {0, 1}), "\xc3\xa9t\xc3\xa9");
}

// Adds a server that finds references just in the documents it holds open. Against such a server,
// a project-wide search gets more results only by opening further files for it, which makes the
// opening and closing visible in the messages it received.
class ProjectWideReferences : public LspFeatures {
protected:
    // A server that knows only the documents it holds open.
    void use_forgetful_server(json more = json::object()) {
        // update overwrites keys of the same name, so a test can add delays but cannot replace
        // these capabilities through more.
        more.update({{"capabilities", {{"referencesProvider", true}, {"textDocumentSync", 1}}},
                     {"references_of_open", true}});
        use_servers({{"a", more}});
    }
    // A set, because the order in which the files are searched is not part of what these tests
    // check.
    std::set<std::string> uris(const ReferencesResult& result) {
        std::set<std::string> out;
        for (const auto& l : result.locations) out.insert(l["uri"].get<std::string>());
        return out;
    }
};

TEST_F(ProjectWideReferences, TheFilesHoldingTheWordAreOpenedAskedAndClosed) {
    testing::write_file(root_ / "b.sl", "call foo\n");
    testing::write_file(root_ / "sub" / "c.sl", "foo(2)\n");
    testing::write_file(root_ / "d.sl", "foobar _foo\n");
    testing::write_file(root_ / "ignored.sl", "foo\n");
    testing::write_file(root_ / ".hidden" / "h.sl", "foo\n");
    testing::write_file(root_ / "other.txt", "foo\n");
    testing::write_file(root_ / ".gitignore", "ignored.sl\n");
    // The .gitignore counts only inside a git repository, so one has to be made here. The path is
    // quoted for the shell, and the test needs git on the machine.
    ASSERT_EQ(std::system(("git init -q '" + root_.string() + "'").c_str()), 0);
    use_forgetful_server();
    const DocId doc = ready_document(1, "let foo = 1\n");
    // Character 5 lies in "foo", which begins at 4. Without the project-wide search, the server
    // knows a.sl alone and finds nothing else.
    auto plain = find_references(*manager_, doc, {0, 5}, true, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(uris(*plain), (std::set<std::string>{path_to_file_uri(root_ / "a.sl")}));

    auto wide = find_references(*manager_, doc, {0, 5}, true, true);
    ASSERT_TRUE(wide);
    // The other five files stay out, each for its own reason: d.sl has foo only inside longer
    // words, ignored.sl is listed in .gitignore, .hidden is a hidden folder, and other.txt and
    // .gitignore are not of the language.
    EXPECT_EQ(uris(*wide),
              (std::set<std::string>{path_to_file_uri(root_ / "a.sl"), path_to_file_uri(root_ / "b.sl"),
                                     path_to_file_uri(root_ / "sub" / "c.sl")}));
    EXPECT_EQ(wide->incomplete, std::nullopt);
    std::set<std::string> opened, closed;
    for (const auto& m : received("a", "textDocument/didOpen"))
        opened.insert(m["params"]["textDocument"]["uri"]);
    // Closing notices may arrive after the search has returned, so they are read again until both
    // are there. a.sl must not be among them: the editor has it open, and the search may close
    // only what it opened itself.
    ASSERT_TRUE(lsp_wait_until([&] {
        closed.clear();
        for (const auto& m : received("a", "textDocument/didClose"))
            closed.insert(m["params"]["textDocument"]["uri"]);
        return closed.size() == 2;
    }));
    EXPECT_EQ(opened,
              (std::set<std::string>{path_to_file_uri(root_ / "a.sl"), path_to_file_uri(root_ / "b.sl"),
                                     path_to_file_uri(root_ / "sub" / "c.sl")}));
    EXPECT_EQ(closed, (std::set<std::string>{path_to_file_uri(root_ / "b.sl"),
                                             path_to_file_uri(root_ / "sub" / "c.sl")}));
}

TEST(ProjectPass, AGitignoreCountsOnlyInAGitRepository) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "tree";
    testing::write_file(root / "kept.c", "foo\n");
    testing::write_file(root / "sub" / "dropped.c", "foo\n");
    testing::write_file(root / ".gitignore", "/*\n");
    testing::write_file(root / "sub" / ".ignore", "dropped.c\n");
    auto registry = languages::builtin_language_configs();
    ASSERT_TRUE(registry);
    auto found = candidate_files(**registry, root, {"c"}, "foo");
    EXPECT_EQ(found.paths, std::vector<fs::path>{root / "kept.c"});
    ASSERT_EQ(std::system(("git init -q '" + root.string() + "'").c_str()), 0);
    EXPECT_TRUE(candidate_files(**registry, root, {"c"}, "foo").paths.empty());
}

TEST(ProjectPass, TheUsersGlobalIgnoreFileCountsAsGitReadsIt) {
    testing::TempDir dir;
    const fs::path home = dir.path() / "home", config = dir.path() / "config", root = dir.path() / "tree";
    // git reads its settings from these places, so the test points them at its own folders.
    // GIT_CONFIG_GLOBAL is removed because it would take the place of the file under HOME, and the
    // system-wide settings are switched off. Otherwise the outcome would depend on the machine.
    testing::ScopedEnv home_env("HOME", home.string());
    testing::ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
    testing::ScopedEnv git_global("GIT_CONFIG_GLOBAL", std::nullopt);
    testing::ScopedEnv git_nosystem("GIT_CONFIG_NOSYSTEM", "1");
    for (const auto* name : {"kept.c", "default.c", "named.c", "sub/deep.c"})
        testing::write_file(root / name, "foo\n");
    // This is where git looks when no core.excludesFile is set. Its second rule would drop
    // sub/deep.c as well.
    testing::write_file(config / "git" / "ignore", "default.c\ndeep.c\n");
    testing::write_file(home / "mine.ignore", "named.c\n");
    testing::write_file(root / "sub" / ".gitignore", "!deep.c\n");  // a folder's own rule wins
    const std::string q = "'" + root.string() + "'";
    ASSERT_EQ(std::system(("git init -q " + q).c_str()), 0);
    auto registry = languages::builtin_language_configs();
    ASSERT_TRUE(registry);
    // What git itself ignores, the oracle of each case.
    auto git_ignored = [&](const std::string& name) {
        // check-ignore ends with 0 when the path is ignored and with 1 when it is not, so 0 means
        // ignored. Any other failure of the command also reads as not ignored.
        return std::system(("git -C " + q + " check-ignore -q '" + name + "'").c_str()) == 0;
    };
    auto kept = [&] {
        std::set<std::string> out;
        for (const auto& path : candidate_files(**registry, root, {"c"}, "foo").paths)
            out.insert(path.lexically_relative(root).generic_string());
        return out;
    };
    auto expect_as_git = [&](const std::set<std::string>& expected) {
        const auto found = kept();
        EXPECT_EQ(found, expected);
        // Each file is checked twice, against the expected set and against git's own verdict, so a
        // wrong expectation in this test is caught as well as a wrong rule in the search.
        for (const auto* name : {"kept.c", "default.c", "named.c", "sub/deep.c"})
            EXPECT_EQ(found.contains(name), !git_ignored(name)) << name;
    };
    EXPECT_EQ(git_excludes_file(root), config / "git" / "ignore");
    expect_as_git({"kept.c", "named.c", "sub/deep.c"});

    // The quotes keep the shell from replacing "~", so the setting holds it literally and
    // git_excludes_file has to resolve it against HOME. A file set this way replaces the default
    // one and is not added to it: default.c is kept again and named.c is dropped.
    ASSERT_EQ(std::system("git config --global core.excludesFile '~/mine.ignore'"), 0);
    EXPECT_EQ(git_excludes_file(root), home / "mine.ignore");
    expect_as_git({"kept.c", "default.c", "sub/deep.c"});

    // The repository's own setting is read last.
    ASSERT_EQ(std::system(("git -C " + q + " config core.excludesFile ''").c_str()), 0);
    // The setting in the repository overrides the global one and leaves no such file in force, so
    // all four files are candidates. sub/deep.c was kept all along through the rule in its own
    // folder.
    EXPECT_EQ(git_excludes_file(root), std::nullopt);
    expect_as_git({"kept.c", "default.c", "named.c", "sub/deep.c"});
}

// What the server was told of one URI, in order: "open" and "close".
std::vector<std::string> open_close_of(const std::vector<json>& messages, const std::string& uri) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        // The method has to be checked before the uri is read. The messages are const, and on a
        // const json value [] with a key that is not there is undefined behaviour; other messages
        // need not have a textDocument.
        if (m["method"] != "textDocument/didOpen" && m["method"] != "textDocument/didClose") continue;
        if (m["params"]["textDocument"]["uri"] != uri) continue;
        out.push_back(m["method"] == "textDocument/didOpen" ? "open" : "close");
    }
    return out;
}

TEST_F(ProjectWideReferences, SearchesAtOnceOpenAFileOnceAndCloseItOnce) {
    testing::write_file(root_ / "b.sl", "call foo\n");
    // The answers wait a little, so the searches hold the file together.
    use_forgetful_server({{"delays", {{"textDocument/references", 1}}}});
    const DocId doc = ready_document(1, "let foo = 1\n");
    std::vector<std::future<Result<ReferencesResult>>> searches;
    // The futures are collected because a future from std::async waits for its task when it is
    // destroyed. Thrown away in the loop, they would make the four searches run one after another
    // and share nothing.
    for (int i = 0; i < 4; ++i)
        searches.push_back(std::async(std::launch::async, [&] {
            return find_references(*manager_, doc, {0, 5}, true, true);
        }));
    for (auto& search : searches) ASSERT_TRUE(search.get());
    const std::string b = path_to_file_uri(root_ / "b.sl");
    ASSERT_TRUE(lsp_wait_until([&] { return !received("a", "textDocument/didClose").empty(); }));
    // Four searches need b.sl, but the server sees it opened and closed once. The file is closed
    // when the last search lets go of it, since an earlier close would take it from the searches
    // still waiting.
    EXPECT_EQ(open_close_of(messages("a"), b), (std::vector<std::string>{"open", "close"}));
}

TEST_F(ProjectWideReferences, AFileTheEditorOpensWhileASearchHoldsItIsTheEditorsAfter) {
    testing::write_file(root_ / "b.sl", "call foo\n");
    use_forgetful_server({{"delays", {{"textDocument/references", 1}}}});
    const DocId doc = ready_document(1, "let foo = 1\n");
    auto search = std::async(std::launch::async, [&] {
        return find_references(*manager_, doc, {0, 5}, true, true);
    });
    const std::string b = path_to_file_uri(root_ / "b.sl");
    // The search has lent b.sl to the server and asks again.
    ASSERT_TRUE(lsp_wait_until([&] { return received("a", "textDocument/references").size() == 2; }));
    // From here two parties want b.sl open at the server: the search, which lent it, and the
    // editor. The second request counted above proves that the lending came first.
    const DocId opened = open(root_ / "b.sl", "call foo\n");
    manager_->wait_for_documents();
    ASSERT_TRUE(search.get());
    ASSERT_TRUE(lsp_wait_until([&] { return open_close_of(messages("a"), b).size() >= 3; }));
    // Its copy is closed before the editor's is opened, and the search's end leaves the editor's open.
    auto opens = received("a", "textDocument/didOpen");
    // The server may not be told to open a document twice, so the lent copy is closed first and
    // the editor's text is opened as version 1 of its own. When the search ends it must see that
    // the file is no longer its to close, or there would be a fourth entry here.
    EXPECT_EQ(open_close_of(messages("a"), b), (std::vector<std::string>{"open", "close", "open"}));
    EXPECT_EQ(opens.back()["params"]["textDocument"]["version"], 1);
    // The fourth message comes only now, from the editor's own close.
    close(opened);
    ASSERT_TRUE(lsp_wait_until([&] { return open_close_of(messages("a"), b).size() == 4; }));
}

TEST_F(ProjectWideReferences, MoreThanThreeHundredMatchesAreTooManyFiles) {
    // 301 files that all hold the word, one more than the limit of candidates. Reaching the limit
    // is no failure: the search works with the files it has and says through incomplete that there
    // were more.
    for (int i = 0; i < 301; ++i)
        testing::write_file(root_ / "many" / ("f" + std::to_string(i) + ".sl"), "foo\n");
    use_forgetful_server();
    const DocId doc = ready_document(1, "foo\n");
    auto wide = find_references(*manager_, doc, {0, 1}, false, true);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->incomplete, IncompleteReason::too_many_files);
    // The walk's order decides whether the document itself was one of the 300 candidates.
    const auto opened = received("a", "textDocument/didOpen").size() - 1;
    EXPECT_TRUE(opened == kMaxCandidates || opened == kMaxCandidates - 1) << opened;
    // Every opened file holds the word once and the document adds one, so the locations must
    // number exactly one more than the files opened.
    EXPECT_EQ(wide->locations.size(), 1u + opened);
}

TEST_F(ProjectWideReferences, ABusyServerWithNothingToSayIsIndexing) {
    // The server reports the begin of some work and never its end, so it stays busy for the rest
    // of the test.
    const json begin = {
        {"method", "$/progress"},
        {"params", {{"token", "index"}, {"value", {{"kind", "begin"}, {"title", "indexing"}}}}}};
    use_servers({{"a",
                  {{"capabilities", {{"referencesProvider", true}, {"textDocumentSync", 0}}},
                   {"answers", {{"textDocument/references", json::array()}}},
                   {"on", {{"initialized", {begin}}}}}}});
    const DocId doc = ready_document(1, "foo\n");
    ASSERT_TRUE(lsp_wait_until([&] { return status_of("a") == "busy"; }));
    auto plain = find_references(*manager_, doc, {0, 1}, false, false);
    ASSERT_TRUE(plain);
    // An empty answer from a busy server proves nothing, because it may not have read the project
    // yet. The result is still a success, but it is marked so that the user is not told there are
    // no references.
    EXPECT_EQ(plain->incomplete, IncompleteReason::indexing);
    auto asked = std::async(std::launch::async, [&] {
        return find_references(*manager_, doc, {0, 1}, false, true);
    });
    // The plain search made the first request, so the second belongs to the project-wide one. Only
    // then is the clock moved ten seconds ahead, while that search works on its own thread.
    ASSERT_TRUE(lsp_wait_until([&] { return received("a", "textDocument/references").size() == 2; }));
    clock_ahead_ = std::chrono::seconds(10);
    auto wide = asked.get();
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->incomplete, IncompleteReason::indexing);
    EXPECT_TRUE(received("a", "textDocument/didOpen").size() == 1u);
}

}  // namespace
}  // namespace tarnwick::editor::lsp

namespace tarnwick::editor::lsp {
namespace {

TEST(VirtualDocuments, TitlesDescriptionsAndPackages) {
    const std::string library = "jdt://contents/rt.jar/java.util/List.class?=proj/%5C/usr%5C/lib%5C/rt.jar";
    // What follows "?=" is taken as a uri only if it is one of a class file: the library's entry
    // is a project path and gives nothing, the second holds a file uri. The ending is matched
    // without regard to case, as C.CLASS shows.
    EXPECT_EQ(embedded_class_file_uri(library), std::nullopt);
    EXPECT_EQ(embedded_class_file_uri("jdt://contents/a/b/C.class?=file:///p/C.CLASS"), "file:///p/C.CLASS");
    // The second argument decides the ending for a class from a library: List.java or List.class.
    // For a file uri the name is used as it stands, whatever the argument says.
    EXPECT_EQ(virtual_document_title(library, false), "List.java");
    EXPECT_EQ(virtual_document_title(library, true), "List.class");
    EXPECT_EQ(virtual_document_title("file:///p/C.CLASS", true), "C.CLASS");
    EXPECT_EQ(virtual_document_title("file:///p/C.class", false), "C.class");
    EXPECT_EQ(virtual_document_title("deno:/x/mod.ts", false), "mod.ts");
    // The description is the first part of the path behind "contents", which is the jar for a
    // library and the outermost package folder for a class file. Other schemes have none.
    EXPECT_EQ(virtual_document_description(library), "rt.jar");
    EXPECT_EQ(virtual_document_description("jdt://contents/a/C.class?=file:///p/C.class"), "a");
    EXPECT_EQ(virtual_document_description("deno:/x/mod.ts"), std::nullopt);
    // The package line is found below a comment, with spaces around it and a carriage return at
    // its end, and its dots become folder separators.
    EXPECT_EQ(package_path("// header\n  package a.b.c;  \r\nclass C {}"), "a/b/c");
    EXPECT_EQ(package_path("class C {}"), "");
    // The package becomes a relative folder that is later joined to the source folders, so each
    // part has to be a proper Java name. Empty parts, slashes and a leading digit give no value at
    // all, which is different from a source that has no package line.
    for (const char* bad : {"package ..x;", "package a..b;", "package a/../../b;", "package 1a;"})
        EXPECT_EQ(package_path(bad), std::nullopt) << bad;
    EXPECT_TRUE(is_decompiled_source(
        "\n// Source code is decompiled from a .class file using FernFlower decompiler.\nclass C {}"));
    EXPECT_TRUE(is_decompiled_source("/*\n * Decompiled with CFR 0.152.\n */\nclass C {}"));
    // The note counts only in the comments ahead of the code. Here it stands behind the class,
    // where it may be any remark, so the answer is false.
    EXPECT_FALSE(is_decompiled_source("class C {}\n// Decompiled with CFR"));
}

class JavaClassFiles : public LspFeatures {
protected:
    // Sets up two servers: jdtls, which gives the contents of a class and the source folders of
    // its project, and another that provides texts for the scheme "demo". With both present, the
    // tests can show that each question goes to the right one.
    void use_jdtls(const std::string& contents, json source_paths) {
        use_servers(
            {{"jdtls",
              {{"capabilities", json::object()},
               {"answers",
                {{"java/classFileContents", contents},
                 {"workspace/executeCommand", {{"org.eclipse.jdt.ls.core.sourcePaths", source_paths}}}}}}},
             {"other",
              {{"capabilities", {{"workspace", {{"textDocumentContent", {{"schemes", {"demo"}}}}}}}},
               {"answers", {{"workspace/textDocumentContent", {{"text", "demo text"}}}}}}}});
        ready_document(2);
    }
    // None of these tests writes this file. What is known of the class comes from jdtls; the path
    // itself supplies the uri and the class name.
    fs::path class_file_ = root_ / "out" / "a" / "b" / "C$Inner.class";
};

TEST_F(JavaClassFiles, AClassFileFindsItsSourceInTheSourceFolders) {
    testing::write_file(root_ / "src" / "a" / "b" / "C.java", "package a.b;\nclass C {}\n");
    use_jdtls("package a.b;\nclass C {}\n", {(root_ / "lib").string(), (root_ / "src").string()});
    // The package a.b gives the folder a/b, and the nested class C$Inner leads to the file of its
    // outer class, C.java. The folders are tried in turn: lib does not have the file, src does.
    auto found = resolve_class_file(*manager_, "t1", class_file_);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (root_ / "src" / "a" / "b" / "C.java").string());
    const auto asked = received("jdtls", "workspace/executeCommand").at(0)["params"];
    EXPECT_EQ(asked["command"], "java.project.getSettings");
    EXPECT_EQ(asked["arguments"][0], path_to_file_uri(class_file_));
    // The server is chosen by the scheme of the uri: "other" declares "demo" and jdtls does not,
    // so jdtls is never asked. The document's language is that of the server that gave the text.
    auto demo = virtual_document(*manager_, "t1", "demo:/x/y.txt");
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->text, "demo text");
    EXPECT_EQ(demo->language_id, "sl");
    EXPECT_EQ(demo->title, "y.txt");
    EXPECT_TRUE(received("jdtls", "workspace/textDocumentContent").empty());
}

TEST_F(JavaClassFiles, WithoutASourceTheClassOpensThroughAJdtUri) {
    use_jdtls("// Decompiled with CFR 0.152.\npackage a.b;\nclass C {}\n", json::array());
    // Without source folders there is no file to open, so the result is a uri made of the package
    // folders, the class name and, behind "?=", the uri of the class file. That last part lets the
    // class be opened again from the uri alone.
    auto found = resolve_class_file(*manager_, "t1", class_file_);
    ASSERT_TRUE(found);
    const std::string expected = "jdt://contents/a/b/C$Inner.class?=" + path_to_file_uri(class_file_);
    EXPECT_EQ(*found, expected);
    auto reopened = virtual_document(*manager_, "t1", *found);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->uri, expected);
    EXPECT_TRUE(reopened->decompiled);
    EXPECT_EQ(reopened->language_id, "java");
    EXPECT_EQ(reopened->title, "C$Inner.class");
    EXPECT_EQ(reopened->description, "a");
    // When the uri is opened again, jdtls is sent the class file's own uri, taken from behind
    // "?=", and not the jdt uri. The last request is looked at because resolving the class had
    // already asked for the contents once.
    EXPECT_EQ(received("jdtls", "java/classFileContents").back()["params"],
              json({{"uri", path_to_file_uri(class_file_)}}));
    EXPECT_EQ(to_json(*reopened).begin().key(), "uri");
}

TEST_F(JavaClassFiles, APackageLineThatIsNoJavaNameIsRefused) {
    testing::write_file(root_ / "x" / "C.java", "class C {}\n");
    use_jdtls("package ..x;\nclass C {}\n", {(root_ / "src").string()});
    // The package line is checked before the source folders are asked for, so an unusable name
    // ends the call without a request for the settings and without a look at the disk.
    auto refused = resolve_class_file(*manager_, "t1", class_file_);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(received("jdtls", "workspace/executeCommand").empty());
    // No server declares this scheme, and the message says so with the full uri.
    auto missing = virtual_document(*manager_, "t1", "nobody:/x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no language server provides the contents of nobody:/x");
}

}  // namespace
}  // namespace tarnwick::editor::lsp

namespace tarnwick::editor::lsp {
namespace {

TEST(JavaReferences, RecordsReadAndWriteBack) {
    const json location = {{"uri", "file:///A.java"}, {"range", nullptr}};
    auto read = read_java_reference(json{{"location", location}, {"kind", "field"}, {"extra", {1}}});
    ASSERT_TRUE(read);
    // A missing access is written as null and the unknown key is dropped. The record's own keys
    // keep their order, access, location, kind, while the location is a plain json value with
    // sorted keys.
    EXPECT_EQ(to_json(*read).dump(),
              R"({"access":null,"location":{"range":null,"uri":"file:///A.java"},"kind":"field"})");
    // The location is kept as it came and not examined, so even 5 is accepted. Whoever uses it has
    // to check its form.
    auto numbered = read_java_reference(json{{"access", nullptr}, {"location", 5}, {"kind", "unknown"}});
    ASSERT_TRUE(numbered);
    EXPECT_EQ(numbered->location, json(5));
    // The list form depends on the order access, location, kind, the same order in which the
    // record is written.
    auto positional = read_java_reference(json::array({nullptr, location, "setter"}));
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->kind, ReferenceKind::setter);
    // A kind may also come as an object with the variant as its only key and null as its value,
    // here for getter.
    EXPECT_EQ(
        read_java_reference(json{{"location", 1}, {"kind", {{"getter", nullptr}}}, {"access", "readWrite"}})
            ->access,
        ReferenceAccess::read_write);
    struct Refused {
        json value;
        std::string text;
    };
    // Variant names are matched by case, so "readwrite" is not readWrite. Access may be missing,
    // location and kind may not. An empty list is reported as length 1 and not 0, which fits the
    // first element, access, being the one that can be left out.
    for (const auto& c : std::vector<Refused>{
             {{{"location", 1}, {"kind", "field"}, {"access", "readwrite"}},
              "unknown variant `readwrite`, expected one of `read`, `write`, `readWrite`, `unknown`"},
             {{{"kind", "field"}}, "missing field `location`"},
             {{{"location", 1}}, "missing field `kind`"},
             {json::array(), "invalid length 1, expected struct JavaReference with 3 elements"},
             {json::array({"read", location}),
              "invalid length 2, expected struct JavaReference with 3 elements"},
             {json::array({"read", location, "field", 1}),
              "invalid length 4, expected fewer elements in array"},
             {"x", "invalid type: string \"x\", expected struct JavaReference"},
         }) {
        auto refused = read_java_reference(c.value);
        ASSERT_FALSE(refused) << c.value.dump();
        EXPECT_EQ(refused.error().message(), c.text);
    }
    // The records are read all or nothing: one entry that is no record refuses the list, and so
    // does an answer that is no list.
    EXPECT_FALSE(read_java_references(json::object()));
    EXPECT_FALSE(read_java_references(json::array({json{{"location", 1}, {"kind", "field"}}, 7})));
}

TEST_F(LspFeatures, TheJavaServerAloneAnswersThroughItsUsagesCommand) {
    const json here = {
        {"uri", "file:///A.java"},
        {"range", {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 3}}}}}};
    const json records = json::array({{{"access", "write"}, {"location", here}, {"kind", "setter"}},
                                      {{"access", "read"}, {"location", here}, {"kind", "getter"}}});
    // The capability list holds an entry that is no string, which must not hide the usages command
    // behind it. The server also offers ordinary references, so the test shows which of the two
    // ways is preferred.
    use_servers(
        {{"jdtls",
          {{"capabilities",
            {{"referencesProvider", true},
             {"executeCommandProvider", {{"commands", {"other", 3, std::string(kJavaUsagesCommand)}}}}}},
           {"answers",
            {{"workspace/executeCommand", records}, {"textDocument/references", json::array()}}}}}});
    const DocId doc = ready_document(1);
    auto found = find_references(*manager_, doc, {1, 1}, false, false);
    ASSERT_TRUE(found);
    // Both records name the same place, so only the first is kept and with it the kind setter. The
    // locations are taken from the kept records, and the two lists therefore match one to one.
    ASSERT_EQ(found->classified.size(), 1u);  // one location, the first record kept
    EXPECT_EQ(found->classified[0].kind, ReferenceKind::setter);
    EXPECT_EQ(json(found->locations), json({here}));
    // The arguments go by position: the document's uri, line, character, and whether the
    // declaration is included.
    EXPECT_EQ(received("jdtls", "workspace/executeCommand").at(0)["params"],
              json({{"command", kJavaUsagesCommand},
                    {"arguments", {path_to_file_uri(root_ / "a.sl"), 1, 1, false}}}));
    EXPECT_TRUE(received("jdtls", "textDocument/references").empty());
}

TEST_F(LspFeatures, AUsagesAnswerThatIsNoListFallsBackToReferences) {
    use_servers({{"jdtls",
                  {{"capabilities",
                    {{"referencesProvider", true},
                     {"executeCommandProvider", {{"commands", {std::string(kJavaUsagesCommand)}}}}}},
                   {"answers",
                    {{"workspace/executeCommand", nullptr}, {"textDocument/references", json::array()}}}}}});
    const DocId doc = ready_document(1);
    // The server declares the command but answers null, which is no list of records. That counts
    // as no answer from the command and not as "no usages", so the ordinary request follows and
    // classified stays empty.
    auto found = find_references(*manager_, doc, {0, 0}, true, false);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->classified.empty());
    EXPECT_EQ(received("jdtls", "textDocument/references").size(), 1u);
}

}  // namespace
}  // namespace tarnwick::editor::lsp
