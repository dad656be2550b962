/*
 * Lays a set of file paths out as a minimal perfect hash, looks paths up in the result, and works
 * out the script hashes of a content-security policy. Building and lookup both go through
 * asset_path_hash, asset_bucket and asset_slot, so changing one of them invalidates every table
 * laid out before the change. A build groups paths into buckets and searches a displacement pair
 * for each, starting again under another key when a bucket cannot be placed. A lookup repeats the
 * hash, reads one pair and compares one slot.
 */
#include "shell/context/asset_table.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

namespace tarnwick::app::context {

namespace {

// Each step, an xor with a right shift or a multiplication by an odd constant, can be undone, so
// two different inputs never give the same output.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The two 32-bit halves that place a path inside its bucket's displacement.
std::uint32_t f1_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
// Taken from a second round of mixing because asset_bucket already uses the upper half of the hash
// itself; reusing those bits would tie paths of one bucket together.
std::uint32_t f2_of(std::uint64_t hash) { return static_cast<std::uint32_t>(mix(hash) >> 32); }

}  // namespace

// The key goes into the starting state, so a new key reshuffles all paths at once. Bytes are read
// as unsigned, which keeps the result the same on platforms where char is signed. The length is
// folded in at the end before the final mixing.
std::uint64_t asset_path_hash(std::uint64_t key, std::string_view path) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ key;
    for (unsigned char c : path) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return mix(h ^ (path.size() * 0x9e3779b97f4a7c15ULL));
}

// The bucket count must not be zero, which find checks before it calls this.
std::size_t asset_bucket(std::uint64_t hash, std::size_t bucket_count) {
    return static_cast<std::size_t>((hash >> 32) % bucket_count);
}

// The sum wraps at 32 bits before the remainder is taken, and the build relies on exactly that
// arithmetic. With d1 = 2, d2 = 3, halves 10 and 5 and 12 slots, v is 3 + 20 + 5 = 28 and the slot
// is 4.
std::size_t asset_slot(std::uint64_t hash, const Displacement& d, std::size_t slot_count) {
    std::uint32_t v = d.d2 + f1_of(hash) * d.d1 + f2_of(hash);
    return v % slot_count;
}

const Asset* AssetTable::find(std::string_view path) const {
    // Both counts serve as divisors below, so an empty table has to leave here.
    if (slots.empty() || displacements.empty()) return nullptr;
    auto hash = asset_path_hash(key, path);
    const auto& d = displacements[asset_bucket(hash, displacements.size())];
    const Asset& entry = slots[asset_slot(hash, d, slots.size())];
    // A path that is not in the table still hashes to some slot, and this comparison is what turns
    // it away. The pointer refers to the storage behind slots and lives no longer than that.
    return entry.path == path ? &entry : nullptr;
}

