#include "plugins/view_rows.h"

#include "plugins/object_view.h"

namespace tarnwick::plugins {
namespace {

constexpr std::string_view kFieldRow = "a row of \"fields\"";

}  // namespace

std::expected<std::vector<std::string>, std::string> read_text_list(nlohmann::json list,
                                                                    std::string_view field,
                                                                    std::string_view node) {
    std::vector<std::string> out;
    for (auto& item : list) {
        if (!item.is_string()) return std::unexpected(wrong_field_type(field, node, "made of strings"));
        out.push_back(std::move(item.get_ref<std::string&>()));
    }
    return out;
}

std::expected<std::vector<TableRow>, std::string> read_table_rows(nlohmann::json rows,
                                                                  std::string_view node) {
    std::vector<TableRow> out;
    for (auto& row : rows) {
        if (!row.is_array())
            return std::unexpected(wrong_field_type("rows", node, "an array of arrays of strings"));
        auto cells = read_text_list(std::move(row), "rows", node);
        if (!cells) return std::unexpected(std::move(cells).error());
        out.push_back(std::move(*cells));
    }
    return out;
}

std::expected<std::vector<FieldRow>, std::string> read_field_rows(nlohmann::json rows) {
    std::vector<FieldRow> out;
    for (auto& row : rows) {
        auto view = ObjectView::open(std::move(row), std::string(kFieldRow));
        if (!view) return std::unexpected(std::move(view).error());
        auto label = view->take_string("label");
        if (!label) return std::unexpected(std::move(label).error());
        auto value = view->take_string("value");
        if (!value) return std::unexpected(std::move(value).error());
        if (auto leftover = std::move(*view).close()) return std::unexpected(std::move(*leftover));
        out.emplace_back(std::move(*label), std::move(*value));
    }
    return out;
}

}  // namespace tarnwick::plugins
