/*
 * Checks the JSON boundary of the terminal code: readers that turn parsed JSON into records or an
 * error, and writers that turn records back into JSON. The readers for options, sizes and form
 * answers take an object with named members or an array with the values in field order, and the
 * exact wording of their errors is part of what is tested. Each test calls the functions directly
 * and shares no state with the others.
 */
#include "term/records.h"

#include <gtest/gtest.h>

namespace tarnwick::term {
namespace {

using nlohmann::json;

TEST(TerminalOptionsReader, ReadsObjectsAndArrays) {
    auto minimal = read_terminal_options(json::parse(R"({"cwd":"","args":[],"env":{},"cols":0,"rows":0})"));
    ASSERT_TRUE(minimal) << minimal.error().message();
    EXPECT_EQ(minimal->cwd, "");
    // The shell may be left out or be null, and both read as no value. Leaving out
    // shellIntegration gives false, but a null there is a fault, as the table in the next test
    // shows.
    EXPECT_EQ(minimal->shell, std::nullopt);
    EXPECT_TRUE(minimal->args.empty() && minimal->env.empty());
    EXPECT_FALSE(minimal->shell_integration);

    auto full = read_terminal_options(json::parse(
        R"({"cwd":"/w","shell":null,"args":["-l"],"env":{"B":"2","A":"1"},"cols":65535,"rows":3,
            "shellIntegration":true,"extra":{"anything":1}})"));
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->shell, std::nullopt);
    EXPECT_EQ(full->args, std::vector<std::string>{"-l"});
    EXPECT_EQ(full->env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
    // 65535 is the largest value an unsigned 16-bit field holds; the unknown member "extra" in the
    // same input is ignored.
    EXPECT_EQ(full->cols, 65535);
    EXPECT_TRUE(full->shell_integration);

    // Array values go by position: cwd, shell, args, env, cols, rows, shellIntegration. Only the
    // last may be dropped, so six or seven elements are accepted, while five or eight are faults.
    auto array6 = read_terminal_options(json::parse(R"(["/w","zsh",["-i"],{},100,30])"));
    ASSERT_TRUE(array6) << array6.error().message();
    EXPECT_EQ(array6->shell, "zsh");
    EXPECT_EQ(array6->rows, 30);
    auto array7 = read_terminal_options(json::parse(R"(["/w",null,[],{},0,0,true])"));
    ASSERT_TRUE(array7) << array7.error().message();
    EXPECT_TRUE(array7->shell_integration);
    // Options built in code hold their numbers signed.
    auto built = read_terminal_options(
        json{{"cwd", ""}, {"args", json::array()}, {"env", json::object()}, {"cols", 80}, {"rows", 24}});
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(built->cols, 80);
}

TEST(TerminalOptionsReader, Faults) {
    struct Case {
        const char* text;
        const char* message;
    };
    // One fault is reported per input, and which one depends on its kind. With cwd and env both
    // missing, cwd is named, since missing fields are looked for in field order; with cwd and args
    // both of the wrong type, args is named, since the parsed object iterates its keys
    // alphabetically.
    for (const auto& c : std::vector<Case>{
             {R"({"cwd":"","args":[],"cols":0,"rows":0})", "missing field `env`"},
             {R"({"args":[],"cols":0,"rows":0})", "missing field `cwd`"},
             {R"({"cwd":"","args":[],"env":null,"cols":0,"rows":0})", "invalid type: null, expected a map"},
             {R"({"cwd":"","args":[],"env":{"A":1},"cols":0,"rows":0})",
              "invalid type: integer `1`, expected a string"},
             {R"({"cwd":"","args":[],"env":{},"cols":70000,"rows":0})",
              "invalid value: integer `70000`, expected u16"},
             {R"({"cwd":"","args":[],"env":{},"cols":-1,"rows":0})",
              "invalid value: integer `-1`, expected u16"},
             {R"({"cwd":"","args":[],"env":{},"cols":1.5,"rows":0})",
              "invalid type: floating point `1.5`, expected u16"},
             {R"({"cwd":5,"args":"x","env":{},"cols":0,"rows":0})",
              "invalid type: string \"x\", expected a sequence"},  // members in key order: args first
             {R"({"cwd":"","args":[],"env":{},"cols":0,"rows":0,"shellIntegration":null})",
              "invalid type: null, expected a boolean"},
             {R"(["/w",null,[],{},0])", "invalid length 5, expected struct TerminalOptions with 7 elements"},
             {R"(["/w",null,[],{},0,0,false,1])", "invalid length 8, expected fewer elements in array"},
             {R"("options")", "invalid type: string \"options\", expected struct TerminalOptions"},
             {R"(null)", "invalid type: null, expected struct TerminalOptions"},
         }) {
        auto r = read_terminal_options(json::parse(c.text));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
}

TEST(SmallRecords, SizeAndId) {
    // Members are found by name, so rows may come before cols here; in the array form below, cols
    // must come first.
    auto size = read_size_arg(json::parse(R"({"rows":30,"cols":100,"other":1})"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->cols, 100);
    EXPECT_EQ(size->rows, 30);
    auto pair = read_size_arg(json::parse("[120,40]"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->cols, 120);
    EXPECT_EQ(read_size_arg(json::parse(R"({})")).error().message(), "missing field `cols`");
    EXPECT_EQ(read_size_arg(json::parse(R"({"cols":1})")).error().message(), "missing field `rows`");
    EXPECT_EQ(read_size_arg(json::parse("[1]")).error().message(),
              "invalid length 1, expected struct SizeArg with 2 elements");

    // Ids fill an unsigned 32-bit number: 4294967295 is the largest, and one more is refused
    // rather than wrapped to 0. A number inside a string is not converted either.
    EXPECT_EQ(read_terminal_id(json(4294967295u)).value(), 4294967295u);
    for (const char* bad : {"4294967296", "-1", "1.5", "\"1\"", "null"}) {
        EXPECT_FALSE(read_terminal_id(json::parse(bad))) << bad;
    }
}

TEST(SmallRecords, FormAnswers) {
    auto answer = read_form_answer(json::parse(R"({"id":"name","value":"x","extra":true})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, "x");
    EXPECT_EQ(read_form_answer(json::parse(R"(["a","b","c"])")).error().message(),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(read_form_answer(json::parse(R"({"id":"a"})")).error().message(), "missing field `value`");

    // An empty list of answers is a valid value, not a fault.
    EXPECT_TRUE(read_form_answers(json::parse("[]"))->empty());
}

TEST(SmallRecords, AnswersAreWrittenInFieldOrder) {
    // The order id, title, pid is not alphabetical, so the writer has to keep insertion order; a
    // plain nlohmann::json object would sort its keys and put pid before title. A missing pid or
    // code is written as null, not left out, which keeps it distinct from an exit code of 0.
    EXPECT_EQ(to_json(TerminalInfo{3, "pwsh", std::nullopt}).dump(), R"({"id":3,"title":"pwsh","pid":null})");
    EXPECT_EQ(to_json(TerminalInfo{1, "sh", 42}).dump(), R"({"id":1,"title":"sh","pid":42})");
    EXPECT_EQ(to_json(TerminalExited{3, std::nullopt}).dump(), R"({"terminal":3,"code":null})");
    EXPECT_EQ(to_json(TerminalExited{3, 0}).dump(), R"({"terminal":3,"code":0})");
    // Exit codes are signed, and a large negative one must come out unchanged.
    EXPECT_EQ(to_json(TerminalExited{4, -1073741510}).dump(), R"({"terminal":4,"code":-1073741510})");
}

}  // namespace
}  // namespace tarnwick::term
