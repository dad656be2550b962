#include "editor/search/search.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/runtime.h"
#include "core/utf8.h"

namespace tarnwick::editor::search {

namespace {

std::u32string chars_of(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto unit = app::decode_utf8(text.substr(at));
        out.push_back(unit.code_point);
        at += unit.length;
    }
    return out;
}

std::string without_whitespace(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto unit = app::decode_utf8(text.substr(at));
        if (!app::is_unicode_whitespace(unit.code_point)) out.append(text.substr(at, unit.length));
        at += unit.length;
    }
    return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name begins with the lowered text, ASCII letters compared without case.
bool starts_folded(std::string_view name, std::string_view lowered) {
    if (name.size() < lowered.size()) return false;
    for (std::size_t i = 0; i < lowered.size(); ++i)
        if (ascii_lower(name[i]) != lowered[i]) return false;
    return true;
}

void sort_unique(std::vector<std::uint32_t>& positions) {
    std::ranges::sort(positions);
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
}

// Cuts the candidates to the best `keep` by `better`, with a partial selection, not a full sort.
template <class T, class Better>
void keep_best(std::vector<T>& candidates, std::size_t keep, Better better) {
    if (candidates.size() <= keep) return;
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep),
                     candidates.end(), better);
    candidates.resize(keep);
}

std::size_t candidate_bound(std::size_t limit) {
    constexpr auto max = std::numeric_limits<std::size_t>::max();
    return limit > (max - 64) / 4 ? max / 2 : 4 * limit + 64;
}

// The best `keep` items offered, by `better`. The worst one kept sits on top of a heap, so an item
// that cannot beat it is turned away, and a walk can ask first whether a score could still enter.
template <class T, class Better>
class BestKept {
public:
    BestKept(std::size_t keep, Better better) : keep_(keep), better_(better) { kept_.reserve(keep); }
    bool full() const { return kept_.size() >= keep_; }
    const T& worst() const { return kept_.front(); }
    void offer(T item) {
        if (keep_ == 0) return;
        if (!full()) {
            kept_.push_back(std::move(item));
            std::ranges::push_heap(kept_, better_);
        } else if (better_(item, kept_.front())) {
            std::ranges::pop_heap(kept_, better_);
            kept_.back() = std::move(item);
            std::ranges::push_heap(kept_, better_);
        }
    }
    std::vector<T>& items() { return kept_; }

private:
    std::size_t keep_;
    Better better_;
    std::vector<T> kept_;
};

// Entries a helper of a parallel walk is worth at least: below that, threads cost more than they save.
constexpr std::size_t kPartSize = 16'384;
constexpr std::size_t kMaxParts = 4;
// Entries a worker takes at a time.
constexpr std::size_t kChunk = 2'048;

// The threads that help large walks, started by the first and kept for the program's run: starting
// three threads for each walk took a loaded machine a few milliseconds, about as long as the walk
// of a 100,000-key table on four cores. Walks at once share them; a walk whose parts find no free
// helper is walked by fewer threads.
class WalkHelpers {
public:
    static WalkHelpers& shared() {
        static WalkHelpers helpers;
        return helpers;
    }

    ~WalkHelpers() {
        {
            std::lock_guard held(lock_);
            stop_ = true;
        }
        wake_.notify_all();
    }

    // Runs part(0) on the calling thread and parts 1 to parts - 1 on the helpers free for them; ends
    // once every part begun has ended. A part that no helper began before part(0) ended is not run:
    // the parts share their work, so those that ran did it all.
    void run(std::size_t parts, const std::function<void(std::size_t)>& part) {
        Job job{.part = &part, .next = 1, .parts = parts};
        {
            std::lock_guard held(lock_);
            while (threads_.size() + 1 < parts) {
                try {
                    threads_.emplace_back([this] { help(); });
                } catch (const std::system_error&) {
                    break;
                }
            }
            if (parts > 1 && !threads_.empty()) open_.push_back(&job);
        }
        wake_.notify_all();
        part(0);
        std::unique_lock held(lock_);
        std::erase(open_, &job);
        ended_.wait(held, [&] { return job.running == 0; });
    }

private:
    struct Job {
        const std::function<void(std::size_t)>* part = nullptr;
        std::size_t next = 0, parts = 0, running = 0;
    };

