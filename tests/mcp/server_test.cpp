// The server program spoken to over its standard streams, answer by answer, byte for byte.
#include <nlohmann/json.hpp>

#include "mcp_child.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// This text is spliced into an expected answer line as it stands, so it has the form the JSON
// writer gives it: the \" pairs in this raw string are JSON escapes, not C++ ones.
constexpr std::string_view kInstructions =
    R"(tarnwick's general task list is the user's own to-do list for this installation of tarnwick, shown in the application's task panel; it is not the governance model and not a thread's register. A task's title is one line and the detail goes in its description. A task you create appears in the open application without any gesture from the user. There is no way to delete a single task from here: set its state to done instead. purge_tasks removes all the done tasks of one project at once, and cannot be undone. Conversations are between threads of DIFFERENT projects of this installation, and you read them with read_messages. A line in this thread's task register that says \"read it with the tarnwick tool read_messages\" is one of those, and reading it is how you answer. The tools named stellwort_ only read this installation's stellwort server, with the client token of its preferences; none of them writes, and no token ever appears in what they answer.)";

// id is inserted as raw JSON, so a string id must arrive with its own quotes, while a number is
// passed bare. The members stand in key order, the order in which the server writes its objects.
std::string initialize_answer(std::string_view id, std::string_view version) {
    return R"({"id":)" + std::string(id) +
           R"(,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":")" +
           std::string(kInstructions) + R"(","protocolVersion":")" + std::string(version) +
           R"(","serverInfo":{"name":"tarnwick","version":"0.2.1"}}})";
}

// The names stand in the order of tools/list, 31 in all, because the unknown-tool message recites
// them; a tool added or moved changes this text and the indexes in the listing test.
constexpr std::string_view kAllTools =
    "list_tasks, get_task, create_task, update_task, set_task_state, purge_tasks, list_peers, "
    "start_conversation, send_message, read_messages, list_conversations, close_conversation, ask_question, "
    "wait_answer, stellwort_get_principal, stellwort_list_specifications, stellwort_get_specification, "
    "stellwort_list_versions, stellwort_get_current_version, stellwort_get_version, stellwort_list_feedback, "
    "stellwort_list_tasks, stellwort_get_task, stellwort_list_runs, stellwort_get_run, "
    "stellwort_get_operations_status, plugin_install, plugin_reload, plugin_run_command, plugin_request, "
    "plugin_list";

class McpServer : public TempHome {};

TEST_F(McpServer, GoldenTranscript) {
    // Three lines call for no answer: the one of spaces and a tab, the empty one, and the
    // notification, which has no id. An id of null is still an id and is answered. The second line
    // ends in CR LF, and the carriage return must not disturb the parse.
    const std::string input =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":"b","method":"initialize","params":{"protocolVersion":"2025-03-26"}})"
        "\r\n"
        R"({"id":3,"method":"initialize","params":{"protocolVersion":"2024-11-05","clientInfo":{"name":"x"}}})"
        "\n"
        R"({"id":4,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})"
        "\n"
        R"({"id":5,"method":"initialize"})"
        "\n"
        R"({"id":null,"method":"ping"})"
        "\n"
        "   \t \n\n"
        R"({"method":"notifications/initialized"})"
        "\n"
        R"({"id":6,"method":"Ping"})"
        "\n"
        R"({"id":7,"result":{}})"
        "\n"
        R"({"id":8,"method":"ping"} {"id":9,"method":"ping"})"
        "\n"
        "[1,2]\n"
        R"({"id":10,"method":"tools/call","params":{"name":"List_tasks"}})"
        "\n"
        R"({"id":11,"method":"tools/call","params":{"name":7}})"
        "\n"
        R"({"id":12,"method":"tools/call","params":{"name":"stellwort_get_principal","arguments":{"x":1}}})"
        "\n"
        R"({"id":13.5,"method":"ping","jsonrpc":"1.0"})"
        "\n"
        "{\"id\":14,\"method\":\"ping\",\"params\":\"\xff\"}";  // no final line feed, a bad byte
    const auto run = run_mcp(input);
    // Fifteen answers in input order. A known protocol version is echoed, while 2099-01-01 and a
    // missing one give 2025-06-18. Two values on one line make it invalid as a whole: the first
    // takes 24 columns, a space follows, and the error points at column 26. The id is null where
    // none could be read. An unknown tool is a protocol error, a wrong argument a result with
    // isError. An absent jsonrpc, or one of 1.0, is accepted, and the unterminated last line is
    // answered despite its bad byte.
    const std::vector<std::string> expected{
        initialize_answer("1", "2025-06-18"),
        initialize_answer("\"b\"", "2025-03-26"),
        initialize_answer("3", "2024-11-05"),
        initialize_answer("4", "2025-06-18"),
        initialize_answer("5", "2025-06-18"),
        R"({"id":null,"jsonrpc":"2.0","result":{}})",
        R"({"error":{"code":-32601,"message":"unknown method 'Ping'"},"id":6,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32600,"message":"a request must carry a 'method' that is a string"},"id":7,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32700,"message":"not JSON: parse error at line 1, column 26: syntax error while parsing value - unexpected '{'; expected end of input"},"id":null,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32600,"message":"a request must be a JSON object"},"id":null,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32602,"message":"unknown tool 'List_tasks'; this server has )" +
            std::string(kAllTools) + R"("},"id":10,"jsonrpc":"2.0"})",
        R"({"error":{"code":-32600,"message":"a 'tools/call' must carry a 'name' that is a string"},"id":11,"jsonrpc":"2.0"})",
        R"({"id":12,"jsonrpc":"2.0","result":{"content":[{"text":"unknown argument 'x'; this tool takes none","type":"text"},{"text":"{\"error\":{\"code\":\"invalid_arguments\",\"message\":\"unknown argument 'x'; this tool takes none\"},\"ok\":false}","type":"text"}],"isError":true}})",
        R"({"id":13.5,"jsonrpc":"2.0","result":{}})",
        R"({"id":14,"jsonrpc":"2.0","result":{}})",
    };
    EXPECT_EQ(run.lines(), expected);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
}

