// The answers of whole-document queries (the outline, the folds) kept by the document's version. The
// structure, the breadcrumbs and code vision each ask once typing pauses, and a walk over a large
// file's tree costs more than the parse that brought the tree up to date; asked again at the same
// version, the answer is the one already made. One query of a document computes at a time (a lock
// per document and query, striped), so a second asker at that version takes the first one's answer.
// At most kCapacity answers, the oldest going first.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::editor::syntax {

class AnswerCache {
public:
    static constexpr std::size_t kCapacity = 16;

    // The answer to `query` for the document at that version with that grammar: the kept one, or
    // `make`'s, kept unless it gives none (the caller's answer then is none too).
    std::optional<std::string> answer(std::string_view query, std::uint32_t doc, std::uint32_t version,
                                      std::string_view grammar,
                                      const std::function<std::optional<std::string>()>& make);
    std::size_t size() const;

private:
    struct Entry {
        std::string query;
        std::uint32_t doc = 0;
        std::uint32_t version = 0;
        std::string grammar;
        std::shared_ptr<const std::string> text;
    };
    std::shared_ptr<const std::string> find(std::string_view query, std::uint32_t doc, std::uint32_t version,
                                            std::string_view grammar) const;

    std::array<std::mutex, 32> query_locks_;
    mutable std::mutex entries_lock_;
    std::deque<Entry> entries_;
};

}  // namespace tarnwick::editor::syntax
