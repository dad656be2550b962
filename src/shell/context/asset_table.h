// A static table of files keyed by path, laid out as a perfect-hash map when the program is built:
// one hash of the path picks a bucket, the bucket's displacement pair picks the one slot where that
// path can stand, and one comparison tells whether it does. Shared by the program and the build-time
// generator, so it depends on nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app::context {

struct Asset {
    std::string_view path;                 // e.g. "/index.html"
    std::string_view content_type;         // e.g. "text/html; charset=utf-8"
    std::span<const std::uint8_t> brotli;  // the compressed bytes
};

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// Content-security hashes ("'sha256-…'") that apply to one page only (its inline scripts).
struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::span<const Asset> slots;  // one entry per slot
    // One hash per script file, ordered by path without regard to case; applies to every page.
    std::span<const std::string_view> script_hashes;
    std::span<const PageHashes> page_hashes;

    // The entry whose path equals `path` byte for byte; nullptr when none. Does not allocate.
    const Asset* find(std::string_view path) const;
};

// Entries per bucket on average when the layout is built.
inline constexpr std::size_t kAssetsPerBucket = 5;

std::uint64_t asset_path_hash(std::uint64_t key, std::string_view path);
std::size_t asset_slot(std::uint64_t hash, const Displacement& d, std::size_t slot_count);
std::size_t asset_bucket(std::uint64_t hash, std::size_t bucket_count);

struct PerfectHashLayout {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> slot_of;  // slot_of[i] is the slot of paths[i]
};

// A layout in which every path lands on its own slot; nullopt when two paths are equal.
std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string> paths);

// The content-security hash of a script: "'sha256-" + Base64 of its SHA-256 + "'".
std::string content_security_hash(std::string_view content);

// The text of each inline <script> element of an HTML page (those without a src attribute), exactly
// as the browser hashes it.
std::vector<std::string_view> inline_scripts_of(std::string_view html);

// Whether the file is a script the browser may run (and so carries a hash).
bool is_script_path(std::string_view path);

}  // namespace tarnwick::app::context