    void help() {
        std::unique_lock held(lock_);
        for (;;) {
            wake_.wait(held, [&] { return stop_ || !open_.empty(); });
            if (stop_) return;
            Job* job = open_.front();
            const std::size_t p = job->next++;
            if (job->next >= job->parts) open_.erase(open_.begin());
            ++job->running;
            held.unlock();
            (*job->part)(p);
            held.lock();
            if (--job->running == 0) ended_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, ended_;
    bool stop_ = false;
    // The walks with parts no helper has begun, oldest first.
    std::vector<Job*> open_;
    // Last, so they are joined before the members they use go.
    std::vector<std::jthread> threads_;
};

// Walks n entries with `walk(worker, from, to)`, the calling thread and up to three helpers each
// taking the next chunk when done with their last, each with its own worker made by `make`. A
// helper the loaded machine is slow to run takes fewer chunks and holds nothing up.
template <class Worker, class Make, class Walk>
std::vector<Worker> walk_in_chunks(std::size_t n, Make make, Walk walk) {
    const std::size_t parts =
        std::clamp<std::size_t>(std::min<std::size_t>(n / kPartSize, app::usable_cores()), 1, kMaxParts);
    std::vector<Worker> workers;
    workers.reserve(parts);
    for (std::size_t p = 0; p < parts; ++p) workers.push_back(make());
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failed(parts);
    const std::function<void(std::size_t)> part = [&](std::size_t p) {
        try {
            for (std::size_t from; (from = next.fetch_add(kChunk)) < n;)
                walk(workers[p], from, std::min(n, from + kChunk));
        } catch (...) {
            failed[p] = std::current_exception();
        }
    };
    if (parts == 1)
        part(0);
    else
        WalkHelpers::shared().run(parts, part);
    // What a part threw reaches the caller, as one walk's would.
    for (const auto& e : failed)
        if (e) std::rethrow_exception(e);
    return workers;
}

// A file taken by the walk, with what ranking it needs at hand.
struct Candidate {
    std::uint32_t score;
    std::uint32_t length;
    const FileEntry* file;
};
// Score descending, then the shorter key, then byte order. A table holds its keys sorted and once
// each, so byte order is the order of its entries.
bool better_candidate(const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.length != b.length) return a.length < b.length;
    return a.file < b.file;
}
bool better_file(const FileMatch& a, const FileMatch& b) {
    return better_candidate({a.score, static_cast<std::uint32_t>(a.file->key.size()), a.file},
                            {b.score, static_cast<std::uint32_t>(b.file->key.size()), b.file});
}

struct FileSearch {
    const FileQuery& query;
    FuzzyMatcher matcher{path_preset()};
    std::vector<std::uint32_t> scratch;

    // With `names_only`, a key whose file name does not match is not matched whole: the caller has
    // enough file-name matches that a whole-key one could never rank among them. Before each match
    // `could_enter` is asked whether the highest base the file could still reach is worth it.
    template <class Gate>
    std::optional<std::uint32_t> base_score(const FileEntry& file, bool names_only, Gate could_enter) {
        const QueryPart& part = query.file;
        if (!query.dir) {
            if (mask_covers(file.name_mask, part.mask)) {
                const auto bonus = name_bonus(part, file.name());
                // A match of the whole key would score less still.
                if (!could_enter(kNameMatch + 4 * matcher.max_score(part.needle, file.name_hints) + bonus))
                    return std::nullopt;
                if (auto s = matcher.match(part.needle, file.name(), file.ascii))
                    return kNameMatch + 4 * std::uint32_t{*s} + bonus;
            }
            if (names_only || !mask_covers(file.key_mask, part.mask) ||
                !could_enter(matcher.max_score(part.needle, file.key_hints)))
                return std::nullopt;
            if (auto s = matcher.match(part.needle, file.key, file.ascii)) return std::uint32_t{*s};
            return std::nullopt;
        }
        // The masks first: they turn most files away for less than the bound costs.
        if (!mask_covers(file.dir_mask, query.dir->mask)) return std::nullopt;
        if (!part.empty() && !mask_covers(file.name_mask, part.mask)) return std::nullopt;
        const auto dir_most = matcher.max_score(query.dir->needle, file.key_hints);
        std::uint32_t base = kNameMatch;
        if (!part.empty()) {
            const auto bonus = name_bonus(part, file.name());
            if (!could_enter(base + 4 * matcher.max_score(part.needle, file.name_hints) + bonus + dir_most))
                return std::nullopt;
            auto s = matcher.match(part.needle, file.name(), file.ascii);
            if (!s) return std::nullopt;
            base += 4 * std::uint32_t{*s} + bonus;
        }
        if (!could_enter(base + dir_most)) return std::nullopt;
        auto d = matcher.match(query.dir->needle, file.dir(), file.ascii);
        if (!d) return std::nullopt;
        return base + *d;
    }
    std::optional<std::uint32_t> base_score(const FileEntry& file) {
        return base_score(file, false, [](std::uint32_t) { return true; });
    }

