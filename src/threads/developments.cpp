#include "threads/developments.h"

#include "core/store.h"
#include "core/try.h"
#include "threads/record_folder.h"
#include "threads/record_json.h"

namespace tarnwick::threads {
namespace {

using detail::ReadError;

const detail::KnownMembers& development_members() {
    static const detail::KnownMembers known{
        {"id", "name", "description", "setId", "artifact", "pieces", "roots", "threads", "createdAt"},
        {{"roots", {"repo", "worktree", "role", "branch"}}, {"threads", {"id", "role", "instructions"}}},
    };
    return known;
}

std::expected<DevelopmentRoot, ReadError> read_root(const ordered_json& value) {
    if (!value.is_object())
        return std::unexpected("invalid type: " + detail::type_text(value) +
                               ", expected struct DevelopmentRoot");
    DevelopmentRoot root;
    auto role = TRY(detail::required_text(value, "role"));
    auto known = role_from_name(role);
    if (!known) return std::unexpected("unknown variant `" + role + "`, expected `governance` or `governed`");
    root.role = *known;
    root.repo = TRY(detail::required_text(value, "repo"));
    root.worktree = TRY(detail::required_text(value, "worktree"));
    root.branch = TRY(detail::required_text(value, "branch"));
    return root;
}

std::expected<DevelopmentThread, ReadError> read_thread(const ordered_json& value) {
    if (!value.is_object())
        return std::unexpected("invalid type: " + detail::type_text(value) +
                               ", expected struct DevelopmentThread");
    DevelopmentThread thread;
    thread.id = TRY(detail::required_text(value, "id"));
    thread.role = TRY(detail::required_text(value, "role"));
    thread.instructions = TRY(detail::optional_text(value, "instructions"));
    return thread;
}

template <class Item>
std::expected<std::optional<std::vector<Item>>, ReadError> optional_list(
    const ordered_json& object, std::string_view name,
    std::expected<Item, ReadError> (*read)(const ordered_json&)) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::vector<Item>>();
    if (!it->is_array())
        return std::unexpected("invalid type: " + detail::type_text(*it) +
                               ", expected a sequence at field `" + std::string(name) + "`");
    std::vector<Item> items;
    for (const auto& value : *it) items.push_back(TRY(read(value)));
    return std::optional<std::vector<Item>>(std::move(items));
}

}  // namespace

std::expected<Development, std::string> parse_development_record(std::string_view text) {
    auto value = TRY(detail::parse_record_text(text, development_members()));
    if (!value.is_object())
        return std::unexpected("invalid type: " + detail::type_text(value) + ", expected struct Development");
    Development development;
    development.id = TRY(detail::required_text(value, "id"));
    development.name = TRY(detail::required_text(value, "name"));
    development.description = TRY(detail::optional_text(value, "description")).value_or("");
    development.set_id = TRY(detail::optional_text(value, "setId"));
    development.artifact = TRY(detail::optional_text(value, "artifact"));
    development.pieces = TRY(detail::optional_texts(value, "pieces"));
    development.roots = TRY(optional_list<DevelopmentRoot>(value, "roots", read_root));
    development.threads = TRY(optional_list<DevelopmentThread>(value, "threads", read_thread));
    development.created_at = TRY(detail::optional_text(value, "createdAt")).value_or("");
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!development_members().top.contains(it.key())) development.unknown[it.key()] = it.value();
    return development;
}

Result<DevelopmentListing> list_developments(const fs::path& folder) {
    auto scan = TRY(detail::scan_record_folder<Development>(folder, parse_development_record));
    DevelopmentListing listing;
    listing.developments = std::move(scan.records);
    detail::sort_by_creation(listing.developments);
    for (auto& problem : scan.problems)
        listing.problems.push_back(
            {std::move(problem.stem), std::move(problem.path), std::move(problem.reason)});
    return listing;
}

std::optional<Development> read_development(const fs::path& folder, std::string_view id) {
    auto file = app::store_file(folder, id, ".json");
    if (!file) return std::nullopt;
    auto text = detail::read_utf8_file(*file);
    if (!text) return std::nullopt;
    auto development = parse_development_record(*text);
    if (!development) return std::nullopt;
    return std::move(*development);
}

}  // namespace tarnwick::threads
