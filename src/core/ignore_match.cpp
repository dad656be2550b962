/*
 * Keeps the rules of an ignore file and decides whether a path falls under them. add_text splits
 * the text, and add_line turns a line that holds a rule into a pattern with flags, appended in
 * file order; match relies on that order, since it searches from the back. match tests one path
 * through wildmatch, which copies both texts and runs the recursive dowild. ignores_path_or_parent
 * and is_ignored call match on the path and its parent folders, the first from the path upward,
 * the second from the outermost folder down.
 */
#include "core/ignore_match.h"

#include <cctype>
#include <cstring>

namespace tarnwick::app {
namespace {

// A failure also tells an outer star whether moving on is worth it. After wild_no_match it tries
// one byte further; wild_abort_all says the text ran out, so a shorter rest would fail too;
// wild_abort_to_starstar says a star that may not cross "/" met one, so just a star that may cross
// it goes on.
enum WildResult { wild_match = 0, wild_no_match = 1, wild_abort_all = -1, wild_abort_to_starstar = -2 };

using uchar = unsigned char;

bool glob_special(uchar c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// The unsigned type keeps the argument in the range the ctype functions accept. A name not listed
// here holds no character.
bool in_named_class(std::string_view name, uchar c) {
    if (name == "alnum") return std::isalnum(c);
    if (name == "alpha") return std::isalpha(c);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return std::iscntrl(c);
    if (name == "digit") return std::isdigit(c);
    if (name == "graph") return std::isgraph(c);
    if (name == "lower") return std::islower(c);
    if (name == "print") return std::isprint(c);
    if (name == "punct") return std::ispunct(c);
    if (name == "space") return std::isspace(c);
    if (name == "upper") return std::isupper(c);
    if (name == "xdigit") return std::isxdigit(c);
    return false;
}

// A port of git's dowild over NUL-terminated texts.
int dowild(const uchar* p, const uchar* text, bool pathname) {
    const uchar* pattern = p;
    for (uchar p_ch; (p_ch = *p) != '\0'; text++, p++) {
        uchar t_ch = *text;
        // A star may still match the empty rest; other pattern characters need a byte.
        if (t_ch == '\0' && p_ch != '*') return wild_abort_all;
        switch (p_ch) {
            case '\\':
                // A pattern ending in a backslash yields NUL here, which differs from the text's
                // byte, so the walk stops before it can pass the end.
                p_ch = *++p;
                [[fallthrough]];
            default:
                if (t_ch != p_ch) return wild_no_match;
                continue;
            case '?':
                if (pathname && t_ch == '/') return wild_no_match;
                continue;
            case '*': {
                bool match_slash;
                if (*++p == '*') {
                    // p is on the second star, so this is the byte before the first one; it may
                    // lie before the pattern's start, hence the comparison with `pattern` ahead of
                    // the read.
                    const uchar* prev_p = p - 2;
                    while (*++p == '*') {
                    }
                    // "**" spans folders when it stands alone between slashes or the pattern's
                    // ends; in "a**b" it counts as a single "*".
                    if ((prev_p < pattern || *prev_p == '/') &&
                        (*p == '\0' || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
                        if (p[0] == '/' && dowild(p + 1, text, pathname) == wild_match) return wild_match;
                        match_slash = true;
                    } else {
                        match_slash = !pathname;
                    }
                } else {
                    match_slash = !pathname;
                }
                if (*p == '\0') {
                    if (!match_slash && std::strchr(reinterpret_cast<const char*>(text), '/'))
                        return wild_no_match;
                    return wild_match;
                }
                if (!match_slash && *p == '/') {
                    const char* slash = std::strchr(reinterpret_cast<const char*>(text), '/');
                    if (!slash) return wild_no_match;
                    text = reinterpret_cast<const uchar*>(slash);
                    break;  // the loop consumes the slash of both
                }
                for (;;) {
                    if (t_ch == '\0') break;
                    // With a literal after the star, the text can jump to that byte's next
                    // occurrence instead of recursing at each position.
                    if (!glob_special(*p)) {
                        p_ch = *p;
                        while ((t_ch = *text) != '\0' && (match_slash || t_ch != '/')) {
                            if (t_ch == p_ch) break;
                            text++;
                        }
                        if (t_ch != p_ch) return wild_no_match;
                    }
                    int matched = dowild(p, text, pathname);
                    if (matched != wild_no_match) {
                        // A star that crosses slashes ignores the inner star's stop at a slash and
                        // tries the next position; other results are final.
                        if (!match_slash || matched != wild_abort_to_starstar) return matched;
                    } else if (!match_slash && t_ch == '/') {
                        return wild_abort_to_starstar;
                    }
                    t_ch = *++text;
                }
                return wild_abort_all;
            }
            case '[': {
                p_ch = *++p;
                if (p_ch == '^') p_ch = '!';
                bool negated = p_ch == '!';
                if (negated) p_ch = *++p;
                uchar prev_ch = 0;
                bool matched = false;
                // The closing bracket is tested after the first character, so "[]a]" is a set of
                // "]" and "a".
                do {
                    if (!p_ch) return wild_abort_all;
                    if (p_ch == '\\') {
                        p_ch = *++p;
                        if (!p_ch) return wild_abort_all;
                        if (t_ch == p_ch) matched = true;
                    } else if (p_ch == '-' && prev_ch && p[1] && p[1] != ']') {
                        p_ch = *++p;
                        if (p_ch == '\\') {
                            p_ch = *++p;
                            if (!p_ch) return wild_abort_all;
                        }
                        if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
                        p_ch = 0;  // so prev_ch becomes 0
                    } else if (p_ch == '[' && p[1] == ':') {
                        const uchar* start = p += 2;
                        while ((p_ch = *p) && p_ch != ']') p++;
                        if (!p_ch) return wild_abort_all;
                        std::size_t length = static_cast<std::size_t>(p - start);
                        // The length is tested first: in "[:]" nothing follows the colon, and
                        // p[-1] would be that opening colon.
                        if (length == 0 || p[-1] != ':') {
                            // Not a class name after all: take "[" literally.
                            p = start - 2;
                            p_ch = '[';
                            if (t_ch == p_ch) matched = true;
                            continue;
                        }
                        std::string_view name(reinterpret_cast<const char*>(start), length - 1);
                        if (in_named_class(name, t_ch)) matched = true;
                        p_ch = 0;
                    } else if (t_ch == p_ch) {
                        matched = true;
                    }
                } while (prev_ch = p_ch, (p_ch = *++p) != ']');
                // With pathname even a negated set such as "[!a]" does not match "/".
                if (matched == negated || (pathname && t_ch == '/')) return wild_no_match;
                continue;
            }
        }
    }
    return *text ? wild_no_match : wild_match;
}

// Trailing blanks go unless a backslash keeps them.
std::string_view trim_ignore_line(std::string_view line) {
    std::size_t end = line.size();
    std::size_t keep = 0;
    // `keep` ends up just past the last byte that is not a plain blank. A backslash takes the next
    // byte with it, so "a\" followed by two blanks keeps the first blank and drops the second.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') continue;
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        keep = i + 1;
    }
    end = keep;
    return line.substr(0, end);
}

std::string_view last_name(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text, bool pathname) {
    // The copies supply the terminating NUL that dowild's pointers stop at.
    std::string p(pattern), t(text);
    return dowild(reinterpret_cast<const uchar*>(p.c_str()), reinterpret_cast<const uchar*>(t.c_str()),
                  pathname) == wild_match;
}

bool IgnoreMatcher::add_text(std::string_view text, std::size_t max_lines) {
    bool any = false;
    for (std::size_t lines = 0; !text.empty() && lines < max_lines; ++lines) {
        const auto end = text.find('\n');
        // The "|=" does not short-circuit, so later lines are still added once one held a rule.
        // Blank lines and comments count towards max_lines too.
        any |= add_line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return any;
}

bool IgnoreMatcher::add_line(std::string_view line) {
    if (line.empty() || line.front() == '#') return false;
    line = trim_ignore_line(line);
    if (line.empty()) return false;
    Rule rule;
    if (line.front() == '!') {
        rule.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        rule.dir_only = true;
        line.remove_suffix(1);
    }
    if (line.empty()) return false;
    // Tested after the trailing slash went and before the leading one does: "build/" is matched
    // against the last name at any depth, "/build" against the whole relative path.
    rule.basename_only = line.find('/') == std::string_view::npos;
    if (line.front() == '/') line.remove_prefix(1);
    rule.pattern = std::string(line);
    rules_.push_back(std::move(rule));
    return true;
}

IgnoreMatcher::Verdict IgnoreMatcher::match(std::string_view relative, bool is_dir) const {
    while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
    // Searching from the back makes the first hit the last matching line, so a later "!keep.log"
    // wins over an earlier "*.log".
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->dir_only && !is_dir) continue;
        bool hit = it->basename_only ? wildmatch(it->pattern, last_name(relative), false)
                                     : wildmatch(it->pattern, relative, true);
        if (hit) return it->negated ? Verdict::allowed : Verdict::ignored;
    }
    return Verdict::none;
}

bool IgnoreMatcher::ignores_path_or_parent(std::string_view relative, bool is_dir) const {
    while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
    while (!relative.empty()) {
        // The nearest verdict ends the walk, so "!build/keep.txt" after "build/" frees that file
        // here, though is_ignored still reports it ignored through its folder.
        if (auto verdict = match(relative, is_dir); verdict != Verdict::none)
            return verdict == Verdict::ignored;
        auto slash = relative.rfind('/');
        if (slash == std::string_view::npos) break;
        relative = relative.substr(0, slash);
        // What remains after cutting the last name is a folder, so folder-only rules apply from
        // here on.
        is_dir = true;
    }
    return false;
}

bool IgnoreMatcher::is_ignored(std::string_view relative, bool is_dir) const {
    while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
    // Tries "a", then "a/b", for the path "a/b/c"; the path itself comes last with the caller's
    // is_dir.
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1))
        if (match(relative.substr(0, slash), true) == Verdict::ignored) return true;
    return match(relative, is_dir) == Verdict::ignored;
}

}  // namespace tarnwick::app
