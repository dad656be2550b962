// The program started by git (GIT_ASKPASS) or ssh (SSH_ASKPASS) as its credential helper for one of
// our own git commands. It relays git's question to the askpass server of the running workbench on
// 127.0.0.1, prints the answer for git and ends. It writes no file, no log line and no folder.
//
// Wire format, one line of compact JSON each way, each ended by one line feed:
//   request  {"command_id":<u64>,"prompt":"<question>","token":"<server token>"}
//   response {"answer":"<text>"}   (the server closes without a line when it refuses)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tarnwick::vcs {

inline constexpr std::string_view askpass_port_variable = "TARNWICK_ASKPASS_PORT";
inline constexpr std::string_view askpass_token_variable = "TARNWICK_ASKPASS_TOKEN";
inline constexpr std::string_view git_command_id_variable = "TARNWICK_GIT_COMMAND_ID";

// The three variables as the process found them; absent when unset.
struct AskpassVariables {
    std::optional<std::string> port;
    std::optional<std::string> token;
    std::optional<std::string> command_id;
};

AskpassVariables askpass_variables_from_environment();

// The server waits up to 300 s for the user's answer and then replies; the helper gives up a minute
// after that, whatever the server does. The wait covers connecting, sending and reading.
inline constexpr std::chrono::milliseconds askpass_reply_wait = std::chrono::seconds(360);
// The longest reply line, line feed included; a longer one is a failure.
inline constexpr std::size_t askpass_reply_limit = 64 * 1024;

// Whether the command line is one git or ssh gives its askpass program: the question as the only
// argument, or no argument. An argument that starts with '-' and holds no white space is one of the
// program's own options (`--serve`), never a question: git's and ssh's questions are sentences.
bool started_as_askpass(int argc, char** argv);

// Takes the process when TARNWICK_ASKPASS_PORT, TARNWICK_ASKPASS_TOKEN and TARNWICK_GIT_COMMAND_ID are
// all set and the command line is an askpass one (started_as_askpass): relays git's prompt (argv[1],
// else "Password:") to the askpass server and answers the exit status (0 or 1), printing the answer on
// standard output. Answers nothing when the program should start normally.
std::optional<int> askpass_client_main(int argc, char** argv);

// The same with the prompt argument, the variables and the output given; the answer and one line feed
// go to out only on success. An answer holding a control character (a line feed included) is a
// failure: git would take it for more than one answer.
std::optional<int> askpass_client_main(std::optional<std::string_view> prompt_argument,
                                       const AskpassVariables& variables, std::ostream& out,
                                       std::chrono::milliseconds wait = askpass_reply_wait);

// Decimal numbers as the variables carry them: one optional leading '+', then digits only, in range.
std::optional<std::uint16_t> parse_askpass_port(std::string_view text);
std::optional<std::uint64_t> parse_git_command_id(std::string_view text);

}  // namespace tarnwick::vcs