namespace {

// Makes one attempt under one key, placing bucket after bucket without revisiting earlier choices.
// A nullopt means that this key failed, not that the paths have no layout.
std::optional<PerfectHashLayout> try_layout(std::uint64_t key, std::span<const std::string> paths) {
    const std::size_t n = paths.size();
    // Rounds up, so 11 paths at 5 per bucket give (11 + 4) / 5 = 3 buckets.
    const std::size_t bucket_count = (n + kAssetsPerBucket - 1) / kAssetsPerBucket;
    std::vector<std::uint64_t> hashes(n);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = asset_path_hash(key, paths[i]);
        buckets[asset_bucket(hashes[i], bucket_count)].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // Large buckets go first because they need several free slots at once, which get scarce as the
    // table fills. The stable sort keeps equal sizes in index order, so the layout does not depend
    // on the library's sort.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHashLayout layout{key, std::vector<Displacement>(bucket_count), std::vector<std::size_t>(n)};
    std::vector<bool> taken(n, false);
    // Holds the number of the last attempt that claimed each slot. Raising generation drops all
    // earlier claims without clearing the vector, and as it is raised before its first use, the
    // initial 0 never counts as a claim.
    std::vector<std::uint64_t> tried(n, 0);
    std::uint64_t generation = 0;
    std::vector<std::size_t> placed;
    for (std::size_t b : order) {
        if (buckets[b].empty()) continue;
        bool found = false;
        for (std::uint32_t d1 = 0; d1 < n && !found; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !found; ++d2) {
                ++generation;
                placed.clear();
                Displacement d{d1, d2};
                bool fits = true;
                for (std::size_t i : buckets[b]) {
                    auto slot = asset_slot(hashes[i], d, n);
                    // Catches a slot owned by an earlier bucket as well as two paths of this
                    // bucket falling on the same slot.
                    if (taken[slot] || tried[slot] == generation) {
                        fits = false;
                        break;
                    }
                    tried[slot] = generation;
                    placed.push_back(slot);
                }
                if (!fits) continue;
                // Slots are marked taken after the whole bucket fits, so a failed pair leaves
                // nothing to undo. Entries of placed stand in the order of buckets[b], which lets
                // j index both.
                layout.displacements[b] = d;
                for (std::size_t j = 0; j < placed.size(); ++j) {
                    taken[placed[j]] = true;
                    layout.slot_of[buckets[b][j]] = placed[j];
                }
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    return layout;
}

}  // namespace

std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string> paths) {
    // Equal paths hash alike under every key, so without this check the loop below would never
    // end.
    if (std::set<std::string_view>(paths.begin(), paths.end()).size() != paths.size()) return std::nullopt;
    if (paths.empty()) return PerfectHashLayout{};
    // Fixed first key so that the same files give the same table on every build.
    std::uint64_t key = 0x7461726e7769636bULL;
    for (;;) {
        if (auto layout = try_layout(key, paths)) return layout;
        key = mix(key + 0x9e3779b97f4a7c15ULL);
    }
}

std::string content_security_hash(std::string_view content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. A 32-byte digest needs
    // 4 * (34 / 3) = 44 characters, and the resize to the returned count drops the NUL.
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
    base64.resize(static_cast<std::size_t>(written));
    return "'sha256-" + base64 + "'";
}

namespace {

// Position of `needle` in `text` from `from`, ignoring ASCII case; npos when absent.
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          needle.begin(), needle.end(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// Expects the tag from its opening bracket on, so a match is never at index 0 and the character
// before it can be read. Whitespace must precede the name, which keeps data-src from counting; a
// bare src without a value does count.
bool has_src_attribute(std::string_view open_tag) {
    for (std::size_t at = find_nocase(open_tag, "src", 0); at != std::string_view::npos;
         at = find_nocase(open_tag, "src", at + 1)) {
        char before = open_tag[at - 1];
        std::size_t after = at + 3;
        while (after < open_tag.size() && std::isspace(static_cast<unsigned char>(open_tag[after]))) ++after;
        bool attribute_start = std::isspace(static_cast<unsigned char>(before));
        if (attribute_start && after < open_tag.size() &&
            (open_tag[after] == '=' || open_tag[after] == '>')) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The results are views into html, so the page text must outlive them. An opening tag or element
// that is never closed ends the scan and keeps what was found so far.
std::vector<std::string_view> inline_scripts_of(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t at = 0;
    for (;;) {
        std::size_t open = find_nocase(html, "<script", at);
        if (open == std::string_view::npos) break;
        std::size_t name_end = open + 7;
        if (name_end >= html.size()) break;
        char next = html[name_end];
        // Skips longer element names that merely begin with the same letters.
        if (next != '>' && next != '/' && !std::isspace(static_cast<unsigned char>(next))) {
            at = name_end;
            continue;
        }
        std::size_t tag_end = html.find('>', name_end);
        if (tag_end == std::string_view::npos) break;
        std::size_t close = find_nocase(html, "</script", tag_end + 1);
        if (close == std::string_view::npos) break;
        if (!has_src_attribute(html.substr(open, tag_end - open + 1))) {
            // Nothing is trimmed, since whitespace is part of what gets hashed. For a plain
            // opening tag at index 0 followed by a(), tag_end is 7 and close is 11, giving
            // substr(8, 3).
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        at = close + 8;
    }
    return scripts;
}

// The comparison respects case and looks at the end alone, so /a.JS and /a.js.map are not scripts.
bool is_script_path(std::string_view path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

}  // namespace tarnwick::app::context