    std::optional<FileMatch> hit(const FileEntry& file, std::uint32_t base, std::uint32_t recency) {
        FileMatch out{&file, base, {}};
        const QueryPart& part = query.file;
        std::uint32_t word_starts = 0;
        if (!query.dir) {
            if (matcher.match_positions(part.needle, file.name(), scratch)) {
                sort_unique(scratch);
                if (base >= kNameMatch) word_starts = boundary_bonus(file.name(), scratch);
                for (auto& at : scratch) at += file.name_chars;
                if (base < kNameMatch) word_starts = boundary_bonus(file.key, scratch);
            } else if (matcher.match_positions(part.needle, file.key, scratch)) {
                sort_unique(scratch);
                word_starts = boundary_bonus(file.key, scratch);
            } else {
                return std::nullopt;
            }
            out.indices = scratch;
        } else {
            if (!matcher.match_positions(query.dir->needle, file.dir(), scratch)) return std::nullopt;
            out.indices = scratch;
            if (!part.empty()) {
                if (!matcher.match_positions(part.needle, file.name(), scratch)) return std::nullopt;
                for (auto at : scratch) out.indices.push_back(at + file.name_chars);
            }
            sort_unique(out.indices);
            word_starts = boundary_bonus(file.key, out.indices);
        }
        out.score = base + word_starts + recency;
        return out;
    }
};

bool better_symbol(const SymbolMatch& a, const SymbolMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    const auto& x = a.symbol->symbol;
    const auto& y = b.symbol->symbol;
    if (x.name.size() != y.name.size()) return x.name.size() < y.name.size();
    return a.symbol->file < b.symbol->file;
}

}  // namespace

const FileEntry* FileTable::find(std::string_view key) const {
    auto it = std::ranges::lower_bound(files, key, {}, &FileEntry::key);
    return it != files.end() && it->key == key ? &*it : nullptr;
}

namespace {

void take_facts(FileEntry& entry, const PathFacts& facts) {
    entry.name_at = facts.name_at;
    entry.name_chars = facts.name_chars;
    entry.key_mask = facts.key_mask;
    entry.name_mask = facts.name_mask;
    entry.dir_mask = facts.dir_mask;
    entry.ascii = facts.ascii;
    entry.key_hints = facts.key_hints;
    entry.name_hints = facts.name_hints;
}

}  // namespace