TEST_F(McpServer, OverLongLinesAreRefusedAndTheNextLineIsAnswered) {
    const std::string too_long =
        R"({"error":{"code":-32600,"message":"request line is longer than the 1 MiB this server reads, and was discarded"},"id":null,"jsonrpc":"2.0"})";
    const std::string ping = R"({"id":1,"method":"ping"})";
    const auto padded = [&](std::size_t size) {  // a ping padded with spaces to `size` bytes
        // Spaces after a JSON value are allowed, so length alone decides the answer. size must not
        // be below the ping's own length, as the subtraction is unsigned.
        return ping + std::string(size - ping.size(), ' ');
    };
    // Five lines: 1048576 bytes pass, 1048577 are refused, a short ping shows that reading resumed
    // at the right place, and 1048576 plus a carriage return are refused because that byte counts.
    // The last 3 MiB have no line feed and get one refusal, not three.
    const auto run = run_mcp(padded(1u << 20) + "\n" + padded((1u << 20) + 1) + "\n" + ping + "\n" +
                             padded(1u << 20) + "\r\n" + std::string(3u << 20, 'x'));
    const std::vector<std::string> expected{R"({"id":1,"jsonrpc":"2.0","result":{}})", too_long,
                                            R"({"id":1,"jsonrpc":"2.0","result":{}})", too_long, too_long};
    EXPECT_EQ(run.lines(), expected);
    EXPECT_EQ(run.code, 0);
}

TEST_F(McpServer, EmptyInputAnswersNothing) {
    const auto run = run_mcp("");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.code, 0);
}

