/*
 * Gathers the server's pages into one vector and makes views of them only after the last page, so
 * a reading that breaks off never answers a partial list. A complete reading is written to the
 * cache and then answered; a failed one goes through the fallback to that same cache. The cache
 * holds the server's summaries, not the views, so the match with local projects is worked out anew
 * for each answer.
 */
#include "stellwort/initiatives/listing.h"

#include <array>
#include <set>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_read.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "stellwort/initiative_calls.h"

namespace tarnwick::stellwort::initiatives {
namespace {

namespace jr = app::json_read;
using nlohmann::ordered_json;
using enum jr::Presence;

constexpr std::string_view kCommand = "initiatives_resident_list";

// The cache's form of an item, fuller than the view the page gets. read_initiative_summaries has
// to accept these names when the file is read back, or the whole cache counts as malformed.
ordered_json summary_json(const InitiativeSummary& s) {
    ordered_json out = {{"id", s.id}, {"title", s.title}, {"state", s.state}};
    out["priority"] = text_or_null(s.priority);
    out["project"] = text_or_null(s.project);
    out["archived"] = s.archived;
    out["edition"] = s.edition;
    out["createdAt"] = s.created_at;
    out["createdBy"] = s.created_by;
    out["updatedAt"] = s.updated_at;
    out["updatedBy"] = s.updated_by;
    return out;
}

std::vector<Resident> views_of(std::vector<InitiativeSummary> items,
                               const std::vector<std::string>& folders) {
    // One ProjectOrigins serves the whole list: 300 initiatives over 5 known folders cost at most
    // 5 runs of git, and none when no initiative names a project.
    ProjectOrigins origins(folders);
    std::vector<Resident> out;
    out.reserve(items.size());
    for (auto& item : items) out.push_back(resident_summary_from(std::move(item), origins));
    return out;
}

// A failed reading: the same address's cache, stale, or nothing.
ResidentList fallback(const ResidentRefusal& refusal, const StellwortAccess& access,
                      const fs::path& cache_file, const std::vector<std::string>& folders) {
    log_refusal(kCommand, std::nullopt, refusal);
    auto cache = cache_file.empty() ? std::nullopt : read_residents_cache(cache_file);
    if (!cache || cache->stellwort_url != access.url) return ResidentList{.cause = refusal.cause};
    return ResidentList{views_of(std::move(cache->items), folders), std::move(cache->read_at), true,
                        refusal.cause};
}

}  // namespace

Result<fs::path> residents_cache_path() {
    auto data = TRY(app::ui_state_dir());
    return data / "stellwort" / "initiatives.json";
}

std::optional<ResidentsCache> read_residents_cache(const fs::path& file) {
    auto bytes = app::read_stored_file(file);
    if (!bytes || !app::is_valid_utf8(*bytes)) return std::nullopt;
    auto document = jr::parse_text(*bytes, app::kStoredFileLimits.max_bytes, "the residents cache");
    if (!document) return std::nullopt;
    using C = ResidentsCache;
    // Ties each JSON name to the member it fills and the reader that checks it. The names must
    // stay the same as those residents_cache_text writes.
    static const std::array<jr::Field<C>, 3> fields{{
        {"stellwortUrl", required, &jr::assign<&C::stellwort_url, jr::read_string>},
        {"readAt", required, &jr::assign<&C::read_at, jr::read_string>},
        {"items", required, &jr::assign<&C::items, read_initiative_summaries>},
    }};
    auto cache = jr::read_struct<C>(*document, "Cache", fields);
    if (!cache) return std::nullopt;
    return std::move(*cache);
}

std::string residents_cache_text(const ResidentsCache& cache) {
    ordered_json items = ordered_json::array();
    for (const auto& item : cache.items) items.push_back(summary_json(item));
    const ordered_json out = {
        {"stellwortUrl", cache.stellwort_url}, {"readAt", cache.read_at}, {"items", std::move(items)}};
    // The replace handler puts U+FFFD in place of bytes that are not UTF-8; the default strict
    // handler would throw here.
    return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Result<void> write_residents_cache(const fs::path& file, const ResidentsCache& cache) {
    // The list command passes an empty path when no data folder is found; it becomes an ordinary
    // error before the writer is called.
    if (file.empty()) return std::unexpected(errors::no_home_dir());
    return app::save_text_atomic(file, residents_cache_text(cache));
}

ordered_json to_json(const ResidentList& list) {
    ordered_json out = ordered_json::object();
    // Null items mean that no list could be had, an empty array that the list read has no
    // initiatives.
    if (list.items) {
        out["items"] = ordered_json::array();
        for (const auto& item : *list.items) out["items"].push_back(to_json(item));
    } else {
        out["items"] = nullptr;
    }
    out["readAt"] = text_or_null(list.read_at);
    out["stale"] = list.stale;
    if (list.cause) out["cause"] = resident_refusal_cause_name(*list.cause);
    return out;
}

ResidentList list_residents(const machine::Preferences& preferences, const fs::path& cache_file,
                            const std::vector<std::string>& known_folders) {
    const auto access = read_stellwort_access(preferences);
    // The cache is not consulted here: without an access there is no address to compare it with.
    if (!access) {
        log_refusal(kCommand, std::nullopt, {.cause = ResidentRefusalCause::not_configured});
        return ResidentList{.cause = ResidentRefusalCause::not_configured};
    }
    const auto client = initiative_client_new(*access);
    std::vector<InitiativeSummary> items;
    std::optional<std::string> cursor;
    // Every cursor of this reading: a server that hands one back again would serve the same pages
    // for ever.
    std::set<std::string> seen;
    // The first round sends no cursor and so asks for the first page. Only a page without a next
    // cursor ends the loop with success.
    for (std::size_t pages = 0;; ++pages) {
        auto page = answered(list_initiatives_page(*client, cursor));
        if (!page) return fallback(page.error(), *access, cache_file, known_folders);
        for (auto& item : page->record.items) items.push_back(std::move(item));
        auto& next = page->record.next_cursor;
        if (!next) break;
        // Checked only when a further page is announced, so a 1,000th page that is the last still
        // counts as a full reading, while one that names another cursor is refused. insert answers
        // false in its second part for a cursor already seen.
        if (!seen.insert(*next).second || pages + 1 >= kListPagesAtMost ||
            items.size() >= kListPagesAtMost * kInitiativePageSize)
            return fallback({.cause = ResidentRefusalCause::refused, .status = page->status}, *access,
                            cache_file, known_folders);
        // Moved only now, after the set has taken its own copy; next refers into page, which is
        // gone at the end of this round.
        cursor = std::move(next);
    }
    ResidentsCache cache{access->url, app::current_utc_stamp(), std::move(items)};
    // A failed write costs only the later fallback: it is logged and the fresh list is still
    // answered. The items are moved out of the cache further down, after the write has used them.
    if (auto written = write_residents_cache(cache_file, cache); !written)
        app::log_error("[initiatives] the residents cache could not be written: " +
                       written.error().message());
    return ResidentList{views_of(std::move(cache.items), known_folders), std::move(cache.read_at), false,
                        std::nullopt};
}

}  // namespace tarnwick::stellwort::initiatives
