/*
 * Reads the row lists of table and fields nodes, stopping at the first bad element. The lists come
 * in by value so that their strings can be moved out instead of copied. An empty list gives an
 * empty result.
 */
#include "plugins/view_rows.h"

#include "plugins/fault.h"
#include "plugins/object_view.h"

namespace tarnwick::plugins {
namespace {

constexpr std::string_view kFieldRow = "a row of \"fields\"";

}  // namespace

Result<std::vector<std::string>> read_text_list(nlohmann::json list, std::string_view field,
                                                std::string_view node) {
    std::vector<std::string> out;
    for (auto& item : list) {
        if (!item.is_string()) return fault(wrong_field_type(field, node, "made of strings"));
        out.push_back(std::move(item.get_ref<std::string&>()));
    }
    return out;
}

Result<std::vector<TableRow>> read_table_rows(nlohmann::json rows, std::string_view node) {
    std::vector<TableRow> out;
    for (auto& row : rows) {
        // Must be checked first: a loop over a JSON object visits its values, so {"a": "b"} would
        // otherwise pass as a row.
        if (!row.is_array()) return fault(wrong_field_type("rows", node, "an array of arrays of strings"));
        auto cells = read_text_list(std::move(row), "rows", node);
        if (!cells) return fault(std::move(cells).error());
        out.push_back(std::move(*cells));
    }
    return out;
}

Result<std::vector<FieldRow>> read_field_rows(nlohmann::json rows) {
    std::vector<FieldRow> out;
    for (auto& row : rows) {
        auto view = ObjectView::open(std::move(row), std::string(kFieldRow));
        if (!view) return fault(std::move(view).error());
        auto label = view->take_string("label");
        if (!label) return fault(std::move(label).error());
        auto value = view->take_string("value");
        if (!value) return fault(std::move(value).error());
        // Run after both strings are taken, so that whatever remains is a surplus field and fails
        // the row.
        if (auto leftover = std::move(*view).close()) return fault(std::move(*leftover));
        out.emplace_back(std::move(*label), std::move(*value));
    }
    return out;
}

}  // namespace tarnwick::plugins