TEST_F(McpServer, NestingPastTheLimitIsNotJson) {
    // The request object is itself one level, hence depth - 1 arrays inside it: nested(127) is 126
    // arrays plus the object.
    const auto nested = [](int depth) {
        return R"({"id":1,"method":"ping","params":)" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    // 127 levels pass and 128 do not; the second answer is a parse error, although its brackets
    // balance.
    const auto run = run_mcp(nested(127) + "\n" + nested(128) + "\n");
    ASSERT_EQ(run.lines().size(), 2u);
    EXPECT_EQ(run.lines()[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_TRUE(run.lines()[1].starts_with(R"({"error":{"code":-32700,"message":"not JSON: )"))
        << run.lines()[1];
}

TEST_F(McpServer, ToolsListCarriesTheTaskToolsThenTheCoordinationServerTools) {
    // The cursor is ignored: the whole list comes in one answer.
    const auto run = run_mcp(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})"
                             "\n");
    ASSERT_EQ(run.lines().size(), 1u);
    const auto answer = json::parse(run.lines()[0]);
    const auto& tools = answer["result"]["tools"];
    ASSERT_EQ(tools.size(), 31u);
    EXPECT_EQ(tools[0]["name"], "list_tasks");
    EXPECT_EQ(tools[5]["name"], "purge_tasks");
    EXPECT_EQ(tools[6]["name"], "list_peers");
    EXPECT_EQ(tools[11]["name"], "close_conversation");
    // Compared as text, so the absence of 'required' counts: the tool at 14 must have an empty
    // 'required' where this one has none.
    EXPECT_EQ(tools[6]["inputSchema"].dump(),
              R"({"additionalProperties":false,"properties":{},"type":"object"})");
    EXPECT_EQ(tools[9]["inputSchema"]["properties"]["wait_seconds"]["maximum"], 60);
    EXPECT_FALSE(tools[9]["inputSchema"].contains("required"));
    EXPECT_EQ(tools[7]["outputSchema"]["required"], json::parse(R"(["ok","conversation","notified"])"));
    EXPECT_EQ(tools[6]["outputSchema"]["properties"]["peers"]["items"]["required"],
              json::parse(R"(["thread","name","project"])"));
    EXPECT_EQ(tools[12]["name"], "ask_question");
    EXPECT_EQ(tools[13]["name"], "wait_answer");
    // A length in bytes is checked in place of the whole text; rewording this description means
    // changing the number.
    EXPECT_EQ(tools[13]["description"].get<std::string>().size(), 432u);
    EXPECT_EQ(tools[14]["name"], "stellwort_get_principal");
    EXPECT_EQ(tools[30]["name"], "plugin_list");
    EXPECT_EQ(tools[25]["name"], "stellwort_get_operations_status");
    // Twelve tools, indexes 14 to 25; the end iterator is exclusive, so the plugin tools from 26
    // on are left out.
    for (const auto& tool : std::vector<json>(tools.begin() + 14, tools.begin() + 26)) {
        EXPECT_EQ(tool["annotations"],
                  json::parse(R"({"destructiveHint":false,"idempotentHint":true,"readOnlyHint":true})"));
        EXPECT_EQ(tool["outputSchema"]["required"], json::parse(R"(["ok","status","correlationId","body"])"));
        EXPECT_TRUE(tool["inputSchema"].is_object());
    }
    EXPECT_EQ(tools[14]["inputSchema"].dump(),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
    // The entry's members in key order, as every object the server writes.
    EXPECT_TRUE(
        run.lines()[0].find(
            R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"readOnlyHint":true},"description":"List the threads)") !=
        std::string::npos);
    EXPECT_TRUE(run.lines()[0].starts_with(
        R"({"id":1,"jsonrpc":"2.0","result":{"tools":[{"annotations":{"destructiveHint":false,"idempotentHint":true,"readOnlyHint":true},"description":"List the tasks)"));
}

TEST_F(McpServer, FootprintAfterEachInitialize) {
    const fs::path footprint = data_dir() / "mcp" / "footprints" / "t1.json";
    // The second initialize has no id, so two lines go in and one answer comes out.
    const auto run = run_mcp(R"({"id":1,"method":"initialize"})"
                             "\n"
                             R"({"method":"initialize"})"
                             "\n",
                             {{"TARNWICK_THREAD", "t1"}}, {});
    EXPECT_EQ(run.lines().size(), 1u);
    EXPECT_EQ(run.err, "");
    const auto written = json::parse(read_file(footprint));
    EXPECT_EQ(written["thread"], "t1");
    EXPECT_TRUE(read_file(footprint).starts_with(R"({"at":")"));
    // Two initializes for one thread must leave one file, named after that thread.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(footprint.parent_path())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left
}

TEST_F(McpServer, NoFootprintWithoutAThreadOrForAPathThread) {
    struct Case {
        // Unset and empty are separate cases, and both must stay silent.
        std::optional<std::string> thread;
        std::string err;
    };
    // The thread becomes a file name, so a value with a separator or '..' is refused with a
    // message. The backslash is refused too, though it is an ordinary character in a POSIX file
    // name.
    for (const auto& [thread, err] : std::vector<Case>{
             {std::nullopt, ""},
             {"", ""},
             {"../x",
              "tarnwick-mcp: footprint not written: '../x' is not a plain path component, so no footprint "
              "was written\n"},
             {"..",
              "tarnwick-mcp: footprint not written: '..' is not a plain path component, so no footprint was "
              "written\n"},
             {"a\\b",
              "tarnwick-mcp: footprint not written: 'a\\b' is not a plain path component, so no footprint "
              "was written\n"},
         }) {
        platform::EnvEntries env;
        std::vector<std::string> remove{"TARNWICK_THREAD"};
        // By default the variable is removed, or one inherited from the surrounding session could
        // give a footprint. When the case has a value, both halves of the comma expression run:
        // the value is set and the removal is dropped.
        if (thread) env.emplace_back("TARNWICK_THREAD", *thread), remove.clear();
        const auto run = run_mcp(R"({"id":1,"method":"initialize"})"
                                 "\n",
                                 env, remove);
        // The refused footprint must not cost the client its answer.
        EXPECT_EQ(run.lines().size(), 1u);
        EXPECT_EQ(run.err, err) << thread.value_or("(unset)");
        EXPECT_FALSE(fs::exists(data_dir() / "mcp" / "footprints")) << thread.value_or("(unset)");
    }
}

TEST_F(McpServer, ClosedOutputEndsWithCodeOne) {
    platform::SpawnOptions options{.argv = {mcp_program().string()}, .in = platform::Stdio::pipe};
    auto process = platform::spawn_process(options);
    ASSERT_TRUE(process);
    // The read end must be closed before the ping is sent, so that the server's answer meets a
    // pipe without a reader. Such a write fails or raises SIGPIPE; the test expects an orderly
    // exit with code 1 and a message.
    process->stdout_pipe().reset();
    const std::string ping = R"({"id":1,"method":"ping"})"
                             "\n";
    ASSERT_EQ(::write(process->stdin_pipe().get(), ping.data(), ping.size()),
              static_cast<ssize_t>(ping.size()));
    process->stdin_pipe().reset();
    std::string err;
    char chunk[4096];
    // Reading to the end of stderr before waiting keeps the program from blocking on a full pipe.
    for (ssize_t got; (got = ::read(process->stderr_pipe().get(), chunk, sizeof chunk)) > 0;)
        err.append(chunk, got);
    const auto status = process->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->as_code(), 1);
    EXPECT_TRUE(err.starts_with("tarnwick-mcp: ")) << err;
}

}  // namespace
}  // namespace tarnwick::testing