FileTable file_table(index::KeyViews keys, const FileTable* before) {
    FileTable table;
    table.blocks = std::move(keys.blocks);
    table.files.resize(keys.keys.size());
    const auto work_out = [](const FuzzyMatcher& matcher, FileEntry& entry, std::string_view key) {
        entry.key = key;
        take_facts(entry, matcher.path_facts(key));
    };
    // Each entry is its key's alone, so a large table is made on the search's threads: the first
    // search after a change of the index waits for it.
    if (!before || before->files.empty()) {
        // Nothing to take over (the first table of a root, git's list just in): every entry is worked
        // out where it goes, with no list of the fresh ones made first on this thread alone.
        (void)walk_in_chunks<FuzzyMatcher>(
            keys.keys.size(), [] { return FuzzyMatcher(path_preset()); },
            [&](const FuzzyMatcher& matcher, std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i) work_out(matcher, table.files[i], keys.keys[i]);
            });
        return table;
    }
    // The entries the table before has for the same text are copied; the rest are worked out.
    std::vector<std::uint32_t> fresh;
    const std::size_t known = before->files.size();
    for (std::size_t i = 0, j = 0; i < keys.keys.size(); ++i) {
        const auto key = keys.keys[i];
        for (; j < known && before->files[j].key.data() != key.data() && before->files[j].key < key; ++j) {
        }
        if (j < known && before->files[j].key.data() == key.data() &&
            before->files[j].key.size() == key.size()) {
            table.files[i] = before->files[j++];
            continue;
        }
        fresh.push_back(static_cast<std::uint32_t>(i));
    }
    (void)walk_in_chunks<FuzzyMatcher>(
        fresh.size(), [] { return FuzzyMatcher(path_preset()); },
        [&](const FuzzyMatcher& matcher, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                work_out(matcher, table.files[fresh[i]], keys.keys[fresh[i]]);
        });
    return table;
}

FileTable file_table(std::vector<std::string> keys) {
    if (!std::ranges::is_sorted(keys)) std::ranges::sort(keys);
    std::size_t bytes = 0;
    for (const auto& key : keys) bytes += key.size();
    auto block = std::make_shared_for_overwrite<char[]>(std::max<std::size_t>(bytes, 1));
    index::KeyViews views;
    views.keys.reserve(keys.size());
    char* at = block.get();
    for (const auto& key : keys) {
        std::ranges::copy(key, at);
        views.keys.emplace_back(at, key.size());
        at += key.size();
    }
    views.blocks.push_back(std::move(block));
    return file_table(std::move(views));
}

SymbolTable symbol_table(std::vector<std::pair<std::string, std::vector<syntax::Symbol>>> files) {
    std::ranges::sort(files, {}, [](const auto& f) -> const std::string& { return f.first; });
    SymbolTable table;
    for (auto& [key, symbols] : files) {
        if (symbols.empty()) continue;
        const auto file = static_cast<std::uint32_t>(table.files.size());
        table.files.push_back(std::move(key));
        for (auto& symbol : symbols) {
            SymbolEntry entry{file, std::move(symbol), 0, 0};
            entry.name_mask = char_mask(entry.symbol.name);
            entry.container_mask = entry.symbol.container ? char_mask(*entry.symbol.container) : 0;
            table.symbols.push_back(std::move(entry));
        }
    }
    return table;
}

std::size_t effective_limit(std::optional<std::uint32_t> limit) {
    return limit ? std::min<std::uint32_t>(*limit, 10'000) : 100;
}

QueryPart query_part(std::string_view typed) {
    QueryPart part;
    part.typed = std::string(typed);
    part.lowered = lower_text(typed);
    part.needle = make_needle(part.lowered);
    part.mask = char_mask(part.lowered);
    return part;
}

std::optional<FileQuery> normalize_file_query(std::string_view query) {
    std::string text(app::trim_unicode_space(query));
    std::ranges::replace(text, '\\', '/');
    for (;;) {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || colon + 1 == text.size()) break;
        if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1, text.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            break;
        text.resize(colon);
    }
    std::string_view rest = text;
    while (rest.starts_with("./")) rest.remove_prefix(2);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string cleaned = without_whitespace(rest);
    if (cleaned.empty()) return std::nullopt;
    const auto slash = cleaned.rfind('/');
    if (slash == std::string::npos) return FileQuery{query_part(cleaned), std::nullopt};
    return FileQuery{query_part(std::string_view(cleaned).substr(slash + 1)),
                     query_part(std::string_view(cleaned).substr(0, slash))};
}

std::optional<SymbolQuery> normalize_symbol_query(std::string_view query) {
    const std::string text = without_whitespace(app::trim_unicode_space(query));
    if (text.empty()) return std::nullopt;
    std::size_t at = std::string::npos, width = 0;
    for (const std::string_view separator : {"::", "#", "."}) {
        const auto found = text.rfind(separator);
        if (found != std::string::npos && found != 0) {
            at = found, width = separator.size();
            break;
        }
    }
    if (at == std::string::npos) return SymbolQuery{query_part(text), std::nullopt};
    const std::string_view container = std::string_view(text).substr(0, at);
    const auto cut = container.find_last_of(".:#");
    return SymbolQuery{query_part(std::string_view(text).substr(at + width)),
                       query_part(cut == std::string_view::npos ? container : container.substr(cut + 1))};
}

