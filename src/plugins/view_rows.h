// The row lists of a plugin view's "table" and "fields" nodes: the node reader has found an array
// under "rows"; these read its elements and word the first bad one.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::plugins {

using TableRow = std::vector<std::string>;
using FieldRow = std::pair<std::string, std::string>;  // label, value

// Each element a string; `field` and `node` name the list and the node in the messages.
Result<std::vector<std::string>> read_text_list(nlohmann::json list, std::string_view field,
                                                std::string_view node);
// Each element an array of strings.
Result<std::vector<TableRow>> read_table_rows(nlohmann::json rows, std::string_view node);
// Each element an object with exactly the strings "label" and "value".
Result<std::vector<FieldRow>> read_field_rows(nlohmann::json rows);

}  // namespace tarnwick::plugins
