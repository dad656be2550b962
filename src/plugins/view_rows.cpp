#include "plugins/view_rows.h"

namespace tarnwick::plugins {
namespace {

constexpr std::string_view kFieldRow = "a row of \"fields\"";

std::string not_a(std::string_view field, std::string_view owner, std::string_view what) {
    return "the field " + std::string(field) + " of " + std::string(owner) + " is not " + std::string(what);
}

}  // namespace

std::expected<std::vector<TableRow>, std::string> read_table_rows(const nlohmann::json& rows, std::string_view node) {
    std::vector<TableRow> out;
    for (const auto& row : rows) {
        if (!row.is_array()) return std::unexpected(not_a("rows", node, "an array of arrays of strings"));
        TableRow cells;
        for (const auto& cell : row) {
            if (!cell.is_string()) return std::unexpected(not_a("rows", node, "made of strings"));
            cells.push_back(cell.get<std::string>());
        }
        out.push_back(std::move(cells));
    }
    return out;
}

std::expected<std::vector<FieldRow>, std::string> read_field_rows(const nlohmann::json& rows) {
    std::vector<FieldRow> out;
    for (const auto& row : rows) {
        if (!row.is_object()) return std::unexpected(std::string(kFieldRow) + " is not an object");
        FieldRow pair;
        for (const auto& [key, into] : {std::pair<std::string_view, std::string*>{"label", &pair.first},
                                        std::pair<std::string_view, std::string*>{"value", &pair.second}}) {
            const auto found = row.find(key);
            if (found == row.end()) return std::unexpected(std::string(kFieldRow) + " lacks the field " + std::string(key));
            if (!found->is_string()) return std::unexpected(not_a(key, kFieldRow, "a string"));
            *into = found->get<std::string>();
        }
        // The object's keys are held sorted: the first other key is the first in byte order.
        for (auto it = row.begin(); it != row.end(); ++it)
            if (it.key() != "label" && it.key() != "value")
                return std::unexpected(std::string(kFieldRow) + " has the unknown field " + it.key());
        out.push_back(std::move(pair));
    }
    return out;
}

}  // namespace tarnwick::plugins
