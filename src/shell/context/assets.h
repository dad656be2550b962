// The front end's files, Brotli-compressed and compiled into the program (the table is generated at
// build time from the web build), how a request path finds its file, and the content-security policy
// the pages are served with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/context/asset_table.h"

namespace tarnwick::app::context {

// The table compiled into the program.
const AssetTable& embedded_assets();

// The table path a request path names: one trailing "/" dropped, percent-escapes decoded (bytes that
// are not UTF-8 replaced), "" meaning "/index.html", components joined by single "/". A query or
// fragment is ignored.
std::string table_path_of(std::string_view request_path);

// The asset a request path names, with the fallbacks of the resolver: the path, the path + ".html",
// the path + "/index.html", then "/index.html". nullptr only when even "/index.html" is absent.
const Asset* resolve_asset(const AssetTable& table, std::string_view request_path);
const Asset* resolve_asset(std::string_view request_path);

struct LoadedAsset {
    const Asset* asset = nullptr;
    std::string bytes;  // decoded
};

// Resolves and decodes in one go; a stream that does not decode counts as absent, so the next
// fallback is tried. Fails, naming the path, when nothing is left.
Result<LoadedAsset> load_asset(const AssetTable& table, std::string_view request_path);
Result<LoadedAsset> load_asset(std::string_view request_path);

// The decoded file at exactly this table path; nullopt when absent or when its stream does not decode.
std::optional<std::string> get_asset(const AssetTable& table, std::string_view path);

// The asset's bytes, decoded; nullopt when the stream does not decode.
std::optional<std::string> decode_asset(const Asset& asset);

// The asset's bytes, decoded; empty when the stream does not decode.
std::string decompress(const Asset& asset);

// The script hashes of every page followed by those of this page alone.
std::vector<std::string_view> hashes_for_page(const AssetTable& table, std::string_view page_path);

// The policy sent with an HTML page: scripts only from the program's own origin or with a listed hash,
// no plug-in objects, nothing from another origin.
std::string content_security_policy(const AssetTable& table, std::string_view page_path);
std::string content_security_policy(std::string_view page_path);
// The boot page's policy.
std::string content_security_policy();

}  // namespace tarnwick::app::context