std::uint32_t name_bonus(const QueryPart& part, std::string_view name) {
    const std::string_view lowered = part.lowered;
    // Each bonus wants the name to begin with the part.
    if (!starts_folded(name, lowered)) return 0;
    std::uint32_t bonus = 0;
    if (name.size() == lowered.size() && starts_folded(name, lowered))
        bonus = 4000;
    else if (const auto dot = name.find('.');
             dot != std::string_view::npos && dot == lowered.size() && starts_folded(name, lowered))
        bonus = 3000;
    else if (starts_folded(name, lowered))
        bonus = 600;
    else
        return 0;
    return name.starts_with(part.typed) ? bonus + 200 : bonus;
}

bool is_word_boundary(const std::u32string& chars, std::size_t i) {
    if (i == 0) return true;
    const auto p = static_cast<UChar32>(chars[i - 1]);
    const auto c = static_cast<UChar32>(chars[i]);
    if (!u_isalnum(p)) return true;
    if (u_islower(p) && u_isupper(c)) return true;
    const auto ascii_digit = [](UChar32 x) { return x >= '0' && x <= '9'; };
    return !ascii_digit(p) && ascii_digit(c);
}

std::uint32_t boundary_bonus(std::string_view text, const std::vector<std::uint32_t>& positions) {
    if (positions.empty()) return 0;
    const auto chars = chars_of(text);
    std::uint32_t bonus = 0;
    for (const auto at : positions)
        if (at < chars.size() && is_word_boundary(chars, at)) bonus += 12;
    if (positions.front() < chars.size() && is_word_boundary(chars, positions.front())) bonus += 40;
    return bonus;
}

std::uint32_t recency_bonus(const std::vector<std::string>& recent, std::string_view key) {
    const auto it = std::ranges::find(recent, key);
    return it == recent.end() ? 0 : recency_bonus_at(static_cast<std::size_t>(it - recent.begin()));
}

std::vector<FileMatch> find_files_in_index(const FileTable& table, const std::vector<std::string>& recent,
                                           std::string_view query, std::optional<std::uint32_t> limit) {
    const std::size_t wanted = effective_limit(limit);
    std::vector<FileMatch> out;
    if (wanted == 0) return out;
    const auto parsed = normalize_file_query(query);
    if (!parsed) {
        for (const auto& key : recent) {
            if (out.size() >= wanted) break;
            if (const auto* file = table.find(key))
                out.push_back({file,
                               static_cast<std::uint32_t>(std::max<std::ptrdiff_t>(
                                   900 - static_cast<std::ptrdiff_t>(out.size()), 1)),
                               {}});
        }
        return out;
    }
    const std::size_t bound = candidate_bound(wanted);
    using Best = BestKept<Candidate, decltype(&better_candidate)>;
    struct Worker {
        FileSearch search;
        Best best;
        std::size_t names = 0;
    };
    auto workers = walk_in_chunks<Worker>(
        table.files.size(),
        [&] {
            return Worker{FileSearch{*parsed}, Best(bound, &better_candidate)};
        },
        [&](Worker& worker, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const auto& file = table.files[i];
                const auto length = static_cast<std::uint32_t>(file.key.size());
                auto could_enter = [&](std::uint32_t most) {
                    return !worker.best.full() ||
                           better_candidate({most, length, &file}, worker.best.worst());
                };
                if (auto base = worker.search.base_score(file, worker.names >= bound, could_enter)) {
                    worker.names += *base >= kNameMatch;
                    worker.best.offer({*base, length, &file});
                }
            }
        });
    // Each worker kept the best of what it saw, so the best of their union are the best of all.
    std::vector<Candidate> kept;
    for (auto& worker : workers) std::ranges::copy(worker.best.items(), std::back_inserter(kept));
    keep_best(kept, bound, better_candidate);
    std::vector<FileMatch> candidates;
    candidates.reserve(kept.size() + recent.size());
    for (const auto& c : kept) candidates.push_back({c.file, c.score, {}});
    auto& search = workers[0].search;
    for (const auto& key : recent) {
        const auto* file = table.find(key);
        if (!file || std::ranges::any_of(candidates, [&](const FileMatch& c) { return c.file == file; }))
            continue;
        if (auto base = search.base_score(*file)) candidates.push_back({file, *base, {}});
    }
    // The recent list's places looked up once, the first of a key counting.
    std::unordered_map<std::string_view, std::size_t> recent_at;
    for (std::size_t i = 0; i < recent.size() && i < 75; ++i) recent_at.try_emplace(recent[i], i);
    for (const auto& candidate : candidates) {
        const auto place = recent_at.find(candidate.file->key);
        const auto recency = place == recent_at.end() ? 0 : recency_bonus_at(place->second);
        if (auto hit = search.hit(*candidate.file, candidate.score, recency)) out.push_back(std::move(*hit));
    }
    std::ranges::sort(out, better_file);
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

