// JSON text of the servers' answers as the page gets them, written in one pass: the same text as
// the core's writer (members in name order, no spaces), strings through the core's direct writer,
// which copies plain runs a word at a time; a completion list of several megabytes spends its time
// there.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::lsp {

void append_json_text(std::string& out, const nlohmann::json& value);
std::string json_text(const nlohmann::json& value);

}  // namespace tarnwick::editor::lsp
