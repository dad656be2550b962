#include "chain/briefing.h"

#include <algorithm>
#include <system_error>

#include "core/error_log.h"
#include "core/utf8.h"

namespace tarnwick::chain {

namespace {

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto unit = app::decode_utf8(text);
        out.push_back(unit.code_point);
        // A decoded length of 0 still drops one byte, or the loop would never end.
        text.remove_prefix(unit.length == 0 ? 1 : unit.length);
    }
    return out;
}

// A bracket expression at `at` (just past "["): whether `c` is in it, and where it ends; none when
// the bracket is never closed, so "[" stands for itself.
std::optional<std::pair<bool, std::size_t>> bracket(const std::vector<char32_t>& p, std::size_t at,
                                                    char32_t c) {
    bool negated = false;
    if (at < p.size() && (p[at] == U'!' || p[at] == U'^')) {
        negated = true;
        ++at;
    }
    bool found = false;
    bool first = true;
    // A "]" in first place is an ordinary member, so "[]a]" holds "]" and "a". A "-" just before
    // the closing "]" is one too: "[a-]" holds "a" and "-".
    while (at < p.size() && (first || p[at] != U']')) {
        first = false;
        char32_t low = p[at];
        if (at + 2 < p.size() && p[at + 1] == U'-' && p[at + 2] != U']') {
            if (low <= c && c <= p[at + 2]) found = true;
            at += 3;
        } else {
            if (low == c) found = true;
            ++at;
        }
    }
    if (at >= p.size()) return std::nullopt;
    return std::pair{found != negated, at + 1};
}

// Only the latest "*" is remembered; on a mismatch it takes one more character and matching
// resumes just after it. With "a*b" against "abcb", the "b" first pairs with index 1, the pattern
// runs out, and the star grows until "b" pairs with index 3.
bool glob_match(const std::vector<char32_t>& p, const std::vector<char32_t>& s) {
    std::size_t pi = 0, si = 0;
    std::optional<std::size_t> star_p;
    std::size_t star_s = 0;
    while (si < s.size()) {
        bool advanced = false;
        if (pi < p.size()) {
            if (p[pi] == U'*') {
                star_p = ++pi;
                star_s = si;
                continue;
            }
            if (p[pi] == U'?') {
                ++pi, ++si;
                advanced = true;
            } else if (p[pi] == U'[') {
                if (auto b = bracket(p, pi + 1, s[si])) {
                    if (b->first) {
                        pi = b->second;
                        ++si;
                        advanced = true;
                    }
                } else if (s[si] == U'[') {
                    ++pi, ++si;
                    advanced = true;
                }
            } else if (p[pi] == s[si]) {
                ++pi, ++si;
                advanced = true;
            }
        }
        if (advanced) continue;
        if (!star_p) return false;
        pi = *star_p;
        si = ++star_s;
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    return pi == p.size();
}

}  // namespace

bool is_glob_pattern(std::string_view resource) {
    return resource.find_first_of("*?[") != std::string_view::npos;
}

bool resource_matches(std::string_view pattern, std::string_view path) {
    if (pattern == path) return true;
    if (pattern.ends_with("/**")) {
        return path == pattern.substr(0, pattern.size() - 3) ||
               path.starts_with(pattern.substr(0, pattern.size() - 2));
    }
    if (!is_glob_pattern(pattern)) return false;
    return glob_match(code_points(pattern), code_points(path));
}

void push_context_file(Briefing& briefing, const fs::path& file, bool quiet) {
    const auto normal = file.lexically_normal();
    if (std::ranges::any_of(briefing.files,
                            [&](const fs::path& kept) { return kept.lexically_normal() == normal; }))
        return;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        if (!quiet)
            app::log_error("[chain] context omitted: " + file.string() +
                           " is what the task declares as its spec and is not a file");
        return;
    }
    const auto size = fs::file_size(file, ec);
    if (ec) return;
    // Both ceilings are inclusive. A file left out does not end the collection: at a total of
    // 200,000 a file of 65,536 is omitted, yet a following one of 60,000 is kept.
    if (size <= kDocumentCeiling && briefing.total + size <= kCollectionCeiling) {
        briefing.total += size;
        briefing.files.push_back(file);
        return;
    }
    app::log_error("[chain] context omitted: " + file.string() + " (" + std::to_string(size) +
                   " bytes) does not fit the briefing ceiling");
}

std::vector<fs::path> context_files_within_budget(const std::vector<fs::path>& files) {
    Briefing briefing;
    for (const auto& file : files) push_context_file(briefing, file, false);
    return std::move(briefing.files);
}

std::optional<fs::path> context_file_if_small(const fs::path& file) {
    Briefing briefing;
    push_context_file(briefing, file, false);
    if (briefing.files.empty()) return std::nullopt;
    return briefing.files.front();
}

}  // namespace tarnwick::chain