std::vector<SymbolMatch> find_symbols_in_index(const SymbolTable& table,
                                               const std::vector<std::string>& recent, std::string_view query,
                                               bool types_only, std::optional<std::uint32_t> limit) {
    const std::size_t wanted = effective_limit(limit);
    std::vector<SymbolMatch> out;
    if (wanted == 0) return out;
    const auto parsed = normalize_symbol_query(query);
    if (!parsed) {
        for (const auto& entry : table.symbols) {
            if (out.size() >= wanted) break;
            if (!types_only || is_type_kind(entry.symbol.kind)) out.push_back({&entry, 0, {}});
        }
        return out;
    }
    FuzzyMatcher matcher(path_preset());
    const QueryPart& name = parsed->name;
    const std::size_t bound = candidate_bound(wanted);
    std::vector<SymbolMatch> candidates;
    for (const auto& entry : table.symbols) {
        const auto& symbol = entry.symbol;
        if (types_only && !is_type_kind(symbol.kind)) continue;
        if (!mask_covers(entry.name_mask, name.mask)) continue;
        std::uint32_t score = 0;
        if (!name.empty()) {
            auto s = matcher.match(name.needle, symbol.name);
            if (!s) continue;
            score = 4 * std::uint32_t{*s};
        }
        score += name_bonus(name, symbol.name);
        if (parsed->container) {
            if (!symbol.container || !mask_covers(entry.container_mask, parsed->container->mask)) continue;
            auto c = matcher.match(parsed->container->needle, *symbol.container);
            if (!c) continue;
            score += *c + name_bonus(*parsed->container, *symbol.container) / 4;
        }
        if (is_type_kind(symbol.kind)) score += 20;
        candidates.push_back({&entry, score, {}});
        if (candidates.size() >= 2 * bound) keep_best(candidates, bound, better_symbol);
    }
    std::vector<std::uint32_t> positions;
    for (auto& candidate : candidates) {
        const auto& symbol = candidate.symbol->symbol;
        positions.clear();
        if (!name.empty()) {
            if (!matcher.match_positions(name.needle, symbol.name, positions)) continue;
            sort_unique(positions);
        }
        candidate.score += boundary_bonus(symbol.name, positions) +
                           recency_bonus(recent, table.files[candidate.symbol->file]) / 4;
        candidate.indices = positions;
        out.push_back(std::move(candidate));
    }
    std::ranges::sort(out, [&](const SymbolMatch& a, const SymbolMatch& b) {
        if (a.score != b.score) return a.score > b.score;
        const auto& x = a.symbol->symbol;
        const auto& y = b.symbol->symbol;
        if (x.name.size() != y.name.size()) return x.name.size() < y.name.size();
        const auto& fa = table.files[a.symbol->file];
        const auto& fb = table.files[b.symbol->file];
        if (fa != fb) return fa < fb;
        if (x.range.start.line != y.range.start.line) return x.range.start.line < y.range.start.line;
        return x.range.start.col < y.range.start.col;
    });
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

}  // namespace tarnwick::editor::search
