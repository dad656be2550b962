/*
 * Turns a command's arguments into a CreditGrant, one argument at a time, stopping at the first
 * that fails. The decoder at the end does the checking of page keys.
 */
#include "term/credit_grant.h"

#include <algorithm>

namespace tarnwick {

namespace term {

Expected<CreditGrant, std::string> read_credit_grant(const app::CommandArgs& args) {
    auto units = args.required<std::uint64_t>("units");
    if (!units) return std::unexpected(units.error());
    auto page = args.optional<PageKey>("page");
    if (!page) return std::unexpected(page.error());
    auto leave = args.optional<bool>("leave");
    if (!leave) return std::unexpected(leave.error());
    // The outer layer of each value is the decoding result, the inner one whether the argument was
    // given. A missing page becomes empty text, which no given key can equal because the decoder
    // refuses an empty one.
    return CreditGrant{.page = *page ? (*page)->text : "", .units = *units, .leave = leave->value_or(false)};
}

}  // namespace term

Expected<term::PageKey, std::string> app::ArgDecoder<term::PageKey>::decode(const nlohmann::json& value,
                                                                            std::string_view label) {
    auto text = ArgDecoder<std::string>::decode(value, label);
    if (!text) return std::unexpected(text.error());
    // The empty test is needed because all_of holds for empty text. The ranges are plain ASCII, so
    // "é" is refused whatever the locale.
    const bool named =
        !text->empty() && text->size() <= term::page_key_limit && std::ranges::all_of(*text, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                   c == '_';
        });
    if (!named) return std::unexpected("a page key is 1 to 64 letters, digits, '-' or '_'");
    return term::PageKey{std::move(*text)};
}

}  // namespace tarnwick
