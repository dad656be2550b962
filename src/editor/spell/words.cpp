/*
 * Holds the embedded word lists and the English dictionary. Lists are sorted once and searched by
 * halving, without a lock, as they do not change afterwards. English lookups try the plain
 * headwords first and go to Hunspell for the rest. Hunspell is loaded on demand from in-memory
 * files, used under a lock, and given back after an idle time through a callback registered with
 * the memory trimmer, so a later lookup may have to load it again.
 */
#include "editor/spell/words.h"

#include <sys/mman.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/memory_trim.h"

namespace tarnwick::editor::spell {
namespace {

std::string_view trim(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

// Hands out views into `text`, without the newline. A newline at the end adds no empty last line:
// "a\nb\n" gives "a" and "b". A carriage return stays on the line for trim to remove.
template <class Each>
void each_line(std::string_view text, Each&& each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Words with capitals, apostrophes, digits or accents are kept out of the headwords and left to
// Hunspell.
bool headword_letters(std::string_view word) {
    if (word.empty()) return false;
    for (const char c : word)
        if (c < 'a' || c > 'z') return false;
    return true;
}

// Hunspell reads its dictionary from named files: the embedded texts are handed over as anonymous
// in-memory files, closed once it has read them.
class MemoryFile {
public:
    MemoryFile(const char* name, std::initializer_list<std::string_view> parts)
        : fd_(::memfd_create(name, MFD_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("the spelling dictionary could not be staged");
        for (std::string_view part : parts) {
            // A write may take only part of the data, so it repeats until the part is used up.
            while (!part.empty()) {
                const ssize_t wrote = ::write(fd_, part.data(), part.size());
                if (wrote <= 0) throw std::runtime_error("the spelling dictionary could not be staged");
                part.remove_prefix(static_cast<std::size_t>(wrote));
            }
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    // Opening this path starts reading at the beginning, although the descriptor itself stands at
    // the end after the writes. It works only while this object lives.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace

// Packs the distinct words into one string with a table of offsets. {"to", "at", "to"} becomes
// "atto" with starts 0, 2 and 4. The characters are copied, so the views need to live only until
// the constructor ends.
WordList::WordList(std::vector<std::string_view> words) {
    std::ranges::sort(words);
    const auto [end, last] = std::ranges::unique(words);
    words.erase(end, last);
    std::size_t total = 0;
    for (const std::string_view word : words) total += word.size();
    // Offsets are stored in 32 bits, so the total is tested before any is narrowed.
    if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a word list over 4 GiB");
    chars_.reserve(total);
    starts_.reserve(words.size() + 1);
    for (const std::string_view word : words) {
        starts_.push_back(static_cast<std::uint32_t>(chars_.size()));
        chars_.append(word);
    }
    // One more offset marks the end of the last word; at() reads `starts_[i + 1]` and would run
    // past the table without it.
    starts_.push_back(static_cast<std::uint32_t>(chars_.size()));
}

std::string_view WordList::at(std::size_t i) const {
    return std::string_view(chars_).substr(starts_[i], starts_[i + 1] - starts_[i]);
}

// The word, if present, lies in the half-open span from `low` to `high`. The comparison is by
// bytes, the same order the constructor sorted by, so case matters and the caller must pass the
// word as the list spells it.
bool WordList::contains(std::string_view word) const {
    std::size_t low = 0, high = size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::string_view here = at(middle);
        if (here == word) return true;
        if (here < word)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}

// Lines are trimmed before the "#" test, so indented notes are skipped too. Unlike
// parse_word_list, this neither lower-cases nor cuts at "/", so entries must be written as they
// will be looked up.
WordList load_word_list(std::initializer_list<std::string_view> texts) {
    std::vector<std::string_view> words;
    for (const std::string_view text : texts) {
        each_line(text, [&](std::string_view line) {
            line = trim(line);
            if (!line.empty() && line.front() != '#') words.push_back(line);
        });
    }
    return WordList(std::move(words));
}

const WordList& programming_terms_set() {
    static const WordList set = load_word_list({embedded::programming_terms(), embedded::code_words()});
    return set;
}

const WordList& software_terms_set() {
    static const WordList set = load_word_list({embedded::software_terms()});
    return set;
}

const WordList& english_headwords() {
    static const WordList set = [] {
        std::vector<std::string_view> words;
        bool count_line = true;
        const auto add = [&](std::string_view line) {
            const std::string_view head = trim(line.substr(0, line.find('/')));
            if (headword_letters(head)) words.push_back(head);
        };
        each_line(embedded::en_words(), [&](std::string_view line) {
            // Only the first line of en_words is passed over, as its count; en_additions has none
            // and is read in full. An entry such as "house/SM" adds "house".
            if (!std::exchange(count_line, false)) add(line);
        });
        each_line(embedded::en_additions(), add);
        return WordList(std::move(words));
    }();
    return set;
}

struct EnglishDictionary::Impl {
    // Hunspell keeps state of its own across a lookup.
    mutable std::mutex lock;
    std::unique_ptr<Hunspell> hunspell;
    std::chrono::steady_clock::time_point used;

    // Hunspell with the dictionary read, reading it again when it was given back; under `lock`.
    Hunspell& loaded() {
        // Renewed at each lookup, so the idle time runs from the last use and not from the load.
        used = std::chrono::steady_clock::now();
        if (!hunspell) {
            const MemoryFile affixes("en_US.aff", {embedded::en_affixes()});
            const std::string_view words = embedded::en_words();
            // en_additions is read as the list's continuation; the count line stays the list's.
            const std::string_view gap = words.empty() || words.back() == '\n' ? "" : "\n";
            const MemoryFile list("en_US.dic", {words, gap, embedded::en_additions()});
            hunspell = std::make_unique<Hunspell>(affixes.path().c_str(), list.path().c_str());
        }
        return *hunspell;
    }
};

EnglishDictionary::EnglishDictionary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EnglishDictionary::~EnglishDictionary() = default;

const EnglishDictionary& EnglishDictionary::get() {
    // Never destroyed: the trimmer's thread may give its words back while the process's statics go.
    static const auto* dictionary = [] {
        // Read at the first check the headwords cannot answer.
        auto* made = new EnglishDictionary(std::make_unique<Impl>());
        // Runs once, with the static's initialisation. The callback keeps a bare pointer, which
        // stays valid because the object is never deleted.
        app::add_memory_release([made] { (void)made->release_if_unused(kDictionaryIdle); });
        return made;
    }();
    return *dictionary;
}

bool EnglishDictionary::known(std::string_view word) const {
    // Empty and overlong words are turned away before the headwords or Hunspell are asked; suggest
    // applies the same limits.
    if (word.empty() || word.size() > kMaxDictionaryWord) return false;
    // A headword as written is one Hunspell knows (the list has no flag that forbids a bare entry), and
    // most checks of code are such words: Hunspell's 8 MB are read only for the others.
    if (english_headwords().contains(word)) return true;
    const std::string text(word);
    std::lock_guard guard(impl_->lock);
    return impl_->loaded().spell(text);
}

// Goes straight to Hunspell without asking the headwords, so a call may load the dictionary even
// when every check so far was answered without it.
std::vector<std::string> EnglishDictionary::suggest(std::string_view word) const {
    if (word.empty() || word.size() > kMaxDictionaryWord) return {};
    const std::string text(word);
    std::lock_guard guard(impl_->lock);
    return impl_->loaded().suggest(text);
}

bool EnglishDictionary::release_if_unused(std::chrono::steady_clock::duration idle) const {
    std::lock_guard guard(impl_->lock);
    // With an idle time of 60 seconds and a last use at second 100, a call at 150 keeps the
    // dictionary and one at 160 frees it. The lock keeps this from happening in the middle of a
    // lookup.
    if (!impl_->hunspell || std::chrono::steady_clock::now() - impl_->used < idle) return false;
    impl_->hunspell.reset();
    return true;
}

// True only for the moment of the call; another thread may load or free the dictionary right
// after.
bool EnglishDictionary::in_memory() const {
    std::lock_guard guard(impl_->lock);
    return impl_->hunspell != nullptr;
}

}  // namespace tarnwick::editor::spell
