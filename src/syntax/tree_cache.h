// The editor's one cache of parsed trees: at most 8, one per document, the oldest going first.
// A document's edits are kept by version beside its cached tree, so its next version is parsed from
// it and only the changed parts are read again; edits that come while a parse runs, or before the
// document's first, are kept too, since a large file's first parse takes longer than the keys
// typed during it. Each document parses under a lock of its own (striped), so a long parse of one
// document does not hold up the others.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/runtime.h"

namespace tarnwick::editor::syntax {

struct CachedTree {
    std::string grammar;
    std::uint32_t doc = 0;
    std::uint32_t version = 0;
    friend bool operator==(const CachedTree&, const CachedTree&) = default;
};

class SyntaxTreeCache {
public:
    static constexpr std::size_t kCapacity = 8;

    // The tree of the document at that version, parsed with the language (`grammar` names it);
    // none when the language is refused or the parse gives nothing. The caller owns the copy. A
    // version older than the one cached is parsed without taking the newer one's place.
    std::optional<Tree> parse(std::uint32_t doc, std::uint32_t version, std::string_view grammar,
                              const TSLanguage* language, std::string_view text);
    // The edits, in order, that made `version` out of the version before it.
    void record_edits(std::uint32_t doc, std::uint32_t version, std::span<const TSInputEdit> edits);
    // Oldest first.
    std::vector<CachedTree> entries() const;

private:
    using Batches = std::vector<std::pair<std::uint32_t, std::vector<TSInputEdit>>>;
    struct Entry {
        CachedTree key;
        Tree tree;
        // The edits recorded since, by version.
        Batches edits;
    };
    // The edits of a document with no tree yet.
    struct Unparsed {
        std::uint32_t doc = 0;
        Batches edits;
    };
    std::mutex& document_lock(std::uint32_t doc) { return document_locks_[doc % document_locks_.size()]; }
    // The edits kept for the document, its entry's or those it has with no tree yet; null when none.
    // Under `entries_lock_`.
    Batches* kept_edits(std::uint32_t doc);

    std::array<std::mutex, 32> document_locks_;
    mutable std::mutex entries_lock_;
    std::deque<Entry> entries_;
    std::deque<Unparsed> unparsed_;
};

}  // namespace tarnwick::editor::syntax
