/*
 * Turns word list files into shared, immutable word sets and keeps them by path together with the
 * file's last-write time. custom_dictionary compares the time under the lock, loads without it,
 * and takes it again to store the result. Callers hold shared pointers, so a set that is replaced
 * in the cache lives on until its last user lets go.
 */
#include "editor/spell/dictionary.h"

#include <unicode/uchar.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/error_log.h"
#include "core/regular_file.h"
#include "core/utf8.h"

namespace tarnwick::editor::spell {
namespace {

namespace fs = std::filesystem;

using Stamp = std::optional<fs::file_time_type>;

struct CacheEntry {
    Stamp stamp;
    std::shared_ptr<const WordSet> words;
};

// Guards the map behind cache(); a reference into the map may be used only while this is held.
std::mutex cache_lock;
std::map<fs::path, CacheEntry>& cache() {
    static std::map<fs::path, CacheEntry> entries;
    return entries;
}

std::string_view trim_ascii(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trimmed(std::string_view text) { return app::trim_unicode_space(trim_ascii(text)); }

// An unreadable time becomes an empty stamp instead of an exception. Two empty stamps compare
// equal, so a missing file is not loaded and logged again at each check.
Stamp stamp_of(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
}

// Each failure sets `cause`, and all of them end in one log line and an empty set, so the result
// is never null.
std::shared_ptr<const WordSet> load(const fs::path& path) {
    // A dictionary can sit in a repository: only a regular file is read, so a FIFO cannot hold the check.
    auto opened = app::open_regular_file(path);
    std::string text;
    std::string cause;
    if (!opened) {
        cause = opened.error().absent()       ? "the file does not exist"
                : opened.error().kind.empty() ? "the file cannot be read"
                                              : opened.error().cause();
    } else {
        // The buffer takes its size from the status of the opened file; a file that yields fewer
        // bytes is cut to what was read, so no zero bytes reach the parser.
        text.resize(static_cast<std::size_t>(opened->status.st_size));
        auto got = app::beneath::read_full(opened->fd.get(), text.data(), text.size());
        if (!got)
            cause = "the file cannot be read";
        else
            text.resize(*got);
        // Tested before parsing, since lower_case would turn bad bytes into U+FFFD and store words
        // that are not in the file.
        if (cause.empty() && !app::is_valid_utf8(text)) cause = "the file is not UTF-8 text";
    }
    if (!cause.empty()) {
        app::log_error("[spell] custom dictionary " + path.string() + ": " + cause);
        return std::make_shared<const WordSet>();
    }
    return std::make_shared<const WordSet>(parse_word_list(text));
}

}  // namespace

// Maps one code point at a time, without a locale, so a letter gives exactly one letter: "Ä"
// (U+00C4) becomes "ä" (U+00E4). The byte length may change, so offsets into the input do not hold
// for the result.
std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const app::Utf8Unit unit = app::decode_utf8(text);
        text.remove_prefix(unit.length);
        if (unit.code_point < 0x80) {
            const char c = static_cast<char>(unit.code_point);
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        } else {
            app::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(unit.code_point))));
        }
    }
    return out;
}

// For example "3\nHouse/SM\n# note\n42" gives "house" and "42": the 3 is a count on the first
// line, "/SM" is cut off, the note is skipped, and a number further down is an ordinary word. An
// empty first line uses up the chance of a count.
WordSet parse_word_list(std::string_view text) {
    WordSet words;
    bool first = true;
    while (!text.empty() || first) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trimmed(line);
        const bool header =
            first && !line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos;
        first = false;
        if (header || line.empty() || line.front() == '#') continue;
        const std::string_view word = trimmed(line.substr(0, line.find('/')));
        if (!word.empty()) words.insert(lower_case(word));
    }
    return words;
}

// The file is read and parsed outside the cache's lock, so one slow file never holds up the checks
// that need other files; a load that lost a race to a newer one keeps the newer.
std::shared_ptr<const WordSet> custom_dictionary(const fs::path& path) {
    // Taken before the file is read: if the file changes during the load, the set is stored under
    // the older time and the next call reads it again.
    const Stamp stamp = stamp_of(path);
    {
        std::lock_guard lock(cache_lock);
        const auto found = cache().find(path);
        if (found != cache().end() && found->second.stamp == stamp) return found->second.words;
    }
    auto words = load(path);
    std::lock_guard lock(cache_lock);
    auto& entry = cache()[path];
    // The test of `words` matters for a new entry: its stamp is empty, which equals the stamp of a
    // missing file, and without the test a null pointer would be returned.
    if (entry.words && entry.stamp == stamp) return entry.words;
    entry = {stamp, std::move(words)};
    return entry.words;
}

}  // namespace tarnwick::editor::spell
