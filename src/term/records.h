// The small JSON records that plain terminals exchange with the front end, and the form answers of
// editor commands read by the same rules (a text change is the documents' own, editor/text/buffer.h). Readers
// answer a value or argumentInvalid with the reader's message, which the command layer rejects the call
// with.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::term {

template <class T>
using ReadResult = Result<T>;

// The options of term_spawn.
struct TerminalOptions {
    std::string cwd;
    std::optional<std::string> shell;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::uint16_t cols = 0;  // 0 means 80
    std::uint16_t rows = 0;  // 0 means 24
    bool shell_integration = false;
};

// A terminal size: an object, or the array [cols, rows].
struct SizeArg {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// The answer of term_spawn.
struct TerminalInfo {
    std::uint32_t id = 0;
    std::string title;
    std::optional<std::uint32_t> pid;
};

// The payload of term_exited.
struct TerminalExited {
    std::uint32_t terminal = 0;
    std::optional<std::int32_t> code;
};

struct FormAnswer {
    std::string id;
    std::string value;
};

// An object read by key (unknown keys skipped; the first faulty member in key order is reported,
// then the first missing one of cwd, args, env, cols, rows), or an array of the fields in order
// whose seventh may be left out.
ReadResult<TerminalOptions> read_terminal_options(const nlohmann::json& value);
ReadResult<SizeArg> read_size_arg(const nlohmann::json& value);
// A terminal id: an integer that fits 32 bits unsigned.
ReadResult<std::uint32_t> read_terminal_id(const nlohmann::json& value);

ReadResult<FormAnswer> read_form_answer(const nlohmann::json& value);
// Lists read element by element; the first faulty element fails the whole list.
ReadResult<std::vector<FormAnswer>> read_form_answers(const nlohmann::json& value);

nlohmann::ordered_json to_json(const TerminalInfo& info);
nlohmann::ordered_json to_json(const TerminalExited& exited);

}  // namespace tarnwick::term
